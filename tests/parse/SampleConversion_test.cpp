// ChooseForm on images that make no sense (it says what is wrong, and the
// extraction writes nothing for them), on data that end early or whose Flate
// stream is damaged (never a broken PNG), and the pass-through decision.
#include "parse/SampleConversion.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ColorsDriver.h"
#include "PngLibpng.h"
#include "support/PdfBuilder.h"

namespace pdfimgx::test {
namespace {

using parse::ConvertedForm;
using parse::ImageEntry;

struct BadCase {
    std::string name;
    std::string dictionary;  // the image's entries but /Length
    size_t dataBytes;
    std::string reason;  // a part of ChooseForm's reason
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadImages : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadImages, AreRefusedWithTheirReason) {
    const BadCase& c = GetParam();
    TempDir dir;
    PdfBuilder pdf;
    const int32_t image = pdf.AddStream("<< /Type /XObject /Subtype /Image " + c.dictionary +
                                            " /Length " + std::to_string(c.dataBytes) + " >>",
                                        Bytes(c.dataBytes, 0x5a));
    pdf.AddPage("/Im Do", "<< /XObject << /Im " + std::to_string(image) + " 0 R >> >>");
    pdf.WriteTo(dir.File("in.pdf"));
    const std::vector<DrivenImage> images = DriveExtraction(dir.File("in.pdf"), dir.Path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FALSE(images[0].chosen);
    EXPECT_NE(images[0].reason.find(c.reason), std::string::npos) << images[0].reason;
    EXPECT_TRUE(images[0].path.empty());
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"in.pdf"});
}

INSTANTIATE_TEST_SUITE_P(
    Colors, BadImages,
    ::testing::Values(
        BadCase{
            "short_lookup",
            "/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 3 <ff0000>]",
            4, "the Indexed lookup table holds 3 bytes, 4 colours of 3 components need 12"},
        BadCase{"decode_length",
                "/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                "/Decode [0 1 0 1]",
                12, "the /Decode array has 4 numbers, an image of 3 components needs 6"},
        BadCase{"larger_than_its_data",
                "/Width 40 /Height 30 /BitsPerComponent 8 /ColorSpace /DeviceGray", 1000,
                "the data hold 1000 bytes, a 40 x 30 image needs 1200"},
        BadCase{"samples_overflow",
                "/Width 4294967296 /Height 4294967296 /BitsPerComponent 16 /ColorSpace /DeviceRGB "
                "/Filter /FlateDecode",
                8, "overflow 64 bits"},
        BadCase{"too_large_for_png",
                "/Width 3000000000 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter "
                "/FlateDecode",
                8, "too large for a PNG file"},
        BadCase{"too_large_for_tiff",
                "/Width 40000 /Height 40000 /BitsPerComponent 8 /ColorSpace /DeviceCMYK /Filter "
                "/FlateDecode",
                8, "too large for a TIFF file"},
        BadCase{"indexed_16_bits",
                "/Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace [/Indexed /DeviceGray 0 <00>]",
                2, "16 bits per index"},
        BadCase{"pattern", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /Pattern", 1,
                "has no components"}),
    [](const auto& info) { return info.param.name; });

// The walk does not report a depth of 3 bits, nor a mask of 2: ChooseForm
// still refuses entries that claim them.
TEST(ColorsBadEntries, DepthsThatMakeNoSense) {
    TempDir dir;
    PdfBuilder pdf;
    pdf.WriteTo(dir.File("empty.pdf"));
    auto doc = parse::Document::Open(dir.File("empty.pdf"), {});
    ImageEntry e;
    e.width = 4;
    e.height = 2;
    e.components = 1;
    e.bitsPerComponent = 3;
    e.extension = "png";
    e.encoding = "image";
    e.filters = {"FlateDecode"};
    auto gray = std::make_shared<parse::ColorSpace>();
    gray->family = "DeviceGray";
    gray->name = "gray";
    gray->components = 1;
    e.colorSpace = gray;
    ConvertedForm form;
    std::string reason;
    EXPECT_FALSE(parse::ChooseForm(*doc, e, {}, form, reason));
    EXPECT_EQ(reason, "an image of 3 bits per component (1, 2, 4, 8 or 16 can be read)");
    e.type = parse::ImageType::kStencil;
    e.bitsPerComponent = 2;
    EXPECT_FALSE(parse::ChooseForm(*doc, e, {}, form, reason));
    EXPECT_EQ(reason, "an image mask of 2 bits (masks are 1-bit)");
    e.type = parse::ImageType::kImage;
    e.bitsPerComponent = 8;
    e.extension = "jpg";
    e.encoding = "jpeg";
    e.filters = {"DCTDecode"};
    EXPECT_FALSE(parse::ChooseForm(*doc, e, {}, form, reason));
    EXPECT_EQ(reason, "the data are jpeg data, copied as they are, not samples");
    EXPECT_THROW(parse::SampleConverter(*doc, e, form), std::invalid_argument);
}

Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// Rows of 1 + 12 bytes: filter type 0 (None), then the samples.
Bytes FilteredRows(int rows, uint8_t filterType = 0) {
    Bytes data;
    for (int y = 0; y < rows; ++y) {
        data.push_back(filterType);
        for (int x = 0; x < 12; ++x) {
            data.push_back(static_cast<uint8_t>(y * 40 + x * 3));
        }
    }
    return data;
}

// A 4 x 3 RGB image whose Flate data have PNG predictors.
std::string PredictedImage(const Bytes& stream, const std::string& parms, PdfBuilder& pdf) {
    const int32_t image = pdf.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /BitsPerComponent 8 /ColorSpace "
        "/DeviceRGB /Filter /FlateDecode /DecodeParms " +
            parms + " /Length " + std::to_string(stream.size()) + " >>",
        stream);
    pdf.AddPage("/Im Do", "<< /XObject << /Im " + std::to_string(image) + " 0 R >> >>");
    return "";
}

