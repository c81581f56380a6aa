#include "platform/Application.h"

namespace pdfimgx::platform {

namespace {
thread_local MainWindow tMainWindow;
}

MainWindow Application::CurrentMainWindow() noexcept { return tMainWindow; }

void Application::SetCurrentMainWindow(MainWindowProc proc, void* window) noexcept {
    tMainWindow = proc != nullptr ? MainWindow{proc, window} : MainWindow{};
}

}  // namespace pdfimgx::platform
