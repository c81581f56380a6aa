// FindInFile: search a byte pattern in an open file, forwards or backwards
// from its current position (the search itself is in FileSearch.cpp). The
// bytes come through a read-ahead block on the stack, and the descriptor's
// position is set once at the end.
#include <cstdint>

#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/FileSearch.h"

namespace pdfimgx {
namespace {

constexpr size_t kReadAheadSize = 32768;

}  // namespace
}  // namespace pdfimgx

extern "C" PDFIMGX_API int32_t FindInFile(int32_t hFile, const void* pattern,
                                          uint32_t patternLength, uint32_t limit, int32_t matchCase,
                                          int32_t forward) {
    using namespace pdfimgx;
    // No pattern: nothing can be found, and the descriptor is left alone.
    if (patternLength == 0 || pattern == nullptr) {
        return -1;
    }
    platform::File file;
    file.Attach(hFile);
    const int64_t position = file.Position();
    const int64_t length = file.Length();
    file.CheckInputLength(length);
    const SearchKey key(static_cast<const char*>(pattern), patternLength, matchCase != 0,
                        forward != 0);
    uint8_t block[kReadAheadSize];
    SearchBuffer buffer(file, length, block, sizeof block, 0);
    const SearchOutcome outcome = Search(buffer, key, position, limit);
    if (outcome.newPosition >= 0) {
        file.Seek(outcome.newPosition);
    }
    return static_cast<int32_t>(outcome.result);
}
