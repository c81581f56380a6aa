// The identity of a file (device and inode), kept when it is opened so that
// later a path or a stat can be checked against it, and the rule by which an
// output file that failed is deleted: only while its name still leads to the
// very regular file we wrote. A name that was the file itself must still be
// it (never a device node, a link put in its place or a file that replaced
// it); a name that was a symbolic link when the file was opened must still
// lead to it, and then the file the link leads to is deleted and the link is
// left.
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

    // Deletes this file by `path`, the name it was opened by: the name itself
    // when `throughLink` is false, else the file the link at `path` resolves
    // to. True when the file was deleted.
    bool RemoveBy(const char* path, bool throughLink) const noexcept;
};

// open(2) of an output: `flags` without following a symbolic link in the last
// component first, and only when that component is one, following it.
// `throughLink` tells which of the two opened the file. -1 with errno set when
// it could not be opened.
int OpenOutput(const char* path, int flags, mode_t mode, bool& throughLink) noexcept;

}  // namespace pdfimgx::platform
