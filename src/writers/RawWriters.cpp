#include "writers/RawWriters.h"

#include <memory>

#include "platform/File.h"
#include "platform/Format.h"

namespace pdfimgx {

void CopyStream(PdfFile& pdf, const char* outputPath, const ImageStreamInfo& info,
                const std::string& header) {
    platform::File out;
    out.CreateForWriting(outputPath);
    try {
        const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBlockSize]);
        pdf.Seek(info.streamStart);
        if (!header.empty()) {
            out.Write(header.data(), header.size());
        }
        for (uint32_t pos = info.streamStart; pos < info.streamEnd;) {
            const uint32_t n =
                info.streamEnd - pos < kCopyBlockSize ? info.streamEnd - pos : kCopyBlockSize;
            // The range ends before an "endstream" found in the file, so a short
            // read means the file changed under us: fail rather than truncate.
            pdf.ReadExactly(buffer.get(), n);
            out.Write(buffer.get(), n);
            pos += n;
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
