// Descriptor records: how a client tells the framework what to write. One kind
// per level of the document model, all with a kind tag and a serial number.
// Fields are public and read and written directly; the element a descriptor is
// handed to owns it from then on.
#pragma once

#include <cstdint>

#include "framework/eObject.h"
#include "framework/eString.h"

namespace pdfimgx {

// ---- Code tables -------------------------------------------------------------

// The most inks (samples per pixel) of a separated image.
constexpr int32_t kMaxInks = 32;

// clang-format off
enum eColorModel : int32_t {
    kColorModelGray = 0,        // one sample per pixel: bilevel or gray, as photometric says
    kColorModelRgbPalette = 1,  // one sample per pixel, RGB photometric
    kColorModelRgb = 3,         // three samples per pixel
    kColorModelSeparated = 4,   // one sample per ink (eObjectInfo::inks; CMYK with 4), 0 is no ink
    kColorModelLab = 5,         // three samples: L* unsigned, a* and b* signed (CIE L*a*b*)
};

// Which value of a one-sample image is white.
enum ePhotometric : uint8_t {
    kPhotometricWhiteIsZero = 0,  // 0 is white: bilevel 1-bits are black
    kPhotometricBlackIsZero = 1,  // 0 is black
};

enum ePixelType : int32_t {
    kPixel1Bit = 0,
    kPixel2Bit = 1,
    kPixel4Bit = 2,
    kPixel8Bit = 3,
    kPixel16Bit = 4,  // in the file's byte order (little-endian)
};

enum eCompression : int32_t {
    kCompressionNone = 0,
    kCompressionG4 = 1,
    kCompressionPackBits = 2,
    kCompressionJpeg = 3,
    kCompressionG3 = 4,         // CCITT Group 3 (T.4) with end-of-line codes
    kCompressionCcittRle = 5,   // T.4 one-dimensional rows, no end-of-line codes, each row on a byte
};

// Bits of a Group 3 image's T4Options.
enum eT4Options : uint32_t {
    kT4Options2D = 1,        // rows may be coded two-dimensionally (each EOL is followed by a tag bit)
    kT4OptionsFillBits = 4,  // fill bits before each end-of-line code make it end on a byte
};

enum eProcessingMode : int32_t {
    kProcessPassThrough = 0,  // data is written as it comes
    kProcessG4 = 1,           // uncompressed bilevel rows, coded with CCITT Group 4
    kProcessPackBits = 2,     // uncompressed rows, packed with PackBits
};

// Values of the TIFF fields the descriptors map to.
enum eTIFFValue : uint16_t {
    kTIFFPhotometricWhiteIsZero = 0,
    kTIFFPhotometricBlackIsZero = 1,
    kTIFFPhotometricRgb = 2,
    kTIFFPhotometricSeparated = 5,
    kTIFFPhotometricCieLab = 8,
    kTIFFInkSetCmyk = 1,
    kTIFFInkSetNotCmyk = 2,
    kTIFFCompressionUnknown = 0,  // no such compression: a reader refuses the image
    kTIFFCompressionNone = 1,
    kTIFFCompressionCcittRle = 2,
    kTIFFCompressionG3 = 3,
    kTIFFCompressionG4 = 4,
    kTIFFCompressionJpeg = 6,
    kTIFFCompressionPackBits = 32773,
};

// TIFF PhotometricInterpretation of an object.
constexpr uint16_t TiffPhotometric(int32_t colorModel, uint8_t photometric) {
    switch (colorModel) {
        case kColorModelRgbPalette: case kColorModelRgb: return kTIFFPhotometricRgb;
        case kColorModelSeparated: return kTIFFPhotometricSeparated;
        case kColorModelLab: return kTIFFPhotometricCieLab;
        default: return photometric;
    }
}

// TIFF SamplesPerPixel of an object; `inks` for kColorModelSeparated.
constexpr uint16_t TiffSamplesPerPixel(int32_t colorModel, int32_t inks = 4) {
    switch (colorModel) {
        case kColorModelRgb: case kColorModelLab: return 3;
        case kColorModelSeparated: return inks > 0 && inks <= kMaxInks ? static_cast<uint16_t>(inks) : 0;
        default: return 1;
    }
}

// TIFF BitsPerSample of one sample; 0 for an unknown pixel type.
constexpr uint16_t TiffBitsPerSample(int32_t pixelType) {
    switch (pixelType) {
        case kPixel1Bit: return 1;
        case kPixel2Bit: return 2;
        case kPixel4Bit: return 4;
        case kPixel8Bit: return 8;
        case kPixel16Bit: return 16;
        default: return 0;
    }
}

// TIFF Compression value of a compression code; 0 for an unknown code.
constexpr uint16_t TiffCompression(int32_t compression) {
    switch (compression) {
        case kCompressionNone: return kTIFFCompressionNone;
        case kCompressionG4: return kTIFFCompressionG4;
        case kCompressionPackBits: return kTIFFCompressionPackBits;
        case kCompressionJpeg: return kTIFFCompressionJpeg;
        case kCompressionG3: return kTIFFCompressionG3;
        case kCompressionCcittRle: return kTIFFCompressionCcittRle;
        default: return kTIFFCompressionUnknown;
    }
}

// TIFF Orientation of a page rotation in degrees.
constexpr uint16_t TiffOrientation(int32_t rotation) {
    switch (rotation) {
        case 90: case -270: return 6;
        case 180: case -180: return 3;
        case 270: case -90: return 8;
        default: return 1;
    }
}

// Bytes of one image row, or 0 for an unknown pixel type, a width that is
// not positive, or a separated image of no or too many inks. Rows start on a
// byte boundary. Samples below 8 bits are one per pixel whatever the colour
// model; 8- and 16-bit pixels hold TiffSamplesPerPixel samples.
constexpr uint64_t BytesPerRow(int32_t pixelType, int32_t colorModel, int32_t width,
                               int32_t inks = 4) {
    if (width <= 0) {
        return 0;
    }
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t samples = TiffSamplesPerPixel(colorModel, inks);
    switch (pixelType) {
        case kPixel1Bit: return (w + 7) / 8;
        case kPixel2Bit: return (w + 3) / 4;
        case kPixel4Bit: return (w + 1) / 2;
        case kPixel8Bit: return w * samples;
        case kPixel16Bit: return w * samples * 2;
        default: return 0;
    }
}

// clang-format on

// ---- Descriptors ---------------------------------------------------------------

// Kind tags of eInfo records.
enum eInfoKind : int32_t {
    kInfoGeneric = 0,   // the identity record of an element
    kInfoDocument = 2,  // eDocumentInfo
    kInfoPage = 3,      // ePageInfo
    kInfoObject = 4,    // eObjectInfo and eTIFFObjectInfo
};

class eInfo : public eObject {
  public:
    eInfo() noexcept;  // draws the next serial from eInstanceCounter
    ~eInfo() override;

