#include "support/FrameworkStubs.h"

#include <algorithm>
#include <cstring>

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "framework/eFile.h"

namespace pdfimgx::test {

int32_t CallScript::Note(const std::string& operation) {
    calls_.push_back(operation);
    const auto failure = failures_.find(operation);
    return failure != failures_.end() ? failure->second : 0;
}

void CallScript::FailWith(const std::string& operation, int32_t code) {
    failures_[operation] = code;
}

int CallScript::Count(const std::string& operation) const {
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), operation));
}

namespace {

int32_t WriteText(eFile* file, const char* text) {
    return file != nullptr ? file->Write(text, static_cast<int32_t>(std::strlen(text)))
                           : kFileNotOpen;
}

}  // namespace

RecordingDocument::RecordingDocument(eDestination* owner, CallScript* callScript) noexcept
    : Recorded<eDocument>("Document", callScript, owner) {}

int32_t RecordingDocument::WriteHeader() {
    const int32_t result = Recorded<eDocument>::WriteHeader();
    return result != kOk ? result : WriteText(file, kStubDocumentHeader);
}

int32_t RecordingDocument::WriteFooter() {
    const int32_t result = Recorded<eDocument>::WriteFooter();
    return result != kOk ? result : WriteText(file, kStubDocumentFooter);
}

int32_t RecordingDocument::StartPage(ePageInfo* pageInfo) {
    if (const int32_t code = script->Note("Document.StartPage")) {
        delete pageInfo;
        return code;
    }
    const uint32_t key = pageInfo != nullptr ? pageInfo->pageNumber : 1;
    RecordingPage* page = new RecordingPage(this, pageInfo, script);
    if (page == nullptr) {
        eDestinationMallocError = 1;
        delete pageInfo;
        ReportError(kNoMemory, "RecordingDocument.StartPage");
        return kNoMemory;
    }
    if (pages == nullptr || pages->AddSorted(key, page) == nullptr) {
        eDestinationMallocError = 1;
        delete page;
        ReportError(kNoMemory, "RecordingDocument.StartPage");
        return kNoMemory;
    }
    currentPage = page;
    return page->Start();
}

int32_t RecordingDocument::EndPage() {
    return Run("EndPage", [this] { return eDocument::EndPage(); });
}

int32_t RecordingDocument::StartObject(eObjectInfo* objectInfo) {
    if (const int32_t code = script->Note("Document.StartObject")) {
        delete objectInfo;
        return code;
    }
    return eDocument::StartObject(objectInfo);
}

int32_t RecordingDocument::EndObject() {
    return Run("EndObject", [this] { return eDocument::EndObject(); });
}

int32_t RecordingDocument::FlushPages() {
    return Run("FlushPages", [this] { return eDocument::FlushPages(); });
}

RecordingPage::RecordingPage(eDocument* owner, ePageInfo* descriptor,
                             CallScript* callScript) noexcept
    : Recorded<ePage>("Page", callScript, owner, descriptor) {}

int32_t RecordingPage::StartObject(eObjectInfo* objectInfo) {
    if (const int32_t code = script->Note("Page.StartObject")) {
        delete objectInfo;
        return code;
    }
    RecordingObject* object = new RecordingObject(this, objectInfo, script);
    if (object == nullptr) {
        eDestinationMallocError = 1;
        delete objectInfo;
        ReportError(kNoMemory, "RecordingPage.StartObject");
        return kNoMemory;
    }
    if (objects == nullptr || objects->Append(object) == nullptr) {
        eDestinationMallocError = 1;
        delete object;
        ReportError(kNoMemory, "RecordingPage.StartObject");
        return kNoMemory;
    }
    currentObject = object;
    return object->Start();
}

int32_t RecordingPage::FlushObject() {
    return Run("FlushObject", [this] { return ePage::FlushObject(); });
}

RecordingObject::RecordingObject(ePage* owner, eObjectInfo* descriptor,
                                 CallScript* callScript) noexcept
    : Recorded<ePageObject>("Object", callScript, owner, descriptor) {}

int32_t RecordingObject::WriteFooter() {
    const int32_t result = Recorded<ePageObject>::WriteFooter();
    return result != kOk ? result : WriteText(file, kStubObjectFooter);
}

int32_t RecordingObject::WriteData(const uint8_t* buffer, int32_t length) {
    return Run("WriteData", [&] { return ePageObject::WriteData(buffer, length); });
}

}  // namespace pdfimgx::test
