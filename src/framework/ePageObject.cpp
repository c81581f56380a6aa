#include "framework/ePageObject.h"

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "framework/eFile.h"
#include "framework/ePage.h"
#include "framework/eString.h"

namespace pdfimgx {

ePageObject::ePageObject(ePage* owner, eObjectInfo* descriptor) noexcept
    : page(owner), objectInfo(descriptor) {
    file = owner != nullptr ? owner->file : nullptr;
    status = kStatusIdle;
}

ePageObject::~ePageObject() {
    delete objectInfo;
    objectInfo = nullptr;
}

int32_t ePageObject::Start() {
    status = kStatusStarted;
    return WriteHeader();
}

int32_t ePageObject::Flush() {
    switch (status) {
        case kStatusIdle:
        case kStatusStarted:
            status = kStatusFlushed;
            return kOk;
        case kStatusHeaderWritten:
            // A header with no data behind it.
            status = kStatusFailed;
            ReportError(kFlushStatus, "ePageObject.Flush");
            return kFlushStatus;
        case kStatusDataWritten: {
            // The footer is written directly, not through Close.
            const int32_t result = WriteFooter();
            status = kStatusFlushed;
            return result;
        }
        case kStatusFooterWritten:
        case kStatusMarked5:
        case kStatusMarked6:
        case kStatusFlushed:
        case kStatusClosed:
            status = kStatusFlushed;
            return kOk;
        default:
            status = kStatusFailed;
            return kOk;
    }
}

int32_t ePageObject::WriteData(const uint8_t* buffer, int32_t length) {
    status = kStatusDataWritten;
    if (buffer == nullptr) {
        return kNoBuffer;
    }
    return file != nullptr ? file->Write(buffer, length) : kFileNotOpen;
}

int32_t ePageObject::RollBack() { return kOk; }

int32_t ePageObject::Abort() { return kOk; }

void ePageObject::ReportError(int32_t code, const char* text) {
    if (page != nullptr) {
        page->ReportError(code, text);
    }
}

void ePageObject::ReportError(int32_t code, const eString& text) { ReportError(code, text.Text()); }

}  // namespace pdfimgx
