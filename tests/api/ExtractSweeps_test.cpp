// Fault sweeps of the extraction path: a fixture PDF cut at every byte offset;
// every write of the raw, PPM and TIFF G4 writers failed in turn with a file
// size limit; every framework allocation of a CCITT extraction failed in turn.
// Each run must end in a clear result (the result code the bytes that are
// there call for, a FileError naming the file that could not be written, or
// the TIFF writer's refusal), every file left must be complete, the file being
// written when a fault struck must be gone, no file may be reported that is
// not there, and nothing may leak.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "pdfimgx.h"
#include "support/AllocationSweep.h"
#include "support/FileSizeLimit.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"
#include "support/TiffBytes.h"
#include "writers/RawWriters.h"

namespace pdfimgx {
namespace {

using test::Bytes;
using test::PdfBuilder;
using test::PdfImage;

// Stream bytes with the high bit set, so that no key the locator looks for can
// appear inside them.
Bytes HighBytes(size_t n, uint32_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(0x80 | ((i * 131 + seed * 29 + (i >> 7)) & 0x7F));
    }
    return bytes;
}

PdfImage Image(int32_t kind, int width, int height, size_t bytes, uint32_t seed) {
    if (kind == 4) {
        return PdfImage::Ccitt(width, height, HighBytes(bytes, seed));
    }
    PdfImage image;
    image.width = width;
    image.height = height;
    image.colorSpace = kind == 2 ? "/DeviceGray" : "/DeviceRGB";
    if (kind == 3) {
        image.filter = "/DCTDecode";
    }
    image.data = HighBytes(bytes, seed);
    return image;
}

struct SweepFixture {
    const char* name;
    int32_t kind;  // of every image
    std::vector<PdfImage> images;
    bool pageTreeFirst = false;
};

void PrintTo(const SweepFixture& f, std::ostream* out) { *out << f.name; }

// A fixture PDF and what extracting it, or a part of it, must give.
struct Layout {
    Bytes pdf;
    std::vector<size_t>
        wholeFrom;               // per image: the prefix length from which its "endstream" is there
    size_t countFrom = 0;        // the prefix length from which the page count can be read
    std::vector<Bytes> outputs;  // per image: the file it gives
    // Per image: the offsets in its file at which the writer's writes begin
    // (header, data blocks, TIFF directory).
    std::vector<std::vector<size_t>> writeStarts;
    int32_t pages = 0;
};

size_t Find(const Bytes& haystack, const Bytes& needle, size_t from) {
    const auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from),
                                haystack.end(), needle.begin(), needle.end());
    EXPECT_NE(at, haystack.end());
    return static_cast<size_t>(at - haystack.begin());
}

Layout Build(const SweepFixture& fixture) {
    PdfBuilder builder;
    builder.pageTreeFirst = fixture.pageTreeFirst;
    for (const PdfImage& image : fixture.images) {
        builder.AddImagePage(image);
    }
    Layout layout;
    layout.pdf = builder.Build();
    layout.pages = builder.PageCount();
    size_t at = 0;
    for (const PdfImage& image : fixture.images) {
        // The default stream form: the data, a line feed, "endstream".
        at = Find(layout.pdf, image.data, at) + image.data.size();
        layout.wholeFrom.push_back(at + 1 + 9);
        if (fixture.kind == 4) {
            // The TIFF header, the data blocks, then the directory.
            std::vector<size_t> starts = {0};
            for (size_t block = 0; block < image.data.size(); block += kCopyBlockSize) {
                starts.push_back(8 + block);
            }
            starts.push_back(8 + image.data.size());
            layout.writeStarts.push_back(starts);
            layout.outputs.push_back(test::PassThroughTiff(static_cast<uint32_t>(image.width),
                                                           static_cast<uint32_t>(image.height),
                                                           image.data));
            continue;
        }
        std::string header;
        if (fixture.kind == 1 || fixture.kind == 2) {
            header = (fixture.kind == 1 ? "P6\n" : "P5\n") + std::to_string(image.width) + " " +
                     std::to_string(image.height) + "\n255\n";
        }
        std::vector<size_t> starts;
        if (!header.empty()) {
            starts.push_back(0);
        }
        for (size_t block = 0; block < image.data.size(); block += kCopyBlockSize) {
            starts.push_back(header.size() + block);
        }
        layout.writeStarts.push_back(starts);
        Bytes output = test::ToBytes(header);
        output.insert(output.end(), image.data.begin(), image.data.end());
        layout.outputs.push_back(output);
    }
    const std::string count = "/Count " + std::to_string(layout.pages);
    layout.countFrom = Find(layout.pdf, test::ToBytes(count), 0) + count.size();
    return layout;
}

// The name of the n-th file written (from 1), next to the base "doc".
std::string OutputName(int32_t pageCount, int32_t n, int32_t kind) {
    const std::string extension = g_FileType[kind].extension;
    return pageCount == 1 ? "doc." + extension : "doc_page_" + std::to_string(n) + "." + extension;
}

