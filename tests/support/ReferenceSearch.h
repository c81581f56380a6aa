// FindInFile as its contract states it, one byte at a time, over the bytes of a
// file held in memory: the oracle of the tests and of the fuzz target.
//
// Every byte examined is fetched on its own and moves the position just past
// it. An offset at or past the end of the file has no byte: comparing there is
// a mismatch with a byte the pattern does not hold, and it moves nothing. A
// pattern of length 0 is not found and moves nothing.
//
// Two shortcuts keep it quick for any start, up to 2^63 - 1, without changing
// what it finds: a forward window whose last byte lies past the end examines
// nothing and moves by the pattern's length, and so does every window after
// it, so the walk ends there; backward windows that begin at or past the end
// move back by the length, examining nothing, and are passed over at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "support/TestFiles.h"

namespace pdfimgx::test {

struct FindOutcome {
    int64_t result;    // what FindInFile returns
    int64_t position;  // where it leaves the descriptor
    bool operator==(const FindOutcome& other) const {
        return result == other.result && position == other.position;
    }
    bool operator!=(const FindOutcome& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& out, const FindOutcome& outcome);

// FindInFile(pattern, length, limit, matchCase, forward) on a descriptor of
// `file` at `start`.
FindOutcome ReferenceFind(const Bytes& file, int64_t start, const uint8_t* pattern, size_t length,
                          uint32_t limit, bool matchCase, bool forward);

inline FindOutcome ReferenceFind(const Bytes& file, int64_t start, const Bytes& pattern,
                                 uint32_t limit, bool matchCase, bool forward) {
    return ReferenceFind(file, start, pattern.data(), pattern.size(), limit, matchCase, forward);
}

inline FindOutcome ReferenceFind(const Bytes& file, int64_t start, const std::string& pattern,
                                 uint32_t limit, bool matchCase, bool forward) {
    return ReferenceFind(file, start, reinterpret_cast<const uint8_t*>(pattern.data()),
                         pattern.size(), limit, matchCase, forward);
}

}  // namespace pdfimgx::test
