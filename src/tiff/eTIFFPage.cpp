#include "tiff/eTIFFPage.h"

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "framework/eFile.h"
#include "tiff/eListedChild.h"
#include "tiff/eTIFFDirectory.h"
#include "tiff/eTIFFDocument.h"
#include "tiff/eTIFFPageObject.h"

namespace pdfimgx {

eTIFFPage::eTIFFPage(eTIFFDocument* owner, ePageInfo* descriptor) noexcept
    : ePage(owner, descriptor) {
    directory = new eTIFFDirectory(file);
    if (directory == nullptr) {
        eDestinationMallocError = 1;
        ReportError(kNoMemory, "Mem. allocation error in eTIFFPage contr.");
    }
    startOffset = file != nullptr ? file->Tell() : -1;
}

eTIFFPage::~eTIFFPage() {
    delete directory;
    directory = nullptr;
}

eTIFFDocument* eTIFFPage::TIFFDocument() const noexcept {
    // The constructor takes only a TIFF document.
    return static_cast<eTIFFDocument*>(document);
}

int32_t eTIFFPage::WriteHeader() { return ePage::WriteHeader(); }

int32_t eTIFFPage::WriteFooter() {
    // The page's bytes must reach the disk: a flush that fails (a full disk
    // that shows only now, an I/O error) fails the page, so that the file is
    // deleted rather than kept as if it were complete. A document whose
    // client commits otherwise skips it.
    const bool commit = file != nullptr && TIFFDocument()->commitPages;
    const int32_t committed = commit ? file->Commit() : kOk;
    const int32_t result = ePage::WriteFooter();
    if (committed != kOk) {
        ReportError(committed, "eTIFFPage.WriteFooter");
        return committed;
    }
    return result;
}

int32_t eTIFFPage::RollBack() {
    const int32_t result = ePage::RollBack();
    if (result != kOk) {
        return result;
    }
    return file != nullptr ? file->Seek(startOffset) : kFileSeek;
}

int32_t eTIFFPage::Measure() {
    int32_t sum = 100;
    for (eListIterator<ePageObject> it(objects); !it.AtEnd(); it.Next()) {
        if (ePageObject* object = it.Element()) {
            sum += object->Measure();
        }
    }
    return sum;
}

int32_t eTIFFPage::StartObject(eObjectInfo* objectInfo) {
    static constexpr const char* kNoMemoryText = "Mem. allocation error in eTIFFPage::StartObject";
    if (objects != nullptr && objects->count > 0) {
        delete objectInfo;  // owned from the call
        ReportError(kPageHasObject, "eTIFFPage.StartObject");
        return kPageHasObject;
    }
    // Without a directory the object would have nowhere to put its entries; a
    // missing descriptor is one its client could not allocate.
    eTIFFPageObject* object = ListedChild(
        directory != nullptr && objectInfo != nullptr ? new eTIFFPageObject(this, objectInfo)
                                                      : nullptr,
        objectInfo, [&](eTIFFPageObject* made) {
            return objects != nullptr && objects->Append(made) != nullptr;
        });
    if (object == nullptr) {
        ReportError(kNoMemory, kNoMemoryText);
        return kNoMemory;
    }
    currentObject = object;
    return object->Start();
}

int32_t eTIFFPage::WriteDirectory() {
    return directory != nullptr ? directory->Write() : kNoBuffer;
}

}  // namespace pdfimgx
