#include "framework/eElement.h"

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"

namespace pdfimgx {

eElement::eElement() noexcept { RenewInfo(); }

eElement::~eElement() {
    delete info;
    info = nullptr;
}

bool eElement::RenewInfo() noexcept {
    delete info;
    info = new eInfo();
    if (info == nullptr) {
        eDestinationMallocError = 1;
        status = kStatusFailed;
        return false;
    }
    return true;
}

int32_t eElement::WriteHeader() {
    status = kStatusHeaderWritten;
    return kOk;
}

int32_t eElement::WriteFooter() {
    status = kStatusFooterWritten;
    return kOk;
}

int32_t eElement::MarkStatus5() {
    status = kStatusMarked5;
    return kOk;
}

int32_t eElement::WriteData(const uint8_t* /*buffer*/, int32_t /*length*/) {
    status = kStatusDataWritten;
    return kOk;
}

int32_t eElement::MarkStatus6() {
    status = kStatusMarked6;
    return kOk;
}

int32_t eElement::Close() {
    const int32_t result = WriteFooter();
    status = kStatusClosed;
    return result;
}

void eElement::CleanUp() { RenewInfo(); }

int32_t eElement::Measure() { return 0; }

}  // namespace pdfimgx
