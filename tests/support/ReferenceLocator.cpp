/*
 * Finds image streams in the bytes of a file by searching for text keys, without parsing any
 * object structure. All searches and reads share one position, which can move even when a search
 * fails, so the code sets it again before each step that must begin at a certain offset.
 * DetectFileType starts at offset 0 and classifies the first image, while FindNextImage goes on
 * from the current position, so repeated calls walk through the file.
 */
#include "support/ReferenceLocator.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/ReferenceSearch.h"

namespace pdfimgx::test {
namespace {

constexpr uint32_t kShortWindow = 50;
constexpr uint32_t kDictionaryWindow = 500;

bool EndOfLine(int byte) { return byte == '\n' || byte == '\r'; }

}  // namespace

// Case-sensitive search from the position, where a limit of 0 means no limit. A forward hit gives
// the offset of the key's first byte and leaves the position just past the key; a backward hit
// gives the offset just past the key and leaves the position on its first byte.
int32_t ReferenceLocator::Find(const char* key, uint32_t limit, bool forward) {
    const FindOutcome outcome =
        ReferenceFind(file_, position, reinterpret_cast<const uint8_t*>(key), std::strlen(key),
                      limit, true, forward);
    position = outcome.position;
    return static_cast<int32_t>(outcome.result);
}

// A key within `window` bytes of `from` that ends at or before `bound`; no
// search (and the position at `from`) when it cannot fit.
int32_t ReferenceLocator::FindBefore(int64_t from, const char* key, uint32_t length,
                                     uint32_t window, int64_t bound) {
    position = from;
    const int64_t room = bound - from;
    // Too little room must be refused here: ReferenceFind compares its first window before it
    // looks at the limit, and would take a room of 0 as no limit.
    if (room < int64_t{length}) {
        return -1;
    }
    const FindOutcome outcome =
        ReferenceFind(file_, position, reinterpret_cast<const uint8_t*>(key), length,
                      room < window ? static_cast<uint32_t>(room) : window, true, true);
    position = outcome.position;
    return static_cast<int32_t>(outcome.result);
}

int ReferenceLocator::ReadByte() {
    if (position < 0 || position >= static_cast<int64_t>(file_.size())) {
        return -1;
    }
    return file_[static_cast<size_t>(position++)];
}

// atoi over the (up to) ten bytes at the position, clamped to 32 bits.
int32_t ReferenceLocator::ReadNumber() {
    std::string text;
    // All ten bytes are consumed even when the number is shorter: "1728 /Heig" gives 1728 and
    // leaves the position ten bytes on.
    while (text.size() < 10 && position < static_cast<int64_t>(file_.size())) {
        text += static_cast<char>(file_[static_cast<size_t>(position++)]);
    }
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value > INT32_MAX   ? INT32_MAX
           : value < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(value);
}

int32_t ReferenceLocator::DecideKind(int64_t image, int64_t filterFrom, int64_t bound,
                                     int32_t unknownFilter) {
    const int32_t filter = FindBefore(filterFrom, "/Filter ", 8, kDictionaryWindow, bound);
    if (filter < 0) {
        if (FindBefore(image, "/DeviceRGB ", 11, kDictionaryWindow, bound) >= 0) {
            return 1;
        }
        if (FindBefore(image, "/DeviceGray ", 12, kDictionaryWindow, bound) >= 0) {
            return 2;
        }
        return 0;
    }
    // The 50 bytes count from the start of "/Filter " itself. "/DC" is tried first, so it wins
    // when both names lie in the window.
    if (FindBefore(filter, "/DC", 3, kShortWindow, bound) >= 0) {
        return 3;
    }
    if (FindBefore(filter, "/CC", 3, kShortWindow, bound) >= 0) {
        return 4;
    }
    return unknownFilter;
}

// A keyword counts only when a line end follows it directly; after "streams" the search simply
// goes on.
void ReferenceLocator::FindStreamStart(int64_t& keyword, int64_t& data) {
    for (;;) {
        keyword = Find("stream", 0);
        if (keyword < 0) {
            data = -1;
            return;
        }
        const int byte = ReadByte();
        if (byte == '\n') {
            data = keyword + 7;
            return;
        }
        if (byte == '\r') {
            // For a keyword at 100, "\r\n" puts the data at 108 and a lone '\r' at 107. In the
            // second case the byte behind the '\r' may already be consumed, so callers seek to
            // `data` and do not rely on the position.
            data = ReadByte() == '\n' ? keyword + 8 : keyword + 7;
            return;
        }
    }
}

// Gives the offset of the one line-end byte in front of "endstream"; for "\r\n" that is the '\n'.
// Reading that byte leaves the position on the keyword. An "endstream" without a line end before
// it is passed over.
int64_t ReferenceLocator::FindStreamEnd() {
    for (;;) {
        const int32_t e = Find("endstream", 0);
        if (e < 0) {
            return -1;
        }
        int before = -1;
        if (e > 0) {
            position = e - 1;
            before = ReadByte();
        }
        if (EndOfLine(before)) {
            return e - 1;
        }
        position = int64_t{e} + 9;
    }
}

int32_t ReferenceLocator::DetectFileType(int32_t* pageCount) {
    position = 0;
    const int32_t image = Find("/Image ", 0);
    if (image < 0) {
        return -1;
    }
    int64_t keyword = -1;
    int64_t data = -1;
    FindStreamStart(keyword, data);
    // Without a stream keyword only the 500-byte window limits the searches. An unknown filter
    // ends detection with -1, whereas FindNextImage records it as kind 0.
    const int32_t kind =
        DecideKind(image, int64_t{image} + 7, keyword >= 0 ? keyword : INT64_MAX, -1);
    if (kind < 0) {
        return -1;
    }
    // The backward search from the end finds the last such key and leaves the position on its
    // start, where the forward search for "/Count " begins. `*pageCount` stays untouched unless
    // both keys are found.
    position = static_cast<int64_t>(file_.size());
    if (Find("/Pages\r/Kids", 0, false) >= 0 && Find("/Count ", 0) >= 0) {
        const int32_t count = ReadNumber();
        if (pageCount != nullptr) {
            *pageCount = count;
        }
    }
    return kind;
}

// Returns 1 for a complete record and 0 otherwise; fields filled before a 0 keep their new values.
int32_t ReferenceLocator::FindNextImage(ImageStreamInfo& info) {
    const int32_t image = Find("/Image ", 0);
    if (image < 0) {
        return 0;
    }
    info.objectOffset = image;
    const int32_t width = Find("/Width ", kShortWindow);
    if (width < 0) {
        return 0;
    }
    info.width = ReadNumber();
    // ReadNumber may have run into the next key, as in "/Width 8/Height 8", so the height search
    // starts again from "/Width ".
    position = width;
    Find("/Height ", kShortWindow);
    info.height = ReadNumber();

    // The number reads may have passed the stream keyword of a short dictionary, so its search
    // restarts just behind "/Image ".
    position = int64_t{image} + 7;
    int64_t keyword = -1;
    int64_t data = -1;
    FindStreamStart(keyword, data);
    if (keyword < 0) {
        return 0;
    }
    info.imageKind = DecideKind(image, image, keyword, 0);
    info.streamStart = static_cast<uint32_t>(data);
    position = data;
    const int64_t end = FindStreamEnd();
    if (end < 0) {
        return 0;
    }
    info.streamEnd = static_cast<uint32_t>(end);
    return 1;
}

}  // namespace pdfimgx::test
