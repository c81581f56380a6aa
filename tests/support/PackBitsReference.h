// The PackBits packing table transcribed one input byte at a time, with no
// shortcuts: the reference the encoder's stretch-at-a-time transitions are
// held against, by the tests and by the PackBits fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/TestFiles.h"

namespace pdfimgx::test {

// The packed bytes of `length` bytes at `data`.
Bytes ReferencePackBits(const uint8_t* data, size_t length);

inline Bytes ReferencePackBits(const Bytes& block) {
    return ReferencePackBits(block.data(), block.size());
}

}  // namespace pdfimgx::test
