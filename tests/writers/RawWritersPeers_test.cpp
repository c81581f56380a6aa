// The raw and PPM writers in whole extractions of PDFs made by the builder:
// what they write at each depth, read back by netpbm (pamtopnm) and held
// against the pixels pdfimages takes from the same PDF; how an image they
// refuse and a note about a file reach the caller and the command; an output
// that is the PDF itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pdfimgx.h"
#include "platform/Sleep.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace pdfimgx {
namespace {

using test::Bytes;
using test::PdfBuilder;
using test::PdfImage;
using test::TempDir;

// Deterministic stream bytes with the high bit set, so that no key the locator
// looks for can appear in them.
Bytes Samples(size_t n, uint32_t seed) {
    Bytes bytes(n);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(0x80 | (state >> 25));
    }
    return bytes;
}

// A netpbm image as `pamtopnm -plain` prints it: every sample a number.
struct PlainImage {
    std::string magic;  // P1, P2 or P3
    int width = 0;
    int height = 0;
    int maxval = 0;  // 1 for P1
    std::vector<uint32_t> samples;
};

// Reads `path` through netpbm, which refuses a file whose header does not
// describe its raster.
PlainImage ReadThroughNetpbm(const std::string& path) {
    const test::ProcessResult run = test::RunProcess({"pamtopnm", "-plain", path});
    EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
    PlainImage image;
    std::istringstream in(run.out);
    in >> image.magic >> image.width >> image.height;
    if (image.magic == "P1") {
        image.maxval = 1;
        char c = 0;
        while (in >> c) {  // the digits of a plain PBM need no space between them
            image.samples.push_back(c == '1' ? 1 : 0);
        }
    } else {
        in >> image.maxval;
        uint32_t value = 0;
        while (in >> value) {
            image.samples.push_back(value);
        }
    }
    return image;
}

// The sample `index` of a row of `depth`-bit samples packed from the high bit.
uint32_t SampleAt(const uint8_t* row, size_t index, int32_t depth) {
    if (depth == 16) {
        return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    }
    const size_t bit = index * static_cast<size_t>(depth);
    return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1u << depth) - 1);
}

// The samples of `data` as a PDF lays them out: rows of width * channels
// samples of `depth` bits, each row starting on a byte.
std::vector<uint32_t> Unpack(const Bytes& data, int32_t width, int32_t height, int32_t channels,
                             int32_t depth) {
    const size_t perRow = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t rowBytes = (perRow * static_cast<size_t>(depth) + 7) / 8;
    std::vector<uint32_t> samples;
    for (int32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            samples.push_back(SampleAt(data.data() + static_cast<size_t>(y) * rowBytes, i, depth));
        }
    }
    return samples;
}

// One image at one depth: what extracting it must give.
struct PeerCase {
    const char* name;
    const char* colorSpace;
    int32_t depth;
    const char* extra;  // further dictionary entries
    const char* magic;  // of our file read through netpbm; "" when it has no header
};

void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

class PeerTest : public ::testing::TestWithParam<PeerCase> {};

