// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace pdfimgx::platform {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

}  // namespace pdfimgx::platform
