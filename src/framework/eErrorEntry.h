// One recorded error of a destination: its code and an owned copy of its
// message; and ErrorsList, the destination's list of them (newest first).
#pragma once

#include <cstdint>

#include "framework/eList.h"
#include "framework/eObject.h"
#include "framework/eString.h"

namespace pdfimgx {

class eErrorEntry final : public eObject {
  public:
    // Copies the text. When the message string cannot be allocated, `message`
    // stays null and the allocation flag is set; the code is kept all the same.
    eErrorEntry(int32_t errorCode, const char* text) noexcept;
    eErrorEntry(int32_t errorCode, const eString& text) noexcept;
    // Destroys the message and clears the code.
    ~eErrorEntry() override;

    eErrorEntry(const eErrorEntry&) = delete;
    eErrorEntry& operator=(const eErrorEntry&) = delete;

    int32_t code;
    eString* message = nullptr;  // owned; null when it could not be allocated
};

class ErrorsList final : public eList<eErrorEntry> {};

}  // namespace pdfimgx
