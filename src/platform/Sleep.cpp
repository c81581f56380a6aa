#include "platform/Sleep.h"

#include <cerrno>
#include <ctime>

namespace pdfimgx {

namespace {
testing::SleepObserver gSleepObserver = nullptr;
}

void testing::SetSleepObserver(SleepObserver observer) noexcept { gSleepObserver = observer; }

void platform::SleepMilliseconds(uint32_t milliseconds) {
    if (gSleepObserver != nullptr) {
        gSleepObserver(milliseconds);
        return;
    }
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace pdfimgx
