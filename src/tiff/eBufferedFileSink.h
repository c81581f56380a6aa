// Last stage of the encoding chains: gathers the many small blocks an encoder
// hands on (one per row with PackBits) into file writes of up to 8192 bytes.
// A block that does not fit behind what is gathered is written directly after
// the gathered bytes, not split.
#pragma once

#include <cstdint>

#include "tiff/eFileSink.h"

namespace pdfimgx {

class eBufferedFileSink final : public eFileSink {
  public:
    // A sink on `output` with a work block of 8192 bytes. When that cannot be
    // allocated, the allocation flag is set and every block goes straight to
    // the file.
    explicit eBufferedFileSink(eFile* output) noexcept;

    // 0 while the block fits in the work block; otherwise the code of writing
    // the gathered bytes and, when that succeeded, of writing the block.
    int32_t Write(const uint8_t* data, uint32_t length) override;
    // Writes the gathered bytes: 0 or the file's code.
    int32_t Finish() override;

    uint8_t* writePosition;  // not owned: the next free byte of buffer
    uint32_t buffered = 0;   // bytes waiting in buffer; writePosition = buffer + buffered
};

}  // namespace pdfimgx
