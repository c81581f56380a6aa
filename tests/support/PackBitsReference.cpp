#include "support/PackBitsReference.h"

namespace pdfimgx::test {

namespace {

// The states of the packer, as the table names them.
enum class PackState {
    kNone,         // no packet open; the next byte starts one
    kSingle,       // the open packet holds one byte (header 0)
    kLiteral,      // an open literal holds at least two bytes, its last two differ
    kLiteralPair,  // an open literal holds at least three bytes, its last two are equal
    kRepeat,       // an open repeat packet (header -1 or lower)
};

constexpr int kLiteralFull = 127;  // header of a literal of 128 bytes
constexpr int kRepeatFull = -127;  // header of a repeat of 128 copies

}  // namespace

// One row of the table per state: what a byte `c` equal (`same`) or unequal
// to the last data byte does, and where a packet closes. `header` indexes the
// open packet's header byte.
Bytes ReferencePackBits(const uint8_t* data, size_t length) {
    Bytes out;
    PackState state = PackState::kNone;
    size_t header = 0;
    const auto h = [&]() -> int { return static_cast<int8_t>(out[header]); };
    const auto setH = [&](int v) { out[header] = static_cast<uint8_t>(static_cast<int8_t>(v)); };
    const auto open = [&](uint8_t c) {
        header = out.size();
        out.push_back(0);
        out.push_back(c);
        state = PackState::kSingle;
    };
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        const bool same = state != PackState::kNone && c == out.back();
        switch (state) {
            case PackState::kNone:
                open(c);
                break;
            case PackState::kSingle:
                if (same) {
                    setH(-1);  // a repeat of 2
                    state = PackState::kRepeat;
                } else {
                    setH(1);
                    out.push_back(c);
                    state = PackState::kLiteral;
                }
                break;
            case PackState::kLiteral:
                setH(h() + 1);
                out.push_back(c);
                if (same) {
                    state = PackState::kLiteralPair;
                } else if (h() == kLiteralFull) {
                    state = PackState::kNone;
                }
                break;
            case PackState::kLiteralPair:
                if (same) {
                    // The literal's last two bytes become a repeat of three.
                    setH(h() - 2);
                    header = out.size() - 2;
                    setH(-2);
                    state = PackState::kRepeat;
                } else if (h() == kLiteralFull) {
                    open(c);
                } else if (h() == kLiteralFull - 1) {
                    setH(kLiteralFull);
                    out.push_back(c);
                    state = PackState::kNone;
                } else {
                    setH(h() + 1);
                    out.push_back(c);
                    state = PackState::kLiteral;
                }
                break;
            case PackState::kRepeat:
                if (same) {
                    setH(h() - 1);
                    if (h() == kRepeatFull) {
                        state = PackState::kNone;
                    }
                } else {
                    open(c);
                }
                break;
        }
    }
    return out;
}

}  // namespace pdfimgx::test
