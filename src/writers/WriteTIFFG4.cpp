#include "writers/WriteTIFFG4.h"

#include <utility>

#include "framework/eDescriptors.h"
#include "framework/eDestination.h"
#include "framework/eErrors.h"
#include "framework/eObject.h"
#include "platform/File.h"
#include "tiff/TIFFOutput.h"
#include "writers/RawWriters.h"

namespace pdfimgx {

eDestination* g_Destination = nullptr;

namespace {

// The page the writer describes (the TIFF writer does not use its size) and
// the resolution it declares for every image, in pixels per inch.
constexpr int32_t kPageWidth = 594;
constexpr int32_t kPageHeight = 846;
constexpr int32_t kResolution = 300;

// What the writer records for failures the framework only returned.
constexpr const char* kBeginText = "WriteTIFFG4.BeginTIFFOutput";
constexpr const char* kDataText = "WriteTIFFG4.WriteTIFFData";
constexpr const char* kEndText = "WriteTIFFG4.EndTIFFOutput";
constexpr const char* kReadText = "WriteTIFFG4.ReadPDF";

// The copy buffer of one conversion.
class CopyBuffer {
  public:
    CopyBuffer() noexcept : bytes(static_cast<uint8_t*>(eAlloc(kCopyBlockSize, 1))) {}
    ~CopyBuffer() { eFree(bytes); }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;

    uint8_t* const bytes;  // owned; null when it could not be allocated
};

// Runs one of BeginTIFFOutput's calls when the ones before succeeded.
template <typename Call>
void Step(int32_t& result, Call call) {
    if (result == kOk) {
        result = RecordingFailure(*g_Destination, kBeginText, call);
    }
}

// Ends a conversion that cannot go on: the failure is recorded, so that the
// destination's destruction deletes the partial file.
void AbandonTIFFOutput(int32_t code, const char* text) noexcept {
    if (g_Destination != nullptr) {
        g_Destination->AddError(code, text);
        delete g_Destination;
        g_Destination = nullptr;
    }
}

}  // namespace

int32_t BeginTIFFOutput(const char* path, int32_t width, int32_t height) {
    auto* documentInfo = new eDocumentInfo();
    auto* pageInfo = new ePageInfo();
    auto* objectInfo = new eTIFFObjectInfo();
    if (documentInfo != nullptr && pageInfo != nullptr && objectInfo != nullptr) {
        g_Destination = NewTIFFDestination();
    }
    if (g_Destination == nullptr) {
        eDestinationMallocError = 1;
        delete documentInfo;
        delete pageInfo;
        delete objectInfo;
        return kNoMemory;
    }

    // Each descriptor belongs to the destination from the call it is handed
    // to on, whatever that call returns.
    int32_t result = kOk;
    Step(result, [] { return g_Destination->InitDestination(); });
    Step(result,
         [&] { return SetFileName(*documentInfo, path) ? kOk : static_cast<int32_t>(kNoMemory); });
    Step(result, [&] { return g_Destination->InitDocument(std::exchange(documentInfo, nullptr)); });
    Step(result, [] { return g_Destination->StartDocument(); });
    Step(result, [&] {
        pageInfo->size.width = kPageWidth;
        pageInfo->size.height = kPageHeight;
        pageInfo->reserved = 0;
        pageInfo->rotation = 0;
        pageInfo->pageNumber = 1;
        return g_Destination->StartPage(std::exchange(pageInfo, nullptr));
    });
    Step(result, [&] {
        objectInfo->xResolution = kResolution;
        objectInfo->yResolution = kResolution;
        objectInfo->size.width = width;
        objectInfo->size.height = height;
        objectInfo->colorModel = 0;
        objectInfo->pixelType = kPixel1Bit;
        objectInfo->compression = kCompressionG4;
        objectInfo->photometric = 0;  // WhiteIsZero
        objectInfo->processingMode = kProcessPassThrough;
        return g_Destination->StartObject(std::exchange(objectInfo, nullptr));
    });
    // The descriptors a failure kept from being handed over.
    delete documentInfo;
    delete pageInfo;
    delete objectInfo;
    return result;
}

int32_t WriteTIFFData(const uint8_t* buffer, int32_t length) {
    if (g_Destination == nullptr) {
        return kNoMemory;
    }
    return RecordingFailure(*g_Destination, kDataText,
                            [&] { return g_Destination->ObjectData(buffer, length); });
}

int32_t EndTIFFOutput() {
    if (g_Destination == nullptr) {
        return kNoMemory;
    }
    eDestination& destination = *g_Destination;
    int32_t result = RecordingFailure(destination, kEndText, [&] {
        int32_t ended = destination.EndObject();
        if (ended == kOk) {
            ended = destination.EndPage();
        }
        if (ended == kOk) {
            ended = destination.EndDocument();
        }
        return ended;
    });
    // A failure recorded earlier deletes the file as well.
    if (result == kOk && OutputFailed(destination)) {
        result = destination.lastError != 0 ? destination.lastError : kNoMemory;
    }
    delete g_Destination;
    g_Destination = nullptr;
    return result;
}

int32_t WriteTIFFG4(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info) {
    const CopyBuffer buffer;
    if (buffer.bytes == nullptr) {
        return 0;  // nothing created, nothing written
    }
    // Whatever BeginTIFFOutput returns, the data and the end go to the
    // destination, which refuses what its state does not allow and so
    // records every failure.
    BeginTIFFOutput(outputPath, info->width, info->height);
    bool dataWritten = true;
    try {
        pdf->Seek(info->streamStart);
        // Once a block failed the file is lost: the rest is not read.
        for (uint32_t pos = info->streamStart; pos < info->streamEnd && dataWritten;) {
            const uint32_t n =
                info->streamEnd - pos < kCopyBlockSize ? info->streamEnd - pos : kCopyBlockSize;
            pdf->ReadExactly(buffer.bytes, n);
            dataWritten = WriteTIFFData(buffer.bytes, static_cast<int32_t>(n)) == kOk;
            pos += n;
        }
    } catch (...) {
        AbandonTIFFOutput(kSourceRead, kReadText);
        throw;
    }
    const bool ended = EndTIFFOutput() == kOk;
    return dataWritten && ended ? 1 : 0;
}

}  // namespace pdfimgx
