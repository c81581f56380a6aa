// PackBits: every block is packed into exactly its bound, length + one header
// per 128 bytes (AddressSanitizer catches a byte written past it), must be the
// bytes the packing table gives, must unpack with a decoder of our own to the
// block, and the stage must hand on the same packed blocks, one per Write.
#include <cstring>
#include <memory>

#include "PackBitsCase.h"
#include "support/CaptureStage.h"
#include "tiff/ePackBitsEncoder.h"

namespace pdfimgx::fuzz {
namespace {

// The packing table, one input byte at a time: the five states, what a byte
// equal or unequal to the last data byte does in each, and where a packet
// closes. `header` indexes the open packet's header byte.
PDFIMGX_HARNESS Bytes ReferencePack(const uint8_t* data, uint32_t length) {
    enum class State { kNone, kSingle, kLiteral, kLiteralPair, kRepeat };
    Bytes out;
    State state = State::kNone;
    size_t header = 0;
    const auto h = [&]() -> int { return static_cast<int8_t>(out[header]); };
    const auto setH = [&](int v) { out[header] = static_cast<uint8_t>(static_cast<int8_t>(v)); };
    const auto open = [&](uint8_t c) {
        header = out.size();
        out.push_back(0);
        out.push_back(c);
        state = State::kSingle;
    };
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        const bool same = state != State::kNone && c == out.back();
        switch (state) {
            case State::kNone:
                open(c);
                break;
            case State::kSingle:
                if (same) {
                    setH(-1);
                    state = State::kRepeat;
                } else {
                    setH(1);
                    out.push_back(c);
                    state = State::kLiteral;
                }
                break;
            case State::kLiteral:
                setH(h() + 1);
                out.push_back(c);
                state = same ? State::kLiteralPair : h() == 127 ? State::kNone : State::kLiteral;
                break;
            case State::kLiteralPair:
                if (same) {
                    // The literal's last two bytes become a repeat of three.
                    setH(h() - 2);
                    header = out.size() - 2;
                    setH(-2);
                    state = State::kRepeat;
                } else if (h() == 127) {
                    open(c);
                } else if (h() == 126) {
                    setH(127);
                    out.push_back(c);
                    state = State::kNone;
                } else {
                    setH(h() + 1);
                    out.push_back(c);
                    state = State::kLiteral;
                }
                break;
            case State::kRepeat:
                if (same) {
                    setH(h() - 1);
                    if (h() == -127) {
                        state = State::kNone;
                    }
                } else {
                    open(c);
                }
                break;
        }
    }
    return out;
}

// A PackBits decoder that accepts only what the encoder may write: no header
// -128, no packet cut short.
PDFIMGX_HARNESS bool Unpack(const Bytes& packed, Bytes* out) {
    out->clear();
    for (size_t i = 0; i < packed.size();) {
        const int n = static_cast<int8_t>(packed[i++]);
        if (n == -128) {
            return false;
        }
        if (n >= 0) {
            if (packed.size() - i < static_cast<size_t>(n) + 1) {
                return false;
            }
            out->insert(out->end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                        packed.begin() + static_cast<std::ptrdiff_t>(i) + n + 1);
            i += static_cast<size_t>(n) + 1;
        } else {
            if (i >= packed.size()) {
                return false;
            }
            out->insert(out->end(), static_cast<size_t>(1 - n), packed[i++]);
        }
    }
    return true;
}

// A heap block of exactly `size` bytes, so that AddressSanitizer sees any
// access before or after it.
std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size != 0) {
        std::memcpy(copy.get(), data, size);
    }
    return copy;
}

}  // namespace
}  // namespace pdfimgx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pdfimgx;
    using namespace pdfimgx::fuzz;
    const PackBitsCase c = PackBitsCase::Decode(data, size);

    ePackBitsEncoder encoder;
    test::CaptureStage capture(false);
    encoder.next = &capture;
    Bytes expectedStream;
    size_t at = 0;
    for (const uint32_t length : c.blocks) {
        const auto block = ExactCopy(c.data.data() + at, length);
        at += length;
        const uint64_t bound = ePackBitsEncoder::PackedBound(length);
        const std::unique_ptr<uint8_t[]> output(new uint8_t[bound]);
        const int32_t n = ePackBitsEncoder::Pack(block.get(), length, output.get());
        if (n < 0 || static_cast<uint64_t>(n) > bound) {
            Fail("a block of %u bytes packed to %d, above its bound %llu", length, n,
                 static_cast<unsigned long long>(bound));
        }
        const Bytes packed(output.get(), output.get() + n);
        if (packed != ReferencePack(block.get(), length)) {
            Fail("a block of %u bytes packed to bytes the packing table does not give", length);
        }
        Bytes unpacked;
        if (!Unpack(packed, &unpacked) || unpacked != Bytes(block.get(), block.get() + length)) {
            Fail("a block of %u bytes does not unpack to itself", length);
        }
        if (const int32_t rc = encoder.Write(block.get(), length); rc != 0) {
            Fail("Write of a block of %u bytes returned %d", length, rc);
        }
        expectedStream.insert(expectedStream.end(), packed.begin(), packed.end());
    }
    if (encoder.Finish() != 0 || capture.finishes != 1) {
        Fail("Finish did not finish the next stage once");
    }
    if (capture.stream != expectedStream) {
        Fail("the stage handed on other bytes than its blocks packed one by one");
    }
    return 0;
}
