// Middle stage of the PackBits chain: packs every block it receives (one row
// per call in that chain) with the PackBits run-length scheme and hands the
// packed block to the next stage. A packet never spans two blocks, and nothing
// is kept between calls.
#pragma once

#include <cstdint>

#include "tiff/ePipelineStage.h"

namespace pdfimgx {

class ePackBitsEncoder final : public ePipelineStage {
  public:
    // Builds the stage with the base's work block, which receives the packed
    // bytes. When it cannot be allocated eDestinationMallocError is set.
    ePackBitsEncoder() noexcept = default;

    // Packs the block into the work block and passes it on: 0 or the next
    // stage's code; kNoNextStage without a next stage; kNoMemory when the work block is
    // missing or cannot be grown for a block longer than it holds packed.
    int32_t Write(const uint8_t* data, uint32_t length) override;
    // The next stage's Finish, or kNoNextStage without a next stage.
    int32_t Finish() override;

    // The most bytes a block of `length` bytes packs to: one header per 128
    // bytes when no two neighbouring bytes are equal.
    static constexpr uint64_t PackedBound(uint32_t length) {
        return uint64_t{length} + (uint64_t{length} + 127) / 128;
    }

    // Packs `length` bytes of `data` into `output`, which must hold
    // PackedBound(length) bytes, and returns the number of packed bytes.
    static int32_t Pack(const uint8_t* data, uint32_t length, uint8_t* output) noexcept;
};

}  // namespace pdfimgx
