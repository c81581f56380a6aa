// The locator's scan over PDFs made to slow it down, beside a plain one:
//
//   StreamX     a dictionary, then "streamX" repeated: every "stream" found is
//               not the keyword (no end of line follows it)
//   XEndstream  a dictionary and its stream keyword, then "Xendstream"
//               repeated: every "endstream" found lies inside the data
//   TinyImages  images of one byte, 144 bytes each, one after another
//   LargeImages images of 1 MiB of random bytes (the plain case)
//
// each of 16, 64 and 512 MB, generated in the benchmark's temporary directory
// ($TMPDIR, or /tmp; TMPDIR=/dev/shm keeps the disk out of it). List walks the
// file as `pdfimgx list --scan` does (FindNextImage until it gives 0), Scan makes
// the same walk with one ImageScan, and Detect is DetectFileType. Rates are
// bytes of the file per second.
//
//   TMPDIR=/dev/shm build/bench/scan_hostile_bench --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"
#include "support/TestFiles.h"

namespace {

using pdfimgx::test::Bytes;

constexpr int64_t kMegabyte = int64_t{1} << 20;

// A dictionary with every key a walk looks for before the stream keyword.
constexpr char kDictionary[] =
    "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8 >>\n";

enum class Form { kStreamX, kXEndstream, kTinyImages, kLargeImages };

struct FormInfo {
    Form form;
    const char* name;
};

constexpr FormInfo kForms[] = {
    {Form::kStreamX, "StreamX"},
    {Form::kXEndstream, "XEndstream"},
    {Form::kTinyImages, "TinyImages"},
    {Form::kLargeImages, "LargeImages"},
};

constexpr int64_t kSizes[] = {16, 64, 512};

// The bytes a form starts with, and the unit repeated after them.
struct Layout {
    std::string head;
    Bytes unit;
};

Layout LayoutOf(Form form) {
    const std::string pdf = "%PDF-1.4\n";
    const std::string object = std::string("1 0 obj\n") + kDictionary;
    switch (form) {
        case Form::kStreamX:
            return {pdf + object, pdfimgx::test::ToBytes("streamX")};
        case Form::kXEndstream:
            return {pdf + object + "stream\n", pdfimgx::test::ToBytes("Xendstream")};
        case Form::kTinyImages:
            return {pdf, pdfimgx::test::ToBytes(
                             "2 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                             "/ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\n"
                             "stream\nX\nendstream\nendobj\n")};
        case Form::kLargeImages: {
            Bytes unit = pdfimgx::test::ToBytes(
                "2 0 obj\n<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 "
                "/ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1048576 >>\nstream\n");
            std::mt19937_64 random(7);
            const size_t data = unit.size();
            unit.resize(data + kMegabyte);
            for (size_t i = data; i < unit.size(); i += 8) {
                const uint64_t word = random();
                std::memcpy(&unit[i], &word, 8);
            }
            const Bytes tail = pdfimgx::test::ToBytes("\nendstream\nendobj\n");
            unit.insert(unit.end(), tail.begin(), tail.end());
            return {pdf, unit};
        }
    }
    return {};
}

// The file of one form and size, made when first asked for; the one made
// before is removed then, so that one file at a time takes space.
class HostileFile {
  public:
    const std::string& Path(Form form, int64_t megabytes) {
        if (path_.empty() || form != form_ || megabytes != megabytes_) {
            Make(form, megabytes);
        }
        return path_;
    }
    // The images the walk must find in it.
    int64_t Images() const { return images_; }

  private:
    void Make(Form form, int64_t megabytes) {
        if (!path_.empty()) {
            std::remove(path_.c_str());
        }
        form_ = form;
        megabytes_ = megabytes;
        path_ = dir_.File("hostile.pdf");
        const Layout layout = LayoutOf(form);
        const int64_t size = megabytes * kMegabyte;
        Bytes block;
        while (block.size() < static_cast<size_t>(4 * kMegabyte)) {
            block.insert(block.end(), layout.unit.begin(), layout.unit.end());
        }
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        std::fwrite(layout.head.data(), 1, layout.head.size(), out);
        int64_t written = static_cast<int64_t>(layout.head.size());
        int64_t units = 0;
        const auto unitSize = static_cast<int64_t>(layout.unit.size());
        const int64_t perBlock = static_cast<int64_t>(block.size()) / unitSize;
        while (written + unitSize <= size) {
            const int64_t n = std::min(perBlock, (size - written) / unitSize);
            std::fwrite(block.data(), 1, static_cast<size_t>(n * unitSize), out);
            written += n * unitSize;
            units += n;
        }
        std::fclose(out);
        images_ = form == Form::kTinyImages || form == Form::kLargeImages ? units : 0;
    }

    pdfimgx::test::TempDir dir_;
    std::string path_;
    Form form_ = Form::kStreamX;
    int64_t megabytes_ = 0;
    int64_t images_ = 0;
};

HostileFile& File() {
    static HostileFile file;
    return file;
}

void List(benchmark::State& state, Form form, int64_t megabytes) {
    const std::string path = File().Path(form, megabytes);
    const int64_t expected = File().Images();
    for (auto _ : state) {
        PdfFile pdf;
        pdf.OpenForReading(path, pdfimgx::platform::kReadPdf);
        ImageStreamInfo info{};
        int64_t found = 0;
        while (pdfimgx::FindNextImage(pdf, info) != 0) {
            ++found;
        }
        if (found != expected) {
            state.SkipWithError("the walk found another number of images");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * megabytes * kMegabyte);
}

void Scan(benchmark::State& state, Form form, int64_t megabytes) {
    const std::string path = File().Path(form, megabytes);
    const int64_t expected = File().Images();
    for (auto _ : state) {
        PdfFile pdf;
        pdf.OpenForReading(path, pdfimgx::platform::kReadPdf);
        pdfimgx::ImageScan scan(pdf);
        ImageStreamInfo info{};
        int64_t found = 0;
        while (scan.Next(info) != 0) {
            ++found;
        }
        if (found != expected) {
            state.SkipWithError("the walk found another number of images");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * megabytes * kMegabyte);
}

void Detect(benchmark::State& state, Form form, int64_t megabytes) {
    const std::string path = File().Path(form, megabytes);
    for (auto _ : state) {
        PdfFile pdf;
        pdf.OpenForReading(path, pdfimgx::platform::kReadPdf);
        int32_t pageCount = 0;
        benchmark::DoNotOptimize(DetectFileType(pdf.Handle(), &pageCount));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * megabytes * kMegabyte);
}

}  // namespace

int main(int argc, char** argv) {
    // By form and size, so that each file is made once for all its benchmarks.
    for (const FormInfo& f : kForms) {
        for (const int64_t megabytes : kSizes) {
            const std::string suffix = std::string(f.name) + "/" + std::to_string(megabytes) + "MB";
            benchmark::RegisterBenchmark(("List/" + suffix).c_str(), List, f.form, megabytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Scan/" + suffix).c_str(), Scan, f.form, megabytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Detect/" + suffix).c_str(), Detect, f.form, megabytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
