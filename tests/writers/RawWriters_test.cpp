#include "writers/RawWriters.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <tuple>

#include "pdfimgx.h"
#include "platform/File.h"
#include "support/TestFiles.h"

namespace pdfimgx {
namespace {

using test::Bytes;
using test::TempDir;
using test::ToBytes;

// A source file of `prefix` bytes, `stream` bytes and a tail, opened as the PDF.
class Source {
  public:
    Source(size_t prefix, const Bytes& stream) {
        Bytes content(prefix, 'p');
        content.insert(content.end(), stream.begin(), stream.end());
        content.insert(content.end(), {'\n', 'e', 'n', 'd'});
        test::WriteFileBytes(dir.File("in.pdf"), content);
        pdf.OpenForReading(dir.File("in.pdf"), platform::kReadPdfLocked);
        info.streamStart = static_cast<uint32_t>(prefix);
        info.streamEnd = static_cast<uint32_t>(prefix + stream.size());
    }

    TempDir dir;
    PdfFile pdf;
    ImageStreamInfo info{0, 0, 0, 0, 640, 480};
};

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    if (size > 0) {
        bytes.back() = '\r';  // a trailing CR the locator leaves in the data is copied too
    }
    return bytes;
}

struct WriterCase {
    const char* name;
    ImageWriter writer;
    std::string header;  // for a 640 x 480 image
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

// How the bytes move: the kernel's copy, or a stand-in for it that makes the
// writers take their buffer loop for all or part of the data.
struct CopyPath {
    const char* name;
    platform::testing::CopyRangeFunction copy;  // null: the system call
};

void PrintTo(const CopyPath& c, std::ostream* out) { *out << c.name; }

ssize_t NoKernelCopy(int, off_t*, int, off_t*, size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}

// A file system that copies a part on the first call and then nothing.
int g_stopEarlyCalls = 0;
ssize_t KernelCopyThatStopsEarly(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                                 size_t count, unsigned int flags) {
    if (g_stopEarlyCalls++ > 0) {
        return 0;
    }
    return ::copy_file_range(inFd, inOffset, outFd, outOffset, std::min(count, size_t{5000}),
                             flags);
}

const CopyPath kCopyPaths[] = {
    {"Kernel", nullptr}, {"Buffer", NoKernelCopy}, {"KernelThenBuffer", KernelCopyThatStopsEarly}};

// Installs a copy path for the length of a test.
class UseCopyPath {
  public:
    explicit UseCopyPath(const CopyPath& path)
        : previous_(platform::testing::SetCopyRangeFunction(path.copy)) {
        g_stopEarlyCalls = 0;
    }
    ~UseCopyPath() { platform::testing::SetCopyRangeFunction(previous_); }
    UseCopyPath(const UseCopyPath&) = delete;
    UseCopyPath& operator=(const UseCopyPath&) = delete;