    int32_t kind = kInfoGeneric;
    int32_t serial;
};

// A two-value extent; height comes before width.
class eSize : public eObject {
  public:
    int32_t height = 0;  // rows of an image; height of a page
    int32_t width = 0;   // pixels per row of an image; width of a page
};

class eDocumentInfo final : public eInfo {
  public:
    // Creates the four empty strings, in the order text1, text3, fileName,
    // text2, with allocMode 0. A string that cannot be allocated stays null and
    // sets eDestinationMallocError.
    eDocumentInfo() noexcept;
    ~eDocumentInfo() override;

    eDocumentInfo(const eDocumentInfo&) = delete;
    eDocumentInfo& operator=(const eDocumentInfo&) = delete;

    eString* text1 = nullptr;     // owned; not read by the system
    eString* text2 = nullptr;     // owned; not read by the system
    eString* text3 = nullptr;     // owned; not read by the system
    eString* fileName = nullptr;  // owned; path of the output file
    int16_t keepFile = 1;         // 0 once the document was aborted (its file removed or not)
};

class ePageInfo final : public eInfo {
  public:
    ePageInfo() noexcept { kind = kInfoPage; }
    ~ePageInfo() override;

    eSize size;               // page extent; not read by the TIFF writer
    int32_t reserved = 0;     // not read by the system
    int32_t rotation = 0;     // degrees; mapped to the TIFF Orientation
    uint16_t pageNumber = 1;  // counted from 1; pages are held in this order
};

class eObjectInfo : public eInfo {
  public:
    eObjectInfo() noexcept { kind = kInfoObject; }
    ~eObjectInfo() override;

    int32_t xResolution = 0;  // pixels per inch
    int32_t yResolution = 0;
    eSize size;                              // height rows of width pixels
    int32_t colorModel = kColorModelGray;    // eColorModel
    int32_t pixelType = kPixel1Bit;          // ePixelType
    int32_t compression = kCompressionNone;  // eCompression: the data's form as it reaches the file
    uint8_t photometric = kPhotometricWhiteIsZero;  // ePhotometric (one-sample images)
    int32_t inks = 4;  // kColorModelSeparated: samples per pixel, 1 .. kMaxInks
};

class eTIFFObjectInfo final : public eObjectInfo {
  public:
    eTIFFObjectInfo() noexcept = default;
    ~eTIFFObjectInfo() override;

    int32_t processingMode = kProcessPassThrough;  // eProcessingMode
    // The TIFF T4Options of kCompressionG3 data (eT4Options bits); not read
    // for other compressions.
    uint32_t group3Options = 0;
    // Not owned (the client keeps it until the object ends): the ICC profile
    // the samples are in, written as the ICCProfile entry; null for none.
    const uint8_t* iccProfile = nullptr;
    uint32_t iccProfileLength = 0;
};

}  // namespace pdfimgx
