#include "platform/PartialOutputs.h"

#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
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

}  // namespace

struct PartialOutputTable {
    Slot slots[kSlots];
};

namespace {

PartialOutputTable g_ownTable;
PartialOutputTable* volatile g_table = &g_ownTable;  // where this process records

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
        Slot& slot = g_table->slots[i];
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
        g_table->slots[slot].used = 0;
    }
}

void RemovePartialOutputsOf(PartialOutputTable* table) noexcept {
    if (table == nullptr) {
        return;
    }
    for (Slot& slot : table->slots) {
        if (slot.used != 0) {
            slot.used = 0;
            RemoveSlot(slot);
        }
    }
}

void RemovePartialOutputs() noexcept { RemovePartialOutputsOf(g_table); }

PartialOutputTable* MapPartialOutputTables(int count) noexcept {
    if (count <= 0) {
        return nullptr;
    }
    void* memory = ::mmap(nullptr, sizeof(PartialOutputTable) * static_cast<size_t>(count),
                          PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    // Zero pages are empty tables; a table's pages are touched only by the
    // worker that records in it.
    return static_cast<PartialOutputTable*>(memory);
}

void UnmapPartialOutputTables(PartialOutputTable* tables, int count) noexcept {
    if (tables != nullptr) {
        ::munmap(tables, sizeof(PartialOutputTable) * static_cast<size_t>(count));
    }
}

PartialOutputTable* PartialOutputTableAt(PartialOutputTable* tables, int index) noexcept {
    return tables == nullptr ? nullptr : &tables[index];
}

void RecordPartialOutputsIn(PartialOutputTable* table) noexcept {
    if (table != nullptr) {
        g_table = table;
    }
}

}  // namespace pdfimgx::platform
