// The entries of an image's own dictionary that its writer needs beyond the
// numbers the locator reads: the sample depth, the inverting /Decode array and
// the CCITT parameters. They are found where the kind is decided, in the bytes
// from the image's "/Image " key to its stream keyword, nested dictionaries
// (/DecodeParms, also as a one-element array) included.
#pragma once

#include <cstdint>

#include "pdfimgx.h"
#include "platform/File.h"

namespace pdfimgx {

struct ImageParameters {
    // The PDF's defaults where an entry is absent.
    int32_t bitsPerComponent = 8;
    bool hasBitsPerComponent = false;
    // /Decode [1 0]: the first component's samples are inverted.
    bool decodeInverted = false;
    // /DecodeParms of a CCITTFaxDecode filter.
    int32_t k = 0;           // < 0 Group 4, 0 Group 3 one-dimensional, > 0 Group 3 two-dimensional
    int32_t columns = 1728;  // pixels per row
    int32_t rows = 0;        // 0: not given
    bool blackIs1 = false;   // 1-bits are black
    bool encodedByteAlign = false;  // each coded row begins on a byte
    bool endOfLine = false;         // end-of-line codes are required in the data
};

// The most dictionary bytes read: entries behind them count as absent.
constexpr uint32_t kMaxDictionaryBytes = 65536;

// The parameters of the image `info` describes (as FindNextImage found it in
// `pdf`). Reads the bytes [objectOffset, streamStart) without moving the
// file's position. Throws FileError when they cannot be read.
ImageParameters ReadImageParameters(const platform::File& pdf, const ImageStreamInfo& info);

// The same from the dictionary's bytes themselves.
ImageParameters ParseImageParameters(const char* bytes, size_t length);

}  // namespace pdfimgx