const char kMatching[] = "<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 4 >>";

struct PassCase {
    std::string name;
    std::string parms;
    bool passes;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassThroughDecision : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassThroughDecision, OnlyMatchingPngPredictors) {
    TempDir dir;
    PdfBuilder pdf;
    PredictedImage(Deflate(FilteredRows(3)), GetParam().parms, pdf);
    pdf.WriteTo(dir.File("in.pdf"));
    const std::vector<DrivenImage> images = DriveExtraction(dir.File("in.pdf"), dir.Path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(parse::PassesThrough(images[0].entry, images[0].form), GetParam().passes);
    EXPECT_EQ(images[0].passedThrough, GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Colors, PassThroughDecision,
    ::testing::Values(
        PassCase{"matching", kMatching, true},
        PassCase{"predictor_10", "<< /Predictor 10 /Colors 3 /Columns 4 >>", true},
        PassCase{"columns", "<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 2 >>", false},
        PassCase{"colors", "<< /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns 12 >>", false},
        PassCase{"bits", "<< /Predictor 15 /Colors 3 /BitsPerComponent 4 /Columns 8 >>", false},
        PassCase{"tiff_predictor", "<< /Predictor 2 /Colors 3 /Columns 4 >>", false}),
    [](const auto& info) { return info.param.name; });

TEST(ColorsPassThrough, NotWithDecodeOrAMergedMask) {
    TempDir dir;
    PdfBuilder pdf;
    const Bytes stream = Deflate(FilteredRows(3));
    const int32_t image = pdf.AddStream(
        std::string("<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /BitsPerComponent 8 "
                    "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0] /Filter /FlateDecode "
                    "/DecodeParms ") +
            kMatching + " /Length " + std::to_string(stream.size()) + " >>",
        stream);
    pdf.AddPage("/Im Do", "<< /XObject << /Im " + std::to_string(image) + " 0 R >> >>");
    pdf.WriteTo(dir.File("in.pdf"));
    const std::vector<DrivenImage> images = DriveExtraction(dir.File("in.pdf"), dir.Path());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FALSE(images[0].form.identity);
    EXPECT_FALSE(parse::PassesThrough(images[0].entry, images[0].form));
    EXPECT_FALSE(images[0].path.empty());
}

// A stream the check refuses is decoded instead: as far as its data go, and
// a PNG only of whole, good rows.
struct DamageCase {
    std::string name;
    Bytes stream;
    bool written;  // the data decode to the whole image all the same
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedStreams : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStreams, AreNeverWrittenAsABrokenPng) {
    TempDir dir;
    PdfBuilder pdf;
    PredictedImage(GetParam().stream, kMatching, pdf);
    pdf.WriteTo(dir.File("in.pdf"));
    const std::vector<DrivenImage> images = DriveExtraction(dir.File("in.pdf"), dir.Path());
    ASSERT_EQ(images.size(), 1u);
    ASSERT_TRUE(images[0].chosen) << images[0].reason;
    EXPECT_FALSE(images[0].passedThrough);
    EXPECT_EQ(!images[0].path.empty(), GetParam().written) << images[0].failure;
    if (images[0].path.empty()) {
        EXPECT_FALSE(images[0].failure.empty());
        EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"in.pdf"});
        return;
    }
    const LibpngImage png = ReadWithLibpng(images[0].path);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.warnings.empty());
}

Bytes BadChecksum() {
    Bytes s = Deflate(FilteredRows(3));
    s.back() ^= 0xff;
    return s;
}

Bytes Truncated() {
    Bytes s = Deflate(FilteredRows(3));
    s.resize(s.size() / 2);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Colors, DamagedStreams,
    // qpdf's predictor takes an unknown filter type as None: the rows are
    // whole, and written decoded.
    ::testing::Values(DamageCase{"too_few_rows", Deflate(FilteredRows(2)), false},
                      DamageCase{"bad_filter_type", Deflate(FilteredRows(3, 9)), true},
                      DamageCase{"cut_short", Truncated(), false},
                      DamageCase{"bad_checksum", BadChecksum(), true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pdfimgx::test
