// The writer of CCITT Group 4 images (row 4 of g_FileType): wraps the stream
// of an image whose filter is /CCITTFaxDecode into a TIFF file. The stream is
// already Group 4 code, so it is handed through unchanged: the writer
// describes one page with one bilevel image and the TIFF document builds the
// file around the bytes (one directory, one strip, Compression 4).
//
// The writer drives the framework through the library-wide destination
// g_Destination: BeginTIFFOutput creates it and runs the calls up to the start
// of the image, WriteTIFFData passes each block of the stream, EndTIFFOutput
// ends the image, the page and the document and destroys the destination.
// One TIFF image can be in conversion at a time in the process.
#pragma once

#include <cstdint>

#include "pdfimgx.h"

namespace pdfimgx {

class eDestination;

// The destination of the image being converted: set by BeginTIFFOutput, null
// outside a conversion.
extern eDestination* g_Destination;

// Converts the stream [streamStart, streamEnd) of `pdf` into the TIFF file
// `outputPath`, with the image's width and height. Returns 1 when the file is
// complete and 0 when no complete TIFF resulted; then no file is left. A
// FileError from reading the PDF is passed on, after the partial output was
// deleted.
int32_t WriteTIFFG4(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info);

// Creates the descriptors, the destination (g_Destination) and its TIFF
// document, and runs InitDestination, InitDocument, StartDocument, StartPage
// and StartObject. Returns 0 or the first failure's code (1 when an object
// could not be allocated: g_Destination is then null and nothing is written).
int32_t BeginTIFFOutput(const char* path, int32_t width, int32_t height);

// ObjectData on g_Destination. 0, or the failure's code, recorded in the
// destination (unless the destination recorded it already); 1 without a
// destination.
int32_t WriteTIFFData(const uint8_t* buffer, int32_t length);

// EndObject, EndPage and EndDocument, stopping at the first failure, then
// destroys the destination, which deletes the file when any failure was
// recorded. 0 only when the file is complete; otherwise the failure's code
// (1 without a destination).
int32_t EndTIFFOutput();

}  // namespace pdfimgx
