// FindInFile: search a byte pattern in an open file, forwards or backwards
// from its current position, with the mismatched-byte skip of Boyer and Moore.
//
// The results and the final position are those of examining the file one byte
// at a time (a seek and a one-byte read per byte examined): after a failed
// search the position is just past the last byte examined, in the order the
// bytes were examined. The bytes themselves are fetched through a read-ahead
// block on the stack with pread, and the descriptor's position is set once at
// the end, so the cost is a few large reads instead of two calls per byte.
//
// An offset at or past the end of the file has no byte: comparing there is a
// mismatch with a byte that occurs nowhere in the pattern, and it does not
// count as a byte examined.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "pdfimgx.h"
#include "platform/File.h"

namespace pdfimgx {
namespace {

using platform::File;

constexpr size_t kReadAheadSize = 32768;

struct ExactKey {
    static uint8_t Of(uint8_t byte) noexcept { return byte; }
};

// Upper-casing as the C library's toupper does in the default locale: only
// a to z change, whatever locale the host has set.
struct UpperKey {
    static uint8_t Of(uint8_t byte) noexcept {
        return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - ('a' - 'A')) : byte;
    }
};

// The bytes of [low, high) (already clipped to the file), fetched a block at a
// time. A block is placed so that the bytes the search examines next, which
// lie on its side of the current one, come with it.
class ReadAhead {
public:
    ReadAhead(const File& file, int64_t low, int64_t high, uint32_t patternLength, bool forward)
        : file_(file), low_(low), high_(high), forward_(forward),
          reach_(std::min<int64_t>(patternLength - int64_t{1}, kReadAheadSize / 2)) {}

    // The byte at `offset`, or -1 when there is none (outside the range, or
    // past the end of a file that shrank).
    int Get(int64_t offset) {
        const uint64_t relative = static_cast<uint64_t>(offset - start_);
        if (relative < length_) {
            return block_[relative];
        }
        return Fill(offset);
    }

private:
    int Fill(int64_t offset) {
        if (offset < low_ || offset >= high_) {
            return -1;
        }
        int64_t from;
        int64_t to;
        if (forward_) {
            // A forward window is compared from its last byte back to its first.
            from = std::max(low_, offset - reach_);
            to = std::min(high_, from + int64_t{kReadAheadSize});
        } else {
            to = std::min(high_, offset + reach_ + 1);
            from = std::max(low_, to - int64_t{kReadAheadSize});
        }
        start_ = from;
        length_ = file_.ReadAt(from, block_, static_cast<size_t>(to - from));
        const uint64_t relative = static_cast<uint64_t>(offset - start_);
        return relative < length_ ? block_[relative] : -1;
    }

