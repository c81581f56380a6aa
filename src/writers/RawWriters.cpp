#include "writers/RawWriters.h"

#include <memory>

#include "platform/File.h"
#include "platform/Format.h"

namespace pdfimgx {

namespace {

// Copies `count` bytes from the PDF's position to `out` in blocks of
// kCopyBlockSize through one buffer.
void CopyThroughBuffer(PdfFile& pdf, platform::File& out, uint32_t count) {
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBlockSize]);
    while (count > 0) {
        const uint32_t n = count < kCopyBlockSize ? count : kCopyBlockSize;
        // The range ends before an "endstream" found in the file, so a short
        // read means the file changed under us: fail rather than truncate.
        pdf.ReadExactly(buffer.get(), n);
        out.Write(buffer.get(), n);
        count -= n;
    }
}

}  // namespace

void CopyStream(PdfFile& pdf, const char* outputPath, const ImageStreamInfo& info,
                const std::string& header) {
    platform::File out;
    out.CreateForWriting(outputPath);
    try {
        if (!header.empty()) {
            out.Write(header.data(), header.size());
        }
        const uint32_t length =
            info.streamEnd > info.streamStart ? info.streamEnd - info.streamStart : 0;
        // The kernel copies what it can without a buffer of ours; whatever it
        // cannot (all of it where the files do not allow a kernel copy) moves
        // through the buffer, which also finds a file that shrank.
        const uint64_t copied = pdf.CopyRangeTo(out, info.streamStart, length);
        pdf.Seek(int64_t{info.streamStart} + static_cast<int64_t>(copied));
        if (copied < length) {
            CopyThroughBuffer(pdf, out, length - static_cast<uint32_t>(copied));
        }
        out.Close();
    } catch (...) {
        out.CloseAndRemove();
        throw;
    }
}

int32_t WriteRawFile(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info) {
    CopyStream(*pdf, outputPath, *info, std::string());
    return 1;
}

int32_t WriteColorPPM(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info) {
    CopyStream(*pdf, outputPath, *info,
               platform::Format("P6\n%d %d\n255\n", info->width, info->height));
    return 1;
}

int32_t WriteGrayPPM(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info) {
    CopyStream(*pdf, outputPath, *info,
               platform::Format("P5\n%d %d\n255\n", info->width, info->height));
    return 1;
}

}  // namespace pdfimgx
