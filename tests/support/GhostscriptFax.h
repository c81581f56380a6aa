// PDFs of CCITT fax images made by Ghostscript: a bitmap page drawn by a
// PostScript program, written by pdfwrite with its CCITT filter set to the
// case's /K, /EndOfLine and /EncodedByteAlign.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "support/Bitmap.h"
#include "support/Process.h"

namespace pdfimgx::test {

// One way of coding the page, and how a TIFF file must store it.
struct GhostscriptFaxCase {
    const char* name;
    int k;
    bool endOfLine;
    bool encodedByteAlign;
    uint16_t compression;  // the TIFF compression; 0: the image is refused
    uint32_t t4Options;
};

inline void PrintTo(const GhostscriptFaxCase& c, std::ostream* out) { *out << c.name; }

// A PostScript page that draws the bitmap pixel for pixel.
std::string PostScriptOf(const Bitmap& page);

// Writes `page` as the PostScript program `psPath`, then runs Ghostscript to
// make `pdfPath` of it, coded as `c` says.
ProcessResult MakeGhostscriptFaxPdf(const Bitmap& page, const GhostscriptFaxCase& c,
                                    const std::string& psPath, const std::string& pdfPath);

}  // namespace pdfimgx::test
