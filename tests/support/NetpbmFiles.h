// Netpbm files built from the test images: raw PBM, PGM and PPM.
#pragma once

#include <cstdint>

#include "support/Bitmap.h"
#include "support/Raster.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

// P4: the bitmap's rows as they are (1-bits black).
Bytes PbmFile(const Bitmap& image);
// P5 with maxval 255.
Bytes PgmFile(const GrayRaster& image);
// P6 with maxval 255: `rgb` holds 3 * width * height samples.
Bytes PpmFile(int32_t width, int32_t height, const Bytes& rgb);

// A colour picture of 3 * width * height samples: the three channels are gray
// pictures of different seeds.
Bytes PhotoLikeRgb(int32_t width, int32_t height, uint64_t seed);

}  // namespace pdfimgx::test
