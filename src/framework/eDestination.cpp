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

template <typename Descriptor, typename Call>
int32_t eDestination::HandOver(int32_t target, int32_t refusedCode, const char* refusedText,
                               Descriptor* descriptor, Call call) {
    bool handed = false;
    const int32_t result = Guarded(target, refusedCode, refusedText, true, [&] {
        handed = true;
        return call(descriptor);
    });
    if (!handed) {
        delete descriptor;  // refused: nobody adopted it
    }
    return result;
}

int32_t eDestination::InitDestination() {
    return Guarded(kStateDestinationReady, kOrderOther, "eDestin.IniteDestination", false,
                   [] { return static_cast<int32_t>(kOk); });
}

int32_t eDestination::InitDocument(eDocumentInfo* documentInfo) {
    return HandOver(kStateDocumentReady, kOrderInitDocument, "eDestin.InitDocument", documentInfo,
                    [this](eDocumentInfo* adopted) {
                        delete document->documentInfo;
                        document->documentInfo = adopted;
                        return static_cast<int32_t>(kOk);
                    });
}

int32_t eDestination::StartDocument() {
    return Guarded(kStateDocumentStarted, kOrderStartDocument, "eDestin.StartDocument", true,
                   [&] { return document->Start(); });
}

int32_t eDestination::StartPage(ePageInfo* pageInfo) {
    return HandOver(kStatePageStarted, kOrderStartPage, "eDestin.StartPage", pageInfo,
                    [this](ePageInfo* handed) { return document->StartPage(handed); });
}

int32_t eDestination::StartObject(eObjectInfo* objectInfo) {
    return HandOver(kStateObjectStarted, kOrderOther, "eDestin.StartObject", objectInfo,
                    [this](eObjectInfo* handed) { return document->StartObject(handed); });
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

void eDestination::AddError(int32_t code, const char* text) {
    if (code == kNoMemory) {
        // Nothing may be allocated now; the failure shows in state and lastError.
        state = kStateFailed;
        lastError = kNoMemory;
        return;
    }
    lastError = code;
    if (errors == nullptr) {
        return;
    }
    eErrorEntry* entry = new eErrorEntry(code, text);
    if (entry == nullptr) {
        eDestinationMallocError = 1;
        return;
    }
    if (errors->Add(entry) == nullptr) {
        delete entry;
    }
}

// A string without text records an entry without text, as the C-string form
// does for null.
void eDestination::AddError(int32_t code, const eString& text) { AddError(code, text.Text()); }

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
