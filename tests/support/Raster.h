// 8-bit gray test images built by code: photo-like, noise, text and solid pages.
#pragma once

#include <cstdint>

#include "support/TestFiles.h"

namespace pdfimgx::test {

// One byte per sample, rows of width bytes; 0 is black.
struct GrayRaster {
    int32_t width = 0;
    int32_t height = 0;
    Bytes samples;

    const uint8_t* Row(int32_t y) const {
        return samples.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

// Smooth shading with fine grain, as a scanned photograph has: neighbours
// mostly differ by a little and are sometimes equal.
GrayRaster PhotoLikeGray(int32_t w, int32_t h, uint64_t seed);
// Every sample uniformly random.
GrayRaster NoiseGray(int32_t w, int32_t h, uint64_t seed);
// A text page in gray: white paper, black glyphs with a gray edge pixel.
GrayRaster TextGray(int32_t w, int32_t h, uint64_t seed);
GrayRaster SolidGray(int32_t w, int32_t h, uint8_t value);

}  // namespace pdfimgx::test
