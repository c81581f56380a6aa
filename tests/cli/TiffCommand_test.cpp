// `pdfimgx tiff` when things go wrong: bad inputs, found before the output is
// created or only while it is written, an output that cannot be created or
// written, and wrong command lines. Each gives one clear line, exit status 2
// and no output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "TiffCli.h"
#include "support/Bitmap.h"
#include "support/NetpbmFiles.h"
#include "support/Raster.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {
namespace {

// Twenty pixels take 3 bytes a row, so the 4 rows hold 12 bytes of image data. The truncation
// cases below rely on that size when they cut bytes off the end and name the row in which the data
// stops.
Bytes SmallPbm() { return PbmFile(NoiseBitmap(20, 4, 0.5, 1)); }
// Valid 8-bit gray input: the Group 4 cases are refused because of its format, while the packbits
// case uses it as the good image that comes first.
Bytes SmallPgm() { return PgmFile(NoiseGray(5, 3, 1)); }

// One failing run: its arguments (after "tiff"), built in the test's
// directory with the output at dir/out.tif, and the error line it must print,
// with "DIR" standing for the directory.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique within its instantiation and
    // hold only letters, digits and underscores.
    const char* name;
    // Runs inside the test, because the directory's path is not known when the case table is
    // built. It creates the input files, may change how the command is run through the options,
    // and returns the arguments.
    std::function<std::vector<std::string>(const TempDir&, TiffCliOptions&)> setUp;
    // Given without the "pdfimgx: " in front and the newline at the end, which the test adds.
    std::string line;
};

// GoogleTest finds this overload through the parameter's type, so it must stay in the same
// namespace as FailureCase. Without it a failing case would be shown as a dump of bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Replaces every DIR, starting the search from the beginning each time. The loop ends only if the
// directory's own path does not contain DIR.
std::string Expand(std::string text, const TempDir& dir) {
    for (size_t at; (at = text.find("DIR")) != std::string::npos;) {
        text.replace(at, 3, dir.Path());
    }
    return text;
}

class TiffCommandFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TiffCommandFailureTest, OneLineExitTwoAndNoFile) {
    TempDir dir;
    TiffCliOptions options;
    const std::vector<std::string> arguments = GetParam().setUp(dir, options);
    // Listed after setUp, so the input files are part of the expected state. The comparison at the
    // end then catches a leftover file under any name, such as a temporary one, and also an input
    // that has disappeared.
    const std::vector<std::string> before = ListDirectory(dir.Path());
    const ProcessResult run = RunTiffCli(arguments, options);
    // The signal number is printed because a command killed by a signal also fails this check, and
    // the exit code alone would not tell the two apart.
    EXPECT_EQ(run.exitCode, 2) << "signal " << run.signal;
    // The whole text is compared, so a second message or a missing newline fails the test as well
    // as a wrong wording.
    EXPECT_EQ(run.err, Expand("pdfimgx: " + GetParam().line + "\n", dir));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(dir.File("out.tif")));
    EXPECT_EQ(ListDirectory(dir.Path()), before);
}

// Puts the options first, then -o with dir/out.tif, then the inputs in the order given. That order
// matters to the cases in which a good image has to come before the bad one.
std::vector<std::string> ToOut(const TempDir& d, std::vector<std::string> inputs,
                               std::vector<std::string> options = {}) {
    options.insert(options.end(), {"-o", d.File("out.tif")});
    options.insert(options.end(), inputs.begin(), inputs.end());
    return options;
}

