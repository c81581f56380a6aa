// The extraction engines behind pdfimgx extract, each one PDF at a time into
// a Report: the byte scan (the library's Extract) and, with --parse, the
// structured engine.
#pragma once

#include <string>

#include "cli/Report.h"

namespace pdfimgx::cli {

// What every engine is given besides the PDF.
struct EngineOptions {
    std::string base;           // the output base ("" derives it from the PDF's path)
    bool measureFiles = false;  // give each WrittenFile its size in bytes (for a manifest)
};

// The byte scan: the images of the kind of the PDF's first image.
void ExtractWithScan(const std::string& pdf, const EngineOptions& options, Report& report);

}  // namespace pdfimgx::cli
