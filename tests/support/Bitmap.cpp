#include "support/Bitmap.h"

#include <algorithm>

namespace pdfimgx::test {

uint64_t SeededRandom::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Bitmap::Bitmap(int32_t w, int32_t h)
    : width(w),
      height(h),
      bytesPerRow(static_cast<uint32_t>(w + 7) / 8),
      bits(static_cast<size_t>(bytesPerRow) * static_cast<size_t>(h), 0) {}

bool Bitmap::Get(int32_t x, int32_t y) const {
    return (bits[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x / 8)] >>
            (7 - x % 8)) &
           1;
}

void Bitmap::Set(int32_t x, int32_t y, bool black) {
    uint8_t& b = bits[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x / 8)];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    b = black ? (b | mask) : (b & ~mask);
}

void Bitmap::FillRun(int32_t y, int32_t x0, int32_t x1, bool black) {
    for (int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x) {
        Set(x, y, black);
    }
}

Bitmap SolidBitmap(int32_t w, int32_t h, bool black) {
    Bitmap image(w, h);
    for (int32_t y = 0; y < h; ++y) {
        image.FillRun(y, 0, w, black);
    }
    return image;
}

Bitmap NoiseBitmap(int32_t w, int32_t h, double density, uint64_t seed) {
    Bitmap image(w, h);
    SeededRandom random(seed);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (random.Chance(density)) {
                image.Set(x, y, true);
            }
        }
    }
    return image;
}

Bitmap StripesBitmap(int32_t w, int32_t h, int32_t band, bool vertical) {
    Bitmap image(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image.Set(x, y, ((vertical ? x : y) / band) % 2 == 1);
        }
    }
    return image;
}

Bitmap AlternatingBitmap(int32_t w, int32_t h, int32_t rowPeriod) {
    Bitmap image(w, h);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t phase = (y / rowPeriod) % 2;
        for (int32_t x = 0; x < w; ++x) {
            image.Set(x, y, (x + phase) % 2 == 1);
        }
    }
    return image;
}

Bitmap LongRunsBitmap(int32_t w, int32_t h, int32_t maxRun, uint64_t seed) {
    Bitmap image(w, h);
    SeededRandom random(seed);
    for (int32_t y = 0; y < h; ++y) {
        bool black = random.Chance(0.5);
        for (int32_t x = 0; x < w;) {
            const int32_t run =
                1 + static_cast<int32_t>(random.Below(static_cast<uint32_t>(maxRun)));
            image.FillRun(y, x, x + run, black);
            x += run;
            black = !black;
        }
    }
    return image;
}

namespace {

// Draws one glyph of a seeded family into a box whose top-left corner is
// (x, y): a few vertical and horizontal strokes, sometimes a bowl or a dot,
// with the stroke weight of a text face.
void DrawGlyph(Bitmap& image, int32_t x, int32_t y, int32_t gw, int32_t gh, uint32_t shape) {
    const int32_t stroke = std::max(1, gh / 8);
    auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t yy = std::max(y0, 0); yy < std::min(y1, image.height); ++yy) {
            image.FillRun(yy, x0, x1, true);
        }
    };
    if (shape & 1) box(x, y, x + stroke, y + gh);                     // left stem
    if (shape & 2) box(x + gw - stroke, y + gh / 3, x + gw, y + gh);  // right stem
    if (shape & 4) box(x, y + gh / 3, x + gw, y + gh / 3 + stroke);   // bar
    if (shape & 8) box(x, y + gh - stroke, x + gw, y + gh);           // base
    if (shape & 16) {                                                 // bowl
        const int32_t cx = x + gw / 2, cy = y + 2 * gh / 3, r = std::max(2, gw / 2);
        for (int32_t yy = cy - r; yy <= cy + r; ++yy) {
            for (int32_t xx = cx - r; xx <= cx + r; ++xx) {
                const int32_t d = (xx - cx) * (xx - cx) + (yy - cy) * (yy - cy);
                if (d <= r * r && d >= (r - stroke) * (r - stroke) && xx >= 0 && xx < image.width &&
                    yy >= 0 && yy < image.height) {
                    image.Set(xx, yy, true);
                }
            }
        }
    }
    if (shape & 32) box(x + gw / 2 - stroke / 2, y - stroke * 2, x + gw / 2 + stroke, y - stroke);
    if (shape & 64) {  // diagonal
        for (int32_t yy = 0; yy < gh; ++yy) {
            const int32_t xx = x + yy * gw / gh;
            if (y + yy < image.height) image.FillRun(y + yy, xx, xx + stroke + 1, true);
        }
    }
}

}  // namespace

Bitmap TextPageBitmap(int32_t w, int32_t h, int32_t glyphHeight, uint64_t seed) {
    Bitmap image(w, h);
    SeededRandom random(seed);
    const int32_t margin = w / 10;
    const int32_t lineHeight = glyphHeight * 2;
    uint32_t shapes[40];
    for (uint32_t& s : shapes) {
        s = 1 + random.Below(127);
    }
    for (int32_t y = margin; y + lineHeight < h - margin; y += lineHeight) {
        if (random.Chance(0.08)) {
            continue;  // paragraph break
        }
        const int32_t lineEnd =
            w - margin - static_cast<int32_t>(random.Below(static_cast<uint32_t>(w / 4)));
        int32_t x = margin;
        while (x < lineEnd) {
            const int32_t letters = 2 + static_cast<int32_t>(random.Below(8));
            for (int32_t i = 0; i < letters && x < lineEnd; ++i) {
                const int32_t gw =
                    glyphHeight / 2 +
                    static_cast<int32_t>(random.Below(static_cast<uint32_t>(glyphHeight / 3 + 1)));
                const int32_t small = random.Chance(0.7) ? glyphHeight / 3 : 0;
                DrawGlyph(image, x, y + small, gw, glyphHeight - small, shapes[random.Below(40)]);
                x += gw + std::max(1, glyphHeight / 8);
            }
            x += glyphHeight / 2;  // word space
        }
    }
    return image;
}

Bitmap InvertedBitmap(const Bitmap& image) {
    Bitmap inverted = image;
    const int32_t fill = static_cast<int32_t>(image.bytesPerRow * 8) - image.width;
    const uint8_t pixels = static_cast<uint8_t>(0xFF << fill);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = inverted.Row(y);
        for (uint32_t i = 0; i + 1 < image.bytesPerRow; ++i) {
            row[i] = static_cast<uint8_t>(~row[i]);
        }
        row[image.bytesPerRow - 1] ^= pixels;
    }
    return inverted;
}

Bitmap WithNoisyFillBits(const Bitmap& image, uint64_t seed) {
    Bitmap noisy = image;
    SeededRandom random(seed);
    const int32_t fill = static_cast<int32_t>(noisy.bytesPerRow * 8) - image.width;
    for (int32_t y = 0; y < image.height && fill > 0; ++y) {
        uint8_t& last = noisy.Row(y)[noisy.bytesPerRow - 1];
        last = static_cast<uint8_t>((last & ~((1u << fill) - 1)) |
                                    (random.Next() & ((1u << fill) - 1)));
    }
    return noisy;
}

}  // namespace pdfimgx::test
