#include <utility>

#include "pdfimgx.h"

namespace pdfimgx {

FileError::FileError(int error, std::string path, const std::string& what)
    : std::runtime_error(what), errno_(error), path_(std::move(path)) {}

FileError::~FileError() = default;

}  // namespace pdfimgx
