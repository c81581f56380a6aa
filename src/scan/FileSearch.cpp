// FindInFile's search: a mismatched-byte skip walk in the manner of Boyer
// and Moore, forwards or backwards from a position.
//
// The results and the final position are those of examining the file one byte
// at a time (a seek and a one-byte read per byte examined): after a failed
// search the position is just past the last byte examined, in the order the
// bytes were examined. The bytes themselves come from a SearchBuffer, a block
// read with pread and placed so that the bytes the search examines next come
// with it; the caller sets the descriptor's position once at the end.
//
// An offset at or past the end of the file has no byte: comparing there is a
// mismatch with a byte that occurs nowhere in the pattern, and it does not
// count as a byte examined. A forward search whose first window ends past the
// end of the file therefore examines nothing, whatever its start (up to
// 2^63 - 1), and a backward one passes over the windows that begin there.
//
// Exact searches take a quicker way to the same outcome. The walk never
// passes over a match, so what it finds is the match nearest to the start
// position in its direction, which a block-wise substring search finds much
// faster. When there is none, only the position the walk leaves is still
// needed, and that is settled near the far bound of the search (SettleEnd).
#include "scan/FileSearch.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdfimgx {
namespace {

// A failed exact search settles where its walk ends among the window starts
// within this many bytes of its far bound (patterns of up to half as many
// bytes).
constexpr int64_t kSettleSpan = 8192;

// What a comparison step returns for a window that matches.
constexpr int64_t kMatched = INT64_MIN;

struct ExactKey {
    static uint8_t Of(uint8_t byte) noexcept { return byte; }
};

struct UpperKey {
    static uint8_t Of(uint8_t byte) noexcept { return UpperCase(byte); }
};

// One search's view of the buffer: the bytes of [low, high) (already
// clipped to the file) it may examine, which are all it asks for. A block it
// reads is placed so that the bytes the search examines next, which lie on its
// side of the current one, come with it; bytes the buffer already holds are
// taken as they are.
class ReadAhead {
  public:
    ReadAhead(SearchBuffer& buffer, int64_t low, int64_t high, uint32_t patternLength, bool forward)
        : buffer_(buffer),
          low_(low),
          high_(high),
          forward_(forward),
          reach_(std::min<int64_t>(patternLength - int64_t{1},
                                   static_cast<int64_t>(buffer.Capacity() / 2))) {}

    // The byte at `offset`, or -1 when there is none (a byte not held outside
    // the range, or past the end of a file that shrank).
    int Get(int64_t offset) {
        const int byte = buffer_.Held(offset);
        return byte >= 0 ? byte : Fill(offset);
    }

    ByteSpan Forward(int64_t from, int64_t to, int64_t atLeast) {
        return buffer_.Forward(from, to, atLeast);
    }
    ByteSpan Backward(int64_t from, int64_t to, int64_t atLeast) {
        return buffer_.Backward(from, to, atLeast);
    }

    // The bytes held: [Start(), End()) at Data().
    const uint8_t* Data() const { return buffer_.Data(); }
    int64_t Start() const { return buffer_.Start(); }
    int64_t End() const { return buffer_.End(); }

  private:
    int Fill(int64_t offset) {
        if (offset < low_ || offset >= high_) {
            return -1;
        }
        if (forward_) {
            // A forward window is compared from its last byte back to its first.
            const int64_t from = std::max(low_, offset - reach_);
            buffer_.Forward(from, high_, offset - from + 1);
        } else {
            const int64_t to = std::min(high_, offset + reach_ + 1);
            buffer_.Backward(low_, to, to - offset);
        }
        return buffer_.Held(offset);
    }

    SearchBuffer& buffer_;
    const int64_t low_;
    const int64_t high_;
    const bool forward_;
    const int64_t reach_;
};

#if defined(__SSE2__)
// Sixteen windows of a needle of n >= 2 bytes tested at once on their first
// and last bytes.
class EndTest {
  public:
    EndTest(const uint8_t* needle, size_t n)
        : first_(_mm_set1_epi8(static_cast<char>(needle[0]))),
          last_(_mm_set1_epi8(static_cast<char>(needle[n - 1]))),
          n_(n) {}

