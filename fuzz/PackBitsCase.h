// The PackBits target's input: the bytes to pack and the blocks they are
// handed over in.
//
// The payload is the data as it stands, or a recipe for data with the
// structure PackBits cares about: runs of every length (past the 128 of one
// packet), and short stretches from a small alphabet where equal neighbours,
// pairs and triples alternate with literals.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "support/Bitmap.h"

namespace pdfimgx::fuzz {

struct PackBitsFields {
    enum Shape : uint8_t {
        kRaw = 0,       // the payload as it stands
        kRuns = 1,      // (count, value) pairs: count + 1 copies of value
        kLongRuns = 2,  // the same with 8 * count + 1 copies
        kAlphabet = 3,  // every payload byte gives four bytes of 2-bit values
    };
    enum Split : uint8_t {
        kWhole = 0,   // one block
        kFixed = 1,   // blocks of 1 + splitValue % kMaxBlock bytes
        kRandom = 2,  // random lengths drawn with splitValue as the seed
    };
    static constexpr uint32_t kMaxBlock = 20000;
    static constexpr size_t kMaxData = size_t{1} << 15;

    uint8_t shape = kRaw;
    uint8_t split = kWhole;
    uint32_t splitValue = 0;
    Bytes payload;

    Bytes Encode() const {
        return FieldWriter().U8(shape).U8(split).U32(splitValue).Append(payload).Result();
    }
};

struct PackBitsCase {
    Bytes data;
    std::vector<uint32_t> blocks;  // lengths that add up to data.size(); 0 may occur

    PDFIMGX_HARNESS static PackBitsCase Decode(const uint8_t* bytes, size_t size) {
        FieldReader in(bytes, size);
        PackBitsFields f;
        f.shape = in.U8();
        f.split = in.U8();
        f.splitValue = in.U32();
        f.payload = in.Rest();

        PackBitsCase c;
        switch (f.shape % 4) {
            case PackBitsFields::kRaw:
                c.data = f.payload;
                break;
            case PackBitsFields::kRuns:
            case PackBitsFields::kLongRuns:
                for (size_t i = 0; i + 1 < f.payload.size(); i += 2) {
                    const size_t count = f.shape % 4 == PackBitsFields::kRuns
                                             ? f.payload[i] + size_t{1}
                                             : 8 * size_t{f.payload[i]} + 1;
                    c.data.insert(c.data.end(), count, f.payload[i + 1]);
                }
                break;
            default:
                for (const uint8_t b : f.payload) {
                    for (int shift = 6; shift >= 0; shift -= 2) {
                        c.data.push_back(static_cast<uint8_t>((b >> shift) & 3));
                    }
                }
                break;
        }
        if (c.data.size() > PackBitsFields::kMaxData) {
            c.data.resize(PackBitsFields::kMaxData);
        }

        test::SeededRandom random(f.splitValue);
        for (size_t left = c.data.size(); left > 0 || c.blocks.empty();) {
            uint32_t n = static_cast<uint32_t>(left);
            switch (f.split % 3) {
                case PackBitsFields::kFixed:
                    n = 1 + f.splitValue % PackBitsFields::kMaxBlock;
                    break;
                case PackBitsFields::kRandom:
                    // Mostly short blocks around the packet size, now and then long ones.
                    n = random.Chance(0.2) ? random.Below(PackBitsFields::kMaxBlock + 1)
                                           : random.Below(300);
                    break;
                default:
                    break;
            }
            n = static_cast<uint32_t>(std::min<size_t>(n, left));
            c.blocks.push_back(n);
            left -= n;
            if (left == 0) {
                break;
            }
        }
        return c;
    }
};

}  // namespace pdfimgx::fuzz
