// The FindInFile target's input: a file, a pattern, a start offset, a window,
// the case flag and the direction, and whether the locator walks the file too.
//
// A short input can make a long file (a run of one byte before or after the
// payload, or the payload repeated), so that searches cross the read-ahead
// blocks of the search; the pattern can be cut from the file itself, so that
// matches are common, and its letters can be swapped to another case. The
// start can lie far past the end, up to 2^63 - 1.
#pragma once

#include <cstdint>

#include "FuzzInput.h"

namespace pdfimgx::fuzz {

// The fields as they stand in the input.
struct FindFields {
    enum Flag : uint8_t {
        kMatchCase = 1,
        kForward = 2,
        kPatternFromFile = 4,  // the pattern is file[patternOffset, + patternLength)
        kSwapCase = 8,         // a to z and A to Z of the pattern swapped
        kFarStart = 64,        // the start counts down from one of kFarBases
        kWalkImages = 128,     // the locator walks the file as well
    };
    enum Layout : uint8_t {
        kPayload = 0,         // the file is the payload
        kPadThenPayload = 1,  // `pad` bytes of `fill`, then the payload
        kPayloadThenPad = 2,
        kTiled = 3,  // the payload repeated to `pad` + its own length
    };
    static constexpr uint32_t kMaxPad = 1u << 18;
    static constexpr uint32_t kMaxLiteralPattern = 256;
    static constexpr uint32_t kPastTheEnd = 64;  // starts up to this far beyond the end
    // Far starts: a base chosen by the start's top two bits, less its low 16.
    static constexpr int64_t kFarBases[] = {INT64_MAX, INT64_MAX - int64_t{UINT32_MAX},
                                            int64_t{1} << 62, int64_t{1} << 32};
    static constexpr int64_t kWorkBudget = int64_t{1} << 25;  // see the end of Decode

    uint8_t flags = 0;  // Flag bits, the Layout in bits 4 and 5
    uint8_t fill = 0;
    uint32_t pad = 0;            // bits 0 to 17 shifted right by bits 28 to 31
    uint32_t start = 0;          // modulo the file length + kPastTheEnd + 1, or a far start
    uint32_t limit = 0;          // bits 31 and 30: 0 none, 1 the low 8 bits, 2 the low 18, 3 all
    uint16_t patternLength = 0;  // literal patterns: modulo kMaxLiteralPattern + 1
    uint32_t patternOffset = 0;  // modulo the file length
    Bytes payload;               // a literal pattern first, then the file's bytes

    Bytes Encode() const {
        return FieldWriter()
            .U8(flags)
            .U8(fill)
            .U32(pad)
            .U32(start)
            .U32(limit)
            .U16(patternLength)
            .U32(patternOffset)
            .Append(payload)
            .Result();
    }
};

struct FindQuery {
    Bytes file;
    Bytes pattern;
    int64_t start = 0;
    uint32_t limit = 0;
    bool matchCase = false;
    bool forward = false;
    bool walkImages = false;

    PDFIMGX_HARNESS static FindQuery Decode(const uint8_t* data, size_t size) {
        FieldReader in(data, size);
        FindFields f;
        f.flags = in.U8();
        f.fill = in.U8();
        const uint32_t pad = in.U32();
        f.pad = (pad & (FindFields::kMaxPad - 1)) >> (pad >> 28);
        f.start = in.U32();
        f.limit = in.U32();
        f.patternLength = in.U16();
        f.patternOffset = in.U32();

        FindQuery q;
        q.matchCase = (f.flags & FindFields::kMatchCase) != 0;
        q.forward = (f.flags & FindFields::kForward) != 0;
        q.walkImages = (f.flags & FindFields::kWalkImages) != 0;
        const bool fromFile = (f.flags & FindFields::kPatternFromFile) != 0;
        if (!fromFile) {
            q.pattern = in.Block(f.patternLength % (FindFields::kMaxLiteralPattern + 1));
        }
        const Bytes payload = in.Rest();
        switch ((f.flags >> 4) & 3) {
            case FindFields::kPayload:
                q.file = payload;
                break;
            case FindFields::kPadThenPayload:
                q.file.assign(f.pad, f.fill);
                q.file.insert(q.file.end(), payload.begin(), payload.end());
                break;
            case FindFields::kPayloadThenPad:
                q.file = payload;
                q.file.insert(q.file.end(), f.pad, f.fill);
                break;
            default:
                while (!payload.empty() && q.file.size() < f.pad + payload.size()) {
                    const size_t n =
                        std::min(payload.size(), f.pad + payload.size() - q.file.size());
                    q.file.insert(q.file.end(), payload.begin(),
                                  payload.begin() + static_cast<std::ptrdiff_t>(n));
                }
                break;
        }
        if (fromFile && !q.file.empty()) {
            const size_t offset = f.patternOffset % q.file.size();
            const size_t length = std::min<size_t>(f.patternLength, q.file.size() - offset);
            q.pattern.assign(q.file.begin() + static_cast<std::ptrdiff_t>(offset),
                             q.file.begin() + static_cast<std::ptrdiff_t>(offset + length));
        }
        if ((f.flags & FindFields::kSwapCase) != 0) {
            for (uint8_t& b : q.pattern) {
                if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
                    b ^= 0x20;
                }
            }
        }
        if ((f.flags & FindFields::kFarStart) != 0) {
            q.start = FindFields::kFarBases[f.start >> 30] - (f.start & 0xFFFF);
        } else {
            q.start = f.start % (q.file.size() + FindFields::kPastTheEnd + 1);
        }
        switch (f.limit >> 30) {
            case 0:
                q.limit = 0;
                break;
            case 1:
                q.limit = f.limit & 0xFF;
                break;
            case 2:
                q.limit = f.limit & 0x3FFFF;
                break;
            default:
                q.limit = f.limit;
                break;
        }
        // The skip walk may compare up to a whole pattern for every window of
        // the range it covers (a pattern whose first byte recurs makes it step
        // by one): the pattern is cut so that range x length stays within
        // kWorkBudget and every input runs in bounded time.
        // The range is that of the offsets inside the file: windows past the
        // end examine nothing.
        const int64_t length = static_cast<int64_t>(q.file.size());
        const int64_t range =
            q.forward ? std::max<int64_t>(q.limit != 0 && q.start < length
                                              ? std::min<int64_t>(q.limit, length - q.start)
                                              : length - q.start,
                                          0)
                      : std::max<int64_t>(
                            std::min(q.start, length) -
                                (q.limit != 0 ? std::max<int64_t>(q.start - q.limit, 0) : 0),
                            0);
        const auto most =
            static_cast<size_t>(std::max<int64_t>(1, FindFields::kWorkBudget / (range + 1)));
        if (q.pattern.size() > most) {
            q.pattern.resize(most);
        }
        return q;
    }
};

}  // namespace pdfimgx::fuzz
