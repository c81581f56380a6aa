#include "tiff/eTIFFDocument.h"

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "framework/eFile.h"
#include "tiff/eListedChild.h"
#include "tiff/eTIFFPage.h"

namespace pdfimgx {

namespace {

// Byte order "II" (little-endian), the TIFF version 42, and the offset of the
// first directory, 0 until one is linked.
constexpr uint8_t kTIFFHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00};

// The header's field that holds the offset of the first directory.
constexpr uint32_t kFirstDirectoryField = 4;

}  // namespace

eTIFFDocument::eTIFFDocument(eDestination* owner) noexcept : eDocument(owner) {
    CreateDirectories("Mem. allocation error in eTIFFDocument contr.");
}

eTIFFDocument::~eTIFFDocument() {
    delete directories;  // destroys every record
    directories = nullptr;
}

void eTIFFDocument::CreateDirectories(const char* text) noexcept {
    directories = new DirectoriesList();
    if (directories == nullptr) {
        eDestinationMallocError = 1;
        ReportError(kNoMemory, text);
    }
}

int32_t eTIFFDocument::WriteHeader() {
    const int32_t shared = eDocument::WriteHeader();
    if (shared != kOk) {
        ReportError(shared, "eTIFFDocument.WriteHeader after eDocument.WriteHeader");
        return shared;
    }
    linkPosition = kFirstDirectoryField;
    const int32_t written =
        file != nullptr ? file->Write(kTIFFHeader, sizeof kTIFFHeader) : kFileNotOpen;
    if (written != kOk) {
        status = kStatusFailed;
    }
    return written;
}

int32_t eTIFFDocument::WriteFooter() {
    const int32_t shared = eDocument::WriteFooter();
    if (shared != kOk) {
        return shared;
    }
    return SortPages();
}

int32_t eTIFFDocument::SortPages() {
    if (directories == nullptr || directories->head == nullptr) {
        return kOk;  // the header keeps what it holds: 0 when no directory was written
    }
    int32_t result = WriteNextIFD(kFirstDirectoryField, directories->head->payload->offset);
    for (DirectoriesList::Node* node = directories->head; node != nullptr && result == kOk;
         node = node->next) {
        const uint32_t following = node->next != nullptr ? node->next->payload->offset : 0;
        result = WriteNextIFD(node->payload->nextFieldPosition, following);
    }
    if (result != kOk) {
        ReportError(result, "eTIFFDocument.SortPages after WriteNextIFD");
    }
    return result;
}

int32_t eTIFFDocument::WriteNextIFD(uint32_t position, uint32_t value) {
    if (file == nullptr) {
        return kFileSeek;
    }
    const int32_t sought = file->Seek(position);
    if (sought != kOk) {
        return sought;
    }
    return file->WriteLong(value);
}

bool eTIFFDocument::AddDirectory(eTIFFDirectoryRecord* record) {
    if (directories == nullptr || directories->AddSorted(record->pageNumber, record) == nullptr) {
        eDestinationMallocError = 1;
        delete record;  // not adopted
        return false;
    }
    return true;
}

int32_t eTIFFDocument::StartPage(ePageInfo* pageInfo) {
    static constexpr const char* kNoMemoryText =
        "Mem. allocation error in eTIFFDocument::StartPage";
    // A missing descriptor is one its client could not allocate.
    eTIFFPage* page = ListedChild(
        pageInfo != nullptr ? new eTIFFPage(this, pageInfo) : nullptr, pageInfo,
        [&](eTIFFPage* made) {
            return pages != nullptr && pages->AddSorted(pageInfo->pageNumber, made) != nullptr;
        });
    if (page == nullptr) {
        ReportError(kNoMemory, kNoMemoryText);
        return kNoMemory;
    }
    currentPage = page;
    return page->Start();
}

int32_t eTIFFDocument::RollBack() {
    auto* page = static_cast<eTIFFPage*>(currentPage);
    if (page == nullptr) {
        return kOk;
    }
    const int32_t listedBefore = directories != nullptr ? directories->count : 0;
    const int32_t result = eDocument::RollBack();
    if (result != kOk) {
        ReportError(result, "eTIFFDocument.RollBack");
        return result;
    }
    const int64_t resumeAt = page->startOffset;
    delete page;
    currentPage = nullptr;
    if (directories != nullptr && directories->count != listedBefore) {
        const int32_t relinked = RelinkAfterRollBack(resumeAt);
        if (relinked != kOk) {
            ReportError(relinked, "eTIFFDocument.RollBack");
            return relinked;
        }
    }
    return kOk;
}

int32_t eTIFFDocument::RelinkAfterRollBack(int64_t resumeAt) {
    // Directories are written at rising offsets, so the last one still in
    // the file is the listed one with the highest offset.
    const eTIFFDirectoryRecord* last = nullptr;
    for (eListIterator<eTIFFDirectoryRecord> it(directories); !it.AtEnd(); it.Next()) {
        if (last == nullptr || it.Element()->offset > last->offset) {
            last = it.Element();
        }
    }
    linkPosition = last != nullptr ? last->nextFieldPosition : kFirstDirectoryField;
    // The field still points to the withdrawn directory, whose bytes the next
    // page overwrites: the chain ends here again.
    const int32_t cleared = WriteNextIFD(linkPosition, 0);
    return cleared != kOk ? cleared : file->Seek(resumeAt);
}

void eTIFFDocument::CleanUp() {
    linkPosition = 0;
    delete directories;
    CreateDirectories("Mem. allocation error in eTIFFDocument CleanUp");
}

}  // namespace pdfimgx
