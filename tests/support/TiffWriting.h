// Writes TIFF files with the library's TIFF writer, one image per page: the
// tests' way to make TIFF files of every kind the writer supports. The page
// descriptors are also made here for the tests that drive the framework's
// destination and document themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "tiff/TiffWriter.h"

namespace pdfimgx {
class eDestination;
class eTIFFObjectInfo;
class ePageInfo;
}  // namespace pdfimgx

namespace pdfimgx::test {

// One page with one image: its description and the bytes given to the
// writer: in blocks of the sizes in `blocks`, then of at most `blockSize`
// bytes.
struct TiffPage {
    uint16_t pageNumber = 1;
    int32_t rotation = 0;
    int32_t width = 8;
    int32_t height = 1;
    int32_t xResolution = 300;
    int32_t yResolution = 300;
    int32_t colorModel = kColorModelGray;
    int32_t pixelType = kPixel1Bit;
    int32_t compression = kCompressionG4;  // the pass-through data's usual form
    uint8_t photometric = kPhotometricWhiteIsZero;
    int32_t processingMode = kProcessPassThrough;
    uint32_t group3Options = 0;
    Bytes data;
    uint32_t blockSize = 16384;
    std::vector<uint32_t> blocks;
};

TiffPageSpec SpecOf(const TiffPage& page);
ePageInfo* NewPageInfo(const TiffPage& page);
eTIFFObjectInfo* NewObjectInfo(const TiffPage& page);

// StartPage, the data in blocks, EndPage; false at the first failure.
bool WriteTiffPage(TiffWriter& writer, const TiffPage& page);

// What writing a file came to.
struct TiffWriteOutcome {
    int32_t result = 0;   // the code of the first failure, 0 when none
    bool failed = false;  // the file was not completed (and so deleted)
    TiffWriterResult detail;
};

// The whole file: Open, every page in order, Close.
TiffWriteOutcome WriteTiff(const std::string& path, const std::vector<TiffPage>& pages);

// Records `result` in the destination unless it is 0 or a failure is on
// record already, as the TIFF writer records the failures the framework only
// returns: destroying the destination then deletes the file.
void RecordFailure(eDestination& destination, int32_t result);

}  // namespace pdfimgx::test
