#include "support/TiffWriting.h"

#include <algorithm>

#include "framework/eDescriptors.h"
#include "framework/eDestination.h"
#include "framework/eErrors.h"

namespace pdfimgx::test {

TiffPageSpec SpecOf(const TiffPage& page) {
    TiffPageSpec spec;
    spec.pageNumber = page.pageNumber;
    spec.rotation = page.rotation;
    spec.width = page.width;
    spec.height = page.height;
    spec.xResolution = page.xResolution;
    spec.yResolution = page.yResolution;
    spec.colorModel = page.colorModel;
    spec.pixelType = page.pixelType;
    spec.compression = page.compression;
    spec.photometric = page.photometric;
    spec.processingMode = page.processingMode;
    spec.group3Options = page.group3Options;
    return spec;
}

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
        info->group3Options = page.group3Options;
    }
    return info;
}

bool WriteTiffPage(TiffWriter& writer, const TiffPage& page) {
    if (!writer.StartPage(SpecOf(page))) {
        return false;
    }
    for (size_t at = 0, i = 0; at < page.data.size(); ++i) {
        const size_t n = std::min<size_t>(i < page.blocks.size() ? page.blocks[i] : page.blockSize,
                                          page.data.size() - at);
        if (!writer.Write(page.data.data() + at, n)) {
            return false;
        }
        at += n;
    }
    return writer.EndPage();
}

TiffWriteOutcome WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TiffWriter writer;
    bool written = writer.Open(path);
    for (size_t i = 0; written && i < pages.size(); ++i) {
        written = WriteTiffPage(writer, pages[i]);
    }
    if (written) {
        writer.Close();
    } else {
        writer.Abandon();
    }
    TiffWriteOutcome outcome;
    outcome.detail = writer.Result();
    outcome.result = outcome.detail.code;
    outcome.failed = !outcome.detail.Ok();
    return outcome;
}

void RecordFailure(eDestination& destination, int32_t result) {
    if (result != kOk && destination.lastError == 0) {
        destination.AddError(result, "test");
    }
}

}  // namespace pdfimgx::test
