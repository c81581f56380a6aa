// The base document: owns the output file, the document descriptor and the
// page list; runs the document's life cycle (start, flush with its pages, roll
// back the current page, abort, clean up); forwards page and object calls to
// the current page; hands every error of its tree to its destination.
//
// An output format derives its document from this one and supplies the header
// and footer, the creation of pages (StartPage) and its own roll-back and
// clean-up. By itself a document opens the file and tracks its status but
// creates no pages and writes no bytes.
#pragma once

#include <cstdint>

#include "framework/eElement.h"

namespace pdfimgx {

class eDestination;
class eDocumentInfo;
class eObjectInfo;
class ePage;
class ePageInfo;
class eString;
class PagesList;

class eDocument : public eElement {
  public:
    // Creates the descriptor, the file and the page list (mode 0). A failed
    // allocation is reported to `owner` as kNoMemory and leaves kStatusFailed.
    explicit eDocument(eDestination* owner) noexcept;
    // Destroys the descriptor, the file (closing it) and every page.
    ~eDocument() override;

    // Opens the descriptor's fileName (creating or truncating the file), then
    // writes the header. An open failure is reported and leaves kStatusFailed.
    int32_t Start() override;
    // Flushes the pages and writes the footer when the header was written.
    int32_t Flush() override;
    // Takes the current page out of the page list without destroying it.
    int32_t RollBack() override;
    // Aborts every page and deletes the output file.
    int32_t Abort() override;
    // A fresh, unstarted document: new identity, descriptor, file and page list.
    void CleanUp() override;

    // Slot 13: a format creates, lists and starts its page here. The base
    // creates nothing and destroys the descriptor, which it owns from the call.
    virtual int32_t StartPage(ePageInfo* pageInfo);
    // Slot 14: closes the current page; 0 without one.
    virtual int32_t EndPage();
    // Slot 15: the current page's StartObject; without a current page the
    // descriptor is destroyed and the result is 0.
    virtual int32_t StartObject(eObjectInfo* objectInfo);
    // Slot 16: the current page's EndObject; 0 without one.
    virtual int32_t EndObject();
    // Slot 17: flushes every page from head to tail, stopping at the first failure.
    virtual int32_t FlushPages();
    // Slots 18 to 20: hand an error to the destination.
    virtual void ReportError(int32_t code);
    virtual void ReportError(int32_t code, const char* text);
    virtual void ReportError(int32_t code, const eString& text);

    // The current page's ObjectData; 0 without a current page.
    int32_t ObjectData(const uint8_t* buffer, int32_t length);

    eDestination* destination = nullptr;    // not owned: the destination owns this document
    eDocumentInfo* documentInfo = nullptr;  // owned; fileName names the output file
    ePage* currentPage = nullptr;           // not owned: the page list owns it
    PagesList* pages = nullptr;             // owned, with its pages, in pageNumber order

  private:
    // Creates documentInfo, file and pages, reporting each failure with the
    // message in `texts`; true when all three exist.
    bool CreateParts(eDestination* owner, const char* const (&texts)[3]) noexcept;
    void DestroyParts() noexcept;
};

}  // namespace pdfimgx
