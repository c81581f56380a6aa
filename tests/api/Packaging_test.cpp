// The library as others get it: the shared library's exported symbols and
// soname, a C program linked against it, and the installed package found
// through pkg-config and through CMake's find_package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {
namespace {

const std::string kSourceDir = PDFIMGX_SOURCE_DIR;
const std::string kBinaryDir = PDFIMGX_BINARY_DIR;
const std::string kHostSource = kSourceDir + "/tests/api/c_host/c_host.c";

// Flags a C program needs to link a library built with the sanitizers.
std::vector<std::string> SanitizerFlags() {
#if defined(__SANITIZE_ADDRESS__)
    return {"-fsanitize=address,undefined"};
#else
    return {};
#endif
}

std::string BuildSamplePdf(const TempDir& dir) {
    PdfBuilder builder;
    PdfImage image;
    image.filter = "/DCTDecode";
    image.data = Bytes(64, 0xD8);
    builder.AddImagePage(image);
    builder.AddImagePage(image);
    builder.WriteTo(dir.File("doc.pdf"));
    return dir.File("doc.pdf");
}

// Runs the C host on a two-page PDF and checks what it printed and wrote.
void ExpectHostWorks(const std::string& host, const TempDir& dir) {
    const std::string pdf = BuildSamplePdf(dir);
    const ProcessResult run = RunProcess({host, pdf, dir.File("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes bytes = ReadFileBytes(pdf);
    const std::string text(bytes.begin(), bytes.end());
    const size_t image = text.find("/Image ");
    EXPECT_EQ(run.out,
              "0 [] RAW Raw 1\n"
              "1 [] PPM Color PPM 1\n"
              "2 [] PPM Gray PPM 1\n"
              "3 [/DCTDecode] JPG JPeg 1\n"
              "4 [/CCITTFaxDecode] TIF TIFF G4 1\n"
              "detect 3 pages 2 find " +
                  std::to_string(image) + " position " + std::to_string(image + 7) +
                  "\n"
                  "extract 2 messages 3 last 2 2\n");
    EXPECT_EQ(ReadFileBytes(dir.File("out_page_2.JPG")), Bytes(64, 0xD8));
}

TEST(PackagingTest, SharedLibraryExportsOnlyThePublicInterface) {
    PDFIMGX_NEED_PROGRAM("nm");
    const std::string library = PDFIMGX_SHARED_LIB_PATH;
    const ProcessResult nm = RunProcess({"nm", "-D", "--defined-only", "-C", library});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    const std::set<std::string> exact = {"ExtractImage",
                                         "DetectFileType",
                                         "FindInFile",
                                         "SetMainWindow",
                                         "g_FileType",
                                         "PDFIMGX_0",  // the version node
                                         "typeinfo for pdfimgx::FileError",
                                         "typeinfo name for pdfimgx::FileError",
                                         "vtable for pdfimgx::FileError"};
    const std::vector<std::string> prefixes = {"pdfimgx::FileError::", "pdfimgx::Extract("};
    std::istringstream lines(nm.out);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        // "ADDRESS TYPE NAME@@VERSION"; absolute symbols have an address too.
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type;
        std::getline(fields >> std::ws, name);
        name = name.substr(0, name.find('@'));
        bool allowed = exact.count(name) != 0;
        for (const std::string& prefix : prefixes) {
            allowed = allowed || name.compare(0, prefix.size(), prefix) == 0;
        }
        EXPECT_TRUE(allowed) << "exported: " << name;
        seen.insert(name);
    }
    for (const char* name :
         {"ExtractImage", "DetectFileType", "FindInFile", "SetMainWindow", "g_FileType"}) {
        EXPECT_EQ(seen.count(name), 1u) << "missing: " << name;
    }

    PDFIMGX_NEED_PROGRAM("readelf");
    const ProcessResult dynamic = RunProcess({"readelf", "-d", library});
    EXPECT_NE(dynamic.out.find("Library soname: [libpdfimgx.so.0]"), std::string::npos)
        << dynamic.out;
    struct stat st {};
    ASSERT_EQ(::lstat((kBinaryDir + "/libpdfimgx.so").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(PackagingTest, CProgramLinksAgainstTheSharedLibrary) {
    PDFIMGX_NEED_PROGRAM("cc");
    TempDir dir;
    std::vector<std::string> compile = {"cc",
                                        "-std=c99",
                                        "-Wall",
                                        "-Wextra",
                                        "-Werror",
                                        "-pedantic",
                                        "-I" + kSourceDir + "/include",
                                        kHostSource,
                                        "-L" + kBinaryDir,
                                        "-lpdfimgx",
                                        "-Wl,-rpath," + kBinaryDir,
                                        "-o",
                                        dir.File("host")};
    for (const std::string& flag : SanitizerFlags()) compile.push_back(flag);
    const ProcessResult built = RunProcess(compile);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ExpectHostWorks(dir.File("host"), dir);
}

TEST(PackagingTest, InstalledPackageIsFoundByPkgConfigAndFindPackage) {
    PDFIMGX_NEED_PROGRAM("cmake");
    PDFIMGX_NEED_PROGRAM("pkg-config");
    PDFIMGX_NEED_PROGRAM("cc");
    TempDir dir;
    const std::string prefix = dir.File("prefix");
    const ProcessResult install =
        RunProcess({"cmake", "--install", kBinaryDir, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    EXPECT_TRUE(FileExists(prefix + "/include/pdfimgx.h"));
    EXPECT_TRUE(FileExists(prefix + "/bin/pdfimgx"));
    EXPECT_TRUE(FileExists(prefix + "/share/man/man1/pdfimgx.1"));

    // pkg-config, with the installed prefix moved from where CMake put it.
    const std::string flags = "PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig";
    const ProcessResult pc =
        RunProcess({"pkg-config", "--cflags", "--libs", "pdfimgx"}, "", {flags});
    ASSERT_EQ(pc.exitCode, 0) << pc.err;
    std::vector<std::string> compile = {"cc", "-std=c99",          kHostSource,
                                        "-o", dir.File("pc_host"), "-Wl,-rpath," + prefix + "/lib"};
    std::istringstream words(pc.out);
    for (std::string word; words >> word;) compile.push_back(word);
    for (const std::string& flag : SanitizerFlags()) compile.push_back(flag);
    const ProcessResult built = RunProcess(compile);
    ASSERT_EQ(built.exitCode, 0) << pc.out << built.err;
    {
        TempDir run;
        ExpectHostWorks(dir.File("pc_host"), run);
    }

    // find_package from a separate CMake project.
    std::string cflags;
    for (const std::string& flag : SanitizerFlags()) cflags += flag + " ";
    const ProcessResult configured =
        RunProcess({"cmake", "-S", kSourceDir + "/tests/api/consumer", "-B", dir.File("consumer"),
                    "-DCMAKE_PREFIX_PATH=" + prefix, "-DPDFIMGX_HOST_SOURCE=" + kHostSource,
                    "-DCMAKE_C_FLAGS=" + cflags, "-DCMAKE_EXE_LINKER_FLAGS=" + cflags});
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const ProcessResult consumer = RunProcess({"cmake", "--build", dir.File("consumer")});
    ASSERT_EQ(consumer.exitCode, 0) << consumer.out << consumer.err;
    TempDir run;
    ExpectHostWorks(dir.File("consumer/consumer"), run);
}

}  // namespace
}  // namespace pdfimgx::test
