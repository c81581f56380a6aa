// Source of the serial numbers of eInfo records: 1, 2, 3, ... for the life of
// the loaded library, never reused.
#pragma once

#include <cstdint>

#include "framework/eObject.h"

namespace pdfimgx {

class eInstanceCounter final : public eObject {
  public:
    eInstanceCounter() noexcept = default;
    ~eInstanceCounter() override;

    // The library's one counter, constructed at load and destroyed at unload.
    static eInstanceCounter& Instance() noexcept;

    // The serial the next record receives; the counter then advances.
    int32_t TakeSerial() noexcept { return nextSerial++; }

    int32_t nextSerial = 1;
};

}  // namespace pdfimgx