    // Bit i is set when the window at `windows` + i begins with the needle's
    // first byte and ends with its last (the bytes up to `windows` + 15 + n - 1
    // are read).
    uint32_t Mask(const uint8_t* windows) const {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows + n_ - 1));
        return static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(heads, first_), _mm_cmpeq_epi8(tails, last_))));
    }

  private:
    const __m128i first_;
    const __m128i last_;
    const size_t n_;
};
#endif

// The first occurrence of `needle` (n >= 1 bytes) in `haystack`, or null.
// Sixteen window starts at a time are tested on their first and last bytes;
// only the rare windows that pass both are compared in full.
const uint8_t* FindBytes(const uint8_t* haystack, size_t length, const uint8_t* needle, size_t n) {
    if (n > length) {
        return nullptr;
    }
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 2) {
        const EndTest test(needle, n);
        for (; i + (n - 1) + 16 <= length; i += 16) {
            uint32_t mask = test.Mask(haystack + i);
            while (mask != 0) {
                const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
                if (std::memcmp(haystack + at + 1, needle + 1, n - 2) == 0) {
                    return haystack + at;
                }
                mask &= mask - 1;
            }
        }
    }
#endif
    const void* hit = ::memmem(haystack + i, length - i, needle, n);
    return static_cast<const uint8_t*>(hit);
}

// The leftmost exact match of `pattern` that starts at or after `pos` and ends
// at or before `limitEnd`, found with a plain substring search over the
// buffer's blocks (each one overlaps the one before by n - 1 bytes); -1 when
// there is none.
int64_t FindLeftmost(ReadAhead& bytes, const uint8_t* pattern, uint32_t n, int64_t pos,
                     int64_t limitEnd) {
    for (int64_t from = pos; from + n <= limitEnd;) {
        const ByteSpan span = bytes.Forward(from, limitEnd, n);
        if (span.length < n) {
            return -1;
        }
        const uint8_t* hit = FindBytes(span.data, static_cast<size_t>(span.length), pattern, n);
        if (hit != nullptr) {
            return from + (hit - span.data);
        }
        from += span.length - (n - 1);
    }
    return -1;
}

// The last occurrence of `needle` (n >= 1 bytes) in `haystack`, or null; the
// mirror of FindBytes, sixteen window starts at a time from the end.
const uint8_t* FindBytesBackward(const uint8_t* haystack, size_t length, const uint8_t* needle,
                                 size_t n) {
    if (n > length) {
        return nullptr;
    }
    if (n == 1) {
        return static_cast<const uint8_t*>(::memrchr(haystack, needle[0], length));
    }
    // The window starts still to test are [0, starts).
    size_t starts = length - n + 1;
#if defined(__SSE2__)
    const EndTest test(needle, n);
    for (; starts >= 16; starts -= 16) {
        const size_t base = starts - 16;
        uint32_t mask = test.Mask(haystack + base);
        while (mask != 0) {
            const int bit = 31 - __builtin_clz(mask);
            const size_t at = base + static_cast<size_t>(bit);
            if (std::memcmp(haystack + at + 1, needle + 1, n - 2) == 0) {
                return haystack + at;
            }
            mask &= ~(uint32_t{1} << bit);
        }
    }
#endif
    while (starts > 0) {
        const size_t at = --starts;
        if (haystack[at] == needle[0] && std::memcmp(haystack + at + 1, needle + 1, n - 1) == 0) {
            return haystack + at;
        }
    }
    return nullptr;
}