// An input file and an output directory, emptied between runs.
class Workspace {
  public:
    Workspace() { EXPECT_EQ(::mkdir(out_.c_str(), 0700), 0); }

    // A new file each time: truncating one that holds data can wait for the
    // file system to flush it.
    const std::string& Input(const Bytes& bytes) const {
        ::unlink(input_.c_str());
        test::WriteFileBytes(input_, bytes);
        return input_;
    }
    std::string Base() const { return out_ + "/doc"; }
    std::string Output(const std::string& name) const { return out_ + "/" + name; }
    std::vector<std::string> Outputs() const { return test::ListDirectory(out_); }
    void Clear() const {
        for (const std::string& name : Outputs()) {
            ::unlink(Output(name).c_str());
        }
    }

    // Extracts `pdf` and records the paths of the files reported as written.
    ExtractResult Extract(const std::string& pdf, std::vector<std::string>& reported) const {
        ExtractOptions options;
        options.progress = [&reported](const ExtractProgress& p) {
            if (p.outputPath != nullptr) {
                reported.emplace_back(p.outputPath);
            }
        };
        return pdfimgx::Extract(pdf.c_str(), Base().c_str(), options);
    }

  private:
    test::TempDir dir_;
    std::string input_ = dir_.File("in.pdf");
    std::string out_ = dir_.File("out");
};

// The files the run must have left: the first `written` outputs, complete, and
// nothing else; and exactly those reported.
void ExpectOutputs(const Workspace& work, const Layout& layout, int32_t kind, int32_t pageCount,
                   size_t written, const std::vector<std::string>& reported) {
    std::vector<std::string> names;
    std::vector<std::string> paths;
    for (size_t i = 0; i < written; ++i) {
        names.push_back(OutputName(pageCount, static_cast<int32_t>(i) + 1, kind));
        paths.push_back(work.Output(names.back()));
        EXPECT_EQ(test::ReadFileBytes(paths.back()), layout.outputs[i]) << names.back();
    }
    EXPECT_EQ(reported, paths);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(work.Outputs(), names);
}

class TruncationSweepTest : public ::testing::TestWithParam<SweepFixture> {};

