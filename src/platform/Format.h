// printf-style formatting into a std::string, and the value of a hex digit.
#pragma once

#include <cstdarg>
#include <string>

namespace pdfimgx::platform {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// The value of the hex digit `c` (0-9, a-f, A-F), or -1.
constexpr int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace pdfimgx::platform
