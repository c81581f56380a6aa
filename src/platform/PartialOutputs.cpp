#include "platform/PartialOutputs.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pdfimgx::platform {

namespace {

// Outputs open at once: an image and its companion file, a TIFF file.
constexpr int kSlots = 8;

struct Slot {
    volatile sig_atomic_t used = 0;  // set last when filled, cleared first when forgotten
    char path[PATH_MAX] = {};        // the file's own path (the link's target for a link)
    FileIdentity identity;
};

Slot g_slots[kSlots];

// The slot's file, if its path still names it: deleted. Only system calls
// that a signal handler may make.
void RemoveSlot(Slot& slot) noexcept {
    struct stat st {};
    if (::lstat(slot.path, &st) == 0 && S_ISREG(st.st_mode) && slot.identity.Matches(st)) {
        ::unlink(slot.path);
    }
}

}  // namespace

int RememberPartialOutput(const char* path, const FileIdentity& identity,
                          bool throughLink) noexcept {
    char resolved[PATH_MAX];
    const char* own = path;
    if (throughLink) {
        if (::realpath(path, resolved) == nullptr) {
            return -1;
        }
        own = resolved;
    }
    const size_t length = std::strlen(own);
    if (length >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used == 0) {
            std::memcpy(slot.path, own, length + 1);
            slot.identity = identity;
            slot.used = 1;
            return i;
        }
    }
    return -1;
}

void ForgetPartialOutput(int slot) noexcept {
    if (slot >= 0 && slot < kSlots) {
        g_slots[slot].used = 0;
    }
}

void RemovePartialOutputs() noexcept {
    for (Slot& slot : g_slots) {
        if (slot.used != 0) {
            slot.used = 0;
            RemoveSlot(slot);
        }
    }
}

}  // namespace pdfimgx::platform
