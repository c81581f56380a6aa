#include "platform/File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pdfimgx.h"
#include "support/TestFiles.h"

namespace pdfimgx {
namespace {

using platform::File;
using test::Bytes;
using test::TempDir;
using test::ToBytes;

// Runs `body` and returns the FileError it throws (fails the test if none).
template <typename Body>
FileError CatchFileError(Body body) {
    try {
        body();
    } catch (const FileError& e) {
        return e;
    }
    ADD_FAILURE() << "no FileError thrown";
    return FileError(0, "", "");
}

TEST(FileTest, MissingFileThrowsWithErrnoAndPath) {
    TempDir dir;
    const std::string path = dir.File("missing.pdf");
    const FileError e = CatchFileError([&] {
        File file;
        file.OpenForReading(path);
    });
    EXPECT_EQ(e.Errno(), ENOENT);
    EXPECT_EQ(e.Path(), path);
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
}

TEST(FileTest, SecondOpenerIsRefusedWhileTheFirstHoldsTheFile) {
    TempDir dir;
    const std::string path = dir.File("a.pdf");
    test::WriteFileText(path, "data");
    File first;
    first.OpenForReading(path);
    const FileError e = CatchFileError([&] {
        File second;
        second.OpenForReading(path);
    });
    EXPECT_EQ(e.Errno(), EWOULDBLOCK);
    EXPECT_NE(std::string(e.what()).find("locked by another opener"), std::string::npos);
    first.Close();
    File third;  // released by Close
    third.OpenForReading(path);
}

TEST(FileTest, CreateTruncatesButNeverAFileSomeoneHoldsLocked) {
    TempDir dir;
    const std::string path = dir.File("out.bin");
    test::WriteFileText(path, "old content that is long");
    {
        File out;
        out.CreateForWriting(path);
        out.Write("new", 3);
        out.Close();
    }
    EXPECT_EQ(test::ReadFileBytes(path), ToBytes("new"));

    const int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const FileError e = CatchFileError([&] {
        File out;
        out.CreateForWriting(path);
    });
    EXPECT_EQ(e.Errno(), EWOULDBLOCK);
    EXPECT_EQ(test::ReadFileBytes(path), ToBytes("new"));
    ::close(holder);
}

TEST(FileTest, CreatedFilesFollowTheUmask) {
    TempDir dir;
    const mode_t old = ::umask(022);
    File out;
    out.CreateForWriting(dir.File("o"));
    out.Close();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("o").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FileTest, ReadsSeeksAndReportsPositionAndLength) {
    TempDir dir;
    const std::string path = dir.File("d");
    test::WriteFileText(path, "0123456789");
    File file;
    file.OpenForReading(path);
    EXPECT_EQ(file.Length(), 10);
    EXPECT_EQ(file.Seek(7), 7);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);  // fewer at the end
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(file.Position(), 10);
    EXPECT_EQ(file.ReadAt(2, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "23");
    EXPECT_EQ(file.Position(), 10);  // ReadAt leaves the position alone
    file.Seek(8);
    const FileError e = CatchFileError([&] { file.ReadExactly(buffer, 3); });
    EXPECT_EQ(e.Errno(), EIO);
    EXPECT_EQ(file.SeekToEnd(), 10);
}

TEST(FileTest, AttachedDescriptorIsNeverClosed) {
    TempDir dir;
    test::WriteFileText(dir.File("d"), "abc");
    const int fd = ::open(dir.File("d").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        File file;
        file.Attach(fd);
        file.Seek(1);
        file.Close();
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1);  // still open, position shared
    ::close(fd);
}

TEST(FileTest, BadDescriptorThrowsInsteadOfCrashing) {
    File file;
    file.Attach(12345);
    const FileError e = CatchFileError([&] { file.Seek(0); });
    EXPECT_EQ(e.Errno(), EBADF);
    EXPECT_EQ(e.Path(), "");
}

TEST(FileTest, InputsOfTwoGibibytesAreRefused) {
    TempDir dir;
    const std::string path = dir.File("huge.pdf");
    for (const int64_t size : {platform::kMaxInputSize - 1, platform::kMaxInputSize}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: no disk space used
        ::close(fd);
        File file;
        if (size < platform::kMaxInputSize) {
            file.OpenForReading(path);
            EXPECT_EQ(file.Length(), size);
        } else {
            EXPECT_EQ(CatchFileError([&] { file.OpenForReading(path); }).Errno(), EFBIG);
        }
    }
}

TEST(FileTest, FailedWriteThrowsAndCloseAndRemoveDeletesOnlyOurFile) {
    TempDir dir;
    const std::string path = dir.File("limited.bin");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child: a file size limit makes the write fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        File out;
        out.CreateForWriting(path);
        const Bytes data(1000, 'x');
        try {
            out.Write(data.data(), data.size());
        } catch (const FileError& e) {
            out.CloseAndRemove();
            ::_exit(e.Errno() == EFBIG && !test::FileExists(path) ? 0 : 1);
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A file that replaced ours under the same name is left alone.
    File out;
    out.CreateForWriting(path);
    ASSERT_EQ(::rename(path.c_str(), dir.File("moved").c_str()), 0);
    test::WriteFileText(path, "someone else's");
    out.CloseAndRemove();
    EXPECT_EQ(test::ReadFileBytes(path), ToBytes("someone else's"));
    EXPECT_TRUE(test::FileExists(dir.File("moved")));
}

TEST(FileTest, FullPathIsAbsoluteAndKeepsSymbolicLinks) {
    TempDir dir;
    test::WriteFileText(dir.File("real.pdf"), "x");
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.File("real.pdf").c_str(), dir.File("sub/link.pdf").c_str()), 0);
    File file;
    file.OpenForReading(dir.File("sub/../sub/./link.pdf"));
    EXPECT_EQ(file.FullPath(), dir.File("sub/link.pdf"));
    file.Close();

    const std::string previous = platform::CurrentDirectory();
    ASSERT_EQ(::chdir(dir.File("sub").c_str()), 0);
    File relative;
    relative.OpenForReading("link.pdf");
    EXPECT_EQ(relative.FullPath(), dir.File("sub/link.pdf"));
    ASSERT_EQ(::chdir(previous.c_str()), 0);
}

struct PathCase {
    const char* path;
    const char* cwd;
    const char* expected;
};

class AbsolutePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, NormalisesLexically) {
    EXPECT_EQ(platform::AbsolutePath(GetParam().path, GetParam().cwd), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsolutePathTest,
    ::testing::Values(PathCase{"doc.pdf", "/home/u", "/home/u/doc.pdf"},
                      PathCase{"./a/../b.pdf", "/x/y", "/x/y/b.pdf"},
                      PathCase{"../../../up.pdf", "/x", "/up.pdf"},
                      PathCase{"/abs//dir/./f.pdf", "/ignored", "/abs/dir/f.pdf"},
                      PathCase{"my.files/doc.pdf", "/a.b", "/a.b/my.files/doc.pdf"}));

}  // namespace
}  // namespace pdfimgx
