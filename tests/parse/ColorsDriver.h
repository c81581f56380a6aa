// A test-only extraction of every sampled image of a PDF, as the engine's
// extraction is to drive the conversions: Document::Open, WalkAll, ChooseForm,
// then per image either the pass-through of its Flate stream or PipeDecoded
// cut into whole rows, SampleConverter, and PngWriter or TiffWriter. With the
// alpha option a soft mask of the image's size is spooled (MaskRows) and
// merged. Also the decoders that put our files and pdfimages' side by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parse/SampleConversion.h"
#include "pdfimgx-parse.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

struct DrivenImage {
    parse::ImageEntry entry;
    bool chosen = false;  // ChooseForm's answer
    std::string reason;   // when not chosen
    parse::ConvertedForm form;
    std::string path;            // the file written; "" when none
    bool passedThrough = false;  // the Flate stream went into the PNG as it was
    bool merged = false;         // a soft mask merged into the image before it
    std::string failure;         // why a chosen image was not written
};

struct DriveOptions {
    bool alpha = false;
    bool passThrough = true;  // take the pass-through path where PassesThrough says so
};

// Writes each image as img-NNN.png or .tif (NNN counting the files, from 0,
// as pdfimages numbers its own) into `dir`.
std::vector<DrivenImage> DriveExtraction(const std::string& pdf, const std::string& dir,
                                         const DriveOptions& options = {});

// Pixels in one layout for comparisons: per pixel `channels` samples of
// `bits` (8 or 16) bits, rows one after the other.
struct Pixels {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;
    int bits = 8;
    std::vector<uint16_t> samples;
    std::string icc;  // the embedded profile, if any
    Bytes transparency;
};

// A PNG decoded with libpng: sub-byte samples widened to 8 bits, the palette
// expanded to RGB.
Pixels ReadPng(const std::string& path);
// A TIFF file's first page decoded with libtiff: its samples as they are.
Pixels ReadTiff(const std::string& path);

// The same pixels with 8-bit samples: 16-bit ones by their high byte.
Pixels To8Bits(const Pixels& p);
// Gray (with or without alpha) repeated into RGB.
Pixels ToRgb(const Pixels& p);

// pdfimages' files for `pdf`: `format` "-png" or "-all"; the paths, sorted.
std::vector<std::string> PdfImagesFiles(const std::string& pdf, const std::string& dir,
                                        const std::string& format);

}  // namespace pdfimgx::test
