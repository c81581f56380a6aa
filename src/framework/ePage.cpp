#include "framework/ePage.h"

#include "framework/eDescriptors.h"
#include "framework/eDocument.h"
#include "framework/eErrors.h"
#include "framework/ePageObject.h"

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
    switch (status) {
        case kStatusStarted:
            status = kStatusFailed;
            ReportError(kFlushStatus, "ePage.Flush");
            return kFlushStatus;
        case kStatusHeaderWritten: {
            // FlushObject reports its own failure; it is not reported twice.
            int32_t result = FlushObject();
            if (result == kOk) {
                result = Close();
            }
            status = kStatusFlushed;
            return result;
        }
        case kStatusIdle:
        case kStatusDataWritten:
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

int32_t ePage::FlushObject() {
    int32_t result = kOk;
    for (eListIterator<ePageObject> it(objects); !it.AtEnd(); it.Next()) {
        ePageObject* object = it.Element();
        result = object != nullptr ? object->Flush() : kOk;
        if (result != kOk) {
            ReportError(result, "ePage.FlushObject");
            break;
        }
    }
    status = kStatusFlushed;
    return result;
}

int32_t ePage::RollBack() {
    for (eListIterator<ePageObject> it(objects); !it.AtEnd(); it.Next()) {
        ePageObject* object = it.Element();
        const int32_t result = object != nullptr ? object->RollBack() : kOk;
        if (result != kOk) {
            return result;
        }
    }
    return kOk;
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

void ePage::ReportError(int32_t code, const eString& text) {
    if (document != nullptr) {
        document->ReportError(code, text);
    }
}

}  // namespace pdfimgx
