// The base page: owns its descriptor and the list of its objects, forwards the
// document's object calls to its current object, flushes, rolls back and
// aborts its objects, and passes errors up to its document. A format derives
// its page from this one and creates its objects in StartObject.
#pragma once

#include <cstdint>

#include "framework/eElement.h"
#include "framework/eList.h"

namespace pdfimgx {

class eDocument;
class eObjectInfo;
class ePageInfo;
class ePageObject;
class eString;
class PageObjectsList;

class ePage : public eElement {
  public:
    // Adopts the descriptor and borrows the document's file. When the object
    // list cannot be allocated it reports kNoMemory and keeps kStatusFailed.
    ePage(eDocument* owner, ePageInfo* descriptor) noexcept;
    // Destroys the descriptor and every object.
    ~ePage() override;

    // Flushes the objects and closes the page when its header was written.
    int32_t Flush() override;
    int32_t Start() override;  // kStatusStarted, then the header
    // Rolls back every object, stopping at the first failure.
    int32_t RollBack() override;
    // Aborts every object; the last object's result.
    int32_t Abort() override;

    // Slot 13: a format creates, lists and starts its object here. The base
    // creates nothing and destroys the descriptor, which it owns from the call.
    virtual int32_t StartObject(eObjectInfo* objectInfo);
    // Slot 14: flushes every object from head to tail, stopping at the first failure.
    virtual int32_t FlushObject();
    // Slots 15 and 16: hand an error to the document.
    virtual void ReportError(int32_t code, const char* text);
    virtual void ReportError(int32_t code, const eString& text);

    // The current object's WriteData; 0 without a current object.
    int32_t ObjectData(const uint8_t* buffer, int32_t length);
    // Closes the current object; 0 without one.
    int32_t EndObject();
    ePageObject* GetCurrentObject() const noexcept { return currentObject; }

    eDocument* document = nullptr;         // not owned: the document's page list owns this page
    ePageInfo* pageInfo = nullptr;         // owned
    ePageObject* currentObject = nullptr;  // not owned: the object list owns it
    PageObjectsList* objects = nullptr;    // owned, with its objects
};

// A document's pages, kept in ascending order of their descriptors' pageNumber.
class PagesList final : public eSortedList<ePage> {};

}  // namespace pdfimgx
