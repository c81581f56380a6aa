// The extraction engines behind pdfimgx extract, each one PDF at a time into
// a Report: the structured engine (pdfimgx::parse::ExtractImages, the
// default) and, with --scan, the byte scan (the library's Extract).
#pragma once

#include <optional>
#include <string>

#include "cli/Report.h"
#include "pdfimgx.h"

namespace pdfimgx::cli {

// What every engine is given besides the PDF.
struct EngineOptions {
    std::string base;           // the output base ("" derives it from the PDF's path)
    bool measureFiles = false;  // give each WrittenFile its size in bytes (for a manifest)
    // Every input of the run, which no output may be (not owned); null: none.
    const RunInputs* runInputs = nullptr;
    // The structured engine's own (the byte scan takes none of them).
    std::string pages;                    // --pages RANGES, already checked; "" every page
    std::optional<std::string> password;  // --password PW
    bool unique = false;                  // --unique: an object drawn again is not written again
    bool alpha = false;                   // --alpha: soft masks merged into their images as alpha
    bool recompress = false;              // --recompress: every PNG encoded from decoded rows
};

// Adds the file `pdf` names (a symbolic link followed) to `inputs` when it can
// be had; a PDF that cannot is refused later, when it is opened.
void AddRunInput(RunInputs& inputs, const std::string& pdf);

// The byte scan: the images of the kind of the PDF's first image.
void ExtractWithScan(const std::string& pdf, const EngineOptions& options, Report& report);

// The structured engine: every image drawn on the selected pages.
void ExtractWithParse(const std::string& pdf, const EngineOptions& options, Report& report);

}  // namespace pdfimgx::cli
