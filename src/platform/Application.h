// The library's application object and the calling thread's main window.
//
// A host names its main window with SetMainWindow, per thread, as a window
// procedure and a window pointer; ExtractImage sends its progress message
// there synchronously. A thread that never named one has none, and then no
// message is sent.
#pragma once

#include <cstdint>

#include "pdfimgx.h"

namespace pdfimgx::platform {

struct MainWindow {
    MainWindowProc proc = nullptr;
    void* window = nullptr;

    explicit operator bool() const noexcept { return proc != nullptr; }
    // Delivers the message and returns what the window procedure returned.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
        return proc(window, message, wParam, lParam);
    }
};

// The application object: constructed when the library is loaded, destroyed
// when it is unloaded. It has no behaviour of its own beyond holding the
// per-thread main window.
class Application final {
  public:
    Application() noexcept = default;
    ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The calling thread's main window (none until SetMainWindow named one).
    static MainWindow CurrentMainWindow() noexcept;
    static void SetCurrentMainWindow(MainWindowProc proc, void* window) noexcept;
};

}  // namespace pdfimgx::platform
