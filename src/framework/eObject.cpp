#include "framework/eObject.h"

#include <cstdlib>

namespace pdfimgx {

int32_t eDestinationMallocError = 0;

namespace {

// Countdown of the injected allocation failure; 0 means none is pending.
int64_t g_failCountdown = 0;
int64_t g_liveBlocks = 0;
bool g_failureInjected = false;

}  // namespace

void* eAlloc(uint32_t size, int32_t /*mode*/) noexcept {
    if (g_failCountdown > 0 && --g_failCountdown == 0) {
        g_failureInjected = true;
        return nullptr;
    }
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) {
        ++g_liveBlocks;
    }
    return block;
}

void eFree(void* block) noexcept {
    if (block != nullptr) {
        --g_liveBlocks;
        std::free(block);
    }
}

eObject::~eObject() = default;

void* eObject::operator new(std::size_t size) noexcept {
    return eAlloc(static_cast<uint32_t>(size), 1);
}

void* eObject::operator new(std::size_t size, int32_t mode) noexcept {
    return eAlloc(static_cast<uint32_t>(size), mode);
}

void eObject::operator delete(void* block) noexcept { eFree(block); }

void eObject::operator delete(void* block, int32_t /*mode*/) noexcept { eFree(block); }

void* eObject::AllocBuffer(uint32_t size) noexcept { return eAlloc(size, 1); }

void* eObject::AllocBuffer(uint32_t size, int32_t mode) noexcept { return eAlloc(size, mode); }

void eObject::FreeBuffer(void* block) noexcept { eFree(block); }

namespace testing {

void FailAllocationAfter(int64_t k) noexcept {
    g_failCountdown = k > 0 ? k : 0;
    g_failureInjected = false;
}

int64_t LiveBlockCount() noexcept { return g_liveBlocks; }

bool FailureInjected() noexcept { return g_failureInjected; }

void ResetAllocationState() noexcept {
    g_failCountdown = 0;
    g_failureInjected = false;
    eDestinationMallocError = 0;
}

}  // namespace testing

}  // namespace pdfimgx
