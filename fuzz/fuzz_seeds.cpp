// Writes the seed corpus of every fuzz target, made by code from the test
// fixtures:
//
//   fuzz_seeds DIR     writes DIR/<target>/<case>, DIR/<target> created as needed
//
// The scan's seeds are PDF files from the PDF builder (every image kind, the
// stream and page-tree forms the locator tells apart); the other targets'
// seeds are their input fields set to the cases their unit tests hold.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "FindQuery.h"
#include "G4Case.h"
#include "PackBitsCase.h"
#include "support/Bitmap.h"
#include "support/BitmapCoding.h"
#include "support/JpegWriter.h"
#include "support/PdfBuilder.h"

namespace pdfimgx::fuzz {
namespace {

using test::PdfBuilder;
using test::PdfImage;

struct Seed {
    std::string name;
    Bytes bytes;
};

PdfImage Jpeg(int width, int height, int components, uint32_t seed) {
    return PdfImage::Jpeg(width, height,
                          test::EncodeJpeg(test::SamplePicture(width, height, components, seed),
                                           width, height, components, 50),
                          components);
}

PdfImage Samples(int width, int height, const std::string& colorSpace, uint32_t seed) {
    PdfImage image;
    image.width = width;
    image.height = height;
    image.colorSpace = colorSpace;
    image.data = test::SamplePicture(width, height, colorSpace == "/DeviceRGB" ? 3 : 1, seed);
    return image;
}

PdfImage Ccitt(int width, int height, uint64_t seed) {
    return PdfImage::Ccitt(width, height,
                           test::G4Strip(test::TextPageBitmap(width, height, 8, seed)));
}

Bytes Pdf(const std::vector<PdfImage>& images, bool pageTreeFirst = false,
          const std::string& separator = "\r") {
    PdfBuilder pdf;
    for (const PdfImage& image : images) {
        pdf.AddImagePage(image);
    }
    pdf.pageTreeFirst = pageTreeFirst;
    pdf.pageTree.separator = separator;
    return pdf.Build();
}

std::vector<Seed> ScanSeeds() {
    PdfImage crOnly = Samples(4, 3, "/DeviceGray", 4);
    crOnly.form.afterStream = "\r";
    crOnly.form.beforeEndstream = "\r\n";
    PdfImage falseEnd = Jpeg(8, 8, 1, 5);
    falseEnd.data.insert(falseEnd.data.begin() + 20, {'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'});
    PdfImage empty = Samples(0, 0, "/DeviceRGB", 6);
    PdfImage farHeight = Samples(2, 2, "/DeviceRGB", 7);
    farHeight.dictionary =
        "<< /Type /XObject /Subtype /Image /Width 2 /BitsPerComponent 8 "
        "/ColorSpace /DeviceRGB /Length 12 /Decode [0 1 0 1 0 1] /Height 2 >>";
    PdfImage flate = Samples(3, 3, "/DeviceRGB", 8);
    flate.filter = "/FlateDecode";
    PdfImage cmyk = Samples(2, 2, "/DeviceCMYK", 9);

    // The PPM kinds' depths: a PBM of inverted bits, or not under /Decode
    // [1 0]; 16-bit samples; 4-bit ones without a header; a depth and a size
    // no header states.
    const auto deep = [](int width, int height, const std::string& colorSpace, int depth,
                         uint32_t seed) {
        PdfImage image = Samples(width, height, colorSpace, seed);
        const size_t channels = colorSpace == "/DeviceRGB" ? 3 : 1;
        image.bitsPerComponent = depth;
        image.data.resize((width * channels * depth + 7) / 8 * height, 0x5A);
        return image;
    };
    PdfImage bitsDecoded = deep(13, 5, "/DeviceGray", 1, 20);
    bitsDecoded.extra = "/Decode [1 0]";
    PdfImage shortData = Samples(7, 9, "/DeviceGray", 21);
    shortData.data.resize(40);

    PdfBuilder noCount;
    noCount.AddImagePage(Jpeg(8, 8, 3, 10));
    noCount.AddImagePage(Jpeg(8, 8, 3, 11));
    noCount.pageTree.count = "";
    PdfBuilder elevenDigits;
    elevenDigits.AddImagePage(Samples(2, 1, "/DeviceGray", 12));
    elevenDigits.pageTree.count = "/Count 12345678901";

    return {
        {"jpeg-3-pages", Pdf({Jpeg(16, 16, 3, 1), Jpeg(8, 16, 1, 2), Jpeg(16, 8, 3, 3)})},
        {"rgb-2-pages", Pdf({Samples(6, 4, "/DeviceRGB", 1), Samples(3, 5, "/DeviceRGB", 2)})},
        {"gray-1-page", Pdf({Samples(5, 5, "/DeviceGray", 3)})},
        {"ccitt-2-pages", Pdf({Ccitt(64, 20, 1), Ccitt(40, 30, 2)})},
        {"jpeg-then-ccitt-and-rgb", Pdf({Jpeg(8, 8, 3, 13), Ccitt(32, 8, 3),
                                         Samples(2, 2, "/DeviceRGB", 14), Jpeg(8, 8, 1, 15)})},
        {"page-tree-first", Pdf({Jpeg(8, 8, 3, 16), Jpeg(8, 8, 3, 17)}, true)},
        {"page-tree-with-space", Pdf({Samples(2, 2, "/DeviceRGB", 18)}, false, " ")},
        {"cr-only-stream-crlf-before-endstream", Pdf({crOnly, crOnly})},
        {"endstream-inside-data", Pdf({falseEnd})},
        {"empty-stream", Pdf({empty})},
        {"height-far-from-width", Pdf({farHeight})},
        {"unknown-filter-first", Pdf({flate, Jpeg(8, 8, 3, 19)})},
        {"cmyk-raw", Pdf({cmyk})},
        {"gray-1-bit-and-decoded", Pdf({deep(13, 5, "/DeviceGray", 1, 22), bitsDecoded})},
        {"rgb-16-bit", Pdf({deep(3, 2, "/DeviceRGB", 16, 23)})},
        {"gray-4-bit-then-depth-5",
         Pdf({deep(5, 3, "/DeviceGray", 4, 24), deep(4, 4, "/DeviceGray", 5, 25)})},
        {"gray-data-short", Pdf({Samples(2, 2, "/DeviceGray", 26), shortData})},
        {"no-page-count", noCount.Build()},
        {"count-of-eleven-digits", elevenDigits.Build()},
    };
}

Bytes Text(const std::string& text) { return test::ToBytes(text); }

std::vector<Seed> FindInFileSeeds() {
    using F = FindFields;
    const uint32_t none = 0;
    const auto low8 = [](uint32_t v) { return (1u << 30) | v; };
    const auto low18 = [](uint32_t v) { return (2u << 30) | v; };
    const auto literal = [](uint8_t flags, const std::string& pattern, const std::string& file,
                            uint32_t start, uint32_t limit) {
        F f;
        f.flags = flags;
        f.start = start;
        f.limit = limit;
        f.patternLength = static_cast<uint16_t>(pattern.size());
        f.payload = Text(pattern + file);
        return f.Encode();
    };
    const auto sliced = [](uint8_t flags, uint8_t layout, uint8_t fill, uint32_t pad,
                           const std::string& file, uint32_t offset, uint16_t length,
                           uint32_t start, uint32_t limit) {
        F f;
        f.flags = static_cast<uint8_t>(flags | F::kPatternFromFile | (layout << 4));
        f.fill = fill;
        f.pad = pad;
        f.start = start;
        f.limit = limit;
        f.patternLength = length;
        f.patternOffset = offset;
        f.payload = Text(file);
        return f.Encode();
    };
    const uint8_t fwd = F::kForward | F::kMatchCase;
    const uint8_t back = F::kMatchCase;
    std::string dictionary = "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 >>";
    return {
        {"forward-at-start", literal(fwd, "ab", "abxx", 0, none)},
        {"forward-xaab", literal(fwd, "ab", "xaab", 0, none)},
        {"backward-abxab-from-4", literal(back, "ab", "abxab", 4, none)},
        {"backward-abxab-from-3", literal(back, "ab", "abxab", 3, none)},
        {"first-byte-differs", literal(fwd, "Xbcdef", "abcdef", 0, none)},
        {"forward-limit-50", literal(fwd, "key", std::string(47, '.') + "key", 0, low8(50))},
        {"backward-limit-100", literal(back, "key", "key" + std::string(100, '.'), 102, low8(100))},
        {"ignore-case", literal(F::kForward, "/image ", dictionary, 0, none)},
        {"high-bytes", literal(fwd, "\xE2\xE3\xCF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 0, none)},
        {"length-0", literal(fwd, "", "abc", 1, none)},
        {"start-past-the-end", literal(back, "ab", "abab", 40, none)},
        {"match-across-blocks",
         sliced(fwd, F::kPadThenPayload, '.', 32760, "/Image /Width 7", 0, 7, 0, none)},
        {"backward-across-blocks",
         sliced(back, F::kPayloadThenPad, ' ', 40000, "/Pages\r/Kids [3 0 R]", 0, 12, 40019, none)},
        {"tiled-repeats", sliced(fwd, F::kTiled, 0, 70000, "abcabd", 2, 5, 100, low18(65536))},
        {"long-pattern", sliced(back | F::kSwapCase, F::kTiled, 0, 50000, "stream\nendstream\n", 3,
                                20000, 50016, low8(200))},
        {"long-pattern-forward",
         sliced(fwd, F::kPadThenPayload, 'x', 40000, "/Count 3", 100, 17000, 20000, low8(255))},
    };
}

std::vector<Seed> G4Seeds() {
    using F = G4Fields;
    const auto seed = [](uint16_t width, uint16_t height, uint8_t flags, uint8_t picture,
                         uint32_t s, const Bytes& payload) {
        F f;
        f.width = static_cast<uint16_t>(width - 1);
        f.height = static_cast<uint16_t>(height - 1);
        f.flags = static_cast<uint8_t>(flags | (picture << 4));
        f.seed = s;
        f.payload = payload;
        return f.Encode();
    };
    const test::Bitmap text = test::TextPageBitmap(1728, 12, 8, 1);
    return {
        {"white-8", seed(8, 1, 0, F::kTiled, 0, {0x00})},
        {"black-8", seed(8, 1, 0, F::kTiled, 0, {0xFF})},
        {"one-black-pixel", seed(1, 1, 0, F::kTiled, 0, {0x80})},
        {"black-is-zero", seed(61, 30, F::kBlackIsZero, F::kTiled, 1, {0x5A, 0x0F, 0xF0})},
        {"runs-3000-white-8-black", seed(3008, 2, 0, F::kRuns, 2, {255, 255, 255, 7, 1, 7})},
        {"long-runs", seed(4096, 64, 0, F::kRuns, 3, {200, 10, 150, 40, 255, 3})},
        {"noisy-fill-bits", seed(1001, 20, F::kNoisyFill, F::kEdits, 4, {0x3C, 9, 2, 6, 1})},
        {"text-page", seed(1728, 12, 0, F::kTiled, 5, text.bits)},
        {"edits", seed(500, 200, 0, F::kEdits, 6, {0xF0, 0x0F, 4, 5, 2, 3, 14, 30})},
        {"sparse", seed(2480, 100, 0, F::kSparse, 7, {1, 20, 63, 5, 40})},
        {"wide-32767", seed(32767, 4, F::kWide, F::kSparse, 8, {9, 60, 33})},
        {"tall-60000-rows", seed(5, 60000, F::kTall, F::kEdits, 9, {0x88, 1, 0, 2})},
        {"alternating", seed(777, 50, 0, F::kTiled, 10, {0xAA, 0x55})},
    };
}

std::vector<Seed> PackBitsSeeds() {
    using F = PackBitsFields;
    const auto seed = [](uint8_t shape, uint8_t split, uint32_t value, const Bytes& payload) {
        F f;
        f.shape = shape;
        f.split = split;
        f.splitValue = value;
        f.payload = payload;
        return f.Encode();
    };
    Bytes distinct126;
    for (int i = 0; i < 126; ++i) {
        distinct126.push_back(static_cast<uint8_t>(i));
    }
    Bytes pairThen = distinct126;
    pairThen.insert(pairThen.end(), {200, 200});
    Bytes tripleThen = distinct126;
    tripleThen.insert(tripleThen.end(), {200, 200, 200});
    Bytes distinct300;
    for (int i = 0; i < 300; ++i) {
        distinct300.push_back(static_cast<uint8_t>(i * 7));
    }
    return {
        {"table-texts", seed(F::kRaw, F::kFixed, 0, Text("aaabbbabccc"))},
        {"abbb-aab-abb", seed(F::kRaw, F::kRandom, 1, Text("abbbaababbaaaa"))},
        {"runs-128-129-130", seed(F::kRuns, F::kWhole, 0, {127, 'a', 128, 'b', 129, 'c'})},
        {"literal-126-then-pair", seed(F::kRaw, F::kWhole, 0, pairThen)},
        {"literal-126-then-triple", seed(F::kRaw, F::kWhole, 0, tripleThen)},
        {"literals-past-128", seed(F::kRaw, F::kFixed, 128, distinct300)},
        {"long-runs-in-blocks", seed(F::kLongRuns, F::kRandom, 2, {255, 0, 3, 1, 200, 2, 0, 3})},
        {"small-alphabet", seed(F::kAlphabet, F::kRandom, 3, Text("Mixed bytes: 0xAA 0x55 !!"))},
        {"block-over-8128", seed(F::kAlphabet, F::kWhole, 0, Bytes(2100, 0x1B))},
    };
}

std::vector<Seed> PipelineSeeds() {
    const auto seed = [](uint8_t mode, uint8_t kind, uint32_t splitA, uint32_t splitB,
                         const Bytes& image) {
        return FieldWriter().U8(mode).U8(kind).U32(splitA).U32(splitB).Append(image).Result();
    };
    const auto bilevel = [](uint16_t width, uint16_t height, uint8_t flags, const Bytes& payload) {
        G4Fields f;
        f.width = static_cast<uint16_t>(width - 1);
        f.height = static_cast<uint16_t>(height - 1);
        f.flags = flags;
        f.seed = 3;
        f.payload = payload;
        return f.Encode();
    };
    const auto sized = [](uint16_t width, uint16_t height, uint16_t length, const Bytes& payload) {
        return FieldWriter()
            .U16(static_cast<uint16_t>(width - 1))
            .U16(static_cast<uint16_t>(height - 1))
            .U16(length)
            .Append(payload)
            .Result();
    };
    const Bytes text = test::TextPageBitmap(200, 8, 8, 2).bits;
    return {
        {"pass-through-g4-stream",
         seed(0, 0, 1, 2, sized(640, 480, 0, test::G4Strip(test::TextPageBitmap(64, 16, 8, 1))))},
        {"pass-through-three-blocks", seed(0, 0, 3, 4, sized(2480, 3508, 49153, Text("G4 bytes")))},
        {"pass-through-empty", seed(0, 0, 5, 6, sized(8, 8, 0, {}))},
        {"g4-text", seed(1, 0, 7, 8, bilevel(200, 8, G4Fields::kTiled << 4, text))},
        {"g4-black-is-zero-runs",
         seed(1, 0, 9, 10,
              bilevel(3008, 3, G4Fields::kBlackIsZero | G4Fields::kRuns << 4,
                      {255, 255, 255, 7, 1, 7}))},
        {"g4-wide", seed(1, 0, 11, 12,
                         bilevel(32767, 2, G4Fields::kWide | G4Fields::kSparse << 4, {3, 30, 60}))},
        {"packbits-bilevel",
         seed(2, 0, 13, 14, bilevel(77, 31, G4Fields::kEdits << 4, {0x3C, 5, 9, 2}))},
        {"packbits-gray",
         seed(2, 1, 15, 16, sized(90, 40, 0, Text("gray samples, runs: aaaaaaaa")))},
        {"packbits-rgb",
         seed(2, 2, 17, 18, sized(41, 17, 0, {1, 2, 3, 1, 2, 3, 9, 9, 9, 9, 9, 9}))},
    };
}

void WriteSeeds(const std::string& dir, const std::vector<Seed>& seeds) {
    ::mkdir(dir.c_str(), 0755);
    for (const Seed& seed : seeds) {
        test::WriteFileBytes(dir + "/" + seed.name, seed.bytes);
    }
}

}  // namespace
}  // namespace pdfimgx::fuzz

int main(int argc, char** argv) {
    using namespace pdfimgx::fuzz;
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        ::mkdir(dir.c_str(), 0755);
        WriteSeeds(dir + "/scan_fuzz", ScanSeeds());
        WriteSeeds(dir + "/findinfile_fuzz", FindInFileSeeds());
        WriteSeeds(dir + "/g4_encoder_fuzz", G4Seeds());
        WriteSeeds(dir + "/packbits_fuzz", PackBitsSeeds());
        WriteSeeds(dir + "/tiff_pipeline_fuzz", PipelineSeeds());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
