#include "platform/FileIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pdfimgx::platform {

bool FileIdentity::RemoveBy(const char* path, bool throughLink) const noexcept {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    if (!throughLink) {
        return IsNamedBy(path) && ::unlink(path) == 0;
    }
    char* target = ::realpath(path, nullptr);
    if (target == nullptr) {
        return false;
    }
    const bool removed = IsNamedBy(target) && ::unlink(target) == 0;
    std::free(target);
    return removed;
}

int OpenOutput(const char* path, int flags, mode_t mode, bool& throughLink) noexcept {
    throughLink = false;
    const int fd = ::open(path, flags | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != ELOOP) {
        return fd;
    }
    // The last component is a symbolic link (dangling or not): the output is
    // the file it leads to.
    throughLink = true;
    return ::open(path, flags, mode);
}

}  // namespace pdfimgx::platform
