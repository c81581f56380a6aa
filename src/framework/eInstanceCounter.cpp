#include "framework/eInstanceCounter.h"

namespace pdfimgx {

namespace {

// Built during library start-up, destroyed once at unload.
eInstanceCounter g_instanceCounter;

}  // namespace

eInstanceCounter::~eInstanceCounter() = default;

eInstanceCounter& eInstanceCounter::Instance() noexcept { return g_instanceCounter; }

}  // namespace pdfimgx
