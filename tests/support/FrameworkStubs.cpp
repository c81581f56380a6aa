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

// Creates the child a format would create for the descriptor, links it into
// its parent's list with `link` and starts it. Code 1, reported, when the child
// or its list node cannot be allocated; the descriptor is never lost.
template <typename Child, typename Parent, typename Descriptor, typename Link>
int32_t StartChild(Parent* parent, Descriptor* descriptor, const char* text, Link link) {
    Child* child = new Child(parent, descriptor, parent->script);
    if (child == nullptr) {
        delete descriptor;
    } else if (!link(child)) {
        delete child;  // with the descriptor it adopted
        child = nullptr;
    }
    if (child == nullptr) {
        eDestinationMallocError = 1;
        parent->ReportError(kNoMemory, text);
        return kNoMemory;
    }
    return child->Start();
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
    return StartChild<RecordingPage>(
        this, pageInfo, "RecordingDocument.StartPage", [this, key](RecordingPage* page) {
            if (pages == nullptr || pages->AddSorted(key, page) == nullptr) {
                return false;
            }
            currentPage = page;
            return true;
        });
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
    return StartChild<RecordingObject>(
        this, objectInfo, "RecordingPage.StartObject", [this](RecordingObject* object) {
            if (objects == nullptr || objects->Append(object) == nullptr) {
                return false;
            }
            currentObject = object;
            return true;
        });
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
