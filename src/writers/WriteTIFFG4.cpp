#include "writers/WriteTIFFG4.h"

#include <new>
#include <string>

#include "framework/eDescriptors.h"
#include "framework/eDestination.h"
#include "framework/eErrors.h"
#include "framework/eObject.h"
#include "platform/File.h"
#include "writers/RawWriters.h"
#include "writers/WriterReport.h"

namespace pdfimgx {

eDestination* g_Destination = nullptr;

namespace {

// The resolution the writer declares for every image, in pixels per inch.
constexpr int32_t kResolution = 300;

// What the writer records for a block it refuses itself.
constexpr const char* kDataText = "WriteTIFFG4.WriteTIFFData";

// The conversion in progress, between BeginTIFFOutput and EndTIFFOutput.
TiffWriter* g_Writer = nullptr;  // owned

// The copy buffer of one conversion.
class CopyBuffer {
  public:
    CopyBuffer() noexcept : bytes(static_cast<uint8_t*>(eAlloc(kCopyBlockSize, 1))) {}
    ~CopyBuffer() { eFree(bytes); }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;

    uint8_t* const bytes;  // owned; null when it could not be allocated
};

// Destroys the writer of the conversion: an unfinished file is deleted.
void ReleaseWriter() noexcept {
    delete g_Writer;  // an unfinished file is deleted
    g_Writer = nullptr;
    g_Destination = nullptr;
}

// Whether the data begins with an end-of-line code: eleven 0-bits (after any
// fill bits) and then a 1. No code of a row, one- or two-dimensional, begins
// with more than seven 0-bits, so data without end-of-line codes never does.
bool BeginsWithEndOfLine(const uint8_t* head, size_t length) {
    return length >= 2 && head[0] == 0 && (head[1] & 0xE0) == 0;
}

// "the image at offset 1234": how a failure names the image.
std::string ImageName(const ImageStreamInfo& info) {
    return "the image at offset " + std::to_string(info.objectOffset);
}

void Refuse(const std::string& failure) {
    WriterReport& report = LastWriterReport();
    report.failure = failure;
    report.error = 0;
}

}  // namespace

CcittStorage CcittStorageOf(const ImageParameters& parameters, const uint8_t* head, size_t length) {
    CcittStorage storage;
    storage.photometric = parameters.blackIs1 != parameters.decodeInverted
                              ? kPhotometricBlackIsZero
                              : kPhotometricWhiteIsZero;
    if (parameters.k < 0) {
        storage.compression = kCompressionG4;
        return storage;
    }
    if (parameters.endOfLine || BeginsWithEndOfLine(head, length)) {
        storage.compression = kCompressionG3;
        storage.group3Options = (parameters.k > 0 ? kT4Options2D : 0u) |
                                (parameters.encodedByteAlign ? kT4OptionsFillBits : 0u);
        return storage;
    }
    if (parameters.k == 0 && parameters.encodedByteAlign) {
        storage.compression = kCompressionCcittRle;
        return storage;
    }
    storage.compression = kCompressionG3;
    storage.refusal = "its Group 3 data (/K " + std::to_string(parameters.k) +
                      ") has no end-of-line codes, which a Group 3 TIFF file must have";
    return storage;
}

int32_t BeginTIFFOutput(const char* path, const TiffPageSpec& page,
                        const platform::FileIdentity* input, const RunInputs* runInputs) {
    ReleaseWriter();
    g_Writer = new (std::nothrow) TiffWriter();
    if (g_Writer == nullptr) {
        eDestinationMallocError = 1;
        return kNoMemory;
    }
    // Whatever fails, the writer keeps its destination until the end: the
    // calls that follow go to it, which refuses what its state does not allow.
    if (g_Writer->Open(path != nullptr ? path : "", input, TiffCommit::kEachPage, runInputs)) {
        g_Writer->StartPage(page);
    }
    g_Destination = g_Writer->Destination();
    return g_Writer->Result().code;
}

int32_t BeginTIFFOutput(const char* path, int32_t width, int32_t height) {
    TiffPageSpec page;
    page.width = width;
    page.height = height;
    page.xResolution = kResolution;
    page.yResolution = kResolution;
    page.compression = kCompressionG4;
    return BeginTIFFOutput(path, page, nullptr);
}

int32_t WriteTIFFData(const uint8_t* buffer, int32_t length) {
    if (g_Writer == nullptr) {
        return kNoMemory;
    }
    if (length < 0) {
        // No such block: refused as the image refuses it, and recorded, so
        // that the file is not kept.
        if (g_Destination != nullptr) {
            g_Destination->AddError(kFileShortWrite, kDataText);
        }
        return kFileShortWrite;
    }
    return g_Writer->Write(buffer, static_cast<size_t>(length)) ? kOk : g_Writer->LastCode();
}

int32_t EndTIFFOutput(TiffWriterResult* result) {
    if (g_Writer == nullptr) {
        if (result != nullptr) {
            *result = TiffWriterResult();
            result->code = kNoMemory;
            result->outOfMemory = true;
        }
        return kNoMemory;
    }
    if (g_Writer->EndPage()) {
        g_Writer->Close();
    }
    const int32_t code = g_Writer->Result().code;
    if (result != nullptr) {
        *result = g_Writer->Result();
    }
    ReleaseWriter();
    return code;
}

void AbandonTIFFOutput() noexcept { ReleaseWriter(); }

int32_t WriteTIFFG4(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info) {
    WriterReport& report = LastWriterReport();
    report.Clear();
    if (pdf == nullptr || outputPath == nullptr || *outputPath == '\0' || info == nullptr) {
        Refuse("the TIFF writer needs a PDF, an output file and an image");
        return 0;
    }
    if (info->width <= 0 || info->height <= 0) {
        // A TIFF file of no pixels, or of 4294966495, is of no use to anyone.
        Refuse(ImageName(*info) + " has no pixels: /Width " + std::to_string(info->width) +
               ", /Height " + std::to_string(info->height));
        return 0;
    }
    const CopyBuffer buffer;
    if (buffer.bytes == nullptr) {
        Refuse("out of memory");
        return 0;  // nothing created, nothing written
    }
    // The dictionary and the first bytes of the data decide how the code is
    // described; a PDF that cannot be read fails here, before any file exists.
    const ImageParameters parameters = ReadImageParameters(*pdf, *info);
    uint8_t head[2] = {0, 0};
    const uint32_t length =
        info->streamEnd > info->streamStart ? info->streamEnd - info->streamStart : 0;
    const size_t headLength =
        length > 0 ? pdf->ReadAt(info->streamStart, head, length < 2 ? length : 2) : 0;
    const CcittStorage storage = CcittStorageOf(parameters, head, headLength);
    if (!storage.refusal.empty()) {
        Refuse(ImageName(*info) + ": " + storage.refusal);
        return 0;
    }

    TiffPageSpec page;
    page.width = info->width;
    page.height = info->height;
    page.xResolution = kResolution;
    page.yResolution = kResolution;
    page.compression = storage.compression;
    page.group3Options = storage.group3Options;
    page.photometric = storage.photometric;
    // The PDF itself is never the output, under whatever name, nor another
    // input of its run.
    const platform::FileIdentity& identity = pdf->Identity();
    BeginTIFFOutput(outputPath, page, identity.inode != 0 ? &identity : nullptr, pdf->runInputs);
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
        AbandonTIFFOutput();  // the partial file is deleted
        throw;
    }
    TiffWriterResult result;
    const bool ended = EndTIFFOutput(&result) == kOk;
    if (!dataWritten || !ended) {
        report.failure = result.Message();
        report.error = result.error;
        return 0;
    }
    return 1;
}

}  // namespace pdfimgx
