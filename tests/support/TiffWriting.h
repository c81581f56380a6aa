// Writes TIFF files through a destination and a TIFF document, one image per
// page, the way a client of the framework does: the tests' way to make TIFF
// files of every kind the writer supports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace pdfimgx {
class eDestination;
class eTIFFObjectInfo;
class ePageInfo;
}  // namespace pdfimgx

namespace pdfimgx::test {

// One page with one image: its descriptors' fields and the bytes given to
// ObjectData, in blocks of at most `blockSize` bytes.
struct TiffPage {
    uint16_t pageNumber = 1;
    int32_t rotation = 0;
    int32_t width = 8;
    int32_t height = 1;
    int32_t xResolution = 300;
    int32_t yResolution = 300;
    int32_t colorModel = 0;
    int32_t pixelType = 0;
    int32_t compression = 1;  // Group 4, the pass-through data's usual form
    uint8_t photometric = 0;
    int32_t processingMode = 0;
    Bytes data;
    uint32_t blockSize = 16384;
};

ePageInfo* NewPageInfo(const TiffPage& page);
eTIFFObjectInfo* NewObjectInfo(const TiffPage& page);

// What writing a file came to.
struct TiffWriteOutcome {
    int32_t result = 0;   // the first failure any call returned, 0 when none
    bool failed = false;  // destroying the destination was to delete the file
};

// Opens a destination on `path` (InitDestination, InitDocument,
// StartDocument). Null when the destination cannot be allocated.
eDestination* OpenTiffDestination(const std::string& path);
// StartPage, StartObject, the data in blocks, EndObject, EndPage. The first
// failure, or 0; failures are recorded as a client records them.
int32_t WriteTiffPage(eDestination& destination, const TiffPage& page);
// EndDocument, then destroys the destination. `result` is the first failure
// of the calls before.
TiffWriteOutcome CloseTiffDestination(eDestination* destination, int32_t result);

// The whole sequence for every page in order.
TiffWriteOutcome WriteTiff(const std::string& path, const std::vector<TiffPage>& pages);

}  // namespace pdfimgx::test
