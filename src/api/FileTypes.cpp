// The table of image kinds: the row index is the kind number (ImageKind), and
// the order is part of the exported interface. The filter names are those the
// locator decides the filter kinds by.
#include "pdfimgx.h"
#include "scan/ImageKinds.h"
#include "writers/RawWriters.h"
#include "writers/WriteTIFFG4.h"

static_assert(pdfimgx::kKindCount == 5, "g_FileType has one row per kind");

// clang-format off
extern "C" PDFIMGX_API const FileTypeEntry g_FileType[pdfimgx::kKindCount] = {
    // filter                      extension  description   writer
    {"",                           "RAW",     "Raw",        pdfimgx::WriteRawFile},   // kKindRaw
    {"",                           "PPM",     "Color PPM",  pdfimgx::WriteColorPPM},  // kKindColorPpm
    {"",                           "PPM",     "Gray PPM",   pdfimgx::WriteGrayPPM},   // kKindGrayPpm
    {pdfimgx::kDctFilterName,      "JPG",     "JPeg",       pdfimgx::WriteRawFile},   // kKindJpeg
    {pdfimgx::kCcittFilterName,    "TIF",     "TIFF G4",    pdfimgx::WriteTIFFG4},    // kKindCcitt
};
// clang-format on
