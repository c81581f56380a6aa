// The structured engine's oracles and fixture makers: pdfimages' listing read
// back and held against the engine's entries, qpdf's view of a stream's
// bytes, and PDF files made by real producers from pictures made by code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfimgx-parse.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

// One row of `pdfimages -list`.
struct ListedImage {
    int page = 0;
    int num = 0;  // from 0
    std::string type;
    int64_t width = 0;
    int64_t height = 0;
    std::string color;
    int components = 0;
    int bits = 0;
    std::string encoding;
    bool interpolate = false;
    bool isInline = false;
    int object = 0;
    int generation = 0;
    std::string xPpi;
    std::string yPpi;
    std::string size;  // as printed: "25B", "26.8K", ...
};

// Runs a program that must succeed; fails the test (and returns its stdout
// all the same) when it does not.
std::string RunOk(const std::vector<std::string>& argv);

// pdfimages' listing of `pdf` (with `-upw password` when not empty).
std::vector<ListedImage> PdfImagesList(const std::string& pdf, const std::string& password = "");

// Opens `pdf` and walks every page.
std::vector<parse::ImageEntry> WalkFile(const std::string& pdf, const parse::WalkOptions& = {},
                                        const parse::OpenOptions& = {});

enum class Compare {
    kAll,
    kNoObjects,  // the listing is of a rewritten file: object numbers differ
    kRecovered,  // a damaged file: pdfimages counts the end of line before "endstream"
};
// Holds the entries against the listing row by row: page, number, type,
// size, colour, components, bits, encoding, object (for masks, the image
// they belong to), resolution and stream size.
void ExpectListedAs(const std::vector<parse::ImageEntry>& entries,
                    const std::vector<ListedImage>& listed, Compare compare = Compare::kAll);

// The same file with its inline images made objects, their data as they were
// (pdfimages lists inline images wrongly, their externalized form rightly).
std::string ExternalizeInlineImages(const std::string& pdf, const std::string& out);

// A stream's bytes as qpdf's command gives them: as stored, or decoded
// (the general filters and RunLength, as the engine decodes).
Bytes QpdfStreamData(const std::string& pdf, int object, bool decoded,
                     const std::string& password = "");

// Pipes the entry's data into memory.
Bytes PipeAll(parse::Document& doc, const parse::ImageEntry& entry, bool decoded,
              parse::PipeResult* result = nullptr);

// The bytes [offset, offset + length) of a file.
Bytes FileRange(const std::string& path, int64_t offset, int64_t length);

// Pictures as files for the producers: baseline JPEG files of photo-like
// pictures (components 1 or 3), and Group 4 TIFF files of text-like pages
// (by libtiff's ppm2tiff, at `dpi`).
std::string WriteJpegFile(const std::string& path, int width, int height, int components,
                          uint32_t seed);
std::string WriteG4TiffFile(const std::string& path, int width, int height, int dpi, uint64_t seed);

}  // namespace pdfimgx::test
