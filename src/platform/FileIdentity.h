// The identity of a file (device and inode), kept when it is opened so that
// later a path or a stat can be checked against it. Output files are deleted
// by name only while the name itself still is the regular file we opened:
// never a symbolic link to it, a device node, or a file that replaced it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace pdfimgx::platform {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    static FileIdentity Of(const struct stat& st) noexcept { return {st.st_dev, st.st_ino}; }

    bool Matches(const struct stat& st) const noexcept {
        return st.st_dev == device && st.st_ino == inode;
    }

    // Whether `path` names this file itself as a regular file (lstat: a link
    // to it does not count).
    bool IsNamedBy(const char* path) const noexcept {
        struct stat st {};
        return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && Matches(st);
    }
};

}  // namespace pdfimgx::platform
