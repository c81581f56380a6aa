#include "framework/eFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/eErrors.h"

namespace pdfimgx {

namespace {

bool g_failCommits = false;

// Writes all `length` bytes, retrying after a signal and after a partial
// write; the number of bytes written, which is short of `length` on failure.
int64_t WriteAll(int fd, const uint8_t* bytes, int64_t length) noexcept {
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

}  // namespace

eFile::eFile() noexcept {
    path = new eString();
    if (path == nullptr) {
        eDestinationMallocError = 1;
    }
}

eFile::~eFile() {
    Close();
    delete path;
}

int64_t eFile::Size() {
    struct stat st {};
    if (handle != -1) {
        return ::fstat(handle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    if (path == nullptr || path->Length() == 0) {
        return 0;
    }
    return ::stat(path->Text(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int32_t eFile::Open(const char* name) noexcept {
    Close();
    if (name == nullptr || *name == '\0') {
        return kFileOpen;
    }
    // Room for the name is made before the file is touched: a file created
    // under a name we could not keep could not be removed again.
    const size_t length = std::strlen(name);
    if (path != nullptr &&
        (length >= UINT32_MAX || path->Reserve(static_cast<uint32_t>(length + 1)) != 0)) {
        eDestinationMallocError = 1;
        return kFileOpen;
    }
    // The kernel applies the umask to 0666, as for every other file we write.
    handle = platform::OpenOutput(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, throughLink_);
    if (handle == -1) {
        return kFileOpen;
    }
    struct stat st {};
    created_ = ::fstat(handle, &st) == 0;
    identity_ = platform::FileIdentity::Of(st);
    position_ = 0;
    if (path != nullptr) {
        path->Assign(name);  // fits: the room was made above
    }
    return kOk;
}

int32_t eFile::Open(const eString& name) noexcept { return Open(name.Text()); }

int32_t eFile::Write(const void* data, int32_t length) noexcept {
    if (handle == -1) {
        return kFileNotOpen;
    }
    if (length == 0) {
        return kOk;
    }
    if (length < 0 || data == nullptr || position_ + length > kMaxOffset) {
        return kFileShortWrite;
    }
    const int64_t written = WriteAll(handle, static_cast<const uint8_t*>(data), length);
    position_ += written;
    return written == length ? kOk : kFileShortWrite;
}

int32_t eFile::WriteLong(uint32_t value) noexcept {
    uint8_t bytes[4];
    PutLittleEndian32(bytes, value);
    return Write(bytes, 4) == kOk ? kOk : kFileWriteLong;
}

int32_t eFile::Seek(int64_t offset) noexcept {
    if (handle == -1 || offset < 0 || offset > kMaxOffset) {
        return kFileSeek;
    }
    const off_t at = ::lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) {
        return kFileSeek;
    }
    position_ = at;
    return kOk;
}

int64_t eFile::Tell() noexcept {
    if (handle == -1) {
        return -1;
    }
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    return at < 0 || at > kMaxOffset ? -1 : static_cast<int64_t>(at);
}

int32_t eFile::SeekEnd() noexcept {
    if (handle == -1) {
        return kFileSeekEnd;
    }
    const off_t at = ::lseek(handle, 0, SEEK_END);
    if (at < 0) {
        return kFileSeekEnd;
    }
    position_ = at;
    return kOk;
}

int32_t eFile::Commit() noexcept {
    if (g_failCommits) {
        return kFileCommit;
    }
    return handle != -1 && ::fsync(handle) == 0 ? kOk : kFileCommit;
}

int32_t eFile::Close() noexcept {
    if (handle != -1) {
        ::close(handle);
        handle = -1;
    }
    return kOk;
}

int32_t eFile::Remove() noexcept {
    // The name must still lead to the very file Open created: not a link put
    // in its place, not a device node, not a file that took its place. While
    // the file is open its inode cannot be reused, so it is deleted before
    // closing.
    const bool removed = created_ && path != nullptr && path->Length() != 0 &&
                         identity_.RemoveBy(path->Text(), throughLink_);
    Close();
    if (!removed) {
        return kFileRemove;
    }
    created_ = false;
    path->Assign("");
    return kOk;
}

namespace testing {

void FailCommits(bool fail) noexcept { g_failCommits = fail; }

}  // namespace testing

}  // namespace pdfimgx