// The full name of a test joins the parts, as in
// Inputs/TiffCommandFailureTest.OneLineExitTwoAndNoFile/TruncatedPbm, which is what a test filter
// has to match.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TiffCommandFailureTest,
    ::testing::Values(
        FailureCase{"TruncatedPbm",
                    [](const TempDir& d, TiffCliOptions&) {
                        Bytes cut = SmallPbm();
                        // Of the 12 bytes of rows 8 are left: rows 1 and 2 use 6 of them and row 3
                        // gets 2 of its 3, so the message names row 3 of 4.
                        cut.resize(cut.size() - 4);
                        return ToOut(d,
                                     {PutFile(d, "a.pbm", SmallPbm()), PutFile(d, "cut.pbm", cut)},
                                     {"-c", "g4"});
                    },
                    "DIR/cut.pbm: truncated: the file ends in row 3 of 4"},
        FailureCase{"Maxval65535",
                    [](const TempDir& d, TiffCliOptions&) {
                        // With a maxval above 255 a raw sample takes two bytes, so the 2 pixels
                        // need exactly the 4 bytes given. The data is complete and the maxval is
                        // the only thing to object to.
                        return ToOut(d, {PutFile(d, "deep.pgm", ToBytes("P5 2 1 65535\n1234"))});
                    },
                    "DIR/deep.pgm: maxval 65535 is not supported: only 8-bit images (maxval 255) "
                    "are"},
        FailureCase{"UnknownMagic",
                    [](const TempDir& d, TiffCliOptions&) {
                        // The good file comes first, so the message must name the second input and
                        // not just the first one on the command line.
                        return ToOut(d, {PutFile(d, "a.pbm", SmallPbm()),
                                         PutFile(d, "x.png", ToBytes("\x89PNG\r\n"))});
                    },
                    "DIR/x.png: not a PBM, PGM or PPM file"},
        FailureCase{"GroupFourWithPgm",
                    [](const TempDir& d, TiffCliOptions&) {
                        return ToOut(d, {PutFile(d, "g.pgm", SmallPgm())}, {"-c", "g4"});
                    },
                    "DIR/g.pgm: Group 4 compression takes PBM images only, not PGM (use "
                    "--compression packbits or none)"},
        FailureCase{"GroupFourWithPgmAsSecondImage",
                    [](const TempDir& d, TiffCliOptions&) {
                        // One file can hold several images back to back. The first is acceptable
                        // for Group 4, so the error has to come from the second, and the message
                        // adds "image 2" because the file name alone would not locate it.
                        Bytes two = SmallPbm();
                        const Bytes gray = SmallPgm();
                        two.insert(two.end(), gray.begin(), gray.end());
                        return ToOut(d, {PutFile(d, "two.pnm", two)}, {"-c", "g4"});
                    },
                    "DIR/two.pnm: image 2: Group 4 compression takes PBM images only, not PGM "
                    "(use --compression packbits or none)"},
        FailureCase{"GroupFourTooWide",
                    [](const TempDir& d, TiffCliOptions&) {
                        // A single row is enough, since only the width matters here: 40000 is
                        // above the limit of 32767, and the bitmap itself is valid.
                        return ToOut(d,
                                     {PutFile(d, "w.pbm", PbmFile(SolidBitmap(40000, 1, false)))},
                                     {"-c", "g4"});
                    },
                    "DIR/w.pbm: too wide for Group 4 compression: 40000 pixels (at most 32767)"},
        FailureCase{"MissingInput",
                    [](const TempDir& d, TiffCliOptions&) { return ToOut(d, {d.File("no.pbm")}); },
                    "DIR/no.pbm: cannot open for reading: No such file or directory"},
        FailureCase{"StandardInputTwice",
                    [](const TempDir& d, TiffCliOptions& o) {
                        // The file behind standard input is a good one, so the repeated "-" is the
                        // only thing wrong. Standard input can be consumed only once.
                        o.standardInput = PutFile(d, "a.pbm", SmallPbm());
                        return ToOut(d, {"-", "-"});
                    },
                    "standard input named more than once"},
        // Found only while writing: plain rows are not read before the
        // output is created, nor is what comes through standard input.
        FailureCase{"TruncatedPlainImageAfterAGoodOne",
                    [](const TempDir& d, TiffCliOptions&) {
                        // The header promises 2 rows of 2 samples, but only 3 samples follow: row
                        // 1 gets 1 and 2, and row 2 has 3 and then nothing. By then the good image
                        // before it has been accepted, so a partly written output has to be
                        // removed.
                        return ToOut(d,
                                     {PutFile(d, "a.pgm", SmallPgm()),
                                      PutFile(d, "cut.pgm", ToBytes("P2 2 2 255\n1 2 3\n"))},
                                     {"-c", "packbits"});
                    },
                    "DIR/cut.pgm: truncated: the file ends in row 2 of 2"},
        FailureCase{"PlainSampleOutOfRange",
                    [](const TempDir& d, TiffCliOptions&) {
                        // The count of samples is right, 2 for one row of 2 pixels. Only the value
                        // 300 is wrong, as it lies above the 255 that the header declares.
                        return ToOut(d, {PutFile(d, "a.pgm", SmallPgm()),
                                         PutFile(d, "big.pgm", ToBytes("P2 2 1 255\n1 300\n"))});
                    },
                    "DIR/big.pgm: bad plain PGM data in row 1: the sample 300 exceeds the maxval "
                    "255"},
        FailureCase{"TruncatedThroughStandardInput",
                    [](const TempDir& d, TiffCliOptions& o) {
                        Bytes cut = SmallPbm();
                        // One byte less leaves row 4 with 2 of its 3 bytes, so the data stops in
                        // the very last row.
                        cut.resize(cut.size() - 1);
                        o.standardInput = PutFile(d, "cut.pbm", cut);
                        // A pipe has no length to look up beforehand and cannot be rewound, so the
                        // missing byte shows only when the rows are read.
                        o.pipe = true;
                        return ToOut(d, {PutFile(d, "a.pbm", SmallPbm()), "-"}, {"-c", "g4"});
                    },
                    "standard input: truncated: the file ends in row 4 of 4"},
        FailureCase{"JunkAfterTheLastImageThroughStandardInput",
                    [](const TempDir& d, TiffCliOptions& o) {
                        Bytes junk = SmallPbm();
                        // The image before it is complete. Since another image may follow in the
                        // same stream, the extra byte is taken as the start of a header and
                        // refused as one.
                        junk.push_back('x');
                        o.standardInput = PutFile(d, "junk.pbm", junk);
                        o.pipe = true;
                        return ToOut(d, {"-"});
                    },
                    "standard input: junk after image 1: not a PBM, PGM or PPM header"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Outputs, TiffCommandFailureTest,
    ::testing::Values(
        FailureCase{"NoSuchDirectory",
                    [](const TempDir& d, TiffCliOptions&) {
                        return std::vector<std::string>{"-o", d.File("none/out.tif"),
                                                        PutFile(d, "a.pbm", SmallPbm())};
                    },
                    "DIR/none/out.tif: cannot create: No such file or directory"},
        FailureCase{"OutputIsADirectory",
                    [](const TempDir& d, TiffCliOptions&) {
                        ::mkdir(d.File("sub").c_str(), 0755);
                        return std::vector<std::string>{"-o", d.File("sub"),
                                                        PutFile(d, "a.pbm", SmallPbm())};
                    },
                    "DIR/sub: cannot create: Is a directory"},
        // A FIFO takes the header but has no position to give; it stays.
        FailureCase{"OutputIsAFifo",
                    [](const TempDir& d, TiffCliOptions&) {
                        ::mkfifo(d.File("fifo.tif").c_str(), 0600);
                        return std::vector<std::string>{"-o", d.File("fifo.tif"),
                                                        PutFile(d, "a.pbm", SmallPbm())};
                    },
                    "DIR/fifo.tif: cannot write: Illegal seek"},
        FailureCase{"OutputIsAnInput",
                    [](const TempDir& d, TiffCliOptions&) {
                        const std::string in = PutFile(d, "a.pbm", SmallPbm());
                        return std::vector<std::string>{"-o", in, in};
                    },
                    "DIR/a.pbm: the output file is also an input"},
        // A file of that name its user may write but not read: the
        // output is opened for reading and writing, so the file
        // cannot be replaced, and it is left as it was.
        FailureCase{"WriteOnlyOutputFile",
                    [](const TempDir& d, TiffCliOptions& o) {
                        o.unprivileged = true;
                        ::chmod(d.Path().c_str(), 0777);
                        const std::string in = PutFile(d, "a.pbm", SmallPbm());
                        ::chmod(in.c_str(), 0644);
                        const std::string out = PutFile(d, "kept.tif", ToBytes("kept"));
                        if (::geteuid() == 0 && ::chown(out.c_str(), 65534, 65534) != 0) {
                            ADD_FAILURE() << "cannot give " << out << " to nobody";
                        }
                        ::chmod(out.c_str(), 0200);
                        return std::vector<std::string>{"-o", out, in};
                    },
                    "DIR/kept.tif: cannot create: Permission denied"},
        // Unwritable for everyone but root: the command runs as nobody.
        FailureCase{"UnwritableDirectory",
                    [](const TempDir& d, TiffCliOptions& o) {
                        o.unprivileged = true;
                        ::chmod(d.Path().c_str(), 0755);
                        ::mkdir(d.File("ro").c_str(), 0555);
                        const std::string in = PutFile(d, "a.pbm", SmallPbm());
                        ::chmod(in.c_str(), 0644);
                        return std::vector<std::string>{"-o", d.File("ro/out.tif"), in};
                    },
                    "DIR/ro/out.tif: cannot create: Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// Wrong command lines: arguments with IN standing for a good input and OUT
// for the output path.
struct UsageCase {
    const char* name;
    // IN and OUT are replaced only when they are a whole argument, so a placeholder inside a
    // longer one, such as after an equals sign, would be passed on as it stands.
    std::vector<std::string> arguments;
    // The part between "pdfimgx: tiff: " and the hint about --help, both of which the test adds.
    std::string reason;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class TiffCommandUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(TiffCommandUsageTest, UsageLineExitTwoAndNoFile) {
    TempDir dir;
    // A good image, so a complaint can be only about the command line.
    const std::string in = PutFile(dir, "a.pbm", SmallPbm());
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        argument = argument == "IN" ? in : (argument == "OUT" ? dir.File("out.tif") : argument);
    }
    const ProcessResult run = RunTiffCli(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pdfimgx: tiff: " + GetParam().reason + " (see 'pdfimgx tiff --help')\n");
    // The input must be the only entry, which rules out an output under any name, including one
    // called "-".
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"a.pbm"});
}

// An empty output name is reported just like a missing one. The resolution cases cover both
// spellings of the option and two ways to fail: 0 is below the range, and 72.5 is not a whole
// number.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, TiffCommandUsageTest,
    ::testing::Values(
        UsageCase{"NoOutput", {"IN"}, "name the TIFF file to write with -o OUT.tif"},
        UsageCase{"EmptyOutput", {"-o", "", "IN"}, "name the TIFF file to write with -o OUT.tif"},
        UsageCase{"NoInput", {"-o", "OUT"}, "no input image named"},
        UsageCase{"StandardOutput",
                  {"-o", "-", "IN"},
                  "a TIFF file cannot be written to standard output"},
        UsageCase{"UnknownCompression",
                  {"-c", "lzw", "-o", "OUT", "IN"},
                  "unknown compression 'lzw' (none, g4 or packbits)"},
        UsageCase{"ZeroResolution",
                  {"-r", "0", "-o", "OUT", "IN"},
                  "the resolution must be a whole number of pixels per inch, from 1 to "
                  "2147483647"},
        UsageCase{"ResolutionNotANumber",
                  {"--resolution=72.5", "-o", "OUT", "IN"},
                  "the resolution must be a whole number of pixels per inch, from 1 to "
                  "2147483647"},
        UsageCase{
            "UnknownOption", {"--quality", "9", "-o", "OUT", "IN"}, "unknown option '--quality'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure found before anything is written leaves a file already at the
// output's name as it was.
TEST(TiffCommandTest, ABadInputFoundFirstLeavesAnExistingOutputAlone) {
    TempDir dir;
    const std::string out = dir.File("out.tif");
    // The content is compared afterwards, not just the file's existence: an output opened too
    // early would be emptied yet still be there.
    WriteFileText(out, "keep me");
    const ProcessResult run =
        RunTiffCli({"-c", "g4", "-o", out, PutFile(dir, "g.pgm", SmallPgm())});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(ReadFileBytes(out), ToBytes("keep me"));
}

// Writes that fail at the file size limit, wherever it falls: in the rows, in
// a directory or in the values after the last one. (The limit holds for the
// command's standard error too, which is a file here: it must leave room for
// the error line.)
struct WriteLimitCase {
    const char* name;
    const char* compression;
    // The limit, from the size of the complete file.
    std::function<int64_t(int64_t complete)> limit;
};

void PrintTo(const WriteLimitCase& c, std::ostream* out) { *out << c.name; }

class TiffCommandWriteFailureTest : public ::testing::TestWithParam<WriteLimitCase> {};

TEST_P(TiffCommandWriteFailureTest, ReportedAsAWriteFailureAndNoFile) {
    TempDir dir;
    // At one bit per pixel the first image takes 64 bytes a row and 16384 bytes in all. The limits
    // for uncompressed output are worked out from these numbers, so a change of its size must be
    // carried over to them.
    const std::vector<std::string> inputs = {
        PutFile(dir, "a.pbm", PbmFile(NoiseBitmap(512, 256, 0.2, 3))),
        PutFile(dir, "b.pbm", PbmFile(TextPageBitmap(400, 300, 20, 2)))};
    std::vector<std::string> arguments = {"-c", GetParam().compression, "-o", dir.File("out.tif")};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    // A first run without a limit shows that the arguments are good and gives the size of the
    // complete file. It must succeed, or the limits derived from that size would mean nothing.
    ASSERT_EQ(RunTiffCli(arguments).exitCode, 0);
    const int64_t complete = static_cast<int64_t>(ReadFileBytes(dir.File("out.tif")).size());
    ::unlink(dir.File("out.tif").c_str());

    // The first output has been removed by now, so a file found after this run can only be one
    // that the run left behind.
    TiffCliOptions options;
    options.fileSizeLimit = GetParam().limit(complete);
    const ProcessResult run = RunTiffCli(arguments, options);
    // Going over the file size limit also raises SIGXFSZ, which ends a process by default. Exit
    // status 2 therefore shows that the command outlives the signal and gets to report the failed
    // write.
    EXPECT_EQ(run.exitCode, 2) << "signal " << run.signal;
    EXPECT_EQ(run.err, "pdfimgx: " + dir.File("out.tif") + ": cannot write: File too large\n");
    EXPECT_FALSE(FileExists(dir.File("out.tif")));
}

// With rows starting after the 8 header bytes, a limit of 9000 leaves 8992 bytes for them: 140
// full rows of 64 bytes and half of the next. The limit of complete - 1 lets everything through
// except the last byte, so an error on the final write must be noticed too.
INSTANTIATE_TEST_SUITE_P(
    Limits, TiffCommandWriteFailureTest,
    ::testing::Values(
        WriteLimitCase{"InTheRows", "none", [](int64_t) { return 9000; }},
        // 8 header bytes and 64 * 256 bytes of rows: the directory fails.
        WriteLimitCase{"InTheFirstDirectory", "none", [](int64_t) { return 8 + 64 * 256 + 10; }},
        WriteLimitCase{"InTheLastValues", "none", [](int64_t complete) { return complete - 1; }},
        WriteLimitCase{"InGroupFourRows", "g4", [](int64_t complete) { return complete / 2; }},
        WriteLimitCase{"InPackBitsRows", "packbits",
                       [](int64_t complete) { return complete / 2; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Another opener holds the output locked (another pdfimgx writing it): the
// command stops before it cuts the file.
TEST(TiffCommandTest, AnOutputLockedByAnotherOpenerIsLeftAlone) {
    TempDir dir;
    const std::string out = PutFile(dir, "out.tif", ToBytes("another run's pages"));
    const int holder = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const ProcessResult run = RunTiffCli({"-o", out, PutFile(dir, "a.pbm", SmallPbm())});
    ::close(holder);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pdfimgx: " + out + ": locked by another opener\n");
    EXPECT_EQ(ReadFileBytes(out), ToBytes("another run's pages"));
}

// An output reached through a symbolic link, to a file or dangling: the file
// is written where the link leads, and a failure deletes it there; the link
// stays either way.
TEST(TiffCommandTest, AnOutputThroughALinkIsWrittenOrDeletedWhereItLeads) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        TempDir dir;
        const std::string target = dir.File("target.tif");
        const std::string link = dir.File("out.tif");
        if (!dangling) {
            WriteFileText(target, "an older file");
        }
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        const std::string good = PutFile(dir, "a.pbm", SmallPbm());
        ASSERT_EQ(RunTiffCli({"-o", link, good}).exitCode, 0);
        EXPECT_EQ(ReadFileBytes(target).size() > 8, true);
        EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(link));
        // Found only while writing: a plain image cut short.
        const ProcessResult failed =
            RunTiffCli({"-o", link, good, PutFile(dir, "cut.pgm", ToBytes("P2 2 2 255\n1 2 3\n"))});
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_FALSE(FileExists(target));
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// Page numbers count to 65535: the headers pass finds the 65536th image
// before the output is created.
TEST(TiffCommandTest, MoreThan65535PagesAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const Bytes one = ToBytes("P4\n1 1\n");
    Bytes many;
    for (int i = 0; i < 65535; ++i) {
        many.insert(many.end(), one.begin(), one.end());
        many.push_back(0x80);
    }
    const std::string first = PutFile(dir, "many.pbm", many);
    const std::string second = PutFile(dir, "two.pbm", PbmFile(NoiseBitmap(8, 2, 0.5, 3)));
    const std::string out = PutFile(dir, "out.tif", ToBytes("keep me"));
    const ProcessResult run = RunTiffCli({"-o", out, first, second});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pdfimgx: " + second +
                           ": more than 65535 pages: a TIFF page number cannot count further\n");
    EXPECT_EQ(ReadFileBytes(out), ToBytes("keep me"));
}

TEST(TiffCommandTest, Help) {
    const ProcessResult help = RunTiffCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the usage line comes first.
    EXPECT_EQ(help.out.rfind("usage: pdfimgx tiff ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("packbits"), std::string::npos);
}

}  // namespace
}  // namespace pdfimgx::test

namespace pdfimgx::test {
namespace {

// Interrupted while it waits for the rest of an image from a pipe, pdfimgx
// tiff deletes the file it was writing and ends of the signal.
TEST(TiffCommandTest, AnInterruptedRunLeavesNoPartialFile) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TempDir dir;
        const std::string out = dir.File("out.tif");
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipeFds[0], STDIN_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execl(PDFIMGX_CLI_PATH, PDFIMGX_CLI_PATH, "tiff", "-c", "packbits", "-o", out.c_str(),
                    "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[0]);
        // The header and half of the rows: the rest never comes.
        const std::string half = "P5 1000 1000 255\n" + std::string(500000, 'x');
        ASSERT_EQ(::write(pipeFds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
        for (int tries = 0; tries < 5000 && !FileExists(out); ++tries) {
            ::usleep(1000);
        }
        ASSERT_TRUE(FileExists(out));
        ::usleep(20000);  // let it write what it has
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeFds[1]);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(FileExists(out));
    }
}

}  // namespace
}  // namespace pdfimgx::test
