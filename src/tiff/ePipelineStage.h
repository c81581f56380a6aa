// Base of the stages of the processing pipeline that carries an image's bytes
// from a TIFF page object into the document's file.
//
// A stage takes a block through Write, does its work and hands its own output
// to `next`; Finish pushes out whatever the stage still holds and then finishes
// the next stage. The stages do not own each other: the page object owns the
// chain.
#pragma once

#include <cstdint>

#include "framework/eObject.h"

namespace pdfimgx {

class ePipelineStage : public eObject {
  public:
    static constexpr uint32_t kDefaultBufferSize = 8192;

    // Allocates the stage's work block of `size` bytes (none when size is 0).
    // When it cannot be allocated the stage is still built, with a null buffer
    // and bufferSize 0, and eDestinationMallocError is set.
    explicit ePipelineStage(uint32_t size = kDefaultBufferSize) noexcept;
    ~ePipelineStage() override;

    ePipelineStage(const ePipelineStage&) = delete;
    ePipelineStage& operator=(const ePipelineStage&) = delete;

    // Both return 0 or an error code. A Write of length 0 returns 0 and does nothing.
    virtual int32_t Write(const uint8_t* data, uint32_t length) = 0;
    virtual int32_t Finish() = 0;

    ePipelineStage* next = nullptr;  // the following stage; not owned
    uint8_t* buffer = nullptr;       // work block; owned
    uint32_t bufferSize = 0;

  protected:
    // Hands the block to the next stage: its code, or kNoNextStage when there
    // is none.
    int32_t PassOn(const uint8_t* data, uint32_t length);
    // Finishes the next stage: its code, or kNoNextStage when there is none.
    int32_t FinishNext();
};

}  // namespace pdfimgx
