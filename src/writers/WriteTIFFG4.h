// The writer of CCITT Group 4 images (row 4 of g_FileType).
#pragma once

#include <cstdint>

#include "pdfimgx.h"

namespace pdfimgx {

// Stand-in until the TIFF writer exists: writes nothing and returns 0, which
// ends the extraction with -1.
int32_t WriteTIFFG4(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info);

}  // namespace pdfimgx
