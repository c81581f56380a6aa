#include "support/Raster.h"

#include <cmath>

#include "support/Bitmap.h"

namespace pdfimgx::test {

namespace {

GrayRaster MakeGray(int32_t w, int32_t h) {
    GrayRaster r;
    r.width = w;
    r.height = h;
    r.samples.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    return r;
}

}  // namespace

GrayRaster PhotoLikeGray(int32_t w, int32_t h, uint64_t seed) {
    GrayRaster r = MakeGray(w, h);
    SeededRandom random(seed);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double shade = 128.0 + 70.0 * std::sin(x / 97.0 + y / 151.0) +
                                 40.0 * std::cos(x / 41.0 - y / 67.0);
            const int grain = static_cast<int>(random.Below(3)) - 1;
            const long v = std::lround(shade) + grain;
            r.samples[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    return r;
}

GrayRaster NoiseGray(int32_t w, int32_t h, uint64_t seed) {
    GrayRaster r = MakeGray(w, h);
    SeededRandom random(seed);
    for (uint8_t& s : r.samples) {
        s = static_cast<uint8_t>(random.Next() >> 56);
    }
    return r;
}

GrayRaster TextGray(int32_t w, int32_t h, uint64_t seed) {
    const Bitmap text = TextPageBitmap(w, h, h / 110 + 8, seed);
    GrayRaster r = MakeGray(w, h);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = r.samples.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const bool black = text.Get(x, y);
            const bool edge = !black && x + 1 < w && text.Get(x + 1, y);
            row[x] = black ? 0 : (edge ? 128 : 255);
        }
    }
    return r;
}

GrayRaster SolidGray(int32_t w, int32_t h, uint8_t value) {
    GrayRaster r = MakeGray(w, h);
    for (uint8_t& s : r.samples) {
        s = value;
    }
    return r;
}

}  // namespace pdfimgx::test
