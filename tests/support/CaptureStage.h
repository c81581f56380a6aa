// A pipeline stage for tests and benchmarks that records what an encoder
// hands on: every block, their concatenation, and the Finish calls. Its
// results can be set to test how a stage passes on the next stage's codes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/TestFiles.h"
#include "tiff/ePipelineStage.h"

namespace pdfimgx::test {

class CaptureStage final : public ePipelineStage {
  public:
    // With keepBlocks false only the concatenated stream is kept.
    explicit CaptureStage(bool keepBlocks = true) noexcept
        : ePipelineStage(0), keepBlocks_(keepBlocks) {}

    int32_t Write(const uint8_t* data, uint32_t length) override;
    int32_t Finish() override;

    void Clear();

    Bytes stream;               // every byte received, in order
    std::vector<Bytes> blocks;  // each Write's block (with keepBlocks)
    int32_t writes = 0;         // Write calls with a length above 0
    int32_t finishes = 0;
    int32_t writeResult = 0;   // what Write returns
    int32_t finishResult = 0;  // what Finish returns

  private:
    bool keepBlocks_;
};

}  // namespace pdfimgx::test