// Our file, read by netpbm (or unpacked as the note describes when it has no
// header), shows the pixels pdfimages takes from the PDF; the 16-bit samples
// netpbm reads are the PDF's own.
TEST_P(PeerTest, NetpbmReadsThePixelsPdfimagesSees) {
    PDFIMGX_NEED_PROGRAM("pamtopnm");
    PDFIMGX_NEED_PROGRAM("pdfimages");
    const PeerCase& c = GetParam();
    const int32_t width = 13;  // rows of fewer than 8 bits a sample end in padding bits
    const int32_t height = 5;
    const int32_t channels = std::string(c.colorSpace) == "/DeviceRGB" ? 3 : 1;
    PdfImage image;
    image.width = width;
    image.height = height;
    image.colorSpace = c.colorSpace;
    image.bitsPerComponent = c.depth;
    image.extra = c.extra;
    image.data = Samples((static_cast<size_t>(width * channels * c.depth) + 7) / 8 * height,
                         static_cast<uint32_t>(c.depth * channels));
    TempDir dir;
    PdfBuilder builder;
    builder.AddImagePage(image);
    builder.WriteTo(dir.File("d.pdf"));

    std::string note;
    ExtractOptions options;
    options.progress = [&note](const ExtractProgress& p) {
        if (p.note != nullptr) {
            note = p.note;
        }
    };
    const ExtractResult result = Extract(dir.File("d.pdf").c_str(), nullptr, options);
    ASSERT_EQ(result.result, 1) << result.failureReason;
    const std::string ours = dir.File("d.PPM");

    const test::ProcessResult run =
        test::RunProcess({"pdfimages", dir.File("d.pdf"), dir.File("p")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const bool bitmap = c.depth == 1 && channels == 1;
    const PlainImage theirs = ReadThroughNetpbm(dir.File(bitmap ? "p-000.pbm" : "p-000.ppm"));
    ASSERT_EQ(theirs.samples.size(), static_cast<size_t>(width * height * (bitmap ? 1 : 3)));

    const std::vector<uint32_t> pdfSamples = Unpack(image.data, width, height, channels, c.depth);
    std::vector<uint32_t> shown;  // what our file shows, as pdfimages writes it
    if (*c.magic == '\0') {
        EXPECT_EQ(test::ReadFileBytes(ours), image.data);
        EXPECT_NE(note.find(std::to_string(c.depth) + "-bit"), std::string::npos) << note;
        EXPECT_NE(note.find("13 x 5"), std::string::npos) << note;
        for (const uint32_t sample : pdfSamples) {
            shown.push_back(sample * 255 / ((1u << c.depth) - 1));
        }
    } else {
        EXPECT_EQ(note, "");
        const PlainImage read = ReadThroughNetpbm(ours);
        EXPECT_EQ(read.magic, c.magic);
        EXPECT_EQ(read.width, width);
        EXPECT_EQ(read.height, height);
        EXPECT_EQ(read.maxval, bitmap ? 1 : (1 << c.depth) - 1);
        if (c.depth == 16) {
            EXPECT_EQ(read.samples, pdfSamples);  // netpbm's samples are the PDF's own
        }
        for (const uint32_t sample : read.samples) {
            // pdfimages keeps the high byte of 16-bit samples
            shown.push_back(c.depth == 16 ? sample >> 8 : sample);
        }
    }
    if (!bitmap && channels == 1) {
        std::vector<uint32_t> rgb;  // pdfimages writes gray as RGB
        for (const uint32_t sample : shown) {
            rgb.insert(rgb.end(), 3, sample);
        }
        shown = rgb;
    }
    EXPECT_EQ(shown, theirs.samples);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Depths, PeerTest,
    ::testing::Values(
        //       name                   color space    bpc extra            netpbm reads
        PeerCase{"Gray1",               "/DeviceGray", 1,  "",              "P1"},
        PeerCase{"Gray1DecodeInverted", "/DeviceGray", 1,  "/Decode [1 0]", "P1"},
        PeerCase{"Gray2",               "/DeviceGray", 2,  "",              ""},
        PeerCase{"Gray4",               "/DeviceGray", 4,  "",              ""},
        PeerCase{"Gray8",               "/DeviceGray", 8,  "",              "P2"},
        PeerCase{"Gray16",              "/DeviceGray", 16, "",              "P2"},
        PeerCase{"Rgb1",                "/DeviceRGB",  1,  "",              ""},
        PeerCase{"Rgb2",                "/DeviceRGB",  2,  "",              ""},
        PeerCase{"Rgb4",                "/DeviceRGB",  4,  "",              ""},
        PeerCase{"Rgb8",                "/DeviceRGB",  8,  "",              "P3"},
        PeerCase{"Rgb16",               "/DeviceRGB",  16, "",              "P3"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

PdfImage GrayImage(int64_t width, int64_t height, size_t bytes, uint32_t seed, int32_t depth = 8) {
    PdfImage image;
    image.width = width;
    image.height = height;
    image.colorSpace = "/DeviceGray";
    image.bitsPerComponent = depth;
    image.data = Samples(bytes, seed);
    return image;
}

// An image whose size its header cannot state ends the extraction: the files
// before it stay, none is left of it, and the caller learns why. The note
// about a file without a header goes with it to the progress report.
TEST(RawWritersExtractionTest, ARefusedImageEndsTheExtractionWithItsReason) {
    TempDir dir;
    PdfBuilder builder;
    builder.AddImagePage(GrayImage(13, 5, 35, 1, 4));
    builder.AddImagePage(GrayImage(7, 9, 40, 2));  // 63 bytes needed
    builder.AddImagePage(GrayImage(2, 2, 4, 3));
    builder.WriteTo(dir.File("d.pdf"));
    std::vector<std::string> notes;
    ExtractOptions options;
    options.progress = [&notes](const ExtractProgress& p) {
        notes.emplace_back(p.note != nullptr ? p.note : "");
    };
    const ExtractResult result = Extract(dir.File("d.pdf").c_str(), nullptr, options);
    EXPECT_EQ(result.result, -1);
    EXPECT_EQ(result.stop, ExtractStop::kWriterFailed);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.failedPath, dir.File("d_page_2.PPM"));
    EXPECT_EQ(result.failureReason, "the data hold 40 bytes, a 7 x 9 gray image needs 63");
    EXPECT_EQ(result.failureErrno, 0);
    ASSERT_EQ(notes.size(), 2u);  // the start, then the first image
    EXPECT_EQ(notes[1],
              "13 x 5 4-bit gray samples written raw, without a header: no netpbm format holds "
              "them (each row padded to a whole byte)");
    EXPECT_EQ(test::ListDirectory(dir.Path()), (std::vector<std::string>{"d.pdf", "d_page_1.PPM"}));
}

// The command tells both on stderr: the note about the file written, and the
// image that was refused.
TEST(RawWritersExtractionTest, TheCommandPrintsTheNoteAndTheRefusal) {
    TempDir dir;
    PdfBuilder builder;
    builder.AddImagePage(GrayImage(13, 5, 35, 1, 4));
    builder.AddImagePage(GrayImage(-123, 77, 40, 2));
    builder.WriteTo(dir.File("d.pdf"));
    const test::ProcessResult run =
        test::RunProcess({PDFIMGX_CLI_PATH, "extract", "--scan", "-q", dir.File("d.pdf")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pdfimgx: " + dir.File("d_page_1.PPM") +
                           ": 13 x 5 4-bit gray samples written raw, without a header: no netpbm "
                           "format holds them (each row padded to a whole byte)\n"
                           "pdfimgx: " +
                           dir.File("d.pdf") +
                           ": image 2: /Width -123 is not a valid width (1 images written)\n");
}

// A PDF named as its own output would be: "x.RAW" gives the base "x" and so the
// output "x.RAW". It is refused as such, and left as it was; a C host gets -1.
struct SelfCase {
    const char* name;
    const char* pdfName;
    const char* colorSpace;  // of its one image: raw kind, or gray PPM
};

void PrintTo(const SelfCase& c, std::ostream* out) { *out << c.name; }

class OutputIsThePdfExtractionTest : public ::testing::TestWithParam<SelfCase> {};

TEST_P(OutputIsThePdfExtractionTest, IsRefusedAndThePdfStaysAsItWas) {
    const SelfCase& c = GetParam();
    TempDir dir;
    PdfBuilder builder;
    PdfImage image = GrayImage(4, 4, 64, 1);
    image.colorSpace = c.colorSpace;
    builder.AddImagePage(image);
    const std::string pdf = dir.File(c.pdfName);
    builder.WriteTo(pdf);
    const Bytes before = test::ReadFileBytes(pdf);

    const ExtractResult result = Extract(pdf.c_str(), nullptr, ExtractOptions());
    EXPECT_EQ(result.stop, ExtractStop::kWriterFailed);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.failedPath, pdf);
    EXPECT_EQ(result.failureReason,
              "the output " + pdf + " is the PDF being read: not overwritten");
    testing::SetSleepObserver([](uint32_t) {});
    EXPECT_EQ(ExtractImage(pdf.c_str(), nullptr), -1);
    testing::SetSleepObserver(nullptr);
    EXPECT_EQ(test::ReadFileBytes(pdf), before);
    EXPECT_EQ(test::ListDirectory(dir.Path()), std::vector<std::string>{c.pdfName});
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputIsThePdfExtractionTest,
                         ::testing::Values(SelfCase{"Raw", "x.RAW", "/DeviceCMYK"},
                                           SelfCase{"GrayPpm", "x.PPM", "/DeviceGray"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdfimgx
