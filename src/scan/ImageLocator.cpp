#include "scan/ImageLocator.h"

#include <cstdint>

#include "scan/FileSearch.h"
#include "scan/ImageKinds.h"
#include "scan/ScanCursor.h"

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

// How many bytes of a filter name tell the kinds apart ("/DC", "/CC").
constexpr uint32_t kFilterPrefixLength = 3;

constexpr uint32_t kNumberLength = 10;

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

// The keys as the searches take them, exact and forwards unless said
// otherwise, made at compile time.
template <size_t N>
constexpr SearchKey Key(const char (&key)[N], bool forward = true) {
    return SearchKey(key, N - 1, true, forward);
}
constexpr SearchKey kImageSearch = Key(kImageKey);
constexpr SearchKey kWidthSearch = Key(kWidthKey);
constexpr SearchKey kHeightSearch = Key(kHeightKey);
constexpr SearchKey kFilterSearch = Key(kFilterKey);
constexpr SearchKey kRgbSearch = Key(kRgbKey);
constexpr SearchKey kGraySearch = Key(kGrayKey);
constexpr SearchKey kStreamSearch = Key(kStreamKey);
constexpr SearchKey kEndstreamSearch = Key(kEndstreamKey);
constexpr SearchKey kPageTreeSearch = Key(kPageTreeKey, false);
constexpr SearchKey kCountSearch = Key(kCountKey);

// The kinds a filter decides, tested in this order, by the first bytes of
// their filter names.
struct FilterKind {
    ImageKind kind;
    SearchKey prefix;
};
constexpr FilterKind kFilterKinds[] = {
    {kKindJpeg, SearchKey(kDctFilterName, kFilterPrefixLength, true, true)},
    {kKindCcitt, SearchKey(kCcittFilterName, kFilterPrefixLength, true, true)},
};

// A forward search for `key` from `from` within `window` bytes, clipped so
// that a match must end at or before `bound`. With less room than the key's
// length before `bound` no match can fit: -1 without a search, the position
// left at `from`.
int32_t FindBefore(ScanCursor& scan, int64_t from, const SearchKey& key, uint32_t window,
                   int64_t bound) {
    scan.Seek(from);
    const int64_t room = bound - from;
    if (room < int64_t{key.Length()}) {
        return -1;
    }
    const uint32_t limit = room < int64_t{window} ? static_cast<uint32_t>(room) : window;
    return scan.Find(key, limit);
}

