// Our Group 4 and PackBits encoders side by side with libtiff's, on the same
// images, in one run. Throughput is counted in bytes of raw (uncompressed)
// input. Both sides write into memory: ours into a capturing stage, libtiff's
// through its client I/O into a TIFF file held in memory.
//
//   build/bench/encoders_libtiff_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "framework/eDescriptors.h"
#include "support/Bitmap.h"
#include "support/CaptureStage.h"
#include "support/Raster.h"
#include "support/RasterLibtiff.h"
#include "support/TiffReadBack.h"
#include "tiff/eG4Encoder.h"
#include "tiff/ePackBitsEncoder.h"

namespace {

using pdfimgx::test::Bitmap;
using pdfimgx::test::CaptureStage;
using pdfimgx::test::G4Layout;
using pdfimgx::test::GrayRaster;
using pdfimgx::test::MemoryTiff;
using pdfimgx::test::TiffLayout;

// Bilevel pages: A4 at 300 dpi (2480 x 3508) and a fax page (1728 x 2287).
const Bitmap& Page(const std::string& name) {
    static std::map<std::string, Bitmap> pages;
    auto it = pages.find(name);
    if (it == pages.end()) {
        Bitmap page;
        if (name == "TextA4") page = pdfimgx::test::TextPageBitmap(2480, 3508, 32, 15);
        if (name == "Noise50A4") page = pdfimgx::test::NoiseBitmap(2480, 3508, 0.5, 3);
        if (name == "WhiteA4") page = pdfimgx::test::SolidBitmap(2480, 3508, false);
        if (name == "Fax1728") page = pdfimgx::test::TextPageBitmap(1728, 2287, 22, 12);
        it = pages.emplace(name, std::move(page)).first;
    }
    return it->second;
}

// 8-bit gray A4 pages at 300 dpi.
const GrayRaster& GrayPage(const std::string& name) {
    static std::map<std::string, GrayRaster> pages;
    auto it = pages.find(name);
    if (it == pages.end()) {
        GrayRaster page;
        if (name == "PhotoA4") page = pdfimgx::test::PhotoLikeGray(2480, 3508, 1);
        if (name == "NoiseA4") page = pdfimgx::test::NoiseGray(2480, 3508, 2);
        if (name == "TextA4") page = pdfimgx::test::TextGray(2480, 3508, 3);
        if (name == "WhiteA4") page = pdfimgx::test::SolidGray(2480, 3508, 255);
        it = pages.emplace(name, std::move(page)).first;
    }
    return it->second;
}

void Check(bool ok, benchmark::State& state, const char* what) {
    if (!ok) {
        state.SkipWithError(what);
    }
}

// Our Group 4 encoder as mode 1 drives it: all whole rows in one call.
void G4Ours(benchmark::State& state, const std::string& name) {
    const Bitmap& page = Page(name);
    pdfimgx::eTIFFObjectInfo info;
    info.size.width = page.width;
    info.size.height = page.height;
    info.processingMode = pdfimgx::kProcessG4;
    CaptureStage sink(false);
    for (auto _ : state) {
        sink.Clear();
        pdfimgx::eG4Encoder encoder(&info);
        encoder.next = &sink;
        const int32_t rc = encoder.Write(page.bits.data(), static_cast<uint32_t>(page.bits.size()));
        Check(rc == 0 && encoder.Finish() == 0, state, "encoder failed");
        benchmark::DoNotOptimize(sink.stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bits.size()));
    state.counters["coded_bytes"] = static_cast<double>(sink.stream.size());
}

// libtiff writing `raw` as one strip of a TIFF file in memory, with its own
// encoder for the layout's compression.
void Libtiff(benchmark::State& state, const TiffLayout& layout, const uint8_t* raw) {
    MemoryTiff file;
    for (auto _ : state) {
        Check(pdfimgx::test::LibtiffWrite(layout, raw, file), state, "libtiff failed");
        benchmark::DoNotOptimize(file.data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * layout.ImageBytes()));
    state.counters["file_bytes"] = static_cast<double>(file.data.size());
}

void G4Libtiff(benchmark::State& state, const std::string& name) {
    const Bitmap& page = Page(name);
    Libtiff(state, G4Layout(page), page.bits.data());
}

// Our PackBits encoder as mode 2 drives it, one row per call; or, with `pack`
// false, the rows copied straight to the next stage: the floor of any encoder
// of that chain.
void GrayRowsOurs(benchmark::State& state, const std::string& name, bool pack) {
    const GrayRaster& page = GrayPage(name);
    CaptureStage sink(false);
    const uint32_t row = static_cast<uint32_t>(page.width);
    for (auto _ : state) {
        sink.Clear();
        pdfimgx::ePackBitsEncoder encoder;
        encoder.next = &sink;
        pdfimgx::ePipelineStage& first =
            pack ? static_cast<pdfimgx::ePipelineStage&>(encoder) : sink;
        int32_t rc = 0;
        for (int32_t y = 0; y < page.height; ++y) {
            rc |= first.Write(page.Row(y), row);
        }
        Check(rc == 0 && first.Finish() == 0, state, "encoder failed");
        benchmark::DoNotOptimize(sink.stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.samples.size()));
    state.counters["coded_bytes"] = static_cast<double>(sink.stream.size());
}

TiffLayout GrayLayout(const GrayRaster& page, uint16_t compression) {
    TiffLayout layout;
    layout.width = static_cast<uint32_t>(page.width);
    layout.height = static_cast<uint32_t>(page.height);
    layout.bitsPerSample = 8;
    layout.photometric = PHOTOMETRIC_MINISBLACK;
    layout.compression = compression;
    return layout;
}

void GrayLibtiff(benchmark::State& state, const std::string& name, uint16_t compression) {
    const GrayRaster& page = GrayPage(name);
    Libtiff(state, GrayLayout(page, compression), page.samples.data());
}

void G4LibtiffPage(benchmark::State& state, const char* name) { G4Libtiff(state, name); }
void G4OursPage(benchmark::State& state, const char* name) { G4Ours(state, name); }
void PackBitsOursPage(benchmark::State& state, const char* name) {
    GrayRowsOurs(state, name, true);
}
void PackBitsLibtiffPage(benchmark::State& state, const char* name) {
    GrayLibtiff(state, name, COMPRESSION_PACKBITS);
}
void UncompressedLibtiffPage(benchmark::State& state, const char* name) {
    GrayLibtiff(state, name, COMPRESSION_NONE);
}
void CopyRowsPage(benchmark::State& state, const char* name) { GrayRowsOurs(state, name, false); }

// libtiff's messages would only disturb the timing output.
const bool kQuietLibtiff = [] {
    TIFFSetWarningHandler(nullptr);
    return true;
}();

}  // namespace

BENCHMARK_CAPTURE(G4OursPage, TextA4, "TextA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4LibtiffPage, TextA4, "TextA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4OursPage, Noise50A4, "Noise50A4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4LibtiffPage, Noise50A4, "Noise50A4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4OursPage, WhiteA4, "WhiteA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4LibtiffPage, WhiteA4, "WhiteA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4OursPage, Fax1728, "Fax1728")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(G4LibtiffPage, Fax1728, "Fax1728")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(PackBitsOursPage, PhotoA4, "PhotoA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsLibtiffPage, PhotoA4, "PhotoA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsOursPage, NoiseA4, "NoiseA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsLibtiffPage, NoiseA4, "NoiseA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsOursPage, TextA4, "TextA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsLibtiffPage, TextA4, "TextA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsOursPage, WhiteA4, "WhiteA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackBitsLibtiffPage, WhiteA4, "WhiteA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyRowsPage, PhotoA4, "PhotoA4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UncompressedLibtiffPage, PhotoA4, "PhotoA4")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
