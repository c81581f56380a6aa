// The table of image kinds: the row index is the kind number, and the order is
// part of the exported interface (the locator tests the filter rows 3 and 4).
#include "pdfimgx.h"
#include "writers/RawWriters.h"
#include "writers/WriteTIFFG4.h"

// clang-format off
extern "C" PDFIMGX_API const FileTypeEntry g_FileType[5] = {
    // filter              extension  description   writer
    {"",                   "RAW",     "Raw",        pdfimgx::WriteRawFile},
    {"",                   "PPM",     "Color PPM",  pdfimgx::WriteColorPPM},
    {"",                   "PPM",     "Gray PPM",   pdfimgx::WriteGrayPPM},
    {"/DCTDecode",         "JPG",     "JPeg",       pdfimgx::WriteRawFile},
    {"/CCITTFaxDecode",    "TIF",     "TIFF G4",    pdfimgx::WriteTIFFG4},
};
// clang-format on
