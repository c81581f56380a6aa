#include "tiff/eFileSink.h"

#include "framework/eErrors.h"
#include "framework/eFile.h"

namespace pdfimgx {

int32_t eFileSink::Write(const uint8_t* data, uint32_t length) {
    return length == 0 ? kOk : WriteToFile(data, length);
}

int32_t eFileSink::Finish() { return kOk; }

int32_t eFileSink::WriteToFile(const uint8_t* data, uint32_t length) noexcept {
    // A length beyond the file's 32-bit signed count is refused there as a short write.
    return file != nullptr ? file->Write(data, static_cast<int32_t>(length)) : kFileNotOpen;
}

}  // namespace pdfimgx
