// A batch's manifest: one JSON object per line, one line per PDF as it
// finished:
//   {"input": "scans/a.pdf", "engine": "scan", "status": "ok", "reason": "",
//    "pages": 3, "files": [{"path": "out/a_page_1.JPG", "format": "jpg",
//    "width": 2480, "height": 3508, "bytes": 81234}, ...], "seconds": 0.012}
// status is ok, incomplete, failed or skipped; reason says why in words.
#pragma once

#include <string>
#include <vector>

#include "cli/Report.h"

namespace pdfimgx::cli {

// The outcome as one manifest line, without the final '\n'.
std::string ManifestLine(const PdfOutcome& outcome);

// Reads one manifest line back. False, with `error` saying what is wrong,
// when it is not one.
bool ParseManifestLine(const std::string& line, PdfOutcome& outcome, std::string& error);

// Reads a whole manifest. False, with `error` naming the line ("line 7: ..."),
// when it cannot be read or a line is not a manifest line (a truncated last
// line included).
bool ReadManifest(const std::string& path, std::vector<PdfOutcome>& outcomes, std::string& error);

// Whether every file the outcome lists is there with the size it recorded.
bool FilesStillThere(const PdfOutcome& outcome);

// The key by which records and list entries name the same PDF: the path
// lexically normalised ("./a//b.pdf" and "a/b.pdf" are one).
std::string InputKey(const std::string& input);

// Whether a later record of a PDF takes the place of an earlier one: every
// record does, except that a PDF skipped as named before keeps the record of
// the time it was done.
bool Supersedes(const PdfOutcome& later, const PdfOutcome& earlier);

}  // namespace pdfimgx::cli
