#include "tiff/eBufferedFileSink.h"

#include <cstring>

#include "framework/eErrors.h"

namespace pdfimgx {

eBufferedFileSink::eBufferedFileSink(eFile* output) noexcept
    : eFileSink(output, kDefaultBufferSize), writePosition(buffer) {}

int32_t eBufferedFileSink::Write(const uint8_t* data, uint32_t length) {
    if (length == 0) {
        return kOk;
    }
    // bufferSize is 0 when the work block is missing, so nothing is ever
    // copied into it then.
    if (uint64_t{buffered} + length > bufferSize) {
        const int32_t flushed = WriteToFile(buffer, buffered);
        writePosition = buffer;
        buffered = 0;
        return flushed != kOk ? flushed : WriteToFile(data, length);
    }
    std::memcpy(writePosition, data, length);
    writePosition += length;
    buffered += length;
    return kOk;
}

int32_t eBufferedFileSink::Finish() {
    if (buffered == 0) {
        return kOk;
    }
    const int32_t flushed = WriteToFile(buffer, buffered);
    if (flushed == kOk) {
        // Written once: a second Finish must not repeat the bytes.
        writePosition = buffer;
        buffered = 0;
    }
    return flushed;
}

}  // namespace pdfimgx