// Decides the kind of the image whose "/Image " key lies at `imageOffset`;
// the "/Filter " window starts at `filterFrom`. Every key must end at or before
// `bound`, the image's own "stream" keyword, so that what follows its
// dictionary (its data, the next image's dictionary) never decides its kind.
// Returns the kind, or `unknownFilter` when a filter is there but is not one
// of the table's.
int32_t DecideKind(ScanCursor& scan, int64_t imageOffset, int64_t filterFrom, int64_t bound,
                   int32_t unknownFilter) {
    const int32_t filter = FindBefore(scan, filterFrom, kFilterSearch, kDictionaryWindow, bound);
    if (filter < 0) {
        if (FindBefore(scan, imageOffset, kRgbSearch, kDictionaryWindow, bound) >= 0) {
            return kKindColorPpm;
        }
        if (FindBefore(scan, imageOffset, kGraySearch, kDictionaryWindow, bound) >= 0) {
            return kKindGrayPpm;
        }
        return kKindRaw;
    }
    for (const FilterKind& candidate : kFilterKinds) {
        if (FindBefore(scan, filter, candidate.prefix, kShortWindow, bound) >= 0) {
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
StreamStart FindStreamStart(ScanCursor& scan) {
    for (;;) {
        const int32_t keyword = scan.Find(kStreamSearch, 0);
        if (keyword < 0) {
            return {-1, -1};
        }
        // The search left the position at p, just past "stream"; each byte read
        // moves it on, so a rejected keyword resumes the search at p + 1.
        const int64_t p = int64_t{keyword} + sizeof kStreamKey - 1;
        const int byte = scan.ReadByte();
        if (byte == kLineFeed) {
            return {keyword, p + 1};
        }
        if (byte == kCarriageReturn) {
            return {keyword, scan.ReadByte() == kLineFeed ? p + 2 : p + 1};
        }
    }
}

// The end of the stream data: the offset of the single end-of-line byte in
// front of the next "endstream" that has one there. An "endstream" without it
// lies inside the data and is passed over. Leaves the position on the
// "endstream" found. -1: none.
int64_t FindStreamEnd(ScanCursor& scan) {
    for (;;) {
        const int32_t e = scan.Find(kEndstreamSearch, 0);
        if (e < 0) {
            return -1;
        }
        int before = -1;
        if (e > 0) {
            scan.Seek(e - 1);
            before = scan.ReadByte();
        }
        if (before == kLineFeed || before == kCarriageReturn) {
            return e - 1;  // the read of e - 1 left the position on "endstream"
        }
        scan.Seek(int64_t{e} + sizeof kEndstreamKey - 1);
    }
}

// The number in `text` as atoi reads it, clamped to the 32-bit range.
int32_t ParseNumber(const char* text, size_t length) {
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

int32_t ReadNumber(ScanCursor& scan) {
    char text[kNumberLength];
    return ParseNumber(text, scan.Read(text, sizeof text));
}

// DetectFileType on the cursor, which starts at 0.
int32_t Detect(ScanCursor& scan, int32_t* pageCount) {
    const int32_t image = scan.Find(kImageSearch, 0);
    if (image < 0) {
        return -1;
    }
    // The kind of the first image, from its dictionary: the bytes before its
    // stream keyword (or, when it has none, the windows as they are). The
    // "/Filter " window starts just past "/Image ".
    const int64_t filterFrom = int64_t{image} + kImageKeyLength;
    const StreamStart start = FindStreamStart(scan);
    const int64_t bound = start.keyword >= 0 ? start.keyword : INT64_MAX;
    const int32_t kind = DecideKind(scan, image, filterFrom, bound, kKindNone);
    if (kind < 0) {
        return -1;
    }
    // The last page tree in the file, then the first "/Count " from its start.
    scan.SeekToEnd();
    if (scan.Find(kPageTreeSearch, 0) >= 0 && scan.Find(kCountSearch, 0) >= 0) {
        const int32_t count = ReadNumber(scan);
        if (pageCount != nullptr) {
            *pageCount = count;
        }
    }
    return kind;
}

}  // namespace

int32_t ReadNumber(File& pdf) {
    char text[kNumberLength];
    return ParseNumber(text, pdf.Read(text, sizeof text));
}

ImageScan::ImageScan(const File& pdf) : cursor_(pdf, pdf.Position()) {}

int32_t ImageScan::Next(ImageStreamInfo& info) {
    ScanCursor& scan = cursor_;
    const int32_t image = scan.Find(kImageSearch, 0);
    if (image < 0) {
        return 0;
    }
    info.objectOffset = image;

    const int32_t width = scan.Find(kWidthSearch, kShortWindow);
    if (width < 0) {
        return 0;
    }
    info.width = ReadNumber(scan);

    // Whether "/Height " is found or not, the number is read where the search
    // left the position.
    scan.Seek(width);
    scan.Find(kHeightSearch, kShortWindow);
    info.height = ReadNumber(scan);

    // The image's own stream keyword ends its dictionary: the kind is decided
    // from the bytes before it, and the data start behind it.
    scan.Seek(int64_t{image} + kImageKeyLength);
    const StreamStart start = FindStreamStart(scan);
    if (start.keyword < 0) {
        return 0;
    }
    info.imageKind = DecideKind(scan, image, image, start.keyword, kKindRaw);
    info.streamStart = static_cast<uint32_t>(start.data);

    scan.Seek(start.data);
    const int64_t end = FindStreamEnd(scan);
    if (end < 0) {
        return 0;
    }
    info.streamEnd = static_cast<uint32_t>(end);
    return 1;
}

int32_t FindNextImage(File& pdf, ImageStreamInfo& info) {
    ImageScan scan(pdf);
    const int32_t found = scan.Next(info);
    pdf.Seek(scan.Position());
    return found;
}

}  // namespace pdfimgx

extern "C" PDFIMGX_API int32_t DetectFileType(int32_t hFile, int32_t* pageCount) {
    using namespace pdfimgx;
    File file;
    file.Attach(hFile);
    file.Seek(0);
    ScanCursor scan(file, 0);
    const int32_t kind = Detect(scan, pageCount);
    file.Seek(scan.Position());
    return kind;
}
