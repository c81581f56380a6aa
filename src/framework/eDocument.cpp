#include "framework/eDocument.h"

#include "framework/eDescriptors.h"
#include "framework/eDestination.h"
#include "framework/eErrors.h"
#include "framework/eFile.h"
#include "framework/ePage.h"
#include "framework/eString.h"

namespace pdfimgx {

namespace {

constexpr const char* kConstructorTexts[3] = {
    "Cannot allocate memory in eDocument Constr. for eDocumentInfo",
    "Cannot allocate memory in eDocument Constr. for eFile",
    "Cannot allocate memory in eDocument Constr. for PagesList",
};

constexpr const char* kCleanUpTexts[3] = {
    "Cannot allocate memory in eDocument CleanUp. for eDocumentInfo",
    "Cannot allocate memory in eDocument CleanUp. for eFile",
    "Cannot allocate memory in eDocument CleanUp. for PagesList",
};

// Reports an exhausted heap to the destination (which records no entry for it).
void ReportNoMemory(eDestination* owner, const char* text) {
    eDestinationMallocError = 1;
    if (owner != nullptr) {
        owner->AddError(kNoMemory, text);
    }
}

}  // namespace

eDocument::eDocument(eDestination* owner) noexcept {
    const bool complete = CreateParts(owner, kConstructorTexts);
    destination = owner;
    // A failed identity record stays visible through the allocation flag.
    status = complete ? kStatusIdle : kStatusFailed;
}

eDocument::~eDocument() { DestroyParts(); }

bool eDocument::CreateParts(eDestination* owner, const char* const (&texts)[3]) noexcept {
    bool complete = true;
    documentInfo = new (0) eDocumentInfo();
    if (documentInfo == nullptr) {
        ReportNoMemory(owner, texts[0]);
        complete = false;
    }
    file = new (0) eFile();
    if (file == nullptr) {
        ReportNoMemory(owner, texts[1]);
        complete = false;
    }
    pages = new (0) PagesList();
    if (pages == nullptr) {
        ReportNoMemory(owner, texts[2]);
        complete = false;
    }
    return complete;
}

void eDocument::DestroyParts() noexcept {
    delete documentInfo;
    documentInfo = nullptr;
    delete file;
    file = nullptr;
    delete pages;  // destroys every page, each with its objects
    pages = nullptr;
}

int32_t eDocument::Start() {
    const char* name = documentInfo != nullptr && documentInfo->fileName != nullptr
                           ? documentInfo->fileName->Text()
                           : nullptr;
    const int32_t opened = file != nullptr ? file->Open(name) : kFileOpen;
    if (opened != kOk) {
        status = kStatusFailed;
        ReportError(opened, "eDocument.Start");
        return opened;
    }
    status = kStatusStarted;
    return WriteHeader();
}

int32_t eDocument::Flush() {
    return FlushContainer([this] { return FlushPages(); },
                          [this](int32_t code) { ReportError(code, "eDocument.Flush"); }, true);
}

int32_t eDocument::FlushPages() {
    const int32_t result = VisitUntilFailure(pages, [](ePage* page) { return page->Flush(); });
    if (result != kOk) {
        ReportError(result, "Error in eDocument.FlushPages");  // the later pages stay unflushed
    }
    status = kStatusFlushed;
    return result;
}

int32_t eDocument::RollBack() {
    if (currentPage == nullptr) {
        return kOk;
    }
    const int32_t result = currentPage->RollBack();
    if (result != kOk) {
        ReportError(result, "eDocument.RollBack");
        return result;
    }
    PagesList::Node* node = pages != nullptr ? pages->Find(currentPage) : nullptr;
    if (node == nullptr) {
        ReportError(kNotInList, "eDocument.RollBack");
        return kNotInList;
    }
    pages->cursor = node;
    pages->RemoveCurrent();
    node->ownsPayload = false;  // the page stays alive for the format to dispose of
    delete node;
    return kOk;
}

int32_t eDocument::Abort() {
    for (eListIterator<ePage> it(pages); !it.AtEnd(); it.Next()) {
        if (ePage* page = it.Element()) {
            page->Abort();
        }
    }
    const int32_t result = file != nullptr ? file->Remove() : kFileRemove;
    if (documentInfo != nullptr) {
        documentInfo->keepFile = 0;
    }
    return result;
}

void eDocument::CleanUp() {
    eElement::CleanUp();
    DestroyParts();
    const bool complete = CreateParts(destination, kCleanUpTexts);
    currentPage = nullptr;
    status = complete ? kStatusIdle : kStatusFailed;
}

int32_t eDocument::StartPage(ePageInfo* pageInfo) {
    delete pageInfo;
    return kOk;
}

int32_t eDocument::EndPage() { return currentPage != nullptr ? currentPage->Close() : kOk; }

int32_t eDocument::StartObject(eObjectInfo* objectInfo) {
    if (currentPage == nullptr) {
        delete objectInfo;
        return kOk;
    }
    return currentPage->StartObject(objectInfo);
}

int32_t eDocument::EndObject() { return currentPage != nullptr ? currentPage->EndObject() : kOk; }

int32_t eDocument::ObjectData(const uint8_t* buffer, int32_t length) {
    return currentPage != nullptr ? currentPage->ObjectData(buffer, length) : kOk;
}

void eDocument::ReportError(int32_t code) {
    if (destination != nullptr) {
        destination->AddError(code);
    }
}

void eDocument::ReportError(int32_t code, const char* text) {
    if (destination != nullptr) {
        destination->AddError(code, text);
    }
}

void eDocument::ReportError(int32_t code, const eString& text) { ReportError(code, text.Text()); }

}  // namespace pdfimgx
