#include "tiff/eRowAssembler.h"

#include <cstring>

#include "framework/eDescriptors.h"
#include "framework/eDocument.h"
#include "framework/eErrors.h"
#include "framework/ePage.h"
#include "framework/ePageObject.h"

namespace pdfimgx {

namespace {

const eObjectInfo* CurrentDescriptor(const eDocument* document) noexcept {
    if (document == nullptr || document->currentPage == nullptr) {
        return nullptr;
    }
    const ePageObject* object = document->currentPage->GetCurrentObject();
    return object != nullptr ? object->objectInfo : nullptr;
}

uint32_t RowSize(const eObjectInfo* info) noexcept {
    if (info == nullptr) {
        return 0;
    }
    const uint64_t size =
        BytesPerRow(info->pixelType, info->colorModel, info->size.width, info->inks);
    return size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
}

}  // namespace

// The stage copies only what it carries, so the base allocates no work block.
eRowAssembler::eRowAssembler(eDocument* document) noexcept
    : eRowAssembler(CurrentDescriptor(document)) {}

eRowAssembler::eRowAssembler(const eObjectInfo* info) noexcept
    : ePipelineStage(0), bytesPerRow(RowSize(info)) {}

eRowAssembler::~eRowAssembler() { DropCarry(); }

void eRowAssembler::DropCarry() noexcept {
    FreeBuffer(carry);
    carry = nullptr;
    carryLength = 0;
    carryCapacity_ = 0;
}

int32_t eRowAssembler::Keep(const uint8_t* data, uint64_t length) noexcept {
    const uint64_t needed = uint64_t{carryLength} + length;
    if (needed > carryCapacity_) {
        // Doubling keeps the copies of a run of tiny blocks linear in their
        // bytes; the first block is exactly as large as it needs to be.
        uint64_t capacity = uint64_t{carryCapacity_} * 2;
        if (capacity < needed) {
            capacity = needed;
        }
        if (capacity > UINT32_MAX) {
            capacity = needed;
        }
        auto* grown = capacity <= UINT32_MAX
                          ? static_cast<uint8_t*>(AllocBuffer(static_cast<uint32_t>(capacity)))
                          : nullptr;
        if (grown == nullptr) {
            eDestinationMallocError = 1;
            return kNoMemory;
        }
        if (carryLength > 0) {
            std::memcpy(grown, carry, carryLength);
        }
        FreeBuffer(carry);
        carry = grown;
        carryCapacity_ = static_cast<uint32_t>(capacity);
    }
    if (length > 0) {
        std::memcpy(carry + carryLength, data, static_cast<size_t>(length));
    }
    carryLength = static_cast<uint32_t>(needed);
    return kOk;
}

int32_t eRowAssembler::Write(const uint8_t* data, uint32_t length) {
    if (length == 0) {
        return kOk;
    }
    if (bytesPerRow == 0) {
        return kUnsupportedImage;
    }
    const uint64_t rowBytes = bytesPerRow;
    // The group size comes from the call's own bytes, at least one row once
    // the carried and the new bytes complete one.
    uint64_t rows = length / rowBytes;
    if (rowsPerCall >= 0 && rows > static_cast<uint64_t>(rowsPerCall)) {
        rows = static_cast<uint64_t>(rowsPerCall);
    }
    if (rows == 0 && uint64_t{carryLength} + length >= rowBytes) {
        rows = 1;
    }
    const uint64_t group = rows * rowBytes;
    // The carried bytes go on in front of the new ones, in the first group.
    // When they are more than a group they are completed to whole rows
    // instead; when the new bytes cannot complete that, everything is kept.
    uint64_t first = 0;
    bool keepAll = group == 0;
    if (carryLength > 0) {
        const uint64_t carriedRows = (carryLength + rowBytes - 1) / rowBytes;
        first = group > carriedRows * rowBytes ? group : carriedRows * rowBytes;
        keepAll = uint64_t{carryLength} + length < first;
    }
    if (keepAll) {
        return Keep(data, length);
    }
    uint64_t consumed = 0;
    if (carryLength > 0) {
        const uint32_t carried = carryLength;
        consumed = first - carried;
        if (Keep(data, consumed) != kOk) {
            return kNoMemory;
        }
        const int32_t passed = PassOn(carry, carryLength);
        // Without a next stage nothing is taken: the carry is as it was.
        carryLength = passed == kNoNextStage ? carried : 0;
        if (passed != kOk) {
            return passed;
        }
    }
    while (consumed < length) {
        if (length - consumed < group) {
            return Keep(data + consumed, length - consumed);
        }
        const int32_t passed = PassOn(data + consumed, static_cast<uint32_t>(group));
        if (passed != kOk) {
            return passed;
        }
        consumed += group;
    }
    return kOk;
}

int32_t eRowAssembler::Finish() {
    if (carryLength > 0) {
        const int32_t passed = PassOn(carry, carryLength);
        if (passed == kNoNextStage) {
            return passed;  // nothing taken
        }
        DropCarry();
        if (passed != kOk) {
            return passed;
        }
    }
    DropCarry();
    return FinishNext();
}

}  // namespace pdfimgx
