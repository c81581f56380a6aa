// Library start-up and shut-down: the application object is constructed when
// the library is loaded and destroyed when it is unloaded. Nothing else runs at
// load or unload, and there is nothing to switch off for threads on this system.
#include "platform/Application.h"

namespace pdfimgx {
namespace {
[[maybe_unused]] platform::Application theApplication;
}  // namespace
}  // namespace pdfimgx