// The rightmost exact match of `pattern` that starts in [low, high] and lies
// in the file, found with a substring search over the buffer's blocks from the
// top; -1 when there is none.
int64_t FindRightmost(ReadAhead& bytes, const uint8_t* pattern, uint32_t n, int64_t low,
                      int64_t high) {
    // Each block holds bytes below `to`: the windows that start in
    // [span.start, to - n].
    for (int64_t to = high + n; to - low >= n;) {
        const ByteSpan span = bytes.Backward(low, to, n);
        const uint8_t* hit =
            FindBytesBackward(span.data, static_cast<size_t>(span.length), pattern, n);
        if (hit != nullptr) {
            return span.start + (hit - span.data);
        }
        if (span.start <= low) {
            break;
        }
        to = span.start + n - 1;
    }
    return -1;
}

// Where the walk of a search that finds nothing ends, without walking it all.
// A step moves the window by 1 to n bytes, so a walk that reaches the n window
// starts `first`, first + d, ..., first + (n - 1) d (d = `direction`, towards
// the far bound) without ending lands on one of them, and from there goes on
// as a walk started there does. When the walks from all n of them end on the
// same position, the walk ends there, whichever of them it lands on.
//
// The walks share a record of the windows visited in [low, low +
// kSettleSpan), where they all stay: a walk that reaches a window visited
// before goes on as the earlier walk did, so each window is compared at most
// once. `step(w, examined)` compares the window at w and returns the next
// window start (kMatched on a match), leaving the last offset examined in
// `examined`; `beyond(next)` tells a window past the far bound, where the
// walk ends. Returns the position the walk leaves, or -1 when the walks do
// not agree (then the walk has to be made).
template <typename Step, typename Beyond>
int64_t SettleEnd(int64_t low, int64_t first, int64_t direction, uint32_t n, const Step& step,
                  const Beyond& beyond) {
    std::bitset<kSettleSpan> visited;
    int64_t agreed = -1;
    for (int64_t i = 0; i < n; ++i) {
        int64_t examined = -1;
        for (int64_t w = first + direction * i;;) {
            const auto index = static_cast<size_t>(w - low);
            if (visited[index]) {
                break;
            }
            visited.set(index);
            const int64_t next = step(w, examined);
            if (next == kMatched) {
                return -1;
            }
            if (beyond(next)) {
                // Every window of the span lies in the file, so the last one
                // compared examined at least its first byte.
                if (examined < 0 || (agreed >= 0 && examined + 1 != agreed)) {
                    return -1;
                }
                agreed = examined + 1;
                break;
            }
            w = next;
        }
    }
    return agreed;
}

// The first pair of unequal bytes when a window is compared with the pattern:
// the pattern index, and the file's byte there (-1 when the file has none).
// Index -1: the window matches.
struct Mismatch {
    int64_t index;
    int byte;
};

// Compares the window at `at` with the pattern, from its last byte to its
// first (`lastFirst`, the forward walk's order) or from its first to its last,
// leaving the offset of the last byte examined in `examined`.
template <typename Key>
Mismatch CompareWindow(ReadAhead& bytes, const uint8_t* pattern, uint32_t n, int64_t at,
                       bool lastFirst, int64_t& examined) {
    for (int64_t k = 0; k < n; ++k) {
        const int64_t j = lastFirst ? n - 1 - k : k;
        const int byte = bytes.Get(at + j);
        if (byte < 0) {
            return {j, -1};
        }
        examined = at + j;
        if (Key::Of(static_cast<uint8_t>(byte)) != Key::Of(pattern[j])) {
            return {j, byte};
        }
    }
    return {-1, 0};
}

