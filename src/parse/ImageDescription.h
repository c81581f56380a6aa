// What an image dictionary says, in the terms of an ImageEntry: size, colour
// space, filters, masks, and what the writers can make of it.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "pdfimgx-parse.h"

namespace pdfimgx::parse {

// The resource dictionaries in force, innermost last. A name is looked up
// from the innermost outwards: a form without resources of its own, or
// without the name, uses those of what draws it.
class ResourceChain {
  public:
    void Push(QPDFObjectHandle resources) { dicts_.push_back(resources); }
    void Pop() { dicts_.pop_back(); }
    // The entry `name` of the sub-dictionary `category` ("/XObject", ...);
    // a null object when there is none.
    QPDFObjectHandle Lookup(const char* category, const std::string& name) const;

  private:
    std::vector<QPDFObjectHandle> dicts_;
};

// A stream's filter chain, full names (inline abbreviations expanded), with
// the decoding parameters of each (null when none).
struct FilterChain {
    std::vector<std::string> names;  // without '/'
    std::vector<QPDFObjectHandle> parms;
};
FilterChain ReadFilters(QPDFObjectHandle dictionary);

// Filters qpdf undoes itself (Flate, LZW, RunLength, ASCIIHex, ASCII85).
bool IsGeneralFilter(const std::string& name);
// Filters whose data the writers copy as they are (DCT, JPX, JBIG2, CCITT).
bool IsCodecFilter(const std::string& name);

// The dictionary of an inline image, from the operands between BI and ID
// (keys and values in turn), with full key names and full names for the
// abbreviated colour spaces and filters.
QPDFObjectHandle ExpandInlineDictionary(const std::vector<QPDFObjectHandle>& keysAndValues);

// Fills the fields of `entry` that the image's dictionary decides (type,
// size, colour, bits, filters, encoding, CCITT parameters, JBIG2 globals,
// /Decode, /Interpolate), the codec's extension, and in notWritable why the
// filters cannot be undone; whether the samples can be written is left to
// the extraction plan (PlanEntry), which sets extension and writable. `type` is kImage for a
// drawn image (kStencil is chosen from /ImageMask), or kSmask / kMask.
// Colour spaces named by a resource name are looked up in `resources` for
// inline images only (an image XObject names device spaces alone, as
// readers take it). A device space (also as a base) is replaced by the
// resources' /DefaultGray, /DefaultRGB or /DefaultCMYK, the innermost
// first, when that is a colour space of as many components; one that is not
// is ignored, and `notes` (when given) says why. Returns "" or, for an image
// a reader would refuse to draw (no size, bad bits, no colour space), the
// reason: then the image is not reported.
std::string DescribeImage(QPDFObjectHandle dictionary, const ResourceChain& resources,
                          ImageType type, bool isInline, ImageEntry& entry,
                          std::vector<std::string>* notes = nullptr);

// The bytes a JPEG 2000 description needs from the start of its data: the JP2
// header boxes or the codestream's SIZ marker lie in them.
constexpr size_t kJpxHeadBytes = size_t{64} << 10;

// Fills the colour, components and depth of a JPEG 2000 entry without a
// /ColorSpace from the first bytes of its data, as pdfimages lists them: the
// components of the JP2 header (ihdr) or of the codestream's SIZ marker, less
// an alpha channel (4 components of sRGB or sYCC, 2 components); 3 are "rgb",
// 4 "cmyk", others "gray"; the depth the largest of the components'. False,
// the entry unchanged, when the bytes hold neither.
bool DescribeJpxHead(const uint8_t* data, size_t length, ImageEntry& entry);

// Soft masks and image masks, which follow their image and take its number.
inline bool IsMaskType(ImageType type) {
    return type == ImageType::kSmask || type == ImageType::kMask;
}

// The bytes a decoded image of `entry` holds: its rows, each padded to a
// whole byte; 0 when it overflows.
uint64_t DecodedSize(const ImageEntry& entry);

// Why the entry's /Decode cannot be applied: an entry of it is not a number
// (read as NaN); "" when each is one.
std::string CheckDecodeNumbers(const ImageEntry& entry);

// Why qpdf's decoding of `chain` would be refused before it starts (an
// unsupported predictor, rows too long to hold); "" when it can be tried.
std::string CheckDecodable(const FilterChain& chain);

}  // namespace pdfimgx::parse
