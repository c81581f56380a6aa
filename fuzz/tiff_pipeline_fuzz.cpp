// The TIFF writer's pipeline: one image written through a destination and a
// TIFF document three times, its bytes handed to ObjectData in one block and
// in two random splits, must give the same file each time, in every
// processing mode; and the file must be what the mode makes of the bytes:
//   0, pass-through: the bytes unchanged behind the header, with the
//      directory of a Group 4 image at 300 pixels per inch on page 1;
//   1, Group 4: the strip libtiff's own encoder codes for the rows, which
//      libtiff decodes back to the pixels;
//   2, PackBits: a strip libtiff decodes back to the rows (bilevel, 8-bit
//      gray or RGB).
#include <tiffio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FuzzInput.h"
#include "G4Case.h"
#include "framework/eDescriptors.h"
#include "support/Bitmap.h"
#include "support/RasterLibtiff.h"
#include "support/TestFiles.h"
#include "support/TiffBytes.h"
#include "support/TiffReadBack.h"
#include "support/TiffWriting.h"

namespace pdfimgx::fuzz {
namespace {

// The input: the mode and the kind of image, the seeds of the two splits,
// then the image. Bilevel images (modes 1 and 2) are a G4Case input; gray and
// RGB images and the pass-through stream have a width, a height and a length
// field, and the payload repeated to their size (for the stream: to the length,
// or as it stands when that is 0).
enum Kind : uint8_t { kBilevel = 0, kGray = 1, kRgb = 2 };

struct PipelineCase {
    test::TiffPage page;
    test::Bitmap bilevel;  // modes 1 and 2 with kBilevel: the pixels, 1-bits black
    uint8_t kind = kBilevel;
    uint32_t splits[2] = {0, 0};

    PDFIMGX_HARNESS static PipelineCase Decode(const uint8_t* data, size_t size) {
        FieldReader in(data, size);
        PipelineCase c;
        c.page.processingMode = in.U8() % 3;
        c.kind = in.U8() % 3;
        c.splits[0] = in.U32();
        c.splits[1] = in.U32();
        if (c.page.processingMode == kProcessPassThrough) {
            c.page.width = 1 + in.U16();
            c.page.height = 1 + in.U16();
            const uint16_t length = in.U16();
            c.page.data = Tiled(in.Rest(), length);
        } else if (c.page.processingMode == kProcessG4 || c.kind == kBilevel) {
            const Bytes rest = in.Rest();
            const G4Case g4 = G4Case::Decode(rest.data(), rest.size());
            c.kind = kBilevel;
            c.bilevel = g4.image;
            c.page.width = g4.image.width;
            c.page.height = g4.image.height;
            // With photometric 1 the rows are given inverted: 1-bits white.
            c.page.photometric = c.page.processingMode == kProcessG4 ? g4.photometric : 0;
            c.page.data =
                c.page.photometric != 0 ? test::InvertedBitmap(g4.image).bits : g4.image.bits;
        } else {
            c.page.width = 1 + in.U16() % 512;
            c.page.height = 1 + in.U16() % 64;
            c.page.pixelType = kPixel8Bit;
            c.page.colorModel = c.kind == kRgb ? kColorModelRgb : 0;
            c.page.photometric = 1;
            c.page.compression = 0;
            in.U16();  // the length field: the size follows from the width and height
            const uint64_t rowBytes =
                BytesPerRow(c.page.pixelType, c.page.colorModel, c.page.width);
            c.page.data = Tiled(in.Rest(), rowBytes * static_cast<uint64_t>(c.page.height));
        }
        return c;
    }

    // ObjectData block sizes for the data, drawn with `seed`: all small, all
    // around a row or so, or all large.
    PDFIMGX_HARNESS std::vector<uint32_t> Split(uint32_t seed) const {
        test::SeededRandom random(seed);
        static constexpr uint32_t kScales[] = {4, 700, 20000};
        const uint32_t scale = kScales[random.Below(3)];
        std::vector<uint32_t> blocks;
        for (size_t left = page.data.size(); left > 0;) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(1 + random.Below(scale), left));
            blocks.push_back(n);
            left -= n;
        }
        return blocks;
    }