template <typename Key>
SearchOutcome SearchForward(SearchBuffer& buffer, const SearchKey& key, int64_t pos,
                            uint32_t limit) {
    const uint8_t* pattern = key.Bytes();
    const uint32_t n = key.Length();
    const int64_t length = buffer.FileLength();
    // The first window's last byte, compared first, lies past the end: so does
    // every later window's, and nothing is examined. From here on the start
    // lies in the file, and no offset below can overflow.
    if (pos > length - int64_t{n}) {
        return {-1, -1};
    }
    // A window of `limit` bytes past the start, clipped to the file: a window
    // whose last byte lies past the end can never match and reads nothing.
    const int64_t end = limit != 0 ? std::min(pos + limit, length) : length;

    // The first window is examined whatever `end` says.
    ReadAhead bytes(buffer, pos, std::min(length, std::max(end, pos + n)), n, true);

    // Compares the window at `s` from its last byte to its first; returns the
    // next window start, or kMatched.
    const auto step = [&](int64_t s, int64_t& examined) -> int64_t {
        const Mismatch m = CompareWindow<Key>(bytes, pattern, n, s, true, examined);
        if (m.index < 0) {
            return kMatched;
        }
        const int64_t table = m.byte < 0 ? n : key.Shift(static_cast<uint8_t>(m.byte));
        return s + m.index + std::max(int64_t{n} - m.index, table) - (int64_t{n} - 1);
    };

    // What the walk finds is the leftmost match: a window at `pos` that fits in
    // the file, or a later one that ends by `end`.
    if (std::is_same_v<Key, ExactKey> && n <= buffer.Capacity() / 2) {
        const int64_t limitEnd = end >= pos + n ? end : std::min(length, pos + n);
        const int64_t found = FindLeftmost(bytes, pattern, n, pos, limitEnd);
        if (found >= 0 && (found == pos || found + n <= end)) {
            return {found, found + n};
        }
        // The span of window starts whose last byte lies before `end`.
        const int64_t low = end - n + 1 - kSettleSpan;
        if (2 * int64_t{n} <= kSettleSpan && pos < low) {
            const int64_t position = SettleEnd(
                low, low, 1, n, step, [&](int64_t next) { return next + int64_t{n} - 1 >= end; });
            if (position >= 0) {
                return {-1, position};
            }
        }
    }

    int64_t lastExamined = -1;
    int64_t s = pos;
    for (bool first = true;; first = false) {
        // Fast path: while the window's last byte lies in the block and does not
        // match the pattern's last byte, the window moves by that byte's skip.
        int64_t q = s + n - 1;
        if (!first && bytes.Get(q) >= 0) {
            const uint8_t* block = bytes.Data();
            const int64_t base = bytes.Start();
            const int64_t stop = std::min(end, bytes.End());
            while (q < stop) {
                const uint32_t shift = key.Shift(block[q - base]);
                if (shift == 0) {
                    break;
                }
                lastExamined = q;
                q += shift;
            }
            if (q >= end) {
                break;
            }
            s = q - (int64_t{n} - 1);
        }
        const int64_t next = step(s, lastExamined);
        if (next == kMatched) {
            return {s, s + n};
        }
        if (next + int64_t{n} - 1 >= end) {
            break;
        }
        s = next;
    }
    return {-1, lastExamined >= 0 ? lastExamined + 1 : -1};
}

