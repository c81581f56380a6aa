#include "framework/eString.h"

#include <cstring>

namespace pdfimgx {

eString::eString(const char* text) noexcept { Assign(text); }

eString::~eString() { FreeBuffer(buffer); }

int32_t eString::Reserve(uint32_t n) noexcept {
    if (buffer == nullptr) {
        buffer = static_cast<char*>(AllocBuffer(kGrowStep, allocMode == 1 ? 1 : 0));
        if (buffer == nullptr) {
            return 1;
        }
        capacity = kGrowStep;
        buffer[0] = '\0';
    }
    if (capacity >= n) {
        return 0;
    }
    // The smallest multiple of 32 above n; a request that large cannot be met.
    const uint64_t grown = (static_cast<uint64_t>(n) / kGrowStep + 1) * kGrowStep;
    if (grown > UINT32_MAX) {
        return 1;
    }
    char* larger =
        static_cast<char*>(AllocBuffer(static_cast<uint32_t>(grown), allocMode == 1 ? 1 : 0));
    if (larger == nullptr) {
        return 1;
    }
    std::memcpy(larger, buffer, std::strlen(buffer) + 1);
    FreeBuffer(buffer);
    buffer = larger;
    capacity = static_cast<uint32_t>(grown);
    return 0;
}

int32_t eString::Assign(const char* text) noexcept {
    if (text == nullptr) {
        if (buffer != nullptr) {
            buffer[0] = '\0';
        }
        return 0;
    }
    const size_t length = std::strlen(text);
    if (length >= UINT32_MAX || Reserve(static_cast<uint32_t>(length + 1)) != 0) {
        eDestinationMallocError = 1;
        return 1;
    }
    // The text may lie inside our own buffer (self-assignment of Text()).
    std::memmove(buffer, text, length + 1);
    return 0;
}

eString& eString::operator=(const char* text) noexcept {
    Assign(text);
    return *this;
}

eString& eString::operator=(const eString& other) noexcept {
    if (other.buffer == nullptr) {
        Assign(nullptr);
    } else if (&other != this) {
        Assign(other.Text());
    }
    return *this;
}

uint32_t eString::Length() const noexcept {
    return buffer == nullptr ? 0 : static_cast<uint32_t>(std::strlen(buffer));
}

bool eString::Equals(const eString& string, const char* text) noexcept {
    if (string.buffer == nullptr || text == nullptr) {
        return string.buffer == nullptr && text == nullptr;
    }
    return std::strcmp(string.buffer, text) == 0;
}

}  // namespace pdfimgx
