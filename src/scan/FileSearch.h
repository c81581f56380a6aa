// FindInFile's search, shared by the export and the locator: a pattern made
// ready once (SearchKey), the file's bytes through a buffer that may be kept
// from one search to the next (SearchBuffer), and the search itself, whose
// result and final position are those of examining the file one byte at a
// time as FindInFile states it (FileSearch.cpp tells how it gets there
// faster).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace pdfimgx {

// Upper-casing as the C library's toupper does in the default locale: only
// a to z change, whatever locale the host has set.
constexpr uint8_t UpperCase(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - ('a' - 'A')) : byte;
}

// A pattern with what the walk needs to know of it: its bytes, whether case
// counts, the direction, and the walk's shift for each byte value. The
// locator's keys are made at compile time.
class SearchKey {
  public:
    // `bytes` (of `length` bytes) must outlive the key.
    constexpr SearchKey(const char* bytes, uint32_t length, bool matchCase, bool forward)
        : bytes_(bytes), length_(length), matchCase_(matchCase), forward_(forward) {
        // By compared value (the byte, or its upper case): forwards the
        // distance from its last occurrence to the pattern's end, backwards
        // the index of its first occurrence; the length when it is absent.
        uint32_t byValue[256] = {};
        for (uint32_t& shift : byValue) {
            shift = length;
        }
        if (forward) {
            for (uint32_t j = 0; j < length; ++j) {
                byValue[Compared(static_cast<uint8_t>(bytes[j]))] = length - 1 - j;
            }
        } else {
            for (uint32_t j = length; j > 0; --j) {
                byValue[Compared(static_cast<uint8_t>(bytes[j - 1]))] = j - 1;
            }
        }
        for (int byte = 0; byte < 256; ++byte) {
            shift_[byte] = byValue[Compared(static_cast<uint8_t>(byte))];
        }
    }

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(bytes_); }
    uint32_t Length() const { return length_; }
    bool MatchCase() const { return matchCase_; }
    bool Forward() const { return forward_; }

    // The mismatched-byte shift for a file byte: 0 when the byte compares
    // equal to the pattern's last byte (forwards) or first byte (backwards).
    uint32_t Shift(uint8_t byte) const { return shift_[byte]; }

  private:
    constexpr uint8_t Compared(uint8_t byte) const { return matchCase_ ? byte : UpperCase(byte); }

    const char* bytes_;
    uint32_t length_;
    bool matchCase_;
    bool forward_;
    uint32_t shift_[256] = {};
};

// The bytes [start, start + length) of the file, at `data`.
struct ByteSpan {
    const uint8_t* data;
    int64_t start;
    int64_t length;
};

// The bytes of a file as searches read them: one block of the bytes last
// read, read again only when a search needs bytes it does not hold. Searches
// that follow one another over nearby bytes, as the locator's keys do, share
// their reads when they share the buffer.
class SearchBuffer {
  public:
    // The file is taken to be `length` bytes long. `block` holds `capacity`
    // bytes. A read fetches what is asked for and, when `firstRead` is not 0,
    // at least that many bytes where the file has them, twice as many for
    // each later read, up to the capacity.
    SearchBuffer(const platform::File& file, int64_t length, uint8_t* block, size_t capacity,
                 size_t firstRead)
        : file_(file), length_(length), block_(block), capacity_(capacity), readSize_(firstRead) {}
    SearchBuffer(const SearchBuffer&) = delete;
    SearchBuffer& operator=(const SearchBuffer&) = delete;

    int64_t FileLength() const { return length_; }
    size_t Capacity() const { return capacity_; }

    // The bytes held: [Start(), End()) at Data().
    const uint8_t* Data() const { return block_; }
    int64_t Start() const { return start_; }
    int64_t End() const { return start_ + static_cast<int64_t>(held_); }

    // The byte at `offset` when it is held, else -1.
    int Held(int64_t offset) const {
        const uint64_t relative = static_cast<uint64_t>(offset) - static_cast<uint64_t>(start_);
        return relative < held_ ? block_[relative] : -1;
    }

    // The bytes from `from` on, below `to` and the end of the file: those held
    // when they are at least `atLeast` (or all there are), else those one
    // read brings. Fewer than that only past the end of a file that shrank.
    ByteSpan Forward(int64_t from, int64_t to, int64_t atLeast);

    // The mirror: the bytes below `to` (and the end of the file), from `from`
    // on, ending at `to` unless the file shrank.
    ByteSpan Backward(int64_t from, int64_t to, int64_t atLeast);

  private:
    // Reads [from, from + count) into the block (count <= capacity).
    void Load(int64_t from, int64_t count);
    // How many bytes a read of `asked` fetches: the growing read size, within
    // the capacity.
    int64_t ReadSize(int64_t asked) const;

    const platform::File& file_;
    const int64_t length_;
    uint8_t* const block_;
    const size_t capacity_;
    size_t readSize_;
    int64_t start_ = 0;
    uint64_t held_ = 0;
};

struct SearchOutcome {
    int64_t result;       // what FindInFile returns: an offset, or -1
    int64_t newPosition;  // where it leaves the descriptor, or -1 to leave it alone
};

// FindInFile with `key` from `position` within `limit` bytes (0: no limit)
// over the bytes of `buffer`.
SearchOutcome Search(SearchBuffer& buffer, const SearchKey& key, int64_t position, uint32_t limit);

}  // namespace pdfimgx
