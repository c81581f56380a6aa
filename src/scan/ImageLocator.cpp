#include "scan/ImageLocator.h"

#include <cstdint>
#include <cstring>

#include "scan/ImageKinds.h"

namespace pdfimgx {
namespace {

using platform::File;

// The keys, with their trailing spaces where they have one (kImageKey is
// in the header).
constexpr char kWidthKey[] = "/Width ";
constexpr char kHeightKey[] = "/Height ";
constexpr char kFilterKey[] = "/Filter ";
constexpr char kRgbKey[] = "/DeviceRGB ";
constexpr char kGrayKey[] = "/DeviceGray ";
constexpr char kStreamKey[] = "stream";
constexpr char kEndstreamKey[] = "endstream";
constexpr char kPageTreeKey[] = "/Pages\r/Kids";
constexpr char kCountKey[] = "/Count ";
constexpr int64_t kImageKeyLength = sizeof kImageKey - 1;

// Windows of the dictionary searches.
constexpr uint32_t kShortWindow = 50;
constexpr uint32_t kDictionaryWindow = 500;

// The kinds a filter decides, tested in this order, and how many bytes of
// their filter name tell them apart ("/DC", "/CC").
struct FilterKind {
    ImageKind kind;
    const char* name;
};
constexpr FilterKind kFilterKinds[] = {
    {kKindJpeg, kDctFilterName},
    {kKindCcitt, kCcittFilterName},
};
constexpr uint32_t kFilterPrefixLength = 3;

constexpr uint32_t kNumberLength = 10;

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

template <size_t N>
int32_t Find(File& file, const char (&key)[N], uint32_t limit, bool forward = true) {
    return FindInFile(file.Handle(), key, N - 1, limit, 1, forward ? 1 : 0);
}

// The byte at the current position, or -1 at the end of the file.
int ReadByte(File& file) {
    uint8_t byte = 0;
    return file.Read(&byte, 1) == 1 ? byte : -1;
}

// A forward search for the `length` bytes of `key` from `from` within `window`
// bytes, clipped so that a match must end at or before `bound`. With less room
// than the key's length before `bound` no match can fit: -1 without a search,
// the position left at `from`.
int32_t FindBefore(File& file, int64_t from, const char* key, uint32_t length, uint32_t window,
                   int64_t bound) {
    file.Seek(from);
    const int64_t room = bound - from;
    if (room < int64_t{length}) {
        return -1;
    }
    const uint32_t limit = room < int64_t{window} ? static_cast<uint32_t>(room) : window;
    return FindInFile(file.Handle(), key, length, limit, 1, 1);
}

template <size_t N>
int32_t FindBefore(File& file, int64_t from, const char (&key)[N], uint32_t window, int64_t bound) {
    return FindBefore(file, from, key, N - 1, window, bound);
}

// Decides the kind of the image whose "/Image " key lies at `imageOffset`;
// the "/Filter " window starts at `filterFrom`. Every key must end at or before
// `bound`, the image's own "stream" keyword, so that what follows its
// dictionary (its data, the next image's dictionary) never decides its kind.
// Returns the kind, or `unknownFilter` when a filter is there but is not one
// of the table's.
int32_t DecideKind(File& file, int64_t imageOffset, int64_t filterFrom, int64_t bound,
                   int32_t unknownFilter) {
    const int32_t filter = FindBefore(file, filterFrom, kFilterKey, kDictionaryWindow, bound);
    if (filter < 0) {
        if (FindBefore(file, imageOffset, kRgbKey, kDictionaryWindow, bound) >= 0) {
            return kKindColorPpm;
        }
        if (FindBefore(file, imageOffset, kGrayKey, kDictionaryWindow, bound) >= 0) {
            return kKindGrayPpm;
        }
        return kKindRaw;
    }
    for (const FilterKind& candidate : kFilterKinds) {
        if (FindBefore(file, filter, candidate.name, kFilterPrefixLength, kShortWindow, bound) >=
            0) {
            return candidate.kind;
        }
    }
    return unknownFilter;
}

struct StreamStart {
    int64_t keyword;  // offset of the "stream" keyword
    int64_t data;     // offset of the first data byte, behind its end of line
};

// The stream keyword found next from the current position: "stream" followed
// by an end of line (LF, CR LF or a lone CR), the data starting behind it. A
// "stream" followed by anything else is not the keyword and is passed over.
// Keyword -1: none.
StreamStart FindStreamStart(File& file) {
    for (;;) {
        const int32_t keyword = Find(file, kStreamKey, 0);
        if (keyword < 0) {
            return {-1, -1};
        }
        // The search left the position at p, just past "stream"; each byte read
        // moves it on, so a rejected keyword resumes the search at p + 1.
        const int64_t p = int64_t{keyword} + sizeof kStreamKey - 1;
        const int byte = ReadByte(file);
        if (byte == kLineFeed) {
            return {keyword, p + 1};
        }
        if (byte == kCarriageReturn) {
            return {keyword, ReadByte(file) == kLineFeed ? p + 2 : p + 1};
        }
    }
}

// The end of the stream data: the offset of the single end-of-line byte in
// front of the next "endstream" that has one there. An "endstream" without it
// lies inside the data and is passed over. Leaves the position on the
// "endstream" found. -1: none.
int64_t FindStreamEnd(File& file) {
    for (;;) {
        const int32_t e = Find(file, kEndstreamKey, 0);
        if (e < 0) {
            return -1;
        }
        int before = -1;
        if (e > 0) {
            file.Seek(e - 1);
            before = ReadByte(file);
        }
        if (before == kLineFeed || before == kCarriageReturn) {
            return e - 1;  // the read of e - 1 left the position on "endstream"
        }
        file.Seek(int64_t{e} + sizeof kEndstreamKey - 1);
    }
}

}  // namespace

int32_t ReadNumber(File& pdf) {
    char text[kNumberLength];
    const size_t length = pdf.Read(text, sizeof text);
    size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // At most ten digits: the value fits in 64 bits before it is clamped.
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

int32_t FindNextImage(File& pdf, ImageStreamInfo& info) {
    const int32_t image = Find(pdf, kImageKey, 0);
    if (image < 0) {
        return 0;
    }
    info.objectOffset = image;

    const int32_t width = Find(pdf, kWidthKey, kShortWindow);
    if (width < 0) {
        return 0;
    }
    info.width = ReadNumber(pdf);

    // Whether "/Height " is found or not, the number is read where the search
    // left the position.
    pdf.Seek(width);
    Find(pdf, kHeightKey, kShortWindow);
    info.height = ReadNumber(pdf);

    // The image's own stream keyword ends its dictionary: the kind is decided
    // from the bytes before it, and the data start behind it.
    pdf.Seek(int64_t{image} + kImageKeyLength);
    const StreamStart start = FindStreamStart(pdf);
    if (start.keyword < 0) {
        return 0;
    }
    info.imageKind = DecideKind(pdf, image, image, start.keyword, kKindRaw);
    info.streamStart = static_cast<uint32_t>(start.data);

    pdf.Seek(start.data);
    const int64_t end = FindStreamEnd(pdf);
    if (end < 0) {
        return 0;
    }
    info.streamEnd = static_cast<uint32_t>(end);
    return 1;
}

}  // namespace pdfimgx

extern "C" PDFIMGX_API int32_t DetectFileType(int32_t hFile, int32_t* pageCount) {
    using namespace pdfimgx;
    File file;
    file.Attach(hFile);
    file.Seek(0);
    const int32_t image = Find(file, kImageKey, 0);
    if (image < 0) {
        return -1;
    }
    // The kind of the first image, from its dictionary: the bytes before its
    // stream keyword (or, when it has none, the windows as they are). The
    // "/Filter " window starts just past "/Image ".
    const int64_t filterFrom = int64_t{image} + kImageKeyLength;
    const StreamStart start = FindStreamStart(file);
    const int64_t bound = start.keyword >= 0 ? start.keyword : INT64_MAX;
    const int32_t kind = DecideKind(file, image, filterFrom, bound, kKindNone);
    if (kind < 0) {
        return -1;
    }
    // The last page tree in the file, then the first "/Count " from its start.
    file.SeekToEnd();
    if (Find(file, kPageTreeKey, 0, false) >= 0 && Find(file, kCountKey, 0) >= 0) {
        const int32_t count = ReadNumber(file);
        if (pageCount != nullptr) {
            *pageCount = count;
        }
    }
    return kind;
}
