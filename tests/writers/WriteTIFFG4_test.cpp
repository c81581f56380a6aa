// The TIFF G4 writer on generated PDFs: the file it makes of a stream, and
// every way it can fail ending in 0 (or the read error passed on), no file
// and no leak.
#include "writers/WriteTIFFG4.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/eDestination.h"
#include "framework/eErrors.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"
#include "support/AllocationSweep.h"
#include "support/Bitmap.h"
#include "support/FileSizeLimit.h"
#include "support/FrameworkTestFixture.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"
#include "support/TiffBytes.h"

namespace pdfimgx::test {
namespace {

// A PDF whose one image is a CCITT stream, open and located as the
// extraction locates it.
class TiffWriterTest : public FrameworkTest {
  protected:
    void Source(int32_t width, int32_t height, const Bytes& stream) {
        PdfBuilder builder;
        builder.AddImagePage(PdfImage::Ccitt(width, height, stream));
        builder.WriteTo(dir.File("in.pdf"));
        pdf.OpenForReading(dir.File("in.pdf"), platform::kReadPdfLocked);
        ASSERT_EQ(FindNextImage(pdf, info), 1);
        ASSERT_EQ(info.streamEnd - info.streamStart, stream.size());
    }
    int32_t Write() { return WriteTIFFG4(&pdf, Output().c_str(), &info); }
    std::string Output() const { return dir.File("out.TIF"); }

