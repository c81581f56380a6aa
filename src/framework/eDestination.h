// The facade through which a caller drives one output document.
//
// The caller creates the destination, installs a concrete document, and calls
// InitDestination, InitDocument, StartDocument, then per page StartPage, per
// object StartObject, ObjectData (once per block), EndObject, then EndPage and
// finally EndDocument. Each of these nine calls goes through only when the
// transition table allows it from the current state; a refused call records its
// code and message and leaves the destination failed (kStateFailed), after which
// every guarded call is refused. Every error reported in the document's tree is
// recorded in `errors`; when the destination is destroyed after any error, the
// document is aborted and its output file deleted.
#pragma once

#include <cstdint>

#include "framework/eErrorEntry.h"
#include "framework/eObject.h"
#include "framework/eString.h"

namespace pdfimgx {

class eDocument;
class eDocumentInfo;
class eObjectInfo;
class ePageInfo;

// Call-order states; each guarded call enters the state named after it.
enum eDestinationState : int32_t {
    kStateFailed = 0,            // a call was refused or memory ran out
    kStateCreated = 1,           // constructor
    kStateDestinationReady = 2,  // InitDestination
    kStateDocumentReady = 3,     // InitDocument
    kStateDocumentStarted = 4,   // StartDocument
    kStatePageStarted = 5,       // StartPage
    kStateObjectStarted = 6,     // StartObject
    kStateObjectData = 7,        // ObjectData
    kStateObjectEnded = 8,       // EndObject
    kStatePageEnded = 9,         // EndPage
    kStateDocumentEnded = 10,    // EndDocument
    kStateDocumentAborted = 11,  // AbortDocument
    kStateCount = 12,
};

class eDestination final : public eObject {
  public:
    // Entry [target * kStateCount + current] is 1 when a call that enters
    // `target` is allowed from `current`. One row per target state; nothing
    // enters kStateFailed, kStateCreated or kStateDocumentAborted through the
    // table, and nothing leaves kStateFailed.
    static constexpr uint8_t kTransitions[kStateCount * kStateCount] = {
        //  current: 0  1  2  3  4  5  6  7  8  9 10 11
        /* 0  */ 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1,
        /* 1  */ 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        /* 2  */ 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // InitDestination
        /* 3  */ 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // InitDocument
        /* 4  */ 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // StartDocument
        /* 5  */ 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0,  // StartPage
        /* 6  */ 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0,  // StartObject
        /* 7  */ 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,  // ObjectData
        /* 8  */ 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,  // EndObject
        /* 9  */ 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0,  // EndPage
        /* 10 */ 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0,  // EndDocument
        /* 11 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };

    // State 1 with an empty error list. When the list cannot be allocated the
    // destination starts failed (kStateFailed, lastError kNoMemory).
    eDestination() noexcept;
    // With a document installed: aborts it when any error was recorded (or
    // memory ran out anywhere), otherwise ends it through the table; then
    // destroys it. Destroys the error list with its entries.
    ~eDestination() override;

    eDestination(const eDestination&) = delete;
    eDestination& operator=(const eDestination&) = delete;

    // Destroys the document installed before, if any, and stores this one.
    void InstallDocument(eDocument* newDocument);

    // The nine guarded calls. Each returns 0, the document's error code (already
    // recorded), or its own out-of-order code when the table refuses it. The
    // three that take a descriptor own it from the call on, whatever the result:
    // a refused call destroys it.
    int32_t InitDestination();
    int32_t InitDocument(eDocumentInfo* documentInfo);
    int32_t StartDocument();
    int32_t StartPage(ePageInfo* pageInfo);
    int32_t StartObject(eObjectInfo* objectInfo);
    int32_t ObjectData(const uint8_t* buffer, int32_t length);
    int32_t EndObject();
    int32_t EndPage();
    int32_t EndDocument();

    // Discards the document's output (its file is deleted) without consulting
    // the table; enters kStateDocumentAborted.
    int32_t AbortDocument();

    // Records an error. kNoMemory (memory ran out) records no entry: it only fails
    // the destination. Every other code adds an entry at the head of `errors`.
    void AddError(int32_t code, const char* text);
    void AddError(int32_t code, const eString& text);
    void AddError(int32_t code);

    // True when the table allows a call entering `target` from the current
    // state. Once eDestinationMallocError is set it records that and fails.
    bool CheckTransition(int32_t target);

    eDocument* document = nullptr;  // owned
    int32_t state = kStateCreated;
    int32_t lastError = 0;         // code of the last error recorded; 0 while none was
    ErrorsList* errors = nullptr;  // owned, with its entries

  private:
    // Runs one guarded call: `call` is made when the table allows `target`
    // (and, unless `needsDocument` is false, a document is installed).
    template <typename Call>
    int32_t Guarded(int32_t target, int32_t refusedCode, const char* refusedText,
                    bool needsDocument, Call call);
    // A guarded call that hands `descriptor` to `call`; when the call is
    // refused the descriptor is destroyed instead.
    template <typename Descriptor, typename Call>
    int32_t HandOver(int32_t target, int32_t refusedCode, const char* refusedText,
                     Descriptor* descriptor, Call call);
};

}  // namespace pdfimgx
