#include "support/JpegWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace pdfimgx::test {
namespace {

// Quantisation tables for quality 50, in natural (row by row) order.
constexpr uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,   //
};
constexpr uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
};

// A Huffman table as it is stored in a DHT segment: the number of codes of
// each length 1 to 16, then the symbols in code order.
struct HuffmanTableData {
    uint8_t counts[16];
    std::array<uint8_t, 162> symbols;
    int symbolCount;
};

constexpr HuffmanTableData kDcLuminance = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
constexpr HuffmanTableData kDcChrominance = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
constexpr HuffmanTableData kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};
constexpr HuffmanTableData kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};

// Code and length of every symbol of a table, assigned in the canonical order.
struct HuffmanCodes {
    uint16_t code[256] = {};
    uint8_t length[256] = {};
};

HuffmanCodes MakeCodes(const HuffmanTableData& table) {
    HuffmanCodes codes;
    uint16_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i) {
            codes.code[table.symbols[k]] = code++;
            codes.length[table.symbols[k]] = static_cast<uint8_t>(length);
            ++k;
        }
        code = static_cast<uint16_t>(code << 1);
    }
    return codes;
}

// The zig-zag order: position k of a block's coefficients in natural order.
std::array<int, 64> ZigZag() {
    std::array<int, 64> order{};
    int k = 0;
    for (int sum = 0; sum < 15; ++sum) {
        const int low = std::max(0, sum - 7);
        const int high = std::min(sum, 7);
        for (int i = 0; i <= high - low; ++i) {
            const int row = sum % 2 == 0 ? high - i : low + i;
            order[k++] = row * 8 + (sum - row);
        }
    }
    return order;
}

class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : out_(out) {}

    void Put(uint32_t bits, int count) {
        accumulator_ = (accumulator_ << count) | (bits & ((1u << count) - 1));
        filled_ += count;
        while (filled_ >= 8) {
            filled_ -= 8;
            Emit(static_cast<uint8_t>(accumulator_ >> filled_));
        }
    }

    // Pads the last byte with 1-bits.
    void Flush() {
        if (filled_ > 0) {
            Put(0x7F, 8 - filled_);
        }
    }

  private:
    void Emit(uint8_t byte) {
        out_.push_back(byte);
        if (byte == 0xFF) {
            out_.push_back(0x00);  // a data byte 0xFF is followed by a stuffed zero
        }
    }

    Bytes& out_;
    uint32_t accumulator_ = 0;
    int filled_ = 0;
};

void PutMarker(Bytes& out, uint8_t marker) {
    out.push_back(0xFF);
    out.push_back(marker);
}

void PutWord(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutHuffmanTable(Bytes& out, int tableClass, int id, const HuffmanTableData& table) {
    PutMarker(out, 0xC4);
    PutWord(out, 2 + 1 + 16 + table.symbolCount);
    out.push_back(static_cast<uint8_t>(tableClass << 4 | id));
    out.insert(out.end(), table.counts, table.counts + 16);
    out.insert(out.end(), table.symbols.begin(), table.symbols.begin() + table.symbolCount);
}

// The number of bits of |value| (the JPEG "category"), and the bits written for it.
int Category(int value) {
    int magnitude = value < 0 ? -value : value;
    int bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

uint32_t ValueBits(int value, int category) {
    return static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << category) - 1);
}

struct Component {
    const uint8_t* quant;  // scaled table, natural order
    const HuffmanCodes* dc;
    const HuffmanCodes* ac;
    int previousDc = 0;
};

class BlockCoder {
  public:
    BlockCoder() : zigzag_(ZigZag()) {
        for (int u = 0; u < 8; ++u) {
            const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
            for (int x = 0; x < 8; ++x) {
                cosine_[u][x] = scale * std::cos((2 * x + 1) * u * M_PI / 16);
            }
        }
    }

    // Transforms, quantises and codes one 8x8 block of samples.
    void Code(const double (&samples)[64], Component& component, BitWriter& bits) const {
        double rows[64];
        for (int y = 0; y < 8; ++y) {
            for (int u = 0; u < 8; ++u) {
                double sum = 0;
                for (int x = 0; x < 8; ++x) {
                    sum += cosine_[u][x] * (samples[y * 8 + x] - 128.0);
                }
                rows[y * 8 + u] = sum;
            }
        }
        int quantised[64];
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
                double sum = 0;
                for (int y = 0; y < 8; ++y) {
                    sum += cosine_[v][y] * rows[y * 8 + u];
                }
                quantised[v * 8 + u] =
                    static_cast<int>(std::lround(sum / component.quant[v * 8 + u]));
            }
        }

        const int dc = quantised[0];
        const int difference = dc - component.previousDc;
        component.previousDc = dc;
        const int dcCategory = Category(difference);
        bits.Put(component.dc->code[dcCategory], component.dc->length[dcCategory]);
        bits.Put(ValueBits(difference, dcCategory), dcCategory);

        int run = 0;
        for (int k = 1; k < 64; ++k) {
            const int value = quantised[zigzag_[k]];
            if (value == 0) {
                ++run;
                continue;
            }
            while (run > 15) {
                bits.Put(component.ac->code[0xF0], component.ac->length[0xF0]);  // 16 zeros
                run -= 16;
            }
            const int category = Category(value);
            const int symbol = run << 4 | category;
            bits.Put(component.ac->code[symbol], component.ac->length[symbol]);
            bits.Put(ValueBits(value, category), category);
            run = 0;
        }
        if (run > 0) {
            bits.Put(component.ac->code[0x00], component.ac->length[0x00]);  // end of block
        }
    }

  private:
    std::array<int, 64> zigzag_;
    double cosine_[8][8];
};

