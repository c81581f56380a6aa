// The byte scan as an engine of pdfimgx extract: the library's Extract, its
// progress and its outcome told through a Report.
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "cli/Engines.h"
#include "pdfimgx.h"

namespace pdfimgx::cli {

namespace {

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

// Said where the byte scan finds no image it supports: the structured engine
// may well find some.
constexpr char kTryParse[] = " (without --scan every PDF is read)";

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

void ExtractWithScan(const std::string& pdf, const EngineOptions& options, Report& report) {
    report.outcome.input = pdf;
    report.outcome.engine = "scan";
    if (pdf.empty()) {
        report.Failed("", "empty file name");
        return;
    }
    ExtractOptions extract;
    extract.runInputs = options.runInputs;
    extract.progress = [&](const ExtractProgress& progress) {
        if (progress.outputPath == nullptr) {
            report.Progress(0, progress.pageCount);
            return;
        }
        WrittenFile file;
        file.path = progress.outputPath;
        file.format = Lower(g_FileType[progress.imageKind].extension);
        file.width = progress.width;
        file.height = progress.height;
        struct stat st {};
        if (options.measureFiles && ::stat(progress.openedPath, &st) == 0) {
            file.bytes = static_cast<uint64_t>(st.st_size);
        }
        report.FileWritten(file, progress.written, progress.pageCount);
        if (progress.note != nullptr) {
            report.Message(progress.outputPath, progress.note);
        }
    };
    ExtractResult result{};
    try {
        result = Extract(pdf.c_str(), options.base.c_str(), extract);
    } catch (const FileError& e) {
        report.Failed(e.Path().empty() ? pdf : e.Path(), e.Reason());
        report.outcome.reason = (e.Path().empty() ? pdf : e.Path()) + ": " + e.Reason();
        return;
    }
    report.outcome.pages = result.pageCount > 0 ? result.pageCount : 0;

    const std::string kind = result.imageKind >= 0 ? g_FileType[result.imageKind].description : "";
    const std::string written = " (" + std::to_string(result.written) + " images written)";
    switch (result.stop) {
        case ExtractStop::kReachedCount:
            report.outcome.status = PdfStatus::kOk;
            return;
        case ExtractStop::kNotPdf:
            return report.Failed(pdf, "not a PDF file");
        case ExtractStop::kNoImage:
        case ExtractStop::kNoPath:
            return report.Failed(pdf, std::string("no image found") + kTryParse);
        case ExtractStop::kUnsupportedFilter:
            return report.Failed(
                pdf, std::string("the first image's filter is not supported (only DCT and CCITT "
                                 "images)") +
                         kTryParse);
        case ExtractStop::kWriterFailed:
            if (!result.failureReason.empty()) {
                return report.Failed(pdf, "image " + std::to_string(result.written + 1) + ": " +
                                              result.failureReason + written);
            }
            return report.Failed(pdf, "cannot write " + result.failedPath + ": the " + kind +
                                          " writer failed on image " +
                                          std::to_string(result.written + 1) + written);
        case ExtractStop::kNoMoreImages:
            break;
    }
    if (result.written == 0) {
        return report.Failed(pdf, "nothing written: no complete " + kind + " image found");
    }
    report.Incomplete(pdf, std::to_string(result.written) + " " + kind +
                               (result.written == 1 ? " image" : " images") + " written, but " +
                               PageCountText(result.pageCount));
}

}  // namespace pdfimgx::cli
