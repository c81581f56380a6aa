// The TIFF output format's page: one image with its image file directory.
//
// The page remembers where in the file it began, so that a roll-back can
// return there, creates the TIFF page object of its image, and owns the
// directory that the object fills and has written when it ends. A TIFF page
// holds one image: a second StartObject is refused, since the one directory
// of the page would otherwise collect the entries of both images.
#pragma once

#include <cstdint>

#include "framework/ePage.h"

namespace pdfimgx {

class eObjectInfo;
class ePageInfo;
class eTIFFDirectory;
class eTIFFDocument;

class eTIFFPage final : public ePage {
  public:
    // Adopts the descriptor. When the directory cannot be allocated, kNoMemory
    // is reported and the page accepts no object.
    eTIFFPage(eTIFFDocument* owner, ePageInfo* descriptor) noexcept;
    ~eTIFFPage() override;  // destroys the directory, then the ePage part

    int32_t WriteHeader() override;  // the shared header; a TIFF page writes no bytes
    // Commits the file to the disk, then the shared footer. 0 whatever the
    // commit returned: the page's bytes are all written by then.
    int32_t WriteFooter() override;
    // Rolls back the object, then moves the file back to startOffset
    // (kFileSeek when that fails).
    int32_t RollBack() override;
    int32_t Measure() override;  // 100 plus the objects' measures
    // Creates, lists and starts the page's TIFF page object, which adopts the
    // descriptor (destroyed when the call fails). kNoMemory, reported, when the
    // object, its node, the page's directory or the descriptor is missing; kPageHasObject,
    // reported, when the page already holds an object.
    int32_t StartObject(eObjectInfo* objectInfo) override;

    // Writes the directory at the file's current position (eTIFFDirectory::Write).
    int32_t WriteDirectory();

    eTIFFDocument* TIFFDocument() const noexcept;

    eTIFFDirectory* directory = nullptr;  // owned
    // The file position when the page was created: where its image data
    // goes; -1 when the position could not be had (no file open).
    int64_t startOffset = 0;
};

}  // namespace pdfimgx
