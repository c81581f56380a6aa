// The TIFF output format's document: a little-endian TIFF 6.0 file with one
// image file directory per image, each image one strip.
//
// The document writes the 8-byte header, creates a TIFF page for every
// StartPage and keeps a record of every directory its page objects write.
// The directories are linked twice: provisionally, in the order they are
// written, each time a page object ends (the file always holds a complete
// chain ending in 0); and finally, when the document's footer is written, in
// ascending page-number order (SortPages).
#pragma once

#include <cstdint>

#include "framework/eDocument.h"
#include "framework/eList.h"

namespace pdfimgx {

class eDestination;
class ePageInfo;

// What the document remembers of one written directory.
class eTIFFDirectoryRecord final : public eObject {
  public:
    uint32_t offset = 0;             // where the directory starts (its entry count)
    uint32_t nextFieldPosition = 0;  // where its 4-byte next-directory field lies
    uint16_t pageNumber = 0;         // its page's pageNumber: the sort key
};

// The records of the written directories in ascending pageNumber order.
class DirectoriesList final : public eSortedList<eTIFFDirectoryRecord> {};

class eTIFFDocument final : public eDocument {
  public:
    // When the directory list cannot be allocated, kNoMemory is reported.
    explicit eTIFFDocument(eDestination* owner) noexcept;
    ~eTIFFDocument() override;  // destroys the records, then the eDocument part

    // The shared header, then the 8 header bytes ("II", 42, first directory 0).
    // A failed write leaves kStatusFailed and returns the file's code, unrecorded.
    int32_t WriteHeader() override;
    // The shared footer, then SortPages.
    int32_t WriteFooter() override;
    // Discards the current page: its objects withdraw their directory records,
    // the file position returns to where the page began, and the page is
    // destroyed. When a directory was withdrawn, linking resumes at the last
    // directory still in the file (the header when none is left), whose
    // next-directory field is set back to 0.
    int32_t RollBack() override;
    // Forgets every directory record and the link position; the eDocument
    // part is left as it is.
    void CleanUp() override;
    // Creates, lists (by pageNumber) and starts a TIFF page, which adopts the
    // descriptor. kNoMemory, reported, when the page or its node cannot be
    // allocated, or the descriptor is missing; the descriptor is then destroyed.
    int32_t StartPage(ePageInfo* pageInfo) override;

    // Rewrites the directory chain in ascending page-number order. 0, or the
    // code of the first link that failed (reported).
    int32_t SortPages();
    // Writes `value` as 4 little-endian bytes at `position`: 0, kFileSeek or kFileWriteLong.
    int32_t WriteNextIFD(uint32_t position, uint32_t value);
    // Lists the record by its pageNumber, before records of an equal number.
    // The list owns it from then on. When it cannot be listed (no list, or no
    // node) the record is destroyed, the allocation flag set, and the result
    // is false.
    bool AddDirectory(eTIFFDirectoryRecord* record);

    // Where the offset of the next directory written is to go: 0 before the
    // header, 4 (the header's field) until a directory is linked, then the
    // next-directory field of the directory linked last.
    uint32_t linkPosition = 0;
    DirectoriesList* directories = nullptr;  // owned, with its records
    // Whether each page commits the file to the disk when it ends (true, the
    // framework's rule). A client that commits once at the end, or leaves the
    // flush to the system as other image files are, clears it.
    bool commitPages = true;

  private:
    // Creates an empty directory list; on failure reports kNoMemory with `text`.
    void CreateDirectories(const char* text) noexcept;
    // Points linkPosition at the last directory still listed, or the header,
    // and clears that field; the file position then returns to `resumeAt`.
    int32_t RelinkAfterRollBack(int64_t resumeAt);
};

}  // namespace pdfimgx
