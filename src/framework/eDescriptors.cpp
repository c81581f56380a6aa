#include "framework/eDescriptors.h"

#include "framework/eInstanceCounter.h"

namespace pdfimgx {

eInfo::eInfo() noexcept : serial(eInstanceCounter::Instance().TakeSerial()) {}

eInfo::~eInfo() = default;

namespace {

// An empty string owned by a document descriptor, in mode 0; null (and the
// allocation flag set) when it cannot be allocated.
eString* NewDescriptorString() noexcept {
    eString* string = new (0) eString();
    if (string == nullptr) {
        eDestinationMallocError = 1;
        return nullptr;
    }
    string->allocMode = 0;
    return string;
}

}  // namespace

eDocumentInfo::eDocumentInfo() noexcept {
    kind = kInfoDocument;
    text1 = NewDescriptorString();
    text3 = NewDescriptorString();
    fileName = NewDescriptorString();
    text2 = NewDescriptorString();
}

eDocumentInfo::~eDocumentInfo() {
    delete text1;
    delete text3;
    delete fileName;
    delete text2;
}

ePageInfo::~ePageInfo() = default;

eObjectInfo::~eObjectInfo() = default;

eTIFFObjectInfo::~eTIFFObjectInfo() = default;

}  // namespace pdfimgx
