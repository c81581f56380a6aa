#include "support/BitmapCoding.h"

#include <algorithm>
#include <cstdlib>

#include "framework/eDescriptors.h"
#include "support/CaptureStage.h"
#include "tiff/eG4Encoder.h"
#include "tiff/ePackBitsEncoder.h"

namespace pdfimgx::test {

namespace {

void Check(int32_t rc) {
    if (rc != 0) {
        std::abort();
    }
}

}  // namespace

Bytes G4Strip(const Bitmap& image, uint8_t photometric, const std::vector<uint32_t>& blocks) {
    eTIFFObjectInfo info;
    info.size.width = image.width;
    info.size.height = image.height;
    info.photometric = photometric;
    info.processingMode = kProcessG4;
    eG4Encoder encoder(&info);
    CaptureStage capture;
    encoder.next = &capture;
    size_t at = 0;
    for (uint32_t n : blocks) {
        n = static_cast<uint32_t>(std::min<size_t>(n, image.bits.size() - at));
        Check(encoder.Write(image.bits.data() + at, n));
        at += n;
    }
    Check(encoder.Write(image.bits.data() + at, static_cast<uint32_t>(image.bits.size() - at)));
    Check(encoder.Finish());
    return capture.stream;
}

Bytes PackBitsStrip(const Bytes& rows, uint32_t blockLength) {
    ePackBitsEncoder encoder;
    CaptureStage capture;
    encoder.next = &capture;
    for (size_t at = 0; at < rows.size(); at += blockLength) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blockLength, rows.size() - at));
        Check(encoder.Write(rows.data() + at, n));
    }
    Check(encoder.Finish());
    return capture.stream;
}

std::string HexString(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace pdfimgx::test
