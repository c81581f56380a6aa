// The image kinds the locator tells apart, by number: the row of g_FileType
// that writes each, and the filter names of the two kinds a filter decides.
#pragma once

#include <cstdint>

namespace pdfimgx {

enum ImageKind : int32_t {
    kKindNone = -1,     // no image, or the first image's filter is not supported
    kKindRaw = 0,       // no filter, neither RGB nor gray: the stream bytes
    kKindColorPpm = 1,  // no filter, /DeviceRGB: binary P6
    kKindGrayPpm = 2,   // no filter, /DeviceGray: binary P5
    kKindJpeg = 3,      // /DCTDecode: the JPEG stream as it is
    kKindCcitt = 4,     // /CCITTFaxDecode: the coded data inside a TIFF file
    kKindCount = 5,
};

// The filter names of the kinds a filter decides, as g_FileType lists them.
inline constexpr char kDctFilterName[] = "/DCTDecode";
inline constexpr char kCcittFilterName[] = "/CCITTFaxDecode";

}  // namespace pdfimgx
