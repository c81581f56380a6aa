#include "framework/eDestination.h"

#include "framework/eDescriptors.h"
#include "framework/eDocument.h"
#include "framework/eErrors.h"

namespace pdfimgx {

eDestination::eDestination() noexcept {
    errors = new ErrorsList();
    if (errors == nullptr) {
        eDestinationMallocError = 1;
        AddError(kNoMemory, "Cannot allocate memory in eDestin Constr. for ErrorsList");
    }
}

eDestination::~eDestination() {
    if (document != nullptr) {
        // Memory that ran out anywhere may have left the file incomplete even
        // when nothing was recorded yet, so it aborts like a recorded error.
        if (lastError != 0 || eDestinationMallocError != 0) {
            AbortDocument();
        }
        if (state != kStateDocumentAborted) {
            EndDocument();
        }
        delete document;
        document = nullptr;
    }
    delete errors;
    errors = nullptr;
}

void eDestination::InstallDocument(eDocument* newDocument) {
    if (newDocument == document) {
        return;
    }
    delete document;
    document = newDocument;
}

template <typename Call>
int32_t eDestination::Guarded(int32_t target, int32_t refusedCode, const char* refusedText,
                              bool needsDocument, Call call) {
    if (!CheckTransition(target) || (needsDocument && document == nullptr)) {
        AddError(refusedCode, refusedText);
        state = kStateFailed;
        return refusedCode;
    }
    const int32_t result = call();
    // The state advances even when the document failed: the failure is
    // already recorded and comes back as the result.
    state = target;
    return result;
}

int32_t eDestination::InitDestination() {
    return Guarded(kStateDestinationReady, kOrderOther, "eDestin.IniteDestination", false,
                   [] { return static_cast<int32_t>(kOk); });
}

int32_t eDestination::InitDocument(eDocumentInfo* documentInfo) {
    const int32_t result =
        Guarded(kStateDocumentReady, kOrderInitDocument, "eDestin.InitDocument", true, [&] {
            delete document->documentInfo;
            document->documentInfo = documentInfo;
            documentInfo = nullptr;
            return static_cast<int32_t>(kOk);
        });
    delete documentInfo;  // refused: nobody adopted it
    return result;
}

int32_t eDestination::StartDocument() {
    return Guarded(kStateDocumentStarted, kOrderStartDocument, "eDestin.StartDocument", true,
                   [&] { return document->Start(); });
}

int32_t eDestination::StartPage(ePageInfo* pageInfo) {
    const int32_t result =
        Guarded(kStatePageStarted, kOrderStartPage, "eDestin.StartPage", true, [&] {
            ePageInfo* handed = pageInfo;
            pageInfo = nullptr;
            return document->StartPage(handed);
        });
    delete pageInfo;
    return result;
}

int32_t eDestination::StartObject(eObjectInfo* objectInfo) {
    const int32_t result =
        Guarded(kStateObjectStarted, kOrderOther, "eDestin.StartObject", true, [&] {
            eObjectInfo* handed = objectInfo;
            objectInfo = nullptr;
            return document->StartObject(handed);
        });
    delete objectInfo;
    return result;
}

int32_t eDestination::ObjectData(const uint8_t* buffer, int32_t length) {
    return Guarded(kStateObjectData, kOrderOther, "eDestin.ObjectData", true,
                   [&] { return document->ObjectData(buffer, length); });
}

int32_t eDestination::EndObject() {
    return Guarded(kStateObjectEnded, kOrderOther, "eDestin.EndObject", true,
                   [&] { return document->EndObject(); });
}

int32_t eDestination::EndPage() {
    return Guarded(kStatePageEnded, kOrderOther, "eDestin.EndPage", true,
                   [&] { return document->EndPage(); });
}

int32_t eDestination::EndDocument() {
    return Guarded(kStateDocumentEnded, kOrderOther, "eDestin.EndDocument", true,
                   [&] { return document->Flush(); });
}

int32_t eDestination::AbortDocument() {
    const int32_t result = document != nullptr ? document->Abort() : kOk;
    state = kStateDocumentAborted;
    return result;
}

namespace {

// Records one error; the text is a C string or an eString.
template <typename Text>
void RecordError(eDestination& destination, int32_t code, const Text& text) {
    if (code == kNoMemory) {
        // Nothing may be allocated now; the failure shows in state and lastError.
        destination.state = kStateFailed;
        destination.lastError = kNoMemory;
        return;
    }
    destination.lastError = code;
    if (destination.errors == nullptr) {
        return;
    }
    eErrorEntry* entry = new eErrorEntry(code, text);
    if (entry == nullptr) {
        eDestinationMallocError = 1;
        return;
    }
    if (destination.errors->Add(entry) == nullptr) {
        delete entry;
    }
}

}  // namespace

void eDestination::AddError(int32_t code, const char* text) { RecordError(*this, code, text); }

void eDestination::AddError(int32_t code, const eString& text) { RecordError(*this, code, text); }

void eDestination::AddError(int32_t code) { AddError(code, ""); }

bool eDestination::CheckTransition(int32_t target) {
    if (eDestinationMallocError != 0) {
        AddError(kNoMemory, "eDestinationMallocError was set");
        state = kStateFailed;
        return false;
    }
    if (target < 0 || target >= kStateCount || state < 0 || state >= kStateCount) {
        return false;
    }
    return kTransitions[target * kStateCount + state] != 0;
}

}  // namespace pdfimgx
