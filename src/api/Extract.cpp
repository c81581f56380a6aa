// The extraction driver: ExtractImage and the C++ function behind it.
#include <string.h>

#include <string>

#include "api/OutputNames.h"
#include "pdfimgx.h"
#include "platform/Application.h"
#include "platform/File.h"
#include "platform/Sleep.h"
#include "scan/ImageLocator.h"
#include "writers/WriterReport.h"

namespace pdfimgx {

namespace {

// The pause ExtractImage makes before it closes the PDF.
constexpr uint32_t kExtractPauseMilliseconds = 800;

// How far from the start a PDF's "%PDF-" header is looked for.
constexpr size_t kHeaderWindow = 1024;

// Why a PDF gave no supported image: it is no PDF, holds no "/Image" key, or
// its first image's filter is not supported.
ExtractStop NoImageStop(PdfFile& pdf) {
    char head[kHeaderWindow];
    const size_t length = pdf.ReadAt(0, head, sizeof head);
    if (memmem(head, length, "%PDF-", 5) == nullptr) {
        return ExtractStop::kNotPdf;
    }
    pdf.Seek(0);
    if (FindInFile(pdf.Handle(), kImageKey, sizeof kImageKey - 1, 0, 1, 1) < 0) {
        return ExtractStop::kNoImage;
    }
    return ExtractStop::kUnsupportedFilter;
}

}  // namespace

ExtractResult Extract(const char* pdfPath, const char* outputBase, const ExtractOptions& options) {
    ExtractResult outcome{0, ExtractStop::kNoPath, -1, 0, 0, std::string(), std::string(), 0};
    if (pdfPath == nullptr || *pdfPath == '\0') {
        return outcome;
    }

    PdfFile pdf;  // closed by its destructor on every early return and throw
    pdf.OpenForReading(pdfPath, platform::kReadPdfLocked);  // not shared with another extraction
    pdf.runInputs = options.runInputs;

    int32_t pageCount = 0;
    const int32_t kind = DetectFileType(pdf.Handle(), &pageCount);
    if (kind < 0) {
        outcome.result = -1;
        outcome.stop = NoImageStop(pdf);
        return outcome;
    }
    outcome.imageKind = kind;
    outcome.pageCount = pageCount;

    const OutputBases bases = BasesOf(
        pdfPath, pdf.FullPath(), outputBase != nullptr ? std::string(outputBase) : std::string());
    pdf.Seek(0);

    ImageStreamInfo info{};
    const auto report = [&](int32_t written, const char* path, const std::string& note,
                            const char* opened) {
        if (options.progress) {
            options.progress(ExtractProgress{
                written, pageCount, kind, path, note.empty() ? nullptr : note.c_str(),
                path != nullptr ? info.width : 0, path != nullptr ? info.height : 0, opened});
        }
    };
    report(0, nullptr, std::string(), nullptr);

    const FileTypeEntry& row = g_FileType[kind];
    int32_t written = 0;
    // One scan reads the PDF once for the whole walk, whatever the writers do
    // with the descriptor's position: the images and their records are those
    // FindNextImage finds one call after the other.
    ImageScan scan(pdf);
    for (;;) {
        if (scan.Next(info) == 0) {
            outcome.stop = ExtractStop::kNoMoreImages;
            break;
        }
        if (info.imageKind != kind) {
            continue;  // only images of the first image's kind are written
        }
        // Opened by one name, reported by the other (the same but for a
        // relative PDF without a base).
        const std::string path = OutputPath(bases.opened, pageCount, written + 1, row.extension);
        const std::string shown = bases.Shown(path);
        WriterReport& writerReport = LastWriterReport();
        writerReport.Clear();
        int32_t wrote = 0;
        try {
            wrote = row.writer(&pdf, path.c_str(), &info);
        } catch (const FileError& e) {
            if (e.Path() != path || shown == path) {
                throw;
            }
            throw FileError(e.Errno(), shown, e.Reason(), shown + ": " + e.Reason());
        }
        if (wrote == 0) {
            outcome.stop = ExtractStop::kWriterFailed;
            outcome.failedPath = shown;
            outcome.failureReason = bases.ShownIn(writerReport.failure, path);
            outcome.failureErrno = writerReport.error;
            break;
        }
        ++written;
        report(written, shown.c_str(), writerReport.note, path.c_str());
        if (pageCount > 0 && written == pageCount) {
            outcome.stop = ExtractStop::kReachedCount;
            break;
        }
    }

    if (options.pauseMilliseconds != 0) {
        platform::SleepMilliseconds(options.pauseMilliseconds);
    }
    pdf.Close();
    outcome.written = written;
    outcome.result = outcome.stop == ExtractStop::kReachedCount ? written : -1;
    return outcome;
}

}  // namespace pdfimgx

extern "C" PDFIMGX_API int32_t ExtractImage(const char* pdfPath, const char* outputBase) {
    using namespace pdfimgx;
    platform::MainWindow window;
    ExtractOptions options;
    options.pauseMilliseconds = kExtractPauseMilliseconds;
    options.progress = [&window](const ExtractProgress& progress) {
        if (progress.written == 0) {
            // Looked up once, when the first message is due.
            window = platform::Application::CurrentMainWindow();
        }
        if (window) {
            window.Send(PDFIMGX_PROGRESS_MESSAGE, static_cast<uintptr_t>(progress.written),
                        progress.pageCount);
        }
    };
    return Extract(pdfPath, outputBase, options).result;
}

extern "C" PDFIMGX_API void SetMainWindow(MainWindowProc proc, void* window) {
    pdfimgx::platform::Application::SetCurrentMainWindow(proc, window);
}