    TempDir dir;
    PdfFile pdf;
    ImageStreamInfo info{};
};

struct StreamCase {
    const char* name;
    int32_t width;
    int32_t height;
    size_t length;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class TiffWriterStreamTest : public TiffWriterTest,
                             public ::testing::WithParamInterface<StreamCase> {};

TEST_P(TiffWriterStreamTest, WrapsTheStreamUnchanged) {
    const StreamCase& c = GetParam();
    const Bytes stream = SeededBytes(c.length, c.length);
    Source(c.width, c.height, stream);
    WriteFileBytes(Output(), Bytes(70000, 'x'));  // an existing file is replaced
    EXPECT_EQ(Write(), 1);
    EXPECT_EQ(g_Destination, nullptr);
    EXPECT_EQ(ReadFileBytes(Output()), PassThroughTiff(static_cast<uint32_t>(c.width),
                                                       static_cast<uint32_t>(c.height), stream));
}

INSTANTIATE_TEST_SUITE_P(Streams, TiffWriterStreamTest,
                         ::testing::Values(StreamCase{"WorkedExample", 640, 480, 301},
                                           StreamCase{"Empty", 1728, 2200, 0},
                                           StreamCase{"ThreeBlocksAndABit", 2480, 3508, 49153}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffWriterTest, AMissingOutputDirectoryLeavesNoFile) {
    Source(16, 16, SeededBytes(40, 1));
    EXPECT_EQ(WriteTIFFG4(&pdf, dir.File("missing/out.TIF").c_str(), &info), 0);
    EXPECT_EQ(g_Destination, nullptr);
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"in.pdf"});
}

TEST_F(TiffWriterTest, EachImageStartsAFreshDestination) {
    const Bytes stream = SeededBytes(40, 2);
    Source(16, 16, stream);
    EXPECT_EQ(WriteTIFFG4(&pdf, dir.File("missing/out.TIF").c_str(), &info), 0);
    EXPECT_EQ(Write(), 1);
    EXPECT_EQ(ReadFileBytes(Output()), PassThroughTiff(16, 16, stream));
}

TEST_F(TiffWriterTest, APdfThatCannotBeReadLeavesNoFileAndPassesTheErrorOn) {
    Source(16, 16, SeededBytes(40000, 3));
    // The PDF loses its end while the image is being converted.
    ASSERT_EQ(::truncate(dir.File("in.pdf").c_str(), info.streamStart + 20000), 0);
    EXPECT_THROW(Write(), FileError);
    EXPECT_EQ(g_Destination, nullptr);
    EXPECT_FALSE(FileExists(Output()));
}

TEST_F(TiffWriterTest, AllocationFailuresAnywhereLeaveNoFileAndNoLeak) {
    Source(64, 32, SeededBytes(20000, 4));
    std::vector<int32_t> results;
    const auto runs = SweepAllocationFailures([&](int64_t) {
        results.push_back(Write());
        if (results.back() == 0 && FileExists(Output())) {
            ADD_FAILURE() << "a file was left after a failure";
        }
        EXPECT_EQ(g_Destination, nullptr);
        ::unlink(Output().c_str());
    });
    ASSERT_GT(runs.size(), 30u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(results[i], runs[i].injected ? 0 : 1) << "allocation " << runs[i].point;
        EXPECT_EQ(runs[i].leakedBlocks, 0) << "allocation " << runs[i].point;
    }
}

TEST_F(TiffWriterTest, WriteFailuresAnywhereLeaveNoFile) {
    Source(64, 32, SeededBytes(16400, 5));  // two data blocks
    ASSERT_EQ(Write(), 1);
    const uint64_t size = ReadFileBytes(Output()).size();
    for (uint64_t limit = 0; limit < size; ++limit) {
        int32_t result = 0;
        {
            const FileSizeLimit fileSizeLimit(limit);
            result = Write();
        }
        EXPECT_EQ(result, 0) << "limit " << limit;
        ASSERT_FALSE(FileExists(Output())) << "limit " << limit;
        EXPECT_EQ(g_Destination, nullptr);
    }
}

// ---- The three steps of a conversion --------------------------------------------------

class TiffOutputTest : public FrameworkTest {
  protected:
    void ReleaseAll() override { AbandonTIFFOutput(); }
    TempDir dir;
};

TEST_F(TiffOutputTest, WithoutADestinationNothingIsWritten) {
    const uint8_t byte = 0;
    EXPECT_EQ(WriteTIFFData(&byte, 1), kNoMemory);
    EXPECT_EQ(EndTIFFOutput(), kNoMemory);
}

TEST_F(TiffOutputTest, ARefusedBlockIsRecordedOnce) {
    EXPECT_EQ(BeginTIFFOutput(dir.File("missing/out.TIF").c_str(), 8, 8), kFileOpen);
    ASSERT_NE(g_Destination, nullptr);
    const uint8_t byte = 0;
    EXPECT_EQ(WriteTIFFData(&byte, 1), kOrderOther);
    EXPECT_EQ(Entries(*g_Destination),
              (std::vector<std::string>{"8195:eDestin.ObjectData", "4096:eDocument.Start"}));
    EXPECT_NE(EndTIFFOutput(), kOk);
    EXPECT_EQ(g_Destination, nullptr);
}

TEST_F(TiffOutputTest, AFailedBlockIsRecordedByTheWriter) {
    const std::string path = dir.File("out.TIF");
    ASSERT_EQ(BeginTIFFOutput(path.c_str(), 8, 8), kOk);
    const Bytes block(100, 1);
    {
        const FileSizeLimit fileSizeLimit(50);
        EXPECT_EQ(WriteTIFFData(block.data(), 100), kFileShortWrite);
    }
    EXPECT_EQ(Entries(*g_Destination), std::vector<std::string>{"4099:TiffWriter.Write"});
    EXPECT_NE(EndTIFFOutput(), kOk);
    EXPECT_FALSE(FileExists(path));
}

TEST_F(TiffOutputTest, AFailedEndIsReportedAndLeavesNoFile) {
    const std::string path = dir.File("out.TIF");
    ASSERT_EQ(BeginTIFFOutput(path.c_str(), 8, 8), kOk);
    const Bytes block(100, 1);
    EXPECT_EQ(WriteTIFFData(block.data(), 100), kOk);
    int32_t ended = kOk;
    {
        const FileSizeLimit fileSizeLimit(200);  // the directory does not fit
        ended = EndTIFFOutput();
    }
    EXPECT_EQ(ended, kFileShortWrite);
    EXPECT_EQ(g_Destination, nullptr);
    EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace pdfimgx::test
