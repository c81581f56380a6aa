#include "tiff/ePipelineStage.h"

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

}  // namespace pdfimgx
