// Blocking pause of the calling thread.
#pragma once

#include <cstdint>

namespace pdfimgx::platform {

// Sleeps `milliseconds`, resuming after signals until the time has passed.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace pdfimgx::platform

namespace pdfimgx::testing {

// Test seam: while set, SleepMilliseconds calls `observer` with the duration
// instead of sleeping. Null restores real sleeping.
using SleepObserver = void (*)(uint32_t milliseconds);
void SetSleepObserver(SleepObserver observer) noexcept;

}  // namespace pdfimgx::testing
