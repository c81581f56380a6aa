// The framework's owned, growable, NUL-terminated string: file names and error
// messages. Its buffer grows in steps of 32 bytes and never shrinks.
#pragma once

#include <cstdint>

#include "framework/eObject.h"

namespace pdfimgx {

class eString : public eObject {
  public:
    static constexpr uint32_t kGrowStep = 32;

    eString() noexcept = default;
    // A copy of `text` (never null). When memory runs out the string stays
    // empty and eDestinationMallocError is set.
    explicit eString(const char* text) noexcept;
    ~eString() override;

    eString(const eString&) = delete;

    // Makes room for n bytes, terminating NUL included. 0, or 1 when memory ran
    // out (the old text is kept).
    int32_t Reserve(uint32_t n) noexcept;

    // Copies `text`; null empties the string but keeps its buffer. 0, or 1 when
    // memory ran out (eDestinationMallocError is set and the old text is kept).
    int32_t Assign(const char* text) noexcept;

    eString& operator=(const char* text) noexcept;
    eString& operator=(const eString& other) noexcept;

    uint32_t Length() const noexcept;
    // The buffer; null while the string never held text.
    const char* Text() const noexcept { return buffer; }

    // A string without buffer equals only null; otherwise the texts must be
    // equal byte for byte (an empty buffer and null are not equal).
    static bool Equals(const eString& string, const char* text) noexcept;

    char* buffer = nullptr;  // owned; obtained with this string's allocMode
    uint32_t capacity = 0;   // 0 without buffer, else a multiple of 32
};

}  // namespace pdfimgx
