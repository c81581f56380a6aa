#include "tiff/TiffWriter.h"

#include <cerrno>
#include <cstring>

#include "framework/eDestination.h"
#include "framework/eDocument.h"
#include "framework/eErrorEntry.h"
#include "framework/eFile.h"
#include "framework/eObject.h"
#include "framework/eString.h"
#include "platform/File.h"
#include "tiff/eTIFFDocument.h"

namespace pdfimgx {

namespace {

// What the writer records for a failure the framework only returned (a file
// write that failed while data or a directory was written, for instance).
constexpr const char* kOpenText = "TiffWriter.Open";
constexpr const char* kStartPageText = "TiffWriter.StartPage";
constexpr const char* kWriteText = "TiffWriter.Write";
constexpr const char* kEndPageText = "TiffWriter.EndPage";
constexpr const char* kCloseText = "TiffWriter.Close";

constexpr const char* kOutOfMemory =
    "out of memory: the TIFF writer cannot write another file in this process";

// The codes of the output file's operations, whose errno the file keeps.
bool IsFileCode(int32_t code) { return code >= kFileOpen && code <= kFileRemove; }

int32_t EntryCount(const eDestination& destination) {
    return destination.errors != nullptr ? destination.errors->count : 0;
}

// The error recorded first: the cause of whatever was recorded after it.
const eErrorEntry* OldestEntry(const eDestination& destination) {
    const ErrorsList* errors = destination.errors;
    return errors != nullptr && errors->tail != nullptr ? errors->tail->payload : nullptr;
}

// A new destination with a new TIFF document installed; null (allocation
// flag set) when either cannot be allocated, and then nothing is left.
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

}  // namespace

// ---- Result ------------------------------------------------------------------------

namespace {

// "cannot create PATH: detail", or without the name "cannot create: detail".
std::string Action(const char* action, const std::string* path, const std::string& detail) {
    std::string text = action;
    if (path != nullptr) {
        text += " " + *path;
    }
    if (!detail.empty()) {
        text += ": " + detail;
    }
    return text;
}

// The reason of `result`, naming its file when `path` is given.
std::string Compose(const TiffWriterResult& result, const std::string* path) {
    if (result.Ok()) {
        return "";
    }
    if (result.outOfMemory) {
        return kOutOfMemory;
    }
    const std::string systemError = result.error != 0 ? std::strerror(result.error) : "";
    const std::string subject = path != nullptr ? *path + ": " : "";
    switch (result.code) {
        case kFileOpen:
            if (result.locked) {
                return subject + "locked by another opener";
            }
            if (result.isInput && !result.runInput.empty()) {
                return platform::RunInputRefusal(result.path, result.runInput);
            }
            if (result.isInput) {
                return subject + "the output file is also the input";
            }
            return Action("cannot create", path, systemError);
        case kFileNotOpen:
        case kFileShortWrite:
        case kFileSeek:
        case kFileWriteLong:
        case kFileCommit:
        case kFileSeekEnd:
            if (result.error == 0 && result.code == kFileShortWrite) {
                // The file refuses, without a system call, to grow past 4 GiB.
                return Action("cannot write", path, "a TIFF file cannot exceed 4 GiB");
            }
            return Action("cannot write", path, systemError);
        default:
            break;
    }
    std::string text = subject + "the TIFF writer failed (error " + std::to_string(result.code);
    if (!result.entry.empty()) {
        text += " in " + result.entry;
    }
    return text + ")";
}

}  // namespace

std::string TiffWriterResult::Reason() const { return Compose(*this, nullptr); }

std::string TiffWriterResult::Message() const { return Compose(*this, &path); }

// ---- Writer ------------------------------------------------------------------------

TiffWriter::~TiffWriter() { Abandon(); }

eFile* TiffWriter::File() const noexcept {
    return destination_ != nullptr && destination_->document != nullptr
               ? destination_->document->file
               : nullptr;
}

void TiffWriter::NoteFailure(int32_t code) {
    if (!result_.Ok()) {
        return;
    }
    const eErrorEntry* first = destination_ != nullptr ? OldestEntry(*destination_) : nullptr;
    result_.code = first != nullptr ? first->code : code;
    if (first != nullptr && first->message != nullptr && first->message->Text() != nullptr) {
        result_.entry = first->message->Text();
    }
    if (eDestinationMallocError != 0 || result_.code == kNoMemory) {
        result_.code = kNoMemory;
        result_.outOfMemory = true;
        return;
    }
    const eFile* file = File();
    if (IsFileCode(result_.code) && file != nullptr) {
        // The file keeps the errno of its last failed call: the first failure
        // is noted right after the call that met it.
        result_.error = file->Error();
        result_.isInput = result_.code == kFileOpen && file->RefusedProtected();
        if (result_.isInput && file->RefusedRunInput() != nullptr) {
            result_.runInput = *file->RefusedRunInput();
        }
        result_.locked = result_.code == kFileOpen && result_.error == EWOULDBLOCK;
    }
}

bool TiffWriter::OutOfMemory() {
    eDestinationMallocError = 1;
    lastCode_ = kNoMemory;
    NoteFailure(kNoMemory);
    return false;
}

template <typename Call>
bool TiffWriter::Run(const char* text, Call call) {
    if (destination_ == nullptr) {
        return OutOfMemory();  // it could not be allocated
    }
    const int32_t entriesBefore = EntryCount(*destination_);
    const int32_t result = call();
    lastCode_ = result;
    if (result == kOk) {
        return true;
    }
    // Code 1 is never an entry: a report of it shows only in lastError.
    const bool recorded = result == kNoMemory ? destination_->lastError == kNoMemory
                                              : EntryCount(*destination_) > entriesBefore;
    if (!recorded) {
        // Recorded, so that destroying the destination deletes the file.
        destination_->AddError(result, text);
    }
    NoteFailure(result);
    return false;
}

bool TiffWriter::Open(const std::string& path, const platform::FileIdentity* input,
                      TiffCommit commit, const RunInputs* runInputs) {
    Abandon();
    commit_ = commit;
    result_ = TiffWriterResult();
    result_.path = path;
    lastCode_ = kOk;
    closed_ = false;
    destination_ = NewTIFFDestination();
    if (!Run(kOpenText, [&] { return destination_->InitDestination(); })) {
        return false;
    }
    auto* documentInfo = new eDocumentInfo();
    if (documentInfo == nullptr || documentInfo->fileName == nullptr ||
        documentInfo->fileName->Assign(path.c_str()) != 0) {
        delete documentInfo;
        return OutOfMemory();
    }
    // The destination owns the descriptor from the call on.
    if (!Run(kOpenText, [&] { return destination_->InitDocument(documentInfo); })) {
        return false;
    }
    if (input != nullptr && File() != nullptr) {
        File()->Protect(*input);
    }
    if (File() != nullptr) {
        File()->ProtectRunInputs(runInputs);
    }
    if (auto* document = static_cast<eTIFFDocument*>(destination_->document)) {
        document->commitPages = commit == TiffCommit::kEachPage;
    }
    return Run(kOpenText, [&] { return destination_->StartDocument(); });
}

bool TiffWriter::StartPage(const TiffPageSpec& page) {
    if (destination_ == nullptr) {
        return OutOfMemory();
    }
    auto* pageInfo = new ePageInfo();
    auto* objectInfo = new eTIFFObjectInfo();
    if (pageInfo == nullptr || objectInfo == nullptr) {
        delete pageInfo;
        delete objectInfo;
        return OutOfMemory();
    }
    pageInfo->pageNumber = page.pageNumber;
    pageInfo->rotation = page.rotation;
    pageInfo->size.width = page.width;  // the page is the image
    pageInfo->size.height = page.height;
    objectInfo->xResolution = page.xResolution;
    objectInfo->yResolution = page.yResolution;
    objectInfo->size.width = page.width;
    objectInfo->size.height = page.height;
    objectInfo->colorModel = page.colorModel;
    objectInfo->pixelType = page.pixelType;
    objectInfo->compression = page.compression;
    objectInfo->photometric = page.photometric;
    objectInfo->processingMode = page.processingMode;
    objectInfo->group3Options = page.group3Options;
    objectInfo->inks = page.inks;
    // The descriptor points at the writer's copy, kept until the page ends.
    // A profile comes from a PDF, which is smaller than 2 GiB.
    pageIccProfile_ = page.iccProfile;
    if (!pageIccProfile_.empty()) {
        objectInfo->iccProfile = reinterpret_cast<const uint8_t*>(pageIccProfile_.data());
        objectInfo->iccProfileLength = static_cast<uint32_t>(pageIccProfile_.size());
    }
    // Each descriptor belongs to the destination from the call it is handed to on.
    if (!Run(kStartPageText, [&] { return destination_->StartPage(pageInfo); })) {
        delete objectInfo;
        return false;
    }
    return Run(kStartPageText, [&] { return destination_->StartObject(objectInfo); });
}

bool TiffWriter::Write(const uint8_t* data, size_t length) {
    while (length > 0) {
        const size_t n = length < kMaxCall ? length : kMaxCall;
        if (!Run(kWriteText,
                 [&] { return destination_->ObjectData(data, static_cast<int32_t>(n)); })) {
            return false;
        }
        if (data != nullptr) {
            data += n;
        }
        length -= n;
    }
    return true;
}

bool TiffWriter::EndPage() {
    return Run(kEndPageText, [&] { return destination_->EndObject(); }) &&
           Run(kEndPageText, [&] { return destination_->EndPage(); });
}

bool TiffWriter::Close() {
    bool ended = Run(kCloseText, [&] { return destination_->EndDocument(); });
    if (ended && commit_ == TiffCommit::kAtClose && File() != nullptr) {
        const int32_t committed = File()->Commit();
        if (committed != kOk) {
            destination_->AddError(committed, kCloseText);
            NoteFailure(committed);
            ended = false;
        }
    }
    if (ended && destination_ != nullptr &&
        (destination_->lastError != 0 || eDestinationMallocError != 0)) {
        // A failure recorded before, by a call that did not return it.
        NoteFailure(destination_->lastError != 0 ? destination_->lastError : kNoMemory);
    }
    closed_ = ended && result_.Ok();
    Release();
    return closed_;
}

void TiffWriter::Abandon() noexcept {
    closed_ = false;
    Release();
}

void TiffWriter::Release() noexcept {
    if (destination_ == nullptr) {
        return;
    }
    if (!closed_) {
        destination_->AbortDocument();  // the file is deleted
    }
    delete destination_;
    destination_ = nullptr;
}

}  // namespace pdfimgx
