// Root class of the document output framework and its allocation helpers.
//
// Framework objects are created with the class-level operator new below, which
// draws from eAlloc and yields null instead of throwing: a failed allocation
// skips the constructor and the caller sees a null pointer. Nothing in the
// framework throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfimgx {

// Process-wide allocation-failure flag: 0 at load, set to 1 by every allocation
// failure in the framework and never cleared while the library stays loaded.
// While it is 1 every destination refuses the calls its transition table guards.
extern int32_t eDestinationMallocError;

// A block of `size` bytes from the general heap, or null when memory is
// exhausted. `mode` is 1 (default form) or 0 (mode-0 form); it travels with the
// request and does not change where the memory comes from.
void* eAlloc(uint32_t size, int32_t mode) noexcept;

// Returns a block obtained from eAlloc; null is allowed.
void eFree(void* block) noexcept;

class eObject {
  public:
    eObject() noexcept = default;
    virtual ~eObject();

    // Class-level allocation over eAlloc: the plain form uses mode 1, the
    // placement form `new (mode) T(...)` the given mode. Both yield null on
    // exhaustion, so the new-expression yields null and runs no constructor.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, int32_t mode) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, int32_t mode) noexcept;

    // Raw buffers owned by this object, obtained and released the same way.
    void* AllocBuffer(uint32_t size) noexcept;
    void* AllocBuffer(uint32_t size, int32_t mode) noexcept;
    void FreeBuffer(void* block) noexcept;

    // 1: the memory this object owns comes from the default allocation form;
    // any other value: from the mode-0 form.
    int32_t allocMode = 1;
};

// Test seams. Not part of the exported interface; tests link the static core.
namespace testing {

// Makes the k-th eAlloc from now fail (k = 1: the next one). k <= 0 disables it.
void FailAllocationAfter(int64_t k) noexcept;

// Blocks obtained from eAlloc and not yet returned through eFree.
int64_t LiveBlockCount() noexcept;

// True once the failure armed by FailAllocationAfter has been injected.
bool FailureInjected() noexcept;

// Clears eDestinationMallocError, any pending injected failure and the
// injected mark, so that tests do not depend on each other's order.
void ResetAllocationState() noexcept;

}  // namespace testing

}  // namespace pdfimgx
