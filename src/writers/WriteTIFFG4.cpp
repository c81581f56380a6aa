#include "writers/WriteTIFFG4.h"

namespace pdfimgx {

int32_t WriteTIFFG4(PdfFile* /*pdf*/, const char* /*outputPath*/, const ImageStreamInfo* /*info*/) {
    return 0;
}

}  // namespace pdfimgx
