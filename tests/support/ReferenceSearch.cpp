/*
 * Searches a file in memory for a byte pattern with a Boyer-Moore style skip table, in either
 * direction, and tracks where the file position ends up. During a walk only `fetch` moves that
 * position. A failed search reports the position behind the last byte fetched, so the order of the
 * comparisons and the length of the skips are part of the result and cannot be changed freely.
 */
#include "support/ReferenceSearch.h"

#include <algorithm>

namespace pdfimgx::test {

std::ostream& operator<<(std::ostream& out, const FindOutcome& outcome) {
    return out << "{result " << outcome.result << ", position " << outcome.position << "}";
}

FindOutcome ReferenceFind(const Bytes& file, int64_t start, const uint8_t* pattern, size_t length,
                          uint32_t limit, bool matchCase, bool forward) {
    const auto n = static_cast<int64_t>(length);
    const auto size = static_cast<int64_t>(file.size());
    int64_t position = start;
    if (n == 0) {
        return {-1, position};
    }
    // Folds ASCII letters only. Pattern bytes, file bytes and table indexes must all go through
    // it, or a skip could jump over a match.
    const auto key = [&](uint8_t b) -> int {
        return !matchCase && b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b;
    };
    // The byte at `offset`, examined; -1 where the file has none.
    const auto fetch = [&](int64_t offset) -> int {
        if (offset < 0 || offset >= size) {
            return -1;
        }
        position = offset + 1;
        return file[static_cast<size_t>(offset)];
    };
    int64_t table[256];
    std::fill(std::begin(table), std::end(table), n);

    if (forward) {
        // The window of `limit` bytes past the start (no offset reaches it
        // when it lies past any 64-bit offset).
        const int64_t end =
            limit == 0 ? size : (start > INT64_MAX - int64_t{limit} ? INT64_MAX : start + limit);
        // Holds the distance from a byte's last occurrence to the pattern's end: in "stream", 'e'
        // gets 2 and an absent byte keeps 6.
        for (int64_t j = 0; j < n; ++j) {
            table[key(pattern[j])] = n - 1 - j;
        }
        for (int64_t s = start;;) {
            // Written without s + n, which would overflow for a start near 2^63 - 1.
            if (s > size - n) {
                return {-1, position};  // the window's last byte lies past the end
            }
            int64_t j = n - 1;
            int c = 0;
            for (; j >= 0; --j) {
                c = fetch(s + j);
                if (key(static_cast<uint8_t>(c)) != key(pattern[j])) {
                    break;
                }
            }
            if (j < 0) {
                // The comparison ran from last byte to first, so the position must be put behind
                // the match explicitly.
                return {s, s + n};
            }
            // The term n - j forces a move of at least one byte. For "stream" with 'x' under its
            // last byte, j is 5 and k is 6, so s grows by 6; with 'e' there, it grows by 2.
            const int64_t k = std::max(n - j, table[key(static_cast<uint8_t>(c))]);
            s = s + j + k - (n - 1);
            // Checked only after a move, so the window at `start` is compared whatever the limit.
            if (s + n - 1 >= end) {
                return {-1, position};
            }
        }
    }

    const int64_t low = limit != 0 ? std::max<int64_t>(start - limit, 0) : 0;
    // Descending order keeps each byte's first occurrence, which gives the shortest skip backward.
    for (int64_t j = n - 1; j >= 0; --j) {
        table[key(pattern[j])] = j;
    }
    int64_t w = start - n + 1;
    if (w < 0) {
        return {-1, position};
    }
    for (;;) {
        if (w >= size) {
            // Begins past the end: moves back by n, and so on until a window
            // begins inside the file.
            w -= (w - size) / n * n;
            // With size 100, n 7 and w 130, the line above goes back 28 to 102, and this step
            // reaches 95.
            w -= n;
            if (w < low) {
                return {-1, position};
            }
            continue;
        }
        int64_t j = 0;
        int c = 0;
        for (; j < n; ++j) {
            c = fetch(w + j);
            // The c < 0 test is needed because -1 cast to a byte is 0xFF, which a pattern may
            // contain.
            if (c < 0 || key(static_cast<uint8_t>(c)) != key(pattern[j])) {
                break;
            }
        }
        if (j == n) {
            return {w + n, w};
        }
        const int64_t k = std::max(j + 1, c < 0 ? n : table[key(static_cast<uint8_t>(c))]);
        w = w + j - k;
        if (w < low) {
            return {-1, position};
        }
    }
}

}  // namespace pdfimgx::test
