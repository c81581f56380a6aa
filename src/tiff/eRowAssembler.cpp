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
    const uint64_t size = BytesPerRow(info->pixelType, info->colorModel, info->size.width);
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
    if (next == nullptr) {
        return kNoNextStage;
    }
    uint64_t consumed = 0;
    if (carryLength > 0) {
        consumed = first - carryLength;
        const int32_t passed = PassCombined(data, static_cast<uint32_t>(consumed));
        if (passed != kOk) {
            return passed;
        }
    }
    while (consumed < length) {
        if (length - consumed < group) {
            return Keep(data + consumed, static_cast<uint32_t>(length - consumed));
        }
        const int32_t passed = next->Write(data + consumed, static_cast<uint32_t>(group));
        if (passed != kOk) {
            return passed;
        }
        consumed += group;
    }
    return kOk;
}

uint8_t* eRowAssembler::Joined(const uint8_t* data, uint32_t length, uint32_t& total) noexcept {
    const uint64_t size = uint64_t{carryLength} + length;
    auto* block = size <= UINT32_MAX
                      ? static_cast<uint8_t*>(AllocBuffer(static_cast<uint32_t>(size)))
                      : nullptr;
    if (block == nullptr) {
        eDestinationMallocError = 1;
        return nullptr;
    }
    if (carryLength > 0) {
        std::memcpy(block, carry, carryLength);
    }
    std::memcpy(block + carryLength, data, length);
    total = static_cast<uint32_t>(size);
    return block;
}

int32_t eRowAssembler::PassCombined(const uint8_t* data, uint32_t fromData) {
    if (fromData == 0) {
        // The carried bytes are whole rows by themselves.
        const int32_t passed = next->Write(carry, carryLength);
        DropCarry();
        return passed;
    }
    uint32_t total = 0;
    uint8_t* block = Joined(data, fromData, total);
    if (block == nullptr) {
        return kNoMemory;
    }
    const int32_t passed = next->Write(block, total);
    FreeBuffer(block);
    DropCarry();
    return passed;
}

int32_t eRowAssembler::Keep(const uint8_t* data, uint32_t length) {
    uint32_t total = 0;
    uint8_t* kept = Joined(data, length, total);
    if (kept == nullptr) {
        return kNoMemory;
    }
    DropCarry();
    carry = kept;
    carryLength = total;
    return kOk;
}

int32_t eRowAssembler::Finish() {
    if (next == nullptr) {
        return kNoNextStage;
    }
    if (carryLength > 0) {
        const int32_t passed = next->Write(carry, carryLength);
        DropCarry();
        if (passed != kOk) {
            return passed;
        }
    }
    return next->Finish();
}

}  // namespace pdfimgx
