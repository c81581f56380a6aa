// CCITT Group 4 extraction end to end: PDFs whose images are Group 4 streams
// coded by libtiff from known bitmaps are extracted by ExtractImage, and
// libtiff reads every TIFF back without a complaint and decodes it to the
// bitmap it came from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdfimgx.h"
#include "platform/Sleep.h"
#include "support/Bitmap.h"
#include "support/PdfBuilder.h"
#include "support/RasterLibtiff.h"
#include "support/TestFiles.h"
#include "support/TiffReadBack.h"

namespace pdfimgx::test {
namespace {

void NoPause(uint32_t) {}

struct FaxCase {
    const char* name;
    std::vector<Bitmap> pages;
    std::vector<std::string> outputs;
};

void PrintTo(const FaxCase& c, std::ostream* out) { *out << c.name; }

class G4ExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override { pdfimgx::testing::SetSleepObserver(NoPause); }
    void TearDown() override { pdfimgx::testing::SetSleepObserver(nullptr); }

    // fax.pdf with one page per bitmap; the streams of the images.
    std::vector<Bytes> WritePdf(const std::vector<Bitmap>& pages) {
        PdfBuilder builder;
        std::vector<Bytes> streams;
        for (const Bitmap& page : pages) {
            streams.push_back(LibtiffG4Strip(page));
            builder.AddImagePage(PdfImage::Ccitt(page.width, page.height, streams.back()));
        }
        builder.WriteTo(dir.File("fax.pdf"));
        return streams;
    }

    // libtiff's view of an output: one directory describing the image as a
    // Group 4 strip of the stream's length, decoding to the bitmap.
    void ExpectTiffOf(const std::string& name, const Bitmap& image, const Bytes& stream) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const TiffReadBack back = ReadTiffFile(path);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.complaints, 0);
        ASSERT_EQ(back.directories.size(), 1u);
        const TiffTags& tags = back.directories[0];
        EXPECT_EQ(tags.width, static_cast<uint32_t>(image.width));
        EXPECT_EQ(tags.height, static_cast<uint32_t>(image.height));
        EXPECT_EQ(tags.compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(tags.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_TRUE(tags.hasT6Options);
        EXPECT_EQ(tags.t6Options, 0u);
        EXPECT_EQ(tags.stripOffset, 8u);
        EXPECT_EQ(tags.stripByteCount, stream.size());
        Bytes pixels;
        ASSERT_TRUE(DecodeTiffImage(path, 0, &pixels));
        EXPECT_EQ(pixels, image.bits);
    }

    TempDir dir;
};

class G4ExtractionCaseTest : public G4ExtractionTest,
                             public ::testing::WithParamInterface<FaxCase> {};

TEST_P(G4ExtractionCaseTest, EveryTiffDecodesToItsBitmap) {
    const FaxCase& c = GetParam();
    const std::vector<Bytes> streams = WritePdf(c.pages);
    EXPECT_EQ(ExtractImage(dir.File("fax.pdf").c_str(), nullptr),
              static_cast<int32_t>(c.pages.size()));
    std::vector<std::string> listing = c.outputs;
    listing.push_back("fax.pdf");
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(ListDirectory(dir.Path()), listing);
    for (size_t i = 0; i < c.pages.size(); ++i) {
        ExpectTiffOf(c.outputs[i], c.pages[i], streams[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pdfs, G4ExtractionCaseTest,
    ::testing::Values(FaxCase{"OneFaxPage", {TextPageBitmap(1728, 400, 28, 1)}, {"fax.TIF"}},
                      FaxCase{"ThreePagesOfOddWidths",
                              {TextPageBitmap(2481, 300, 40, 2), NoiseBitmap(13, 50, 0.4, 3),
                               StripesBitmap(1001, 64, 7, true)},
                              {"fax_page_1.TIF", "fax_page_2.TIF", "fax_page_3.TIF"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(G4ExtractionTest, ATiffThatCannotBeWrittenEndsTheExtraction) {
    const std::vector<Bitmap> pages = {NoiseBitmap(40, 20, 0.3, 4), NoiseBitmap(40, 20, 0.3, 5),
                                       NoiseBitmap(40, 20, 0.3, 6)};
    const std::vector<Bytes> streams = WritePdf(pages);
    // A directory where the second TIFF is to go: it cannot be created.
    ASSERT_EQ(::mkdir(dir.File("fax_page_2.TIF").c_str(), 0755), 0);
    EXPECT_EQ(ExtractImage(dir.File("fax.pdf").c_str(), nullptr), -1);
    EXPECT_EQ(ListDirectory(dir.Path()),
              (std::vector<std::string>{"fax.pdf", "fax_page_1.TIF", "fax_page_2.TIF"}));
    ExpectTiffOf("fax_page_1.TIF", pages[0], streams[0]);
}

}  // namespace
}  // namespace pdfimgx::test
