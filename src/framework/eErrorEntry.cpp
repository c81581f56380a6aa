#include "framework/eErrorEntry.h"

namespace pdfimgx {

namespace {

eString* NewMessage() noexcept {
    eString* message = new eString();
    if (message == nullptr) {
        eDestinationMallocError = 1;
    }
    return message;
}

}  // namespace

eErrorEntry::eErrorEntry(int32_t errorCode, const char* text) noexcept
    : code(errorCode), message(NewMessage()) {
    if (message != nullptr) {
        message->Assign(text);
    }
}

eErrorEntry::eErrorEntry(int32_t errorCode, const eString& text) noexcept
    : eErrorEntry(errorCode, text.Text()) {}

eErrorEntry::~eErrorEntry() {
    delete message;
    message = nullptr;
    code = 0;
}

}  // namespace pdfimgx
