// How the decoded samples of an image become the rows of an output file: the
// file's form (a PNG's header chunks, or a TIFF page's description) and the
// conversion of each decoded row into a row of that file.
//
// The samples come as PipeDecoded delivers them: rows of width x components
// samples of bitsPerComponent bits, each row starting on a byte. The files
// hold the pixels `pdfimages -png` writes for the same image:
//   8-bit DeviceGray and DeviceRGB   8-bit gray and RGB PNG, each sample
//                                    through /Decode (copied under the default);
//   1-bit DeviceGray (soft masks too) 1-bit gray PNG, the bits as they are when
//                                    a 0-bit is black under /Decode, else
//                                    inverted;
//   image masks and stencils         1-bit gray PNG, every bit inverted (as
//                                    pdfimages writes them, whatever /Decode).
// Every other colour space and depth is refused with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parse/PngWriter.h"
#include "pdfimgx-parse.h"
#include "tiff/TiffWriter.h"

namespace pdfimgx::parse {

// How a decoded image is stored in a file, or why it cannot be.
struct ConvertedForm {
    enum class Container { kPng, kTiff } container = Container::kPng;
    PngFormat png;                // for kPng: the PNG's header chunks
    TiffPageSpec tiff;            // for kTiff (CMYK and the like): the page's description
    uint64_t inputRowBytes = 0;   // bytes of one decoded row (PipeDecoded's data)
    uint64_t outputRowBytes = 0;  // bytes of one converted row
};

struct ConversionOptions {
    bool alpha = false;
};

// false with `reason` when the entry cannot be written (yet).
bool ChooseForm(const Document& document, const ImageEntry& entry, const ConversionOptions& options,
                ConvertedForm& form, std::string& reason);

class SampleConverter {
  public:
    SampleConverter(const Document& document, const ImageEntry& entry, const ConvertedForm& form);
    // One decoded row (inputRowBytes) to one output row (outputRowBytes).
    void ConvertRow(const uint8_t* in, uint8_t* out);

  private:
    enum class Mode : uint8_t { kCopy, kLookup, kInvert };
    Mode mode_ = Mode::kCopy;
    size_t inputRowBytes_ = 0;
    size_t components_ = 1;
    // kLookup: the output byte of each sample value, per component.
    std::vector<uint8_t> lookup_;
};

}  // namespace pdfimgx::parse
