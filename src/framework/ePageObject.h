// The base page object, one image placed on a page: owns its descriptor and
// writes its data to the document's output file. A format derives its object
// from this one and supplies the header, footer and roll-back.
#pragma once

#include <cstdint>

#include "framework/eElement.h"
#include "framework/eList.h"

namespace pdfimgx {

class eObjectInfo;
class ePage;
class eString;

class ePageObject : public eElement {
  public:
    // Adopts the descriptor and borrows the page's file.
    ePageObject(ePage* owner, eObjectInfo* descriptor) noexcept;
    ~ePageObject() override;  // destroys the descriptor

    // Writes the footer when data was written; header without data is an error.
    int32_t Flush() override;
    int32_t Start() override;  // kStatusStarted, then the header
    // Writes the block to the file; kNoBuffer without a buffer.
    // kStatusDataWritten either way.
    int32_t WriteData(const uint8_t* buffer, int32_t length) override;
    int32_t RollBack() override;  // 0
    int32_t Abort() override;     // 0

    // Slots 13 and 14: hand an error to the page.
    virtual void ReportError(int32_t code, const char* text);
    virtual void ReportError(int32_t code, const eString& text);

    ePage* page = nullptr;              // not owned: the page's object list owns this object
    eObjectInfo* objectInfo = nullptr;  // owned
};

// A page's objects in the order they were appended.
class PageObjectsList final : public eList<ePageObject> {};

}  // namespace pdfimgx
