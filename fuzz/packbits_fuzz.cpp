// PackBits: every block is packed into exactly its bound, length + one header
// per 128 bytes (AddressSanitizer catches a byte written past it), must be the
// bytes the packing table gives, must unpack with a decoder of our own to the
// block, and the stage must hand on the same packed blocks, one per Write.
#include <cstring>
#include <memory>

#include "PackBitsCase.h"
#include "support/CaptureStage.h"
#include "support/PackBitsReference.h"
#include "tiff/ePackBitsEncoder.h"

namespace pdfimgx::fuzz {
namespace {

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
        if (packed != test::ReferencePackBits(block.get(), length)) {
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
