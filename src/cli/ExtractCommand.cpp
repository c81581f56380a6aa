// pdfimgx extract: ExtractImage for each PDF named, telling which files it
// wrote and how the extraction ended.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Cli.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"

namespace pdfimgx::cli {

const char kExtractHelp[] =
    "usage: pdfimgx extract [-o BASE] [-q] FILE.pdf...\n"
    "\n"
    "Writes every image of the kind of each PDF's first image into a file of its\n"
    "own: BASE.EXT when the PDF declares one page, else BASE_page_1.EXT,\n"
    "BASE_page_2.EXT and so on (EXT is JPG, PPM, RAW or TIF by kind). The base is\n"
    "the PDF's path up to the first '.' of its file name, or BASE. A BASE that is\n"
    "a directory or ends in '/' puts the files there, named after the PDF.\n"
    "Existing files of the same names are overwritten. Extraction stops when as\n"
    "many images are written as the PDF declares pages.\n"
    "\n"
    "Each file written is printed on its own line; a progress bar goes to stderr\n"
    "when it is a terminal.\n"
    "\n"
    "Options:\n"
    "  -o, --output BASE  base of the output names (one FILE only)\n"
    "  -q, --quiet        print neither the files written nor progress\n"
    "  -h, --help         show this help\n"
    "\n"
    "Exit status: 0 when every PDF gave as many images as it declares pages;\n"
    "1 when images were written but the PDF declares no page count or more\n"
    "pages than images were found; 2 on an error (a PDF that cannot be read,\n"
    "holds no supported image, or an output file that cannot be written).\n";

namespace {

// The progress line on stderr, redrawn in place; only on a terminal.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { Clear(); }

    void Show(int32_t written, int32_t pageCount) {
        if (!enabled_) {
            return;
        }
        constexpr int kWidth = 30;
        if (pageCount > 0) {
            const int filled =
                static_cast<int>(int64_t{kWidth} * std::min(written, pageCount) / pageCount);
            std::fprintf(stderr, "\r\033[K[%.*s%.*s] %d/%d images", filled,
                         "##############################", kWidth - filled,
                         "..............................", written, pageCount);
        } else {
            std::fprintf(stderr, "\r\033[K%d images", written);
        }
        std::fflush(stderr);
        shown_ = true;
    }

    void Clear() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

  private:
    bool enabled_;
    bool shown_ = false;
};

std::string PageCountText(int32_t pageCount) {
    if (pageCount > 0) {
        return "the PDF declares " + std::to_string(pageCount) +
               (pageCount == 1 ? " page" : " pages");
    }
    if (pageCount == 0) {
        return "the PDF declares no page count";
    }
    return "the PDF declares an invalid page count (" + std::to_string(pageCount) + ")";
}

// The base to hand to the library: empty (derive it from the PDF), BASE, or
// for a directory, the PDF's file name inside it.
std::string OutputBase(const std::string& option, const std::string& pdf) {
    if (option.empty()) {
        return option;
    }
    struct stat st {};
    const bool directory =
        option.back() == '/' || (::stat(option.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    if (!directory) {
        return option;
    }
    const size_t slash = pdf.rfind('/');
    const std::string name = slash == std::string::npos ? pdf : pdf.substr(slash + 1);
    return option + (option.back() == '/' ? "" : "/") + name;
}

int ExtractOne(const std::string& pdf, const std::string& base, bool quiet, ProgressBar& bar) {
    if (pdf.empty()) {
        return Fail("", "empty file name");
    }
    ExtractOptions options;
    options.progress = [&](const ExtractProgress& progress) {
        if (progress.outputPath != nullptr && !quiet) {
            bar.Clear();
            std::printf("%s\n", progress.outputPath);
            std::fflush(stdout);
        }
        if (progress.note != nullptr) {
            bar.Clear();
            std::fprintf(stderr, "pdfimgx: %s: %s\n", progress.outputPath, progress.note);
        }
        bar.Show(progress.written, progress.pageCount);
    };
    ExtractResult result{};
    try {
        result = Extract(pdf.c_str(), base.c_str(), options);
    } catch (const FileError& e) {
        bar.Clear();
        return FailFile(e, pdf);
    }
    bar.Clear();

    const std::string kind = result.imageKind >= 0 ? g_FileType[result.imageKind].description : "";
    switch (result.stop) {
        case ExtractStop::kReachedCount:
            return kExitSuccess;
        case ExtractStop::kNotPdf:
            return Fail(pdf, "not a PDF file");
        case ExtractStop::kNoImage:
        case ExtractStop::kNoPath:
            return Fail(pdf, "no image found");
        case ExtractStop::kUnsupportedFilter:
            return Fail(pdf,
                        "the first image's filter is not supported (only DCT and CCITT images)");
        case ExtractStop::kWriterFailed:
            if (!result.failureReason.empty()) {
                return Fail(pdf, "image " + std::to_string(result.written + 1) + ": " +
                                     result.failureReason + " (" + std::to_string(result.written) +
                                     " images written)");
            }
            return Fail(pdf, "cannot write " + result.failedPath + ": the " + kind +
                                 " writer failed on image " + std::to_string(result.written + 1) +
                                 " (" + std::to_string(result.written) + " images written)");
        case ExtractStop::kNoMoreImages:
            break;
    }
    if (result.written == 0) {
        return Fail(pdf, "nothing written: no complete " + kind + " image found");
    }
    std::fprintf(stderr, "pdfimgx: %s: warning: %d %s %s written, but %s\n", pdf.c_str(),
                 result.written, kind.c_str(), result.written == 1 ? "image" : "images",
                 PageCountText(result.pageCount).c_str());
    return kExitIncomplete;
}

}  // namespace

int RunExtract(const Arguments& arguments) {
    const ParsedArguments parsed =
        ParseArguments(arguments, {{"output", 'o', true}, {"quiet", 'q', false}});
    if (const int status = Screen("extract", kExtractHelp, parsed, 0, "no PDF file named");
        status >= 0) {
        return status;
    }
    const bool hasBase = parsed.Has("output");
    if (hasBase && parsed.operands.size() > 1) {
        return UsageError("extract", "-o takes one PDF file only");
    }
    if (hasBase && parsed.options.at("output").empty()) {
        return UsageError("extract", "-o needs a non-empty BASE");
    }
    const bool quiet = parsed.Has("quiet");
    ProgressBar bar(!quiet && ::isatty(STDERR_FILENO) == 1);
    int status = kExitSuccess;
    for (const std::string& pdf : parsed.operands) {
        const std::string base = hasBase ? OutputBase(parsed.options.at("output"), pdf) : "";
        const int one = ExtractOne(pdf, base, quiet, bar);
        status = one > status ? one : status;
    }
    return status;
}

}  // namespace pdfimgx::cli