  private:
    platform::testing::CopyRangeFunction previous_;
};

class CopyTest : public ::testing::TestWithParam<std::tuple<WriterCase, size_t, CopyPath>> {};

TEST_P(CopyTest, HeaderThenTheStreamBytesUnchanged) {
    const auto& [writer, size, path] = GetParam();
    const UseCopyPath use(path);
    const Bytes stream = Pattern(size);
    Source source(100, stream);
    source.pdf.Seek(3);
    const std::string out = source.dir.File("out");
    ASSERT_EQ(writer.writer(&source.pdf, out.c_str(), &source.info), 1);
    Bytes expected = ToBytes(writer.header);
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_EQ(test::ReadFileBytes(out), expected);
    EXPECT_EQ(source.pdf.Position(), static_cast<int64_t>(source.info.streamEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, CopyTest,
    ::testing::Combine(::testing::Values(WriterCase{"Raw", WriteRawFile, ""},
                                         WriterCase{"Color", WriteColorPPM, "P6\n640 480\n255\n"},
                                         WriterCase{"Gray", WriteGrayPPM, "P5\n640 480\n255\n"}),
                       // empty, one byte, one block exactly, a block and a byte, several blocks
                       ::testing::Values(size_t{0}, size_t{1}, size_t{16384}, size_t{16385},
                                         size_t{50000}),
                       ::testing::ValuesIn(kCopyPaths)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
    });

TEST(RawWritersTest, HeaderNumbersAreWrittenAsParsed) {
    Source source(10, ToBytes("xy"));
    source.info.width = -5;
    source.info.height = 0;
    const std::string out = source.dir.File("o.ppm");
    WriteColorPPM(&source.pdf, out.c_str(), &source.info);
    EXPECT_EQ(test::ReadFileBytes(out), ToBytes("P6\n-5 0\n255\nxy"));
}

TEST(RawWritersTest, EndBeforeStartWritesNoData) {
    Source source(10, ToBytes("xy"));
    source.info.streamEnd = source.info.streamStart - 1;
    const std::string out = source.dir.File("o.ppm");
    WriteGrayPPM(&source.pdf, out.c_str(), &source.info);
    EXPECT_EQ(test::ReadFileBytes(out), ToBytes("P5\n640 480\n255\n"));
}

TEST(RawWritersTest, ReplacesTheWholeContentOfAnExistingFile) {
    Source source(10, ToBytes("new"));
    const std::string out = source.dir.File("o.jpg");
    test::WriteFileBytes(out, Bytes(100000, 'o'));
    WriteRawFile(&source.pdf, out.c_str(), &source.info);
    EXPECT_EQ(test::ReadFileBytes(out), ToBytes("new"));
}

// Runs `write` and returns the errno of the FileError it throws, 0 if none.
template <typename Write>
int ErrnoOf(Write write) {
    try {
        write();
    } catch (const FileError& e) {
        return e.Errno();
    }
    return 0;
}

TEST(RawWritersTest, OutputThatCannotBeCreatedThrows) {
    Source source(10, ToBytes("data"));
    const std::string out = source.dir.File("missing/o.jpg");
    EXPECT_EQ(ErrnoOf([&] { WriteRawFile(&source.pdf, out.c_str(), &source.info); }), ENOENT);
}

TEST(RawWritersTest, LockedOutputIsNeitherTruncatedNorWritten) {
    Source source(10, ToBytes("data"));
    const std::string out = source.dir.File("o.jpg");
    test::WriteFileText(out, "held by someone");
    const int holder = ::open(out.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(ErrnoOf([&] { WriteRawFile(&source.pdf, out.c_str(), &source.info); }), EWOULDBLOCK);
    EXPECT_EQ(test::ReadFileBytes(out), ToBytes("held by someone"));
    ::close(holder);
}

class CopyFailureTest : public ::testing::TestWithParam<CopyPath> {};

TEST_P(CopyFailureTest, StreamPastTheEndOfTheFileThrowsAndLeavesNoFile) {
    const UseCopyPath use(GetParam());
    Source source(10, Pattern(20000));
    source.info.streamEnd += 1000;  // the file changed after the locator looked at it
    const std::string out = source.dir.File("o.jpg");
    EXPECT_EQ(ErrnoOf([&] { WriteRawFile(&source.pdf, out.c_str(), &source.info); }), EIO);
    EXPECT_FALSE(test::FileExists(out));
}

// The partial output is deleted where the link led; the link is left.
TEST(RawWritersTest, AFailedCopyThroughASymbolicLinkKeepsTheLinkAndDeletesThePartialFile) {
    Source source(10, Pattern(20000));
    source.info.streamEnd += 1000;  // the copy fails after the output was created
    const std::string target = source.dir.File("target.jpg");
    const std::string link = source.dir.File("o.jpg");
    test::WriteFileText(target, "old");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(ErrnoOf([&] { WriteRawFile(&source.pdf, link.c_str(), &source.info); }), EIO);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(test::FileExists(target));
}

TEST_P(CopyFailureTest, FailedWriteThrowsAndLeavesNoPartialFile) {
    const UseCopyPath use(GetParam());
    Source source(10, Pattern(100000));
    const std::string out = source.dir.File("o.ppm");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};  // far less than the stream
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int error = ErrnoOf([&] { WriteColorPPM(&source.pdf, out.c_str(), &source.info); });
        ::_exit(error == EFBIG && !test::FileExists(out) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, CopyFailureTest, ::testing::ValuesIn(kCopyPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdfimgx
