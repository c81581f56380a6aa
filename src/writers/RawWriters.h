// The writers that copy an image's stream bytes out of the PDF unchanged:
// alone (raw and JPEG images), or behind a binary PPM header (P6 for RGB, P5
// for gray samples). They have the ImageWriter signature and return 1; file
// errors are thrown as FileError, and then no partial output file is left.
#pragma once

#include <cstdint>
#include <string>

#include "pdfimgx.h"

namespace pdfimgx {

// The size of the copy buffer, used where the kernel cannot copy from the PDF
// to the output file itself: the data then move in blocks of at most this size.
constexpr uint32_t kCopyBlockSize = 16384;

int32_t WriteRawFile(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info);
int32_t WriteColorPPM(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info);
int32_t WriteGrayPPM(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info);

// Creates `outputPath`, writes `header`, then the stream bytes
// [streamStart, streamEnd) of `pdf` (nothing when streamEnd <= streamStart),
// copied by the kernel (copy_file_range) where it can, else through a buffer.
// Leaves the PDF's position at the end of the bytes copied.
void CopyStream(PdfFile& pdf, const char* outputPath, const ImageStreamInfo& info,
                const std::string& header);

}  // namespace pdfimgx