// The images whose "endstream" is whole are written, up to the page count when
// it can be read; the count is returned only when every page is there.
TEST_P(TruncationSweepTest, EveryPrefixEndsInAClearResult) {
    const SweepFixture& fixture = GetParam();
    const Layout layout = Build(fixture);
    const Workspace work;
    for (size_t length = 0; length <= layout.pdf.size(); ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " of " +
                     std::to_string(layout.pdf.size()) + " bytes");
        const std::string& pdf = work.Input(
            Bytes(layout.pdf.begin(), layout.pdf.begin() + static_cast<std::ptrdiff_t>(length)));
        const auto whole =
            static_cast<size_t>(std::count_if(layout.wholeFrom.begin(), layout.wholeFrom.end(),
                                              [length](size_t from) { return from <= length; }));
        const int32_t pageCount = length >= layout.countFrom ? layout.pages : 0;
        const size_t written =
            pageCount > 0 ? std::min(whole, static_cast<size_t>(pageCount)) : whole;

        std::vector<std::string> reported;
        ExtractResult result{};
        try {
            result = work.Extract(pdf, reported);
        } catch (const FileError& e) {
            ADD_FAILURE() << "FileError on a readable file: " << e.what();
        }
        EXPECT_EQ(result.written, static_cast<int32_t>(written));
        EXPECT_EQ(result.result,
                  pageCount == layout.pages && written == static_cast<size_t>(layout.pages)
                      ? layout.pages
                      : -1);
        ExpectOutputs(work, layout, fixture.kind, pageCount, written, reported);
        work.Clear();
        if (HasFailure()) {
            break;  // one prefix tells the fault; thousands would bury it
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TruncationSweepTest,
    ::testing::Values(
        SweepFixture{"JpegThreePages",
                     3,
                     {Image(3, 8, 8, 150, 1), Image(3, 16, 8, 90, 2), Image(3, 8, 16, 200, 3)}},
        SweepFixture{
            "RgbTwoPagesTreeFirst", 1, {Image(1, 4, 3, 36, 4), Image(1, 5, 5, 75, 5)}, true},
        SweepFixture{"GrayOnePage", 2, {Image(2, 7, 9, 63, 6)}},
        SweepFixture{"CcittTwoPagesTreeFirst",
                     4,
                     {Image(4, 64, 20, 120, 7), Image(4, 40, 30, 75, 8)},
                     true}),
    [](const ::testing::TestParamInfo<SweepFixture>& info) { return info.param.name; });

// Limits at which each write of each output fails: at its first byte, and one
// byte before its end (the write is cut short, then fails).
std::vector<size_t> FailingLimits(const Layout& layout) {
    std::set<size_t> limits;
    for (size_t i = 0; i < layout.outputs.size(); ++i) {
        const std::vector<size_t>& starts = layout.writeStarts[i];
        for (size_t w = 0; w < starts.size(); ++w) {
            const size_t end = w + 1 < starts.size() ? starts[w + 1] : layout.outputs[i].size();
            limits.insert(starts[w]);
            limits.insert(end - 1);
        }
    }
    return {limits.begin(), limits.end()};
}

class WriteFailureSweepTest : public ::testing::TestWithParam<SweepFixture> {};

// With a file size limit of k bytes, the outputs up to k bytes are written
// whole; the first larger one fails, with no file left of it, not reported,
// and nothing written after it: the raw and PPM writers throw FileError
// (EFBIG) naming it, the TIFF writer refuses the image, which ends the
// extraction with -1.
TEST_P(WriteFailureSweepTest, EveryFailedWriteThrowsAndLeavesNoPartialFile) {
    const SweepFixture& fixture = GetParam();
    const Layout layout = Build(fixture);
    const Workspace work;
    const std::string& pdf = work.Input(layout.pdf);
    const std::vector<size_t> limits = FailingLimits(layout);
    std::set<size_t> failed;
    for (const size_t limit : limits) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        size_t failing = 0;
        while (layout.outputs[failing].size() <= limit) {
            ++failing;
        }
        failed.insert(failing);
        std::vector<std::string> reported;
        ExtractResult result{};
        int error = 0;
        std::string path;
        {
            const test::FileSizeLimit lowered(limit);
            try {
                result = work.Extract(pdf, reported);
            } catch (const FileError& e) {
                error = e.Errno();
                path = e.Path();
            }
        }
        if (fixture.kind == 4) {
            EXPECT_EQ(error, 0) << path;
            EXPECT_EQ(result.stop, ExtractStop::kWriterFailed);
            EXPECT_EQ(result.result, -1);
        } else {
            EXPECT_EQ(error, EFBIG);
            EXPECT_EQ(path, work.Output(OutputName(layout.pages, static_cast<int32_t>(failing) + 1,
                                                   fixture.kind)));
        }
        ExpectOutputs(work, layout, fixture.kind, layout.pages, failing, reported);
        work.Clear();
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(failed.size(), layout.outputs.size()) << "an output was never the one to fail";
}

// Outputs of part of a block, of one block and a byte, of exactly two blocks
// and of two blocks and a part, growing from image to image so that each of
// them is the first to fail at some limit.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, WriteFailureSweepTest,
    ::testing::Values(
        SweepFixture{
            "ColorPpm",
            1,
            {Image(1, 10, 10, 300, 1), Image(1, 50, 50, 7500, 2), Image(1, 120, 100, 36000, 3)}},
        SweepFixture{"GrayPpm", 2, {Image(2, 4, 4, 16, 4), Image(2, 256, 128, 32768, 5)}},
        SweepFixture{"Jpeg",
                     3,
                     {Image(3, 8, 8, 20, 6), Image(3, 100, 100, kCopyBlockSize + 1, 7),
                      Image(3, 64, 64, 2 * kCopyBlockSize, 8)}},
        SweepFixture{"Ccitt",
                     4,
                     {Image(4, 16, 16, 0, 9), Image(4, 1728, 100, 300, 10),
                      Image(4, 2480, 3508, 2 * kCopyBlockSize + 5, 11)}}),
    [](const ::testing::TestParamInfo<SweepFixture>& info) { return info.param.name; });

// Every framework allocation of a CCITT extraction failed in turn: the TIFF
// writer refuses the image being written and leaves no file of it, which
// ends the extraction with -1; the images before it stay complete, and no
// framework block is left allocated.
TEST(CcittAllocationSweepTest, EveryFailedAllocationEndsTheExtractionWithoutAPartialFile) {
    const Layout layout = Build(SweepFixture{
        "", 4, {Image(4, 64, 20, 120, 1), Image(4, 40, 30, 20000, 2), Image(4, 8, 8, 0, 3)}});
    const Workspace work;
    const std::string& pdf = work.Input(layout.pdf);
    std::vector<ExtractResult> results;
    const std::vector<test::AllocationFaultRun> runs = test::SweepAllocationFailures([&](int64_t) {
        std::vector<std::string> reported;
        results.push_back(work.Extract(pdf, reported));
        ExpectOutputs(work, layout, 4, layout.pages, static_cast<size_t>(results.back().written),
                      reported);
        work.Clear();
    });
    ASSERT_GT(runs.size(), layout.outputs.size());
    std::set<int32_t> failedAt;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("allocation " + std::to_string(runs[i].point));
        EXPECT_EQ(runs[i].leakedBlocks, 0);
        if (runs[i].injected) {
            EXPECT_EQ(results[i].stop, ExtractStop::kWriterFailed);
            EXPECT_EQ(results[i].result, -1);
            failedAt.insert(results[i].written);
        } else {
            EXPECT_EQ(results[i].result, layout.pages);
        }
    }
    EXPECT_EQ(failedAt.size(), layout.outputs.size()) << "an image was never the one to fail";
}

}  // namespace
}  // namespace pdfimgx
