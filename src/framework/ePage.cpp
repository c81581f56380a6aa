#include "framework/ePage.h"

#include "framework/eDescriptors.h"
#include "framework/eDocument.h"
#include "framework/eErrors.h"
#include "framework/ePageObject.h"
#include "framework/eString.h"

namespace pdfimgx {

ePage::ePage(eDocument* owner, ePageInfo* descriptor) noexcept
    : document(owner), pageInfo(descriptor) {
    file = owner != nullptr ? owner->file : nullptr;
    objects = new PageObjectsList();
    if (objects == nullptr) {
        eDestinationMallocError = 1;
        ReportError(kNoMemory, "Memory allocation error in ePage constr. for PageObjectsList");
        status = kStatusFailed;
        return;
    }
    status = kStatusIdle;
}

ePage::~ePage() {
    delete pageInfo;
    pageInfo = nullptr;
    delete objects;  // destroys every object
    objects = nullptr;
}

int32_t ePage::Start() {
    status = kStatusStarted;
    return WriteHeader();
}

int32_t ePage::Flush() {
    // FlushObject reports its own failure; it is not reported twice.
    return FlushContainer([this] { return FlushObject(); },
                          [this](int32_t code) { ReportError(code, "ePage.Flush"); }, false);
}

int32_t ePage::FlushObject() {
    const int32_t result =
        VisitUntilFailure(objects, [](ePageObject* object) { return object->Flush(); });
    if (result != kOk) {
        ReportError(result, "ePage.FlushObject");  // the later objects stay unflushed
    }
    status = kStatusFlushed;
    return result;
}

int32_t ePage::RollBack() {
    return VisitUntilFailure(objects, [](ePageObject* object) { return object->RollBack(); });
}

int32_t ePage::Abort() {
    int32_t result = kOk;
    for (eListIterator<ePageObject> it(objects); !it.AtEnd(); it.Next()) {
        if (ePageObject* object = it.Element()) {
            result = object->Abort();
        }
    }
    return result;
}

int32_t ePage::StartObject(eObjectInfo* objectInfo) {
    delete objectInfo;
    return kOk;
}

int32_t ePage::ObjectData(const uint8_t* buffer, int32_t length) {
    return currentObject != nullptr ? currentObject->WriteData(buffer, length) : kOk;
}

int32_t ePage::EndObject() { return currentObject != nullptr ? currentObject->Close() : kOk; }

void ePage::ReportError(int32_t code, const char* text) {
    if (document != nullptr) {
        document->ReportError(code, text);
    }
}

void ePage::ReportError(int32_t code, const eString& text) { ReportError(code, text.Text()); }

}  // namespace pdfimgx
