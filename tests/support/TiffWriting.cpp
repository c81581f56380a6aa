#include "support/TiffWriting.h"

#include <algorithm>

#include "framework/eDescriptors.h"
#include "framework/eDestination.h"
#include "framework/eErrors.h"
#include "tiff/TIFFOutput.h"

namespace pdfimgx::test {

namespace {

// The first failure of a sequence of calls.
void Keep(int32_t& first, int32_t result) {
    if (first == kOk) {
        first = result;
    }
}

}  // namespace

ePageInfo* NewPageInfo(const TiffPage& page) {
    auto* info = new ePageInfo();
    if (info != nullptr) {
        info->pageNumber = page.pageNumber;
        info->rotation = page.rotation;
    }
    return info;
}

eTIFFObjectInfo* NewObjectInfo(const TiffPage& page) {
    auto* info = new eTIFFObjectInfo();
    if (info != nullptr) {
        info->xResolution = page.xResolution;
        info->yResolution = page.yResolution;
        info->size.width = page.width;
        info->size.height = page.height;
        info->colorModel = page.colorModel;
        info->pixelType = page.pixelType;
        info->compression = page.compression;
        info->photometric = page.photometric;
        info->processingMode = page.processingMode;
    }
    return info;
}

eDestination* OpenTiffDestination(const std::string& path) {
    eDestination* destination = NewTIFFDestination();
    if (destination == nullptr) {
        return nullptr;
    }
    destination->InitDestination();
    auto* documentInfo = new eDocumentInfo();
    if (documentInfo != nullptr && !SetFileName(*documentInfo, path.c_str())) {
        delete documentInfo;
        documentInfo = nullptr;
    }
    if (documentInfo != nullptr) {
        destination->InitDocument(documentInfo);
        RecordingFailure(*destination, "test.StartDocument",
                         [&] { return destination->StartDocument(); });
    }
    return destination;
}

int32_t WriteTiffPage(eDestination& destination, const TiffPage& page) {
    int32_t first = kOk;
    const auto call = [&](const char* text, auto operation) {
        Keep(first, RecordingFailure(destination, text, operation));
    };
    call("test.StartPage", [&] { return destination.StartPage(NewPageInfo(page)); });
    call("test.StartObject", [&] { return destination.StartObject(NewObjectInfo(page)); });
    for (size_t at = 0; at < page.data.size();) {
        const size_t n = std::min<size_t>(page.blockSize, page.data.size() - at);
        call("test.ObjectData", [&] {
            return destination.ObjectData(page.data.data() + at, static_cast<int32_t>(n));
        });
        at += n;
    }
    call("test.EndObject", [&] { return destination.EndObject(); });
    call("test.EndPage", [&] { return destination.EndPage(); });
    return first;
}

TiffWriteOutcome CloseTiffDestination(eDestination* destination, int32_t result) {
    TiffWriteOutcome outcome;
    outcome.result = result;
    if (destination == nullptr) {
        outcome.result = kNoMemory;
        outcome.failed = true;
        return outcome;
    }
    Keep(outcome.result, RecordingFailure(*destination, "test.EndDocument",
                                          [&] { return destination->EndDocument(); }));
    outcome.failed = OutputFailed(*destination);
    delete destination;
    return outcome;
}

TiffWriteOutcome WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    eDestination* destination = OpenTiffDestination(path);
    int32_t result = kOk;
    if (destination != nullptr) {
        for (const TiffPage& page : pages) {
            Keep(result, WriteTiffPage(*destination, page));
        }
    }
    return CloseTiffDestination(destination, result);
}

}  // namespace pdfimgx::test
