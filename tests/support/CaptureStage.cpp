#include "support/CaptureStage.h"

namespace pdfimgx::test {

int32_t CaptureStage::Write(const uint8_t* data, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    ++writes;
    stream.insert(stream.end(), data, data + length);
    if (keepBlocks_) {
        blocks.emplace_back(data, data + length);
    }
    return writeResult;
}

int32_t CaptureStage::Finish() {
    ++finishes;
    return finishResult;
}

void CaptureStage::Clear() {
    stream.clear();
    blocks.clear();
    writes = 0;
    finishes = 0;
}

}  // namespace pdfimgx::test
