#include "tiff/ePipelineStage.h"

#include "framework/eErrors.h"

namespace pdfimgx {

ePipelineStage::ePipelineStage(uint32_t size) noexcept {
    if (size == 0) {
        return;
    }
    buffer = static_cast<uint8_t*>(AllocBuffer(size));
    if (buffer == nullptr) {
        eDestinationMallocError = 1;
        return;
    }
    bufferSize = size;
}

ePipelineStage::~ePipelineStage() { FreeBuffer(buffer); }

int32_t ePipelineStage::PassOn(const uint8_t* data, uint32_t length) {
    return next != nullptr ? next->Write(data, length) : kNoNextStage;
}

int32_t ePipelineStage::FinishNext() { return next != nullptr ? next->Finish() : kNoNextStage; }

}  // namespace pdfimgx
