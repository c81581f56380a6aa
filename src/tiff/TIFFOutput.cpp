/*
 * Sets up a destination for TIFF output and keeps its failures visible. Calls are checked by
 * comparing the error list's length before and after. Failed allocations here raise the global
 * eDestinationMallocError, which OutputFailed reads beside lastError.
 */
#include "tiff/TIFFOutput.h"

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "framework/eObject.h"
#include "framework/eString.h"
#include "tiff/eTIFFDocument.h"

namespace pdfimgx {

eDestination* NewTIFFDestination() noexcept {
    auto* destination = new eDestination();
    if (destination == nullptr) {
        eDestinationMallocError = 1;
        return nullptr;
    }
    auto* document = new eTIFFDocument(destination);
    if (document == nullptr) {
        eDestinationMallocError = 1;
        delete destination;
        return nullptr;
    }
    destination->InstallDocument(document);
    return destination;
}

bool SetFileName(eDocumentInfo& documentInfo, const char* path) noexcept {
    auto* name = new eString(path != nullptr ? path : "");
    if (name == nullptr || name->Text() == nullptr) {
        // The string's own buffer could not be had either: it is of no use.
        delete name;
        eDestinationMallocError = 1;
        return false;
    }
    // Freed only once the replacement is complete, so the early return leaves no dangling pointer.
    delete documentInfo.fileName;
    documentInfo.fileName = name;
    return true;
}

// A null list counts as 0, so one that appears during a call still shows as growth.
int32_t ErrorEntryCount(const eDestination& destination) noexcept {
    return destination.errors != nullptr ? destination.errors->count : 0;
}

void RecordUnrecorded(eDestination& destination, int32_t entriesBefore, int32_t result,
                      const char* text) noexcept {
    if (result == kOk) {
        return;
    }
    // Code 1 is never an entry: a report of it shows only in lastError.
    const bool recorded = result == kNoMemory ? destination.lastError == kNoMemory
                                              : ErrorEntryCount(destination) > entriesBefore;
    // For codes other than kNoMemory, 2 entries before and still 2 after adds the failure here;
    // with 3 the call already did.
    if (!recorded) {
        destination.AddError(result, text);
    }
}

// The allocation flag belongs to no single destination, so a failure elsewhere counts against this
// one too.
bool OutputFailed(const eDestination& destination) noexcept {
    return destination.lastError != 0 || eDestinationMallocError != 0;
}

}  // namespace pdfimgx