template <typename Key>
SearchOutcome SearchBackward(SearchBuffer& buffer, const SearchKey& key, int64_t pos,
                             uint32_t limit) {
    const uint8_t* pattern = key.Bytes();
    const uint32_t n = key.Length();
    const int64_t length = buffer.FileLength();
    const int64_t start = limit != 0 ? std::max<int64_t>(pos - limit, 0) : 0;
    int64_t w = pos - n + 1;
    if (w < 0) {
        return {-1, -1};
    }
    // Windows that begin at or past the end of the file mismatch at their first
    // byte, which does not exist, and move back by n: skip them in one step, to
    // the first that begins inside the file. From here on the window lies
    // below the end, and no offset below can overflow.
    if (w >= length) {
        w -= (w - length) / n * int64_t{n};
        w -= n;
        if (w < start) {
            return {-1, -1};
        }
    }

    // The first window is examined whatever `start` says.
    ReadAhead bytes(buffer, std::min(start, w), pos < length ? pos + 1 : length, n, false);

    // Compares the window at `at` from its first byte to its last; returns the
    // next window start, or kMatched.
    const auto step = [&](int64_t at, int64_t& examined) -> int64_t {
        const Mismatch m = CompareWindow<Key>(bytes, pattern, n, at, false, examined);
        if (m.index < 0) {
            return kMatched;
        }
        const int64_t table = m.byte < 0 ? n : key.Shift(static_cast<uint8_t>(m.byte));
        return at + m.index - std::max(m.index + 1, table);
    };

    // What the walk finds is the rightmost match: the first window, or one
    // that begins at or after `start`.
    if (std::is_same_v<Key, ExactKey> && n <= buffer.Capacity() / 2) {
        const int64_t found = FindRightmost(bytes, pattern, n, std::min(start, w), w);
        if (found >= 0) {
            return {found + n, found};
        }
        // The span of window starts from `start` up, all inside the file.
        const int64_t top = start + kSettleSpan - 1;
        if (2 * int64_t{n} <= kSettleSpan && top < w && top + n <= length) {
            const int64_t position =
                SettleEnd(start, top, -1, n, step, [&](int64_t next) { return next < start; });
            if (position >= 0) {
                return {-1, position};
            }
        }
    }

    int64_t lastExamined = -1;
    for (bool first = true;; first = false) {
        // Fast path: while the window's first byte lies in the block and does
        // not match the pattern's first byte, the window moves back by its skip.
        if (!first && bytes.Get(w) >= 0) {
            const uint8_t* block = bytes.Data();
            const int64_t base = bytes.Start();
            const int64_t stop = std::max(start, base);
            while (w >= stop) {
                const uint32_t shift = key.Shift(block[w - base]);
                if (shift == 0) {
                    break;
                }
                lastExamined = w;
                w -= shift;
            }
            if (w < start) {
                break;
            }
        }
        const int64_t next = step(w, lastExamined);
        if (next == kMatched) {
            return {w + n, w};
        }
        if (next < start) {
            break;
        }
        w = next;
    }
    return {-1, lastExamined >= 0 ? lastExamined + 1 : -1};
}

}  // namespace

ByteSpan SearchBuffer::Forward(int64_t from, int64_t to, int64_t atLeast) {
    const int64_t top = std::min(to, length_);
    if (from >= top) {
        return {block_, from, 0};
    }
    const int64_t wanted = top - from;
    if (from >= start_ && from < End() && End() - from >= std::min(atLeast, wanted)) {
        return {block_ + (from - start_), from, std::min(End(), top) - from};
    }
    Load(from, std::min(ReadSize(wanted), length_ - from));
    return {block_, from, std::min(End(), top) - from};
}

ByteSpan SearchBuffer::Backward(int64_t from, int64_t to, int64_t atLeast) {
    const int64_t top = std::min(to, length_);
    if (from >= top) {
        return {block_, from, 0};
    }
    if (top > start_ && top <= End()) {
        const int64_t low = std::max(from, start_);
        if (top - low >= std::min(atLeast, top - from)) {
            return {block_ + (low - start_), low, top - low};
        }
    }
    const int64_t begin = std::max<int64_t>(0, top - ReadSize(top - from));
    Load(begin, top - begin);
    const int64_t low = std::max(from, begin);
    return {block_ + (low - begin), low, std::max<int64_t>(0, std::min(End(), top) - low)};
}

int64_t SearchBuffer::ReadSize(int64_t asked) const {
    return std::min(std::max(asked, static_cast<int64_t>(readSize_)),
                    static_cast<int64_t>(capacity_));
}

void SearchBuffer::Load(int64_t from, int64_t count) {
    start_ = from;
    held_ = 0;
    held_ = file_.ReadAt(from, block_, static_cast<size_t>(count));
    readSize_ = std::min(2 * readSize_, capacity_);
}

SearchOutcome Search(SearchBuffer& buffer, const SearchKey& key, int64_t position, uint32_t limit) {
    if (key.Length() == 0) {
        return {-1, -1};
    }
    if (key.Forward()) {
        return key.MatchCase() ? SearchForward<ExactKey>(buffer, key, position, limit)
                               : SearchForward<UpperKey>(buffer, key, position, limit);
    }
    return key.MatchCase() ? SearchBackward<ExactKey>(buffer, key, position, limit)
                           : SearchBackward<UpperKey>(buffer, key, position, limit);
}

}  // namespace pdfimgx
