// The Group 4 encoder stage: an image's rows, handed over in calls of random
// numbers of whole rows (each call's rows in a heap block of their own size,
// so that AddressSanitizer sees a read past them), must code to the strip
// libtiff's own Group 4 encoder writes for the image, bit for bit, and libtiff
// must decode that strip back to the image's pixels.
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "G4Case.h"
#include "framework/eDescriptors.h"
#include "support/CaptureStage.h"
#include "support/RasterLibtiff.h"
#include "tiff/eG4Encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pdfimgx;
    using namespace pdfimgx::fuzz;
    const G4Case c = G4Case::Decode(data, size);
    const test::Bitmap& image = c.image;
    // With photometric 1 the encoder sees 1-bits as white: it is given the
    // inverted image and must code the same strip.
    const test::Bitmap given = c.photometric != 0 ? test::InvertedBitmap(image) : image;

    eTIFFObjectInfo info;
    info.size.width = image.width;
    info.size.height = image.height;
    info.photometric = c.photometric;
    info.processingMode = kProcessG4;
    eG4Encoder encoder(&info);
    test::CaptureStage capture(false);
    encoder.next = &capture;
    size_t at = 0;
    for (const uint32_t rows : c.callRows) {
        const size_t length = size_t{rows} * given.bytesPerRow;
        const std::unique_ptr<uint8_t[]> block(new uint8_t[length]);
        if (length != 0) {
            std::memcpy(block.get(), given.bits.data() + at, length);
        }
        at += length;
        if (const int32_t rc = encoder.Write(block.get(), static_cast<uint32_t>(length)); rc != 0) {
            Fail("Write of %u rows returned %d", rows, rc);
        }
    }
    if (encoder.Finish() != 0 || capture.finishes != 1) {
        Fail("Finish did not finish the next stage once");
    }

    test::TiffLayout layout;
    layout.width = static_cast<uint32_t>(image.width);
    layout.height = static_cast<uint32_t>(image.height);
    layout.photometric = PHOTOMETRIC_MINISWHITE;
    layout.compression = COMPRESSION_CCITTFAX4;
    const Bytes theirs = test::LibtiffEncodeStrip(layout, image.bits);
    if (theirs.empty()) {
        Fail("libtiff did not code the %dx%d image", image.width, image.height);
    }
    if (capture.stream != theirs) {
        Fail("%dx%d image, photometric %u, %zu calls: %zu bytes coded, libtiff codes %zu",
             image.width, image.height, c.photometric, c.callRows.size(), capture.stream.size(),
             theirs.size());
    }

    Bytes decoded;
    if (!test::LibtiffDecodeStrip(layout, capture.stream, &decoded)) {
        Fail("libtiff does not decode the strip of the %dx%d image", image.width, image.height);
    }
    if (!G4Case::SamePixels(image, decoded)) {
        Fail("the strip of the %dx%d image decodes to other pixels", image.width, image.height);
    }
    return 0;
}