  private:
    // The payload repeated to `length` bytes (zeros when it is empty), or as it
    // stands when `length` is 0.
    PDFIMGX_HARNESS static Bytes Tiled(const Bytes& payload, uint64_t length) {
        if (length == 0) {
            return payload;
        }
        if (payload.empty()) {
            return Bytes(static_cast<size_t>(length), 0);
        }
        Bytes out;
        while (out.size() < length) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(payload.size(), length - out.size()));
            out.insert(out.end(), payload.begin(),
                       payload.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return out;
    }
};

const test::TempDir& Dir() {
    static const test::TempDir dir;
    return dir;
}

// Writes the page with the data in `blocks` (one block when empty) and
// returns the file.
Bytes WriteFile(test::TiffPage page, std::vector<uint32_t> blocks, const std::string& name) {
    const std::string path = Dir().File(name);
    ::unlink(path.c_str());  // a new file: truncating one that holds data can wait for a flush
    page.blocks = std::move(blocks);
    page.blockSize = static_cast<uint32_t>(std::max<size_t>(page.data.size(), 1));
    const test::TiffWriteOutcome outcome = test::WriteTiff(path, {page});
    if (outcome.result != 0 || outcome.failed) {
        Fail("mode %d, %dx%d image of %zu bytes: the file failed (result %d)", page.processingMode,
             page.width, page.height, page.data.size(), outcome.result);
    }
    return test::ReadFileBytes(path);
}

}  // namespace
}  // namespace pdfimgx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pdfimgx;
    using namespace pdfimgx::fuzz;
    const PipelineCase c = PipelineCase::Decode(data, size);
    const test::TiffPage& page = c.page;
    const Bytes whole = WriteFile(page, {}, "whole.tif");
    for (const uint32_t seed : c.splits) {
        const std::vector<uint32_t> blocks = c.Split(seed);
        if (WriteFile(page, blocks, "split.tif") != whole) {
            Fail("mode %d, %dx%d image of %zu bytes: %zu blocks give another file than one",
                 page.processingMode, page.width, page.height, page.data.size(), blocks.size());
        }
    }

    const std::string path = Dir().File("whole.tif");
    if (page.processingMode == kProcessPassThrough) {
        if (whole != test::PassThroughTiff(static_cast<uint32_t>(page.width),
                                           static_cast<uint32_t>(page.height), page.data)) {
            Fail("pass-through: the file is not the header, the bytes and the directory");
        }
        return 0;
    }
    Bytes rows;
    if (!test::DecodeTiffImage(path, 0, &rows)) {
        Fail("mode %d, %dx%d image: libtiff does not decode the file", page.processingMode,
             page.width, page.height);
    }
    // The pixels as a reader shows them: decoded rows under the file's
    // photometric. Coded Group 4 rows are WhiteIsZero, whatever polarity they
    // came in; PackBits rows keep theirs.
    const test::TiffTags tags = test::ReadTiffFile(path).directories.at(0);
    const uint16_t photometric = page.processingMode == kProcessG4 ? 0
                                 : c.kind == kRgb                  ? 2
                                                                   : page.photometric;
    if (tags.photometric != photometric) {
        Fail("mode %d, photometric %u: the file declares photometric %u", page.processingMode,
             page.photometric, tags.photometric);
    }
    if (page.processingMode == kProcessG4) {
        const Bytes strip(
            whole.begin() + static_cast<std::ptrdiff_t>(tags.stripOffset),
            whole.begin() + static_cast<std::ptrdiff_t>(tags.stripOffset + tags.stripByteCount));
        if (strip != test::LibtiffG4Strip(c.bilevel)) {
            Fail("Group 4 mode, %dx%d image: the strip is not libtiff's", page.width, page.height);
        }
    }
    const bool same = c.kind == kBilevel ? G4Case::SamePixels(c.bilevel, rows) : rows == page.data;
    if (!same) {
        Fail("mode %d, %dx%d image: libtiff decodes the file to other pixels", page.processingMode,
             page.width, page.height);
    }
    return 0;
}
