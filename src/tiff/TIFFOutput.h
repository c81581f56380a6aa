// What a client needs to write a TIFF file through a destination and be sure
// of the outcome: the TIFF G4 writer uses it, and so can a writer of
// multi-page files. The call order stays the destination's: InitDestination,
// InitDocument, StartDocument, then per page StartPage, StartObject,
// ObjectData, EndObject, EndPage, and finally EndDocument.
//
// The framework records most failures in the destination, but a few only come
// back as results (a file write that failed while data or a directory was
// written). RecordingFailure records those too, so that every failure makes
// the destination delete the incomplete file when it is destroyed.
#pragma once

#include <cstdint>

#include "framework/eDestination.h"

namespace pdfimgx {

class eDocumentInfo;

// A new destination with a new eTIFFDocument installed (both mode 1). Null
// when either cannot be allocated; nothing is left allocated then.
eDestination* NewTIFFDestination() noexcept;

// Gives the descriptor a new fileName string holding `path`, destroying the
// one it had. False when the string cannot be allocated (the allocation flag
// is set and the descriptor keeps its old name).
bool SetFileName(eDocumentInfo& documentInfo, const char* path) noexcept;

// Number of entries in the destination's error list.
int32_t ErrorEntryCount(const eDestination& destination) noexcept;

// Records `result` with `text` unless it is 0 or the call that returned it
// already recorded it: it added an entry (the list held `entriesBefore`), or
// it reported the exhausted memory that code 1 stands for.
void RecordUnrecorded(eDestination& destination, int32_t entriesBefore, int32_t result,
                      const char* text) noexcept;

// Runs `call`, an operation of `destination`, and records its failure once
// (see RecordUnrecorded). Returns the call's result.
template <typename Call>
int32_t RecordingFailure(eDestination& destination, const char* text, Call call) {
    const int32_t entriesBefore = ErrorEntryCount(destination);
    const int32_t result = call();
    RecordUnrecorded(destination, entriesBefore, result, text);
    return result;
}

// Whether destroying the destination aborts its document and deletes the
// output file: an error was recorded, or memory ran out somewhere.
bool OutputFailed(const eDestination& destination) noexcept;

}  // namespace pdfimgx
