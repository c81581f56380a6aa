// FindInFile over a 100 MB file of JPEG-like bytes: a key that does not occur
// (the whole file is scanned) and a key at the far end of the search, in both
// directions. Reports the bytes scanned per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "pdfimgx.h"
#include "support/TestFiles.h"

namespace {

using pdfimgx::test::Bytes;
using pdfimgx::test::TempDir;

constexpr size_t kFileSize = 100u << 20;
constexpr char kAbsentKey[] = "/Pages\r/Kids";  // 12 bytes; the random data hold no CR-slash pair
constexpr char kEndKey[] = "endstream";
constexpr char kStartKey[] = "%PDF-1.7";

class Corpus {
  public:
    Corpus() {
        Bytes bytes(kFileSize);
        std::mt19937_64 random(42);
        for (size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(&bytes[i], &word, 8);
        }
        // No accidental key: break every CR followed by '/'.
        for (size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == '\r' && bytes[i + 1] == '/') bytes[i] = ' ';
        }
        // A key as the last bytes of the file for the forward search, another
        // as its first bytes for the backward search.
        std::memcpy(&bytes[0], kStartKey, 8);
        std::memcpy(&bytes[bytes.size() - 9], kEndKey, 9);
        pdfimgx::test::WriteFileBytes(dir_.File("corpus.bin"), bytes);
        fd_ = ::open(dir_.File("corpus.bin").c_str(), O_RDONLY);
    }
    ~Corpus() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    TempDir dir_;
    int fd_ = -1;
};

Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

void Search(benchmark::State& state, const char* key, bool forward, int32_t expected) {
    const int fd = TheCorpus().fd();
    const auto length = static_cast<uint32_t>(std::strlen(key));
    for (auto _ : state) {
        ::lseek(fd, forward ? 1 : 0, forward ? SEEK_SET : SEEK_END);
        const int32_t result = FindInFile(fd, key, length, 0, 1, forward ? 1 : 0);
        if (result != expected) {
            state.SkipWithError("unexpected result");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_ForwardAbsentKey(benchmark::State& state) { Search(state, kAbsentKey, true, -1); }
void BM_ForwardKeyAtTheEnd(benchmark::State& state) {
    Search(state, kEndKey, true, static_cast<int32_t>(kFileSize - 9));
}
void BM_BackwardAbsentKey(benchmark::State& state) { Search(state, kAbsentKey, false, -1); }
void BM_BackwardKeyAtTheStart(benchmark::State& state) { Search(state, kStartKey, false, 8); }

BENCHMARK(BM_ForwardAbsentKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardKeyAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackwardAbsentKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackwardKeyAtTheStart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
