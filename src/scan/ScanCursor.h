// The file as the locator reads it: the bytes through one buffer kept from
// search to search, and a position of its own that moves as the descriptor's
// would under the same calls (FindInFile, a read, a seek). A walk of keys a
// few bytes apart then costs one read per buffer's worth of the file, instead
// of a few system calls and a read of 32 KiB for each key. The descriptor is
// not moved: its owner sets it from Position() when it is done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/File.h"
#include "scan/FileSearch.h"

namespace pdfimgx {

class ScanCursor {
  public:
    // The buffer's size (that of the read-ahead block of FindInFile, so the
    // locator needs no more stack than it did), and that of its first read
    // (each later read doubles, up to the buffer's size): a walk that stops
    // after a few keys reads little, a long one reads the file in large
    // blocks.
    static constexpr size_t kBufferSize = 32768;
    static constexpr size_t kFirstRead = 4096;

    // Takes the file's length as FindInFile does (FileError for inputs of
    // 2 GiB or more). `file` must outlive the cursor and must not change
    // while the cursor is used.
    ScanCursor(const platform::File& file, int64_t position);
    ScanCursor(const ScanCursor&) = delete;
    ScanCursor& operator=(const ScanCursor&) = delete;

    int64_t Position() const { return position_; }
    void Seek(int64_t offset) { position_ = offset; }
    void SeekToEnd() { position_ = buffer_.FileLength(); }

    // FindInFile(key, limit) from Position(): its result, and Position()
    // where it leaves the descriptor.
    int32_t Find(const SearchKey& key, uint32_t limit);

    // The byte at Position(), which moves past it; -1 at the end of the file
    // (Position() unchanged).
    int ReadByte();

    // Up to `count` bytes from Position() into `out` (fewer only at the end
    // of the file), which moves past them; returns how many.
    size_t Read(char* out, size_t count);

  private:
    uint8_t block_[kBufferSize];
    SearchBuffer buffer_;
    int64_t position_;
};

}  // namespace pdfimgx
