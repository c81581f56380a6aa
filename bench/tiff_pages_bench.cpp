// The TIFF writer against the number of pages: N pages of one tiny bilevel
// image each, written through TiffWriter into one file, and the sorted list
// that keeps pages and directories in page order taking N elements in
// ascending order. Both must grow linearly with N (BigO "N" in the report).
// Files go to $TMPDIR: on a tmpfs (/dev/shm) the figures show the CPU cost;
// on a disk they add the commit each TIFF page makes.
//
//   TMPDIR=/dev/shm build/bench/tiff_pages_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "framework/eList.h"
#include "support/TestFiles.h"
#include "tiff/TiffWriter.h"

namespace {

pdfimgx::test::TempDir& Dir() {
    static pdfimgx::test::TempDir dir;
    return dir;
}

void WritePages(benchmark::State& state) {
    const auto pages = static_cast<uint32_t>(state.range(0));
    const std::string path = Dir().File("pages.tif");
    const uint8_t row = 0x55;
    pdfimgx::TiffPageSpec page;
    page.width = 8;
    page.height = 1;
    for (auto _ : state) {
        pdfimgx::TiffWriter writer;
        bool ok = writer.Open(path);
        for (uint32_t i = 1; ok && i <= pages; ++i) {
            page.pageNumber = static_cast<uint16_t>(i);
            ok = writer.StartPage(page) && writer.Write(&row, 1) && writer.EndPage();
        }
        if (!ok || !writer.Close()) {
            state.SkipWithError(writer.Result().Message().c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages);
    state.SetComplexityN(state.range(0));
}

class Element final : public pdfimgx::eObject {};

void AddSortedAscending(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        pdfimgx::eSortedList<Element> list;
        for (uint32_t key = 1; key <= count; ++key) {
            list.AddSorted(key, new Element());
        }
        benchmark::DoNotOptimize(list.tail);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(WritePages)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(AddSortedAscending)->Range(1024, 65536)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
