// The test fixtures checked against real readers: the PDF builder's files are
// accepted by pdfimages and mutool, and the JPEG writer's files decode with
// djpeg to pixels close to the input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/JpegWriter.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {
namespace {

// The header fields and the raw bytes behind them; P6 holds three samples per pixel, P5 one.
struct Pnm {
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    Bytes samples;
};

// Parses a binary PGM or PPM as djpeg and pdfimages write them.
Pnm ParsePnm(const Bytes& bytes) {
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    Pnm pnm;
    in >> pnm.magic >> pnm.width >> pnm.height >> pnm.maximum;
    in.get();  // the single white-space byte before the samples
    // The stream position is now the length of the header, 13 for "P6\n40 30\n255\n", and the
    // samples are taken from the original bytes from there on.
    const auto offset = static_cast<size_t>(in.tellg());
    pnm.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
    return pnm;
}

struct JpegCase {
    int width, height, components, quality;
};

class JpegWriterTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegWriterTest, DjpegDecodesPixelsCloseToTheInput) {
    PDFIMGX_NEED_PROGRAM("djpeg");
    const JpegCase c = GetParam();
    const Bytes pixels = SamplePicture(c.width, c.height, c.components, 5);
    TempDir dir;
    WriteFileBytes(dir.File("p.jpg"),
                   EncodeJpeg(pixels, c.width, c.height, c.components, c.quality));
    const ProcessResult decoded = RunProcess({"djpeg", "-pnm", dir.File("p.jpg")});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // djpeg writes its warnings to stderr, so the stream must be empty besides the exit code being
    // 0.
    EXPECT_EQ(decoded.err, "");
    const Pnm pnm = ParsePnm(Bytes(decoded.out.begin(), decoded.out.end()));
    EXPECT_EQ(pnm.magic, c.components == 3 ? "P6" : "P5");
    EXPECT_EQ(pnm.width, c.width);
    EXPECT_EQ(pnm.height, c.height);
    // The loop below indexes both arrays with one counter, so a size mismatch has to stop the test
    // here.
    ASSERT_EQ(pnm.samples.size(), pixels.size());
    double total = 0;
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int error = std::abs(int{pnm.samples[i]} - int{pixels[i]});
        total += error;
        worst = std::max(worst, error);
    }
    // The pictures carry +-8 of noise that quantisation partly removes.
    EXPECT_LT(total / pixels.size(), 6.0);
    // The mean alone would hide a single bad sample: in the 64 by 48 colour picture, with 9216
    // samples, one that is off by 200 adds only about 0.02.
    EXPECT_LT(worst, 64);
}

// Sizes that are not multiples of 8, such as 13 by 7 and 1 by 1, make the encoder fill up partial
// blocks at the right and bottom edges.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegWriterTest,
                         ::testing::Values(JpegCase{64, 48, 3, 90}, JpegCase{13, 7, 3, 95},
                                           JpegCase{1, 1, 1, 90}, JpegCase{100, 37, 1, 85},
                                           JpegCase{33, 65, 3, 100}));

// A PDF with every kind of image the builder makes, in its default form.
struct MixedPdf {
    MixedPdf() {
        PdfImage jpeg;
        jpeg.width = 40;
        jpeg.height = 30;
        jpeg.filter = "/DCTDecode";
        jpeg.data = EncodeJpeg(SamplePicture(40, 30, 3, 1), 40, 30, 3, 90);
        // Kept so that a test can compare the extracted file byte for byte with what went in.
        jpegBytes = jpeg.data;
        // Copies size and filter from the colour JPEG, so only the colour space and the data
        // differ.
        PdfImage grayJpeg = jpeg;
        grayJpeg.colorSpace = "/DeviceGray";
        grayJpeg.data = EncodeJpeg(SamplePicture(40, 30, 1, 2), 40, 30, 1, 90);
        PdfImage rgb;
        rgb.width = 5;
        rgb.height = 3;
        rgb.data = SamplePicture(5, 3, 3, 3);
        rgbSamples = rgb.data;
        PdfImage gray;
        gray.width = 7;
        gray.height = 2;
        gray.colorSpace = "/DeviceGray";
        gray.data = SamplePicture(7, 2, 1, 4);
        // The order fixes the numbers pdfimages gives its files: the colour JPEG becomes p-000 and
        // the RGB image p-002.
        for (const PdfImage* image : {&jpeg, &grayJpeg, &rgb, &gray}) {
            builder.AddImagePage(*image);
        }
        builder.WriteTo(dir.File("mixed.pdf"));
    }
    std::string Path() const { return dir.File("mixed.pdf"); }

