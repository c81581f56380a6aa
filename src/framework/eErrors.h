// Error codes of the document output framework and the TIFF writer.
//
// Every framework operation that can fail returns one of these; 0 is success.
// The numbers are part of the library's behaviour: they land in a destination's
// error list, and callers compare against them.
#pragma once

#include <cstdint>

namespace pdfimgx {

enum eErrorCode : int32_t {
    kOk = 0,

    // Memory ran out. Puts the destination in its failed state; never stored as an entry.
    kNoMemory = 1,

    // Output file (eFile).
    kFileOpen = 4096,        // creating or opening the file failed
    kFileNotOpen = 4097,     // Write with no file open
    kFileShortWrite = 4099,  // fewer bytes written than asked
    kFileSeek = 4100,        // setting the position failed
    kFileWriteLong = 4101,   // writing a four-byte value failed
    kFileCommit = 4102,      // flushing the data to the disk failed
    kFileSeekEnd = 4103,     // moving to the end of the file failed
    kFileRemove = 4105,      // deleting the file failed

    // Destination call out of order.
    kOrderInitDocument = 8192,
    kOrderStartDocument = 8193,
    kOrderStartPage = 8194,
    kOrderOther =
        8195,  // InitDestination, StartObject, ObjectData, EndObject, EndPage, EndDocument

    kFlushStatus = 8196,  // flush of an element in the wrong status
    kNoBuffer = 8197,     // object data without a buffer; directory entry without its value block

    kNoNextStage = 20482,        // a pipeline stage has no next stage
    kBadProcessingMode = 20484,  // processing mode other than 0, 1 or 2
    kNotInList = 20486,          // roll-back: a page or directory record is not in its list
    kUnsupportedImage = 20488,   // an encoder stage was built for an image it cannot code
    kSourceRead = 20490,         // a writer could not read the image data it was passing on
    kPageHasObject = 20492,      // a TIFF page holds one image: a second StartObject is refused
};

}  // namespace pdfimgx
