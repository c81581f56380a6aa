// The TIFF writer side by side with libtiff, writing real files in one run:
// wrapping a Group 4 stream found in a PDF into a TIFF (the extraction's
// case, with the raw copy of the same stream as the floor), and coding raw
// bilevel rows into a Group 4 TIFF through the whole chain of processing
// mode 1. Throughput is counted in bytes of the stream (wrapping) or of raw
// rows (coding). Files go to $TMPDIR: on a tmpfs (/dev/shm) the figures show
// the CPU cost; on a disk they add the commit each TIFF page makes.
//
//   TMPDIR=/dev/shm build/bench/tiff_writer_libtiff_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <map>
#include <string>
#include <vector>

#include "framework/eDescriptors.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"
#include "support/Bitmap.h"
#include "support/PdfBuilder.h"
#include "support/RasterLibtiff.h"
#include "support/TestFiles.h"
#include "support/TiffReadBack.h"
#include "support/TiffWriting.h"
#include "writers/RawWriters.h"
#include "writers/WriteTIFFG4.h"

namespace {

using pdfimgx::test::Bitmap;
using pdfimgx::test::Bytes;

// A 16 x 16 image (the fixed cost of a file), a fax page (1728 x 2287) and
// an A4 page at 300 dpi (2480 x 3508), all text-like but the first.
const Bitmap& Page(const std::string& name) {
    static std::map<std::string, Bitmap> pages;
    auto it = pages.find(name);
    if (it == pages.end()) {
        Bitmap page;
        if (name == "Tiny") page = pdfimgx::test::NoiseBitmap(16, 16, 0.3, 1);
        if (name == "Fax1728") page = pdfimgx::test::TextPageBitmap(1728, 2287, 22, 12);
        if (name == "TextA4") page = pdfimgx::test::TextPageBitmap(2480, 3508, 32, 15);
        it = pages.emplace(name, std::move(page)).first;
    }
    return it->second;
}

pdfimgx::test::TempDir& Dir() {
    static pdfimgx::test::TempDir dir;
    return dir;
}

void Check(bool ok, benchmark::State& state, const char* what) {
    if (!ok) {
        state.SkipWithError(what);
    }
}

// A PDF holding the page's Group 4 stream (coded by libtiff), open and
// located as the extraction locates it.
struct Source {
    explicit Source(const std::string& name) {
        const Bitmap& page = Page(name);
        stream = pdfimgx::test::LibtiffG4Strip(page);
        pdfimgx::test::PdfBuilder builder;
        builder.AddImagePage(pdfimgx::test::PdfImage::Ccitt(page.width, page.height, stream));
        const std::string path = Dir().File(name + ".pdf");
        builder.WriteTo(path);
        pdf.OpenForReading(path, pdfimgx::platform::kReadPdfLocked);
        found = pdfimgx::FindNextImage(pdf, info) == 1;
    }
    Bytes stream;
    PdfFile pdf;
    ImageStreamInfo info{};
    bool found = false;
};

void Wrap(benchmark::State& state, const std::string& name, ImageWriter writer) {
    Source source(name);
    Check(source.found, state, "no image in the PDF");
    const std::string out = Dir().File("out.TIF");
    for (auto _ : state) {
        Check(writer(&source.pdf, out.c_str(), &source.info) == 1, state, "writer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.stream.size()));
    state.counters["stream_bytes"] = static_cast<double>(source.stream.size());
}

void WrapOurs(benchmark::State& state, const char* name) {
    Wrap(state, name, pdfimgx::WriteTIFFG4);
}
void RawCopy(benchmark::State& state, const char* name) {
    Wrap(state, name, pdfimgx::WriteRawFile);
}

// libtiff writing `length` bytes as the one strip of the TIFF file `path`:
// as they are (`raw`, already coded) or coded by its own encoder.
bool LibtiffStripToFile(const std::string& path, const pdfimgx::test::TiffLayout& layout,
                        const uint8_t* bytes, size_t length, bool raw) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return false;
    }
    pdfimgx::test::SetTiffLayout(tif, layout);
    auto* data = const_cast<uint8_t*>(bytes);
    const auto size = static_cast<tmsize_t>(length);
    const tmsize_t written =
        raw ? TIFFWriteRawStrip(tif, 0, data, size) : TIFFWriteEncodedStrip(tif, 0, data, size);
    TIFFClose(tif);
    return written >= 0;
}

// libtiff wrapping the same stream: read from the PDF, written as the raw
// strip of a Group 4 TIFF file.
void WrapLibtiff(benchmark::State& state, const char* name) {
    Source source(name);
    Check(source.found, state, "no image in the PDF");
    const pdfimgx::test::TiffLayout layout = pdfimgx::test::G4Layout(Page(name));
    const std::string out = Dir().File("out.tif");
    Bytes buffer(source.stream.size());
    for (auto _ : state) {
        source.pdf.ReadAt(source.info.streamStart, buffer.data(), buffer.size());
        Check(LibtiffStripToFile(out, layout, buffer.data(), buffer.size(), true), state,
              "libtiff failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.stream.size()));
}

// Our chain of mode 1 coding the raw rows, given in 16384-byte blocks, into
// a TIFF file.
void CodeOurs(benchmark::State& state, const char* name) {
    const Bitmap& page = Page(name);
    pdfimgx::test::TiffPage tiffPage;
    tiffPage.width = page.width;
    tiffPage.height = page.height;
    tiffPage.processingMode = pdfimgx::kProcessG4;
    tiffPage.data = page.bits;
    const std::vector<pdfimgx::test::TiffPage> pages = {tiffPage};
    const std::string out = Dir().File("coded.TIF");
    for (auto _ : state) {
        Check(!pdfimgx::test::WriteTiff(out, pages).failed, state, "writer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bits.size()));
}

// libtiff coding the same rows into a Group 4 TIFF file.
void CodeLibtiff(benchmark::State& state, const char* name) {
    const Bitmap& page = Page(name);
    const pdfimgx::test::TiffLayout layout = pdfimgx::test::G4Layout(page);
    const std::string out = Dir().File("coded.tif");
    for (auto _ : state) {
        Check(LibtiffStripToFile(out, layout, page.bits.data(), page.bits.size(), false), state,
              "libtiff failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bits.size()));
}

}  // namespace

BENCHMARK_CAPTURE(WrapOurs, Tiny, "Tiny");
BENCHMARK_CAPTURE(WrapLibtiff, Tiny, "Tiny");
BENCHMARK_CAPTURE(RawCopy, Tiny, "Tiny");
BENCHMARK_CAPTURE(WrapOurs, Fax1728, "Fax1728");
BENCHMARK_CAPTURE(WrapLibtiff, Fax1728, "Fax1728");
BENCHMARK_CAPTURE(RawCopy, Fax1728, "Fax1728");
BENCHMARK_CAPTURE(WrapOurs, TextA4, "TextA4");
BENCHMARK_CAPTURE(WrapLibtiff, TextA4, "TextA4");
BENCHMARK_CAPTURE(RawCopy, TextA4, "TextA4");

BENCHMARK_CAPTURE(CodeOurs, Fax1728, "Fax1728")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeLibtiff, Fax1728, "Fax1728")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeOurs, TextA4, "TextA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeLibtiff, TextA4, "TextA4")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
