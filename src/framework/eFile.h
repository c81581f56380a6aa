// The framework's output file: a thin layer over the POSIX file calls that
// turns every failure into a code from kFileOpen up (kFileOpen ... kFileRemove)
// and never throws; the errno of the system call that failed is kept beside
// it (Error). Each document owns one; its pages, objects and the TIFF writer's
// stages write through it. No buffering of its own: each Write and WriteLong
// is one write call in the normal case.
//
// An output is opened as the library's other writers open theirs: created
// when missing, never truncated before an exclusive advisory lock is taken
// (flock, not waiting), so that a file another opener that locks holds (a
// second extraction writing the same name) is neither cut nor mixed into.
//
// Offsets are unsigned 32-bit quantities in the files we write: a write that
// would carry the file past 4 GiB - 1 fails with the write's code and Tell
// answers -1 beyond it, so no offset ever wraps.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "framework/eObject.h"
#include "framework/eString.h"
#include "pdfimgx.h"
#include "platform/FileIdentity.h"

namespace pdfimgx {

class eFile final : public eObject {
  public:
    // The largest offset a file of ours may reach.
    static constexpr int64_t kMaxOffset = UINT32_MAX;

    // No file open. When the empty path string cannot be allocated it stays null
    // (the allocation flag is set): Open still works, Remove can only close.
    eFile() noexcept;
    // Closes an open file; never deletes it.
    ~eFile() override;

    eFile(const eFile&) = delete;
    eFile& operator=(const eFile&) = delete;

    // The file's size in bytes: from the open descriptor, or by name once
    // closed; 0 when it cannot be had or there is no name.
    virtual int64_t Size();

    // Opens the file for reading and writing, creating it with mode 0666 less
    // the umask when it is missing; takes the exclusive lock, and only then
    // truncates a regular file that holds data. A file still open is closed
    // first. 0 or kFileOpen, and then nothing was changed in a file that was
    // there: it could not be opened or locked (Error() tells why: EWOULDBLOCK
    // when another opener holds the lock), or it is the protected file
    // (RefusedProtected()). On failure `path` keeps its previous text. When
    // there is no memory to keep the name, nothing is created (kFileOpen,
    // allocation flag set, Error() 0).
    int32_t Open(const char* name) noexcept;
    int32_t Open(const eString& name) noexcept;

    // A file Open refuses from now on: the input an output is made from (same
    // device and inode, whatever name leads to it).
    void Protect(const platform::FileIdentity& input) noexcept;
    // Files Open refuses from now on besides: the other inputs of the run
    // (not owned; they outlive the file).
    void ProtectRunInputs(const RunInputs* inputs) noexcept { runInputs_ = inputs; }
    // Whether the last Open found the protected file, or one of the run's
    // inputs, at its name.
    bool RefusedProtected() const noexcept { return refusedProtected_; }
    // The name of the run's input the last Open found at its name; null when
    // none was (or it was the protected file).
    const std::string* RefusedRunInput() const noexcept { return refusedRunInput_; }
    // errno of the last system call that failed; 0 when the last failure made
    // none (a write refused past kMaxOffset, a missing name).
    int Error() const noexcept { return error_; }

    // Writes `length` bytes at the current position. 0, kFileNotOpen, or
    // kFileShortWrite when not every byte could be written.
    int32_t Write(const void* data, int32_t length) noexcept;
    // The four bytes of `value`, least significant first. 0 or kFileWriteLong.
    int32_t WriteLong(uint32_t value) noexcept;
    // Moves to an absolute offset (0 to kMaxOffset). 0 or kFileSeek.
    int32_t Seek(int64_t offset) noexcept;
    // The current offset, or -1 when it cannot be had or passes kMaxOffset.
    int64_t Tell() noexcept;
    // Moves to the end of the file. 0 or kFileSeekEnd.
    int32_t SeekEnd() noexcept;
    // Flushes the file's data to the disk. 0 or kFileCommit.
    int32_t Commit() noexcept;
    // Closes the file when one is open. Always 0.
    int32_t Close() noexcept;
    // Closes the file and deletes it, but only while `path` still leads to the
    // regular file Open created (same device and inode): when Open followed a
    // symbolic link, the file it leads to is deleted and the link left.
    // Empties `path`. 0 or kFileRemove.
    int32_t Remove() noexcept;

    int32_t handle = -1;      // descriptor of the open file; -1 when none
    eString* path = nullptr;  // owned; name of the file last opened, emptied by Remove

  private:
    // Closes `fd`, which Open got but does not keep, and notes `error`: kFileOpen.
    int32_t Refuse(int fd, int error) noexcept;

    // The position the next write starts at, kept by every operation that
    // moves it so that a write can be checked against kMaxOffset without
    // asking the system.
    int64_t position_ = 0;
    // Identity of the file Open created; Remove deletes nothing else.
    bool created_ = false;
    bool throughLink_ = false;  // Open followed a symbolic link to the file
    int partialSlot_ = -1;      // its record among the partial outputs while open
    platform::FileIdentity identity_;
    // The file Open refuses, when one was named.
    bool hasProtected_ = false;
    bool refusedProtected_ = false;
    platform::FileIdentity protected_;
    const RunInputs* runInputs_ = nullptr;          // not owned
    const std::string* refusedRunInput_ = nullptr;  // one of runInputs_
    int error_ = 0;
};

// Stores `value` at `at` as the four bytes of the files we write, least
// significant first.
inline void PutLittleEndian32(uint8_t* at, uint32_t value) noexcept {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

namespace testing {

// Makes every Commit fail with kFileCommit while set, as a flush that finds a
// full disk or an I/O error would.
void FailCommits(bool fail) noexcept;

}  // namespace testing

}  // namespace pdfimgx
