// Bilevel test images built by code: seeded noise, stripes, solid pages,
// alternating pixels, long runs and text-like pages.
#pragma once

#include <cstdint>
#include <vector>

#include "support/TestFiles.h"

namespace pdfimgx::test {

// Deterministic pseudo-random numbers (SplitMix64), the same on every platform.
class SeededRandom {
  public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }  // 0 to n - 1
    bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }

  private:
    uint64_t state_;
};

// One bit per pixel, the first pixel in the most significant bit, rows of
// (width + 7) / 8 bytes; 1-bits are black. Fill bits start as 0.
struct Bitmap {
    Bitmap() = default;
    Bitmap(int32_t w, int32_t h);

    bool Get(int32_t x, int32_t y) const;
    void Set(int32_t x, int32_t y, bool black);
    void FillRun(int32_t y, int32_t x0, int32_t x1, bool black);  // pixels x0 to x1 - 1
    uint8_t* Row(int32_t y) { return bits.data() + static_cast<size_t>(y) * bytesPerRow; }

    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerRow = 0;
    Bytes bits;
};

Bitmap SolidBitmap(int32_t w, int32_t h, bool black);
// Every pixel black with probability `density`.
Bitmap NoiseBitmap(int32_t w, int32_t h, double density, uint64_t seed);
// Bands of `band` pixels, alternately white and black: across the rows
// (vertical stripes) or down the page (horizontal stripes).
Bitmap StripesBitmap(int32_t w, int32_t h, int32_t band, bool vertical);
// Pixels alternating along every row; row y starts black when (y / rowPeriod) is odd.
Bitmap AlternatingBitmap(int32_t w, int32_t h, int32_t rowPeriod);
// Rows of runs of random lengths up to `maxRun` pixels in both colours.
Bitmap LongRunsBitmap(int32_t w, int32_t h, int32_t maxRun, uint64_t seed);
// Lines of text-like glyphs (strokes, bowls and dots) with margins and word
// spaces; `glyphHeight` is the height of a capital in pixels.
Bitmap TextPageBitmap(int32_t w, int32_t h, int32_t glyphHeight, uint64_t seed);
// The image with every pixel inverted; fill bits stay as they were.
Bitmap InvertedBitmap(const Bitmap& image);
// The image with the fill bits of every row set to seeded noise.
Bitmap WithNoisyFillBits(const Bitmap& image, uint64_t seed);

}  // namespace pdfimgx::test