    TempDir dir;
    PdfBuilder builder;
    Bytes jpegBytes;
    Bytes rgbSamples;
};

TEST(PdfBuilderTest, PdfimagesAcceptsTheFileAndFindsEveryImage) {
    PDFIMGX_NEED_PROGRAM("pdfimages");
    MixedPdf pdf;
    const ProcessResult list = RunProcess({"pdfimages", "-list", pdf.Path()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.err, "");  // poppler reports syntax errors and repairs on stderr
    std::istringstream rows(list.out);
    std::string line;
    // The listing opens with a line of column titles and a line of dashes; both are dropped.
    std::getline(rows, line);
    std::getline(rows, line);
    const char* expected[][4] = {{"40", "30", "rgb", "jpeg"},
                                 {"40", "30", "gray", "jpeg"},
                                 {"5", "3", "rgb", "image"},
                                 {"7", "2", "gray", "image"}};
    for (const auto& e : expected) {
        ASSERT_TRUE(std::getline(rows, line)) << list.out;
        std::istringstream fields(line);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
        EXPECT_EQ(width, e[0]) << line;
        EXPECT_EQ(height, e[1]) << line;
        EXPECT_EQ(color, e[2]) << line;
        EXPECT_EQ(enc, e[3]) << line;
    }

    // With -j pdfimages writes JPEG streams out unchanged and the others as PPM or PGM, so the
    // first file can be compared whole and the third only by its samples.
    const ProcessResult all = RunProcess({"pdfimages", "-j", pdf.Path(), pdf.dir.File("p")});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(ReadFileBytes(pdf.dir.File("p-000.jpg")), pdf.jpegBytes);
    EXPECT_EQ(ParsePnm(ReadFileBytes(pdf.dir.File("p-002.ppm"))).samples, pdf.rgbSamples);
}

TEST(PdfBuilderTest, MutoolAcceptsTheFileWithoutRepair) {
    PDFIMGX_NEED_PROGRAM("mutool");
    MixedPdf pdf;
    const ProcessResult info = RunProcess({"mutool", "info", pdf.Path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "");  // mupdf warns on stderr about a broken xref
    EXPECT_NE(info.out.find("Pages: 4"), std::string::npos) << info.out;
    const ProcessResult show = RunProcess({"mutool", "show", pdf.Path(), "trailer"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.err, "");
}

TEST(PdfBuilderTest, ObjectsSitWhereTheXrefSaysAndFormsAreExact) {
    PdfBuilder builder;
    PdfImage image;
    image.data = ToBytes("AB");
    // The two strings are the line ends after "stream" and before "endstream", and the flag keeps
    // the "endstream" keyword; the search below looks for exactly these bytes.
    image.form = StreamForm{"\r", "\r\n", true};
    builder.AddImagePage(image);
    builder.pageTree.separator = " ";
    builder.pageTree.count = "/Count 00012";
    const Bytes bytes = builder.Build();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("stream\rAB\r\nendstream"), std::string::npos);
    EXPECT_NE(text.find("/Type /Pages /Kids [5 0 R] /Count 00012 >>"), std::string::npos);
    // Every in-use xref entry points at "N 0 obj".
    const size_t xref = text.rfind("\nxref\n") + 1;
    // xref is the offset of the x itself, since the 1 added steps over the line feed, and 5 more
    // skip "xref" and its line feed.
    std::istringstream table(text.substr(xref + 5));
    int first = 0, count = 0;
    table >> first >> count;
    for (int number = 0; number < count; ++number) {
        long long offset = 0;
        int generation = 0;
        std::string kind;
        table >> offset >> generation >> kind;
        // Free entries, marked f, point at no object and are passed over.
        if (kind == "n") {
            // The 6 is the length of " 0 obj", so object 12 compares 8 characters.
            EXPECT_EQ(text.compare(static_cast<size_t>(offset), std::to_string(number).size() + 6,
                                   std::to_string(number) + " 0 obj"),
                      0)
                << "object " << number;
        }
    }
    // The number behind startxref must be the offset of the table found above; 10 skips the
    // keyword and its line feed.
    EXPECT_EQ(text.substr(text.rfind("startxref\n") + 10, std::to_string(xref).size()),
              std::to_string(xref));
}

}  // namespace
}  // namespace pdfimgx::test