    const File& file_;
    const int64_t low_;
    const int64_t high_;
    const bool forward_;
    const int64_t reach_;
    int64_t start_ = 0;
    uint64_t length_ = 0;
    uint8_t block_[kReadAheadSize];
};

struct Outcome {
    int64_t result;        // offset to return, or -1
    int64_t newPosition;   // where to leave the descriptor, or -1 to leave it alone
};

template <typename Key>
Outcome SearchForward(const File& file, const uint8_t* pattern, uint32_t n, int64_t pos,
                      uint32_t limit, int64_t length) {
    // A window of `limit` bytes past the start, clipped to the file: a window
    // whose last byte lies past the end can never match and reads nothing.
    const int64_t end = limit != 0 ? std::min(pos + limit, length) : length;

    uint32_t skip[256];
    std::fill(std::begin(skip), std::end(skip), n);
    for (uint32_t j = 0; j < n; ++j) {
        skip[Key::Of(pattern[j])] = n - 1 - j;
    }

    // The first window is examined whatever `end` says.
    ReadAhead bytes(file, pos, std::min(length, std::max(end, pos + n)), n, true);
    int64_t lastExamined = -1;
    int64_t s = pos;
    for (;;) {
        int64_t j = int64_t{n} - 1;
        int byte = 0;
        for (; j >= 0; --j) {
            byte = bytes.Get(s + j);
            if (byte < 0) {
                break;
            }
            lastExamined = s + j;
            if (Key::Of(static_cast<uint8_t>(byte)) != Key::Of(pattern[j])) {
                break;
            }
        }
        if (j < 0) {
            return {s, s + n};
        }
        const int64_t table = byte < 0 ? n : skip[Key::Of(static_cast<uint8_t>(byte))];
        const int64_t shift = std::max(int64_t{n} - j, table);
        const int64_t next = s + j + shift - (int64_t{n} - 1);
        if (next + int64_t{n} - 1 >= end) {
            break;
        }
        s = next;
    }
    return {-1, lastExamined >= 0 ? lastExamined + 1 : -1};
}

template <typename Key>
Outcome SearchBackward(const File& file, const uint8_t* pattern, uint32_t n, int64_t pos,
                       uint32_t limit, int64_t length) {
    const int64_t start = limit != 0 ? std::max<int64_t>(pos - limit, 0) : 0;
    int64_t w = pos - n + 1;
    if (w < 0) {
        return {-1, -1};
    }
    // Windows that begin at or past the end of the file mismatch at their first
    // byte, which does not exist, and move back by n: skip them in one step.
    if (w >= length) {
        w -= ((w - length) / n + 1) * int64_t{n};
        if (w < start) {
            return {-1, -1};
        }
    }

    uint32_t skip[256];
    std::fill(std::begin(skip), std::end(skip), n);
    for (int64_t j = int64_t{n} - 1; j >= 0; --j) {
        skip[Key::Of(pattern[j])] = static_cast<uint32_t>(j);
    }

    // The first window is examined whatever `start` says.
    ReadAhead bytes(file, std::min(start, w), std::min(length, pos + 1), n, false);
    int64_t lastExamined = -1;
    for (;;) {
        int64_t j = 0;
        int byte = 0;
        for (; j < n; ++j) {
            byte = bytes.Get(w + j);
            if (byte < 0) {
                break;
            }
            lastExamined = w + j;
            if (Key::Of(static_cast<uint8_t>(byte)) != Key::Of(pattern[j])) {
                break;
            }
        }
        if (j == n) {
            return {w + n, w};
        }
        const int64_t table = byte < 0 ? n : skip[Key::Of(static_cast<uint8_t>(byte))];
        const int64_t shift = std::max(j + 1, table);
        const int64_t next = w + j - shift;
        if (next < start) {
            break;
        }
        w = next;
    }
    return {-1, lastExamined >= 0 ? lastExamined + 1 : -1};
}

}  // namespace
}  // namespace pdfimgx

extern "C" PDFIMGX_API int32_t FindInFile(int32_t hFile, const void* pattern,
                                          uint32_t patternLength, uint32_t limit,
                                          int32_t matchCase, int32_t forward) {
    using namespace pdfimgx;
    if (patternLength == 0) {
        return -1;
    }
    platform::File file;
    file.Attach(hFile);
    const int64_t pos = file.Position();
    const int64_t length = file.Length();
    if (length >= platform::kMaxInputSize) {
        file.Fail(EFBIG, "too large: inputs of 2 GiB or more are not supported", false);
    }
    const auto* bytes = static_cast<const uint8_t*>(pattern);
    Outcome outcome;
    if (forward != 0) {
        outcome = matchCase != 0
                      ? SearchForward<ExactKey>(file, bytes, patternLength, pos, limit, length)
                      : SearchForward<UpperKey>(file, bytes, patternLength, pos, limit, length);
    } else {
        outcome = matchCase != 0
                      ? SearchBackward<ExactKey>(file, bytes, patternLength, pos, limit, length)
                      : SearchBackward<UpperKey>(file, bytes, patternLength, pos, limit, length);
    }
    if (outcome.newPosition >= 0) {
        file.Seek(outcome.newPosition);
    }
    return static_cast<int32_t>(outcome.result);
}
