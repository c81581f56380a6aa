// First stage of the encoding chains: turns a stream of blocks of any size
// into blocks of whole image rows for the encoder behind it.
//
// Each call passes on groups of whole rows (one row per group with
// rowsPerCall 1, every whole row of the call at once with -1) and keeps what
// does not fill a group in `carry`, to be passed on in front of the next
// call's bytes; Finish passes the carried bytes on as they are, a partial last
// row included. Whatever the block sizes, the next stage receives every byte
// once, in order, and every block but the one Finish passes is whole rows.
//
// Whole groups go on straight from the caller's block; only carried bytes are
// copied, each once, into a carry block that grows by doubling and is reused
// from call to call, so that many tiny blocks cost no more than one large one.
#pragma once

#include <cstdint>

#include "tiff/ePipelineStage.h"

namespace pdfimgx {

class eDocument;
class eObjectInfo;

class eRowAssembler final : public ePipelineStage {
  public:
    // For the object being set up on `document`: its current page's current
    // object's descriptor.
    explicit eRowAssembler(eDocument* document) noexcept;
    // For the image `info` describes. bytesPerRow is 0 when the descriptor
    // (absent, an unknown pixelType, a width that is not positive, or a row
    // beyond 32 bits) defines no row size; such a stage passes nothing on.
    explicit eRowAssembler(const eObjectInfo* info) noexcept;
    ~eRowAssembler() override;  // releases carry

    // 0, the next stage's code, kNoNextStage when bytes are to be passed on
    // and there is no next stage (nothing is then taken from the block),
    // kNoMemory when the carry block cannot grow (the allocation flag is set,
    // nothing is passed on and the call's bytes are lost), kUnsupportedImage
    // without a row size.
    int32_t Write(const uint8_t* data, uint32_t length) override;
    // Passes the carried bytes on, then finishes the next stage; the carry
    // block is released.
    int32_t Finish() override;

    // Owned: the carry block, whose first carryLength bytes are kept back for
    // the next call; null before bytes were first kept, and after Finish.
    uint8_t* carry = nullptr;
    uint32_t carryLength = 0;
    int16_t rowsPerCall = 1;  // most rows passed on in one group; -1 (any negative): no limit
    uint32_t bytesPerRow = 0;

  private:
    // Appends `length` bytes of `data` to the carried ones, growing the carry
    // block when they do not fit: kOk, or kNoMemory with the carry unchanged.
    int32_t Keep(const uint8_t* data, uint64_t length) noexcept;
    void DropCarry() noexcept;

    uint32_t carryCapacity_ = 0;  // bytes of the carry block
};

}  // namespace pdfimgx
