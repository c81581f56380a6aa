#include "tiff/eG4Encoder.h"

#include "framework/eErrors.h"

namespace pdfimgx {

bool eG4Encoder::Supports(const eObjectInfo& info) noexcept {
    return info.pixelType == kPixel1Bit && info.size.width >= 0 &&
           info.size.width <= eG4Coder::kMaxWidth && info.size.height >= 0 &&
           info.size.height <= eG4Coder::kMaxHeight;
}

// The output area takes the place of the base's work block, so the base
// allocates none.
eG4Encoder::eG4Encoder(const eTIFFObjectInfo* info) noexcept : ePipelineStage(0), objectInfo(info) {
    if (info == nullptr || !Supports(*info)) {
        status_ = kUnsupportedImage;
        return;
    }
    outputArea = static_cast<uint8_t*>(AllocBuffer(eG4Coder::kOutputAreaSize));
    coder = new eG4Coder;
    if (coder != nullptr) {
        coder->whiteValue = info->photometric != kPhotometricWhiteIsZero ? 1 : 0;
        coder->width = static_cast<uint32_t>(info->size.width);
        coder->height = static_cast<uint32_t>(info->size.height);
        coder->bytesPerRow = (coder->width + 7) / 8;
    }
    if (outputArea == nullptr || coder == nullptr || coder->Init() == 0) {
        eDestinationMallocError = 1;
        status_ = kNoMemory;
    }
}

eG4Encoder::~eG4Encoder() {
    delete coder;
    FreeBuffer(outputArea);
}

int32_t eG4Encoder::Write(const uint8_t* data, uint32_t length) {
    if (length == 0) {
        return kOk;
    }
    if (status_ != kOk) {
        return status_;
    }
    if (!coder->ready) {
        return kOk;  // width 0
    }
    const uint32_t bytesPerRow = coder->bytesPerRow;
    coder->rowsInCall = length / bytesPerRow;
    for (;;) {
        const uint32_t rowsBefore = coder->rowsInCall;
        const uint32_t n = coder->Encode(data, length, outputArea);
        if (n > 0) {
            const int32_t rc = PassOn(outputArea, n);
            if (rc != kOk) {
                return rc;
            }
        }
        if (coder->restartPending == 0) {
            return kOk;
        }
        // The area was full: its bytes are handed on, the rest of the rows follow.
        const uint32_t consumed = (rowsBefore - coder->rowsInCall) * bytesPerRow;
        data += consumed;
        length -= consumed;
    }
}

int32_t eG4Encoder::Finish() { return FinishNext(); }

}  // namespace pdfimgx
