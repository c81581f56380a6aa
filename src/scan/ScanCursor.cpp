/*
 * Serves searches and reads from one shared buffer, each starting at position_ and moving it by
 * what was found or consumed.
 */
#include "scan/ScanCursor.h"

#include <algorithm>
#include <cstring>

namespace pdfimgx {
namespace {

// Runs while buffer_ is being constructed, so an oversized input throws before any search; offsets
// below 2 GiB fit Find's 32-bit result.
int64_t InputLength(const platform::File& file) {
    const int64_t length = file.Length();
    file.CheckInputLength(length);
    return length;
}

}  // namespace

ScanCursor::ScanCursor(const platform::File& file, int64_t position)
    : buffer_(file, InputLength(file), block_, kBufferSize, kFirstRead), position_(position) {}

int32_t ScanCursor::Find(const SearchKey& key, uint32_t limit) {
    const SearchOutcome outcome = Search(buffer_, key, position_, limit);
    // A negative newPosition means the search leaves the position unchanged.
    if (outcome.newPosition >= 0) {
        position_ = outcome.newPosition;
    }
    return static_cast<int32_t>(outcome.result);
}

int ScanCursor::ReadByte() {
    const ByteSpan span = buffer_.Forward(position_, buffer_.FileLength(), 1);
    if (span.length < 1) {
        return -1;
    }
    ++position_;
    return span.data[0];
}

size_t ScanCursor::Read(char* out, size_t count) {
    const ByteSpan span =
        buffer_.Forward(position_, buffer_.FileLength(), static_cast<int64_t>(count));
    // Caps the copy at out's size: count 10 with 3 bytes left gives 3.
    const auto n = static_cast<size_t>(std::min<int64_t>(span.length, static_cast<int64_t>(count)));
    std::memcpy(out, span.data, n);
    position_ += static_cast<int64_t>(n);
    return n;
}

}  // namespace pdfimgx