void ScaleQuant(const uint8_t (&base)[64], int quality, uint8_t (&scaled)[64]) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; ++i) {
        scaled[i] = static_cast<uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
    }
}

}  // namespace

Bytes EncodeJpeg(const Bytes& pixels, int width, int height, int components, int quality) {
    if (width < 1 || width > 65535 || height < 1 || height > 65535 ||
        (components != 1 && components != 3) ||
        pixels.size() != static_cast<size_t>(width) * height * components) {
        throw std::invalid_argument("EncodeJpeg: bad image size or component count");
    }
    quality = std::clamp(quality, 1, 100);
    uint8_t luminance[64];
    uint8_t chrominance[64];
    ScaleQuant(kLuminanceQuant, quality, luminance);
    ScaleQuant(kChrominanceQuant, quality, chrominance);
    const std::array<int, 64> zigzag = ZigZag();

    Bytes out;
    PutMarker(out, 0xD8);  // SOI
    PutMarker(out, 0xE0);  // APP0: JFIF 1.01, no density, no thumbnail
    PutWord(out, 16);
    for (const uint8_t byte : {'J', 'F', 'I', 'F', '\0'}) {
        out.push_back(byte);
    }
    for (const uint8_t byte : {1, 1, 0, 0, 1, 0, 1, 0, 0}) {
        out.push_back(byte);
    }

    const int tables = components == 3 ? 2 : 1;
    for (int t = 0; t < tables; ++t) {
        const uint8_t* table = t == 0 ? luminance : chrominance;
        PutMarker(out, 0xDB);  // DQT
        PutWord(out, 2 + 65);
        out.push_back(static_cast<uint8_t>(t));
        for (int k = 0; k < 64; ++k) {
            out.push_back(table[zigzag[k]]);
        }
    }

    PutMarker(out, 0xC0);  // SOF0: baseline
    PutWord(out, 8 + 3 * components);
    out.push_back(8);
    PutWord(out, height);
    PutWord(out, width);
    out.push_back(static_cast<uint8_t>(components));
    for (int c = 0; c < components; ++c) {
        out.push_back(static_cast<uint8_t>(c + 1));
        out.push_back(0x11);  // no subsampling
        out.push_back(static_cast<uint8_t>(c == 0 ? 0 : 1));
    }

    PutHuffmanTable(out, 0, 0, kDcLuminance);
    PutHuffmanTable(out, 1, 0, kAcLuminance);
    if (components == 3) {
        PutHuffmanTable(out, 0, 1, kDcChrominance);
        PutHuffmanTable(out, 1, 1, kAcChrominance);
    }

    PutMarker(out, 0xDA);  // SOS
    PutWord(out, 6 + 2 * components);
    out.push_back(static_cast<uint8_t>(components));
    for (int c = 0; c < components; ++c) {
        out.push_back(static_cast<uint8_t>(c + 1));
        out.push_back(static_cast<uint8_t>(c == 0 ? 0x00 : 0x11));
    }
    out.push_back(0);
    out.push_back(63);
    out.push_back(0);

    const HuffmanCodes dcLuminance = MakeCodes(kDcLuminance);
    const HuffmanCodes acLuminance = MakeCodes(kAcLuminance);
    const HuffmanCodes dcChrominance = MakeCodes(kDcChrominance);
    const HuffmanCodes acChrominance = MakeCodes(kAcChrominance);
    Component parts[3] = {{luminance, &dcLuminance, &acLuminance},
                          {chrominance, &dcChrominance, &acChrominance},
                          {chrominance, &dcChrominance, &acChrominance}};

    const BlockCoder coder;
    BitWriter bits(out);
    double block[3][64];
    for (int by = 0; by < height; by += 8) {
        for (int bx = 0; bx < width; bx += 8) {
            // Pixels beyond the right and bottom edges repeat the last column and row.
            for (int y = 0; y < 8; ++y) {
                const int py = std::min(by + y, height - 1);
                for (int x = 0; x < 8; ++x) {
                    const int px = std::min(bx + x, width - 1);
                    const uint8_t* p = &pixels[(static_cast<size_t>(py) * width + px) * components];
                    if (components == 1) {
                        block[0][y * 8 + x] = p[0];
                    } else {
                        const double r = p[0], g = p[1], b = p[2];
                        block[0][y * 8 + x] = 0.299 * r + 0.587 * g + 0.114 * b;
                        block[1][y * 8 + x] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
                        block[2][y * 8 + x] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
                    }
                }
            }
            for (int c = 0; c < components; ++c) {
                coder.Code(block[c], parts[c], bits);
            }
        }
    }
    bits.Flush();
    PutMarker(out, 0xD9);  // EOI
    return out;
}

Bytes SamplePicture(int width, int height, int components, uint32_t seed) {
    Bytes pixels(static_cast<size_t>(width) * height * components);
    uint32_t noise = seed * 2654435761u + 1;
    const double cx = width * (0.3 + 0.4 * ((seed * 37) % 11) / 10.0);
    const double cy = height * (0.3 + 0.4 * ((seed * 53) % 13) / 12.0);
    const double phase = seed * 0.7;
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double ring = 0.5 + 0.5 * std::sin(std::sqrt(dx * dx + dy * dy) / 9.0 + phase);
            for (int c = 0; c < components; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double gradient = c == 0   ? x / double(width)
                                        : c == 1 ? y / double(height)
                                                 : 1.0 - x / double(width);
                const double value =
                    255.0 * (0.55 * gradient + 0.35 * ring) + static_cast<int>(noise >> 28) - 8;
                pixels[i++] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return pixels;
}

}  // namespace pdfimgx::test
