// The Group 4 target's input: a bilevel image, its photometric and the calls
// its rows are handed over in.
//
// Widths run from 1 to 4096 pixels, or to 32767 (wide images, few rows), or
// from 1 to 8 pixels with up to 65535 rows (tall images); an image holds at
// most 16 KiB (64 KiB when wide or tall). The pixels come from
// the payload in one of four pictures: the bytes tiled; runs of 1 to 8192
// pixels (make-up codes, runs across rows); rows that each shift or flip a
// stretch of the row above (vertical and pass modes); or scattered black spans
// on white.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "support/Bitmap.h"

namespace pdfimgx::fuzz {

struct G4Fields {
    enum Flag : uint8_t {
        kWide = 1,
        kTall = 2,
        kBlackIsZero = 4,  // photometric 1: the encoder is given the inverted image
        kNoisyFill = 8,    // the fill bits after the last pixel of a row are noise
    };
    enum Picture : uint8_t { kTiled = 0, kRuns = 1, kEdits = 2, kSparse = 3 };  // flags bits 4, 5
    static constexpr int32_t kMaxBytes = 1 << 14;       // bytes of one image, at most
    static constexpr int32_t kMaxLargeBytes = 1 << 16;  // the same for wide and tall images

    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t flags = 0;
    uint32_t seed = 0;  // the calls' sizes, the sparse picture's spans, the fill noise
    Bytes payload;

    Bytes Encode() const {
        return FieldWriter().U16(width).U16(height).U8(flags).U32(seed).Append(payload).Result();
    }
};

struct G4Case {
    test::Bitmap image;  // 1-bits black
    uint8_t photometric = 0;
    std::vector<uint32_t> callRows;  // rows per Write, adding up to the height; 0 may occur

    PDFIMGX_HARNESS static G4Case Decode(const uint8_t* data, size_t size) {
        FieldReader in(data, size);
        G4Fields f;
        f.width = in.U16();
        f.height = in.U16();
        f.flags = in.U8();
        f.seed = in.U32();
        f.payload = in.Rest();

        int32_t width = 1 + f.width % 4096;
        int32_t height = 1 + f.height % 1024;
        int32_t most = G4Fields::kMaxBytes;
        if ((f.flags & G4Fields::kWide) != 0) {
            width = 1 + f.width % 32767;
            most = G4Fields::kMaxLargeBytes;
        } else if ((f.flags & G4Fields::kTall) != 0) {
            width = 1 + f.width % 8;
            height = 1 + f.height % 65535;
            most = G4Fields::kMaxLargeBytes;
        }
        const int32_t bytesPerRow = (width + 7) / 8;
        height = std::max(1, std::min(height, most / bytesPerRow));

        G4Case c;
        c.photometric = (f.flags & G4Fields::kBlackIsZero) != 0 ? 1 : 0;
        c.image = test::Bitmap(width, height);
        test::SeededRandom random(f.seed);
        const Bytes& p = f.payload;
        if (!p.empty()) {
            switch ((f.flags >> 4) & 3) {
                case G4Fields::kTiled:
                    for (size_t i = 0; i < c.image.bits.size(); ++i) {
                        c.image.bits[i] = p[i % p.size()];
                    }
                    break;
                case G4Fields::kRuns:
                    Runs(c.image, p);
                    break;
                case G4Fields::kEdits:
                    Edits(c.image, p, random);
                    break;
                default:
                    Sparse(c.image, p, random);
                    break;
            }
        }
        if ((f.flags & G4Fields::kNoisyFill) != 0) {
            c.image = test::WithNoisyFillBits(c.image, f.seed);
        }

        for (int32_t rows = 0; rows < height;) {
            const uint32_t n = std::min<uint32_t>(
                random.Chance(0.3) ? random.Below(4)
                                   : random.Below(static_cast<uint32_t>(height) + 1),
                static_cast<uint32_t>(height - rows));
            c.callRows.push_back(n);
            rows += static_cast<int32_t>(n);
        }
        return c;
    }

    // Whether `rows` (as a decoder gives them back) hold the image's pixels;
    // the fill bits after the last pixel of each row are not compared.
    PDFIMGX_HARNESS static bool SamePixels(const test::Bitmap& image, const Bytes& rows) {
        const uint32_t last = image.bytesPerRow - 1;
        const auto pixels =
            static_cast<uint8_t>(0xFF00u >> (image.width - 8 * static_cast<int32_t>(last)));
        if (rows.size() != image.bits.size()) {
            return false;
        }
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* ours = image.bits.data() + size_t{image.bytesPerRow} * y;
            const uint8_t* back = rows.data() + size_t{image.bytesPerRow} * y;
            if (std::memcmp(ours, back, last) != 0 || ((ours[last] ^ back[last]) & pixels) != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    // Alternating white and black runs over the pixels of all rows in turn.
    PDFIMGX_HARNESS static void Runs(test::Bitmap& image, const Bytes& p) {
        const int64_t pixels = int64_t{image.width} * image.height;
        bool black = false;
        for (int64_t at = 0, i = 0; at < pixels; ++i, black = !black) {
            const uint8_t b = p[static_cast<size_t>(i) % p.size()];
            const int64_t run = std::min<int64_t>(b < 128 ? b + 1 : (b - 127) * 64, pixels - at);
            for (int64_t k = at; k < at + run && black; ++k) {
                image.Set(static_cast<int32_t>(k % image.width),
                          static_cast<int32_t>(k / image.width), true);
            }
            at += run;
        }
    }

    // The first row from the payload's bits, then each row the one above with
    // one edit: shifted right or left by 1 to 3 pixels, a random stretch
    // flipped, or unchanged.
    PDFIMGX_HARNESS static void Edits(test::Bitmap& image, const Bytes& p,
                                      test::SeededRandom& random) {
        for (uint32_t i = 0; i < image.bytesPerRow; ++i) {
            image.Row(0)[i] = p[i % p.size()];
        }
        for (int32_t y = 1; y < image.height; ++y) {
            const uint8_t e = p[static_cast<size_t>(y) % p.size()];
            const int32_t d = 1 + (e >> 2) % 3;
            for (int32_t x = 0; x < image.width; ++x) {
                bool pixel = image.Get(x, y - 1);
                if (e % 4 == 0) {
                    pixel = x >= d && image.Get(x - d, y - 1);
                } else if (e % 4 == 1) {
                    pixel = x + d < image.width && image.Get(x + d, y - 1);
                }
                image.Set(x, y, pixel);
            }
            if (e % 4 == 2) {
                const auto x0 =
                    static_cast<int32_t>(random.Below(static_cast<uint32_t>(image.width)));
                const int32_t x1 = std::min(image.width, x0 + 1 + static_cast<int32_t>(e >> 2));
                for (int32_t x = x0; x < x1; ++x) {
                    image.Set(x, y, !image.Get(x, y));
                }
            }
        }
    }

    // Black spans on white, one per payload byte, of 1 to 64 pixels.
    PDFIMGX_HARNESS static void Sparse(test::Bitmap& image, const Bytes& p,
                                       test::SeededRandom& random) {
        for (const uint8_t b : p) {
            const auto y = static_cast<int32_t>(random.Below(static_cast<uint32_t>(image.height)));
            const auto x0 = static_cast<int32_t>(random.Below(static_cast<uint32_t>(image.width)));
            image.FillRun(y, x0, std::min(image.width, x0 + 1 + b % 64), true);
        }
    }
};

}  // namespace pdfimgx::fuzz
