#include <utility>

#include "pdfimgx.h"

namespace pdfimgx {

FileError::FileError(int error, std::string path, const std::string& what)
    : std::runtime_error(what), errno_(error), path_(std::move(path)), reason_(what) {}

FileError::FileError(int error, std::string path, std::string reason, const std::string& what)
    : std::runtime_error(what), errno_(error), path_(std::move(path)), reason_(std::move(reason)) {}

FileError::~FileError() = default;

}  // namespace pdfimgx
