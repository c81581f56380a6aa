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

int32_t eElement::WriteHeader() { return SetStatus(kStatusHeaderWritten); }

int32_t eElement::WriteFooter() { return SetStatus(kStatusFooterWritten); }

int32_t eElement::MarkStatus5() { return SetStatus(kStatusMarked5); }

int32_t eElement::WriteData(const uint8_t* /*buffer*/, int32_t /*length*/) {
    return SetStatus(kStatusDataWritten);
}

int32_t eElement::MarkStatus6() { return SetStatus(kStatusMarked6); }

int32_t eElement::Close() {
    const int32_t result = WriteFooter();
    status = kStatusClosed;
    return result;
}

void eElement::CleanUp() { RenewInfo(); }

int32_t eElement::Measure() { return 0; }

}  // namespace pdfimgx
