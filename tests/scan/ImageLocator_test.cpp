#include "scan/ImageLocator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pdfimgx.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

namespace pdfimgx {
namespace {

using test::Bytes;
using test::PdfBuilder;
using test::PdfImage;
using test::StreamForm;
using test::TempDir;
using test::ToBytes;

// A PDF file on disk, opened as ExtractImage opens it.
class OpenPdf {
public:
    explicit OpenPdf(const Bytes& bytes) : bytes_(bytes) {
        test::WriteFileBytes(dir_.File("t.pdf"), bytes);
        pdf.OpenForReading(dir_.File("t.pdf"));
    }
    // The bytes [from, to) of the file.
    std::string Slice(uint32_t from, uint32_t to) const {
        return from <= to && to <= bytes_.size()
                   ? std::string(bytes_.begin() + from, bytes_.begin() + to)
                   : std::string("<bad range>");
    }
    size_t Size() const { return bytes_.size(); }

    PdfFile pdf;

private:
    TempDir dir_;
    Bytes bytes_;
};

// The dictionary of an image with the given entries after /Subtype /Image.
std::string Dictionary(const std::string& entries) {
    return "<< /Type /XObject /Subtype /Image " + entries + " >>";
}

Bytes OneImagePdf(const std::string& dictionary, const std::string& data = "DATA",
                  const StreamForm& form = {}) {
    PdfBuilder builder;
    PdfImage image;
    image.dictionary = dictionary;
    image.data = ToBytes(data);
    image.form = form;
    builder.AddImagePage(image);
    return builder.Build();
}

struct KindCase {
    const char* name;
    std::string entries;
    int32_t detected;  // DetectFileType
    int32_t found;     // FindNextImage's imageKind
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class KindDecision : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindDecision, DetectFileTypeAndFindNextImage) {
    const KindCase& c = GetParam();
    // The padding keeps the "stream" keyword beyond the 500 bytes that the last
    // colour-space search of a kind-0 image may examine (see below).
    OpenPdf file(OneImagePdf(Dictionary(c.entries + std::string(500, ' '))));
    int32_t pageCount = 0;
    EXPECT_EQ(DetectFileType(file.pdf.Handle(), &pageCount), c.detected);
    file.pdf.Seek(0);
    ImageStreamInfo info{};
    ASSERT_EQ(FindNextImage(file.pdf, info), 1);
    EXPECT_EQ(info.imageKind, c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KindDecision,
    ::testing::Values(
        KindCase{"Dct", "/Width 8 /Height 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", 3, 3},
        KindCase{"CcittInAnArray", "/Width 8 /Height 8 /Filter [/CCITTFaxDecode]", 4, 4},
        KindCase{"Flate", "/Width 8 /Height 8 /ColorSpace /DeviceRGB /Filter /FlateDecode", -1, 0},
        KindCase{"Rgb", "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8", 1, 1},
        KindCase{"Gray", "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", 2, 2},
        KindCase{"Cmyk", "/Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8", 0, 0},
        KindCase{"RgbFollowedByASlash",
                 "/Width 8 /Height 8 /ColorSpace /DeviceRGB/BitsPerComponent 8", 0, 0},
        KindCase{"RgbFollowedByALineFeed",
                 "/Width 8 /Height 8 /ColorSpace /DeviceRGB\n/BitsPerComponent 8", 0, 0},
        KindCase{"FilterNameMoreThan50BytesAfterFilter",
                 "/Width 8 /Height 8 /Filter " + std::string(45, ' ') + "/DCTDecode", -1, 0},
        KindCase{"RgbPast500Bytes",
                 "/Width 8 /Height 8 " + std::string(500, ' ') + "/ColorSpace /DeviceRGB /B", 0, 0},
        // "/Filter " ending 504 bytes after "/Image ": inside DetectFileType's window, which
        // starts past the key, but not inside FindNextImage's, which starts on it.
        KindCase{"FilterWindowsStartAtDifferentPlaces",
                 "/Width 8 /Height 8" + std::string(470, ' ') + "/Filter /DCTDecode", 3, 0}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(DetectFileTypeTest, NoImageGivesMinusOneAndLeavesThePageCount) {
    PdfBuilder builder;
    builder.AddObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    OpenPdf file(builder.Build());
    int32_t pageCount = 77;
    EXPECT_EQ(DetectFileType(file.pdf.Handle(), &pageCount), -1);
    EXPECT_EQ(pageCount, 77);
}

TEST(DetectFileTypeTest, UnsupportedFilterDoesNotLookForThePageCount) {
    OpenPdf file(OneImagePdf(Dictionary("/Width 8 /Height 8 /Filter /JBIG2Decode")));
    int32_t pageCount = 77;
    EXPECT_EQ(DetectFileType(file.pdf.Handle(), &pageCount), -1);
    EXPECT_EQ(pageCount, 77);
}

struct CountCase {
    const char* name;
    std::string separator;
    std::string count;
    int32_t expected;  // with the page count preset to 77
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class PageCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(PageCount, ReadFromTheLastPageTree) {
    PdfBuilder builder;
    PdfImage image;
    image.filter = "/DCTDecode";
    image.data = ToBytes("DATA");
    builder.AddImagePage(image);
    builder.pageTree.separator = GetParam().separator;
    builder.pageTree.count = GetParam().count;
    OpenPdf file(builder.Build());
    int32_t pageCount = 77;
    EXPECT_EQ(DetectFileType(file.pdf.Handle(), &pageCount), 3);
    EXPECT_EQ(pageCount, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageCount,
    ::testing::Values(
        CountCase{"CarriageReturn", "\r", "/Count 1", 1}, CountCase{"Space", " ", "/Count 1", 77},
        CountCase{"LineFeed", "\n", "/Count 1", 77}, CountCase{"NoCount", "\r", "", 77},
        CountCase{"ElevenDigitsReadAsTen", "\r", "/Count 12345678901", 1234567890},
        CountCase{"TenDigitsBeyond32BitsClamped", "\r", "/Count 99999999999", INT32_MAX},
        CountCase{"LeadingZeros", "\r", "/Count 0000000003", 3},
        CountCase{"IndirectReference", "\r", "/Count 12 0 R", 12},
        CountCase{"Negative", "\r", "/Count -2", -2},
        CountCase{"WhiteSpaceAndSign", "\r", "/Count  \t+7", 7},
        CountCase{"NoDigits", "\r", "/Count abc", 0}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(DetectFileTypeTest, TheLastPageTreeInTheFileCounts) {
    PdfBuilder builder;
    builder.pageTreeFirst = true;
    PdfImage image;
    image.filter = "/DCTDecode";
    builder.AddImagePage(image);
    builder.AddRaw("% << /Type /Pages\r/Kids [] /Count 9 >>\n");
    OpenPdf file(builder.Build());
    int32_t pageCount = 0;
    EXPECT_EQ(DetectFileType(file.pdf.Handle(), &pageCount), 3);
    EXPECT_EQ(pageCount, 9);
}

TEST(DetectFileTypeTest, NullPageCountIsAllowed) {
    OpenPdf file(OneImagePdf(Dictionary("/Width 8 /Height 8 /Filter /DCTDecode")));
    EXPECT_EQ(DetectFileType(file.pdf.Handle(), nullptr), 3);
}

struct StreamCase {
    const char* name;
    std::string data;
    StreamForm form;
    std::string expectedData;  // the bytes [streamStart, streamEnd)
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StreamBounds : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamBounds, DataBetweenTheKeywords) {
    const StreamCase& c = GetParam();
    OpenPdf file(OneImagePdf(Dictionary("/Width 8 /Height 8 /Filter /DCTDecode"), c.data, c.form));
    ImageStreamInfo info{};
    ASSERT_EQ(FindNextImage(file.pdf, info), 1);
    EXPECT_EQ(file.Slice(info.streamStart, info.streamEnd), c.expectedData);
    // Left on the "endstream" that ended the image.
    const int64_t at = file.pdf.Position();
    EXPECT_EQ(file.Slice(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 9)), "endstream");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamBounds,
    ::testing::Values(StreamCase{"LineFeedAfterStream", "DATA", {"\n", "\n", true}, "DATA"},
                      StreamCase{"CrLfAfterStream", "DATA", {"\r\n", "\n", true}, "DATA"},
                      StreamCase{"CrAloneAfterStream", "DATA", {"\r", "\n", true}, "DATA"},
                      StreamCase{
                          "CrLfBeforeEndstreamKeepsTheCr", "DATA", {"\n", "\r\n", true}, "DATA\r"},
                      StreamCase{"CrBeforeEndstream", "DATA", {"\n", "\r", true}, "DATA"},
                      StreamCase{"EndstreamInsideTheDataIsPassedOver",
                                 "abcendstreamdef",
                                 {"\n", "\n", true},
                                 "abcendstreamdef"},
                      StreamCase{"EndstreamAfterALineFeedInTheDataEndsIt",
                                 "abc\nendstreamdef",
                                 {"\n", "\n", true},
                                 "abc"},
                      StreamCase{"EmptyStream", "", {"\n", "\n", true}, ""}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(FindNextImageTest, StreamKeywordNotFollowedByAnEndOfLineIsPassedOver) {
    OpenPdf file(OneImagePdf(Dictionary("/Width 8 /Height 8 /Filter /DCTDecode /Note (streamy)")));
    ImageStreamInfo info{};
    ASSERT_EQ(FindNextImage(file.pdf, info), 1);
    EXPECT_EQ(file.Slice(info.streamStart, info.streamEnd), "DATA");
}

TEST(FindNextImageTest, KindZeroSearchesTheStreamFromWhereTheColourSpaceSearchStopped) {
    // A short dictionary and a long stream: the failed "/DeviceGray " search
    // examines bytes up to 500 past "/Image ", inside the data, so the image's
    // own "stream" keyword is passed over and the next one found is the one
    // inside its "endstream".
    PdfBuilder builder;
    PdfImage image;
    image.colorSpace = "/DeviceCMYK";
    image.data = Bytes(1000, 'z');
    builder.AddImagePage(image);
    const Bytes bytes = builder.Build();
    OpenPdf file(bytes);
    ImageStreamInfo info{};
    ASSERT_EQ(FindNextImage(file.pdf, info), 1);
    EXPECT_EQ(info.imageKind, 0);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(info.streamStart, text.find("endstream") + 10);
}

TEST(FindNextImageTest, StreamEndCanLieBeforeItsStart) {
    // "stream" LF "endstream": the data start behind the LF, which is also the
    // end-of-line byte in front of "endstream".
    OpenPdf file(OneImagePdf(Dictionary("/Width 8 /Height 8 /Filter /DCTDecode"), "",
                             StreamForm{"\n", "", true}));
    ImageStreamInfo info{};
    ASSERT_EQ(FindNextImage(file.pdf, info), 1);
    EXPECT_EQ(info.streamEnd + 1, info.streamStart);
}

TEST(FindNextImageTest, FillsTheRecordAndWalksTheImagesInOrder) {
    PdfBuilder builder;
    const PdfImage jpeg = PdfImage::Jpeg(640, 480, ToBytes("JPEGDATA"));
    PdfImage rgb;
    rgb.width = 2;
    rgb.height = 1;
    // Long enough that the next image's "/Filter " lies beyond the 500 bytes
    // in which this image's filter is looked for.
    rgb.data = Bytes(600, 'c');
    const PdfImage fax = PdfImage::Ccitt(1728, 2200, ToBytes("G4"));
    builder.AddImagePage(jpeg);
    builder.AddImagePage(rgb);
    builder.AddImagePage(fax);
    const Bytes bytes = builder.Build();
    OpenPdf file(bytes);

    const std::string text(bytes.begin(), bytes.end());
    const struct {
        int32_t kind, width, height;
        std::string data;
    } expected[] = {
        {3, 640, 480, "JPEGDATA"}, {1, 2, 1, std::string(600, 'c')}, {4, 1728, 2200, "G4"}};
    size_t searchFrom = 0;
    for (const auto& e : expected) {
        ImageStreamInfo info{};
        ASSERT_EQ(FindNextImage(file.pdf, info), 1);
        const size_t image = text.find("/Image ", searchFrom);
        EXPECT_EQ(info.objectOffset, static_cast<int32_t>(image));
        EXPECT_EQ(info.imageKind, e.kind);
        EXPECT_EQ(info.width, e.width);
        EXPECT_EQ(info.height, e.height);
        EXPECT_EQ(file.Slice(info.streamStart, info.streamEnd), e.data);
        searchFrom = image + 1;
    }
    ImageStreamInfo info{};
    EXPECT_EQ(FindNextImage(file.pdf, info), 0);
}

struct NumberCase {
    const char* name;
    std::string entries;
    int32_t width;
    int32_t height;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class DictionaryNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DictionaryNumbers, WidthAndHeight) {
    OpenPdf file(OneImagePdf(Dictionary(GetParam().entries + " /Filter /DCTDecode")));
    ImageStreamInfo info{};
    ASSERT_EQ(FindNextImage(file.pdf, info), 1);  // reported whatever the numbers say
    EXPECT_EQ(info.width, GetParam().width);
    EXPECT_EQ(info.height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DictionaryNumbers,
    ::testing::Values(
        NumberCase{"NoSpaceBeforeTheNextKey", "/Width 640/Height 480/B 8", 640, 480},
        NumberCase{"IndirectReferences", "/Width 12 0 R /Height 13 0 R", 12, 13},
        NumberCase{"Negative", "/Width -5 /Height -7", -5, -7},
        NumberCase{"Huge", "/Width 99999999999 /Height 4294967296", INT32_MAX, INT32_MAX},
        NumberCase{"NotANumber", "/Width abc /Height /x", 0, 0},
        // "/Height " out of its window: the ten bytes where the failed search
        // stopped are read instead (spaces here, so 0).
        NumberCase{"HeightTooFarAfterWidth", "/Width 8" + std::string(60, ' ') + "/Height 9", 8, 0},
        NumberCase{"HeightBeforeWidth", "/Height 9 /Width 8                    ", 8, 0}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(FindNextImageTest, MissingKeysEndTheWalk) {
    // No "/Width " within 50 bytes of "/Image ".
    OpenPdf far(OneImagePdf(Dictionary(std::string(50, ' ') + "/Width 8 /Height 8")));
    ImageStreamInfo info{};
    EXPECT_EQ(FindNextImage(far.pdf, info), 0);

    // No "endstream" anywhere after the data.
    PdfBuilder builder;
    PdfImage image;
    image.filter = "/DCTDecode";
    image.data = ToBytes("DATA");
    image.form.endstream = false;
    builder.AddImage(image);
    OpenPdf open(builder.Build());
    EXPECT_EQ(FindNextImage(open.pdf, info), 0);
}

// Every truncation and a few hundred random corruptions of a small PDF: the
// locator ends, reports only ranges inside the file, and never crashes (the
// sanitizer build checks every access).
TEST(ImageLocatorTest, SurvivesTruncatedAndCorruptedFiles) {
    PdfBuilder builder;
    for (int i = 0; i < 3; ++i) {
        PdfImage image;
        image.width = 4 + i;
        image.height = 2;
        image.filter = i == 1 ? "/CCITTFaxDecode" : "/DCTDecode";
        image.data = Bytes(30 + 10 * i, static_cast<uint8_t>('a' + i));
        image.form = StreamForm{i == 2 ? "\r\n" : "\n", i == 0 ? "\r\n" : "\n", true};
        builder.AddImagePage(image);
    }
    const Bytes original = builder.Build();
    std::mt19937 random(7);
    const auto check = [](const Bytes& bytes) {
        OpenPdf file(bytes);
        int32_t pageCount = 0;
        const int32_t kind = DetectFileType(file.pdf.Handle(), &pageCount);
        EXPECT_GE(kind, -1);
        EXPECT_LE(kind, 4);
        file.pdf.Seek(0);
        ImageStreamInfo info{};
        int images = 0;
        while (FindNextImage(file.pdf, info) == 1) {
            ASSERT_LT(++images, 50) << "the walk does not end";
            EXPECT_LE(info.streamEnd, file.Size());
            EXPECT_LE(info.streamStart, file.Size());
            EXPECT_LT(static_cast<size_t>(info.objectOffset), file.Size());
        }
    };
    for (size_t length = 0; length <= original.size(); ++length) {
        check(Bytes(original.begin(), original.begin() + length));
    }
    for (int round = 0; round < 300; ++round) {
        Bytes mutated = original;
        for (int k = 0; k < 4; ++k) {
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        }
        check(mutated);
    }
}

}  // namespace
}  // namespace pdfimgx
