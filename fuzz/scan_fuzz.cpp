// The scan, end to end: arbitrary bytes as a PDF file, walked once with
// DetectFileType and FindNextImage, then extracted with pdfimgx::Extract into
// a directory of its own.
//
// The walk's records must hold what the locator promises of the file's bytes
// (the keys where it says they are), and the extraction must do with them what
// the driver promises: write the images of the first image's kind in order, up
// to the declared page count, each file named after its number and holding the
// header of its kind and depth and the stream bytes [streamStart, streamEnd),
// report each one, and return the count only when it reached the page count.
// An image of a PPM kind whose size or depth its header cannot state ends the
// extraction, with no file of it. No file may be left that was not reported,
// and nothing may appear outside the directory.
//
// A CCITT image's TIFF file must describe the stream as the image's own
// dictionary says: the compression (and T4Options) from /K, /EndOfLine and
// /EncodedByteAlign (and whether the data begins with an end-of-line code),
// the photometric from /BlackIs1 and /Decode. The TIFF writer may refuse an
// image only when those keys describe Group 3 data no TIFF can hold, or when
// the image has no pixels.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzWorkspace.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageDictionary.h"
#include "scan/ImageLocator.h"
#include "support/TestFiles.h"
#include "support/TiffBytes.h"

namespace pdfimgx::fuzz {
namespace {

// The base the extraction is given: no '.' in it, as the driver cuts the base
// at the first one.
const std::string& Base() {
    static const std::string base = [] {
        const std::string path = Work().out + "/doc";
        if (path.find('.') != std::string::npos) {
            Fail("the temporary directory %s has a '.' in its path: set TMPDIR",
                 Work().dir.Path().c_str());
        }
        return path;
    }();
    return base;
}

bool BytesAt(const Bytes& file, int64_t offset, const char* text) {
    const size_t n = std::strlen(text);
    return offset >= 0 && static_cast<uint64_t>(offset) + n <= file.size() &&
           std::memcmp(file.data() + offset, text, n) == 0;
}

bool EndOfLine(const Bytes& file, int64_t offset) {
    return offset >= 0 && static_cast<uint64_t>(offset) < file.size() &&
           (file[offset] == '\n' || file[offset] == '\r');
}

// What FindNextImage promises about a record it returned 1 for, and about the
// position it left.
void CheckRecord(const Bytes& file, const ImageStreamInfo& r, int64_t position) {
    const int64_t start = r.streamStart;
    const int64_t end = r.streamEnd;
    const bool ok = BytesAt(file, r.objectOffset, "/Image ") && r.imageKind >= 0 &&
                    r.imageKind <= 4 && EndOfLine(file, end) &&
                    BytesAt(file, end + 1, "endstream") && position == end + 1 &&
                    EndOfLine(file, start - 1) &&
                    (BytesAt(file, start - 7, "stream") || BytesAt(file, start - 8, "stream\r")) &&
                    r.objectOffset < start && start <= end + 1;
    if (!ok) {
        Fail("record /Image at %d, kind %d, stream [%u, %u), position %lld, in %zu bytes",
             r.objectOffset, r.imageKind, r.streamStart, r.streamEnd,
             static_cast<long long>(position), file.size());
    }
}

// An image the driver must write, in the order it must write them.
struct Image {
    std::string path;
    ImageStreamInfo record;
};

std::string OutputPath(int32_t pageCount, int32_t number, int32_t kind) {
    const std::string extension = g_FileType[kind].extension;
    return pageCount == 1 ? Base() + "." + extension
                          : Base() + "_page_" + std::to_string(number) + "." + extension;
}

// The walk: the kind, the page count and the images to write.
std::vector<Image> Walk(const Bytes& file, int32_t& kind, int32_t& pageCount) {
    PdfFile pdf;
    pdf.OpenForReading(Work().pdf, platform::kReadPdfLocked);
    pageCount = 0;
    kind = DetectFileType(pdf.Handle(), &pageCount);
    std::vector<Image> images;
    if (kind < 0) {
        return images;
    }
    pdf.Seek(0);
    // Every image found moves the search past its "/Image ", so the walk ends
    // within a seventh of the file's length.
    for (size_t found = 0;; ++found) {
        if (found > file.size() / 7) {
            Fail("the locator found more images than the file has room for");
        }
        ImageStreamInfo r{};
        if (FindNextImage(pdf, r) == 0) {
            break;
        }
        CheckRecord(file, r, pdf.Position());
        const bool counted = pageCount <= 0 || static_cast<int32_t>(images.size()) < pageCount;
        if (r.imageKind == kind && counted) {
            images.push_back(
                {OutputPath(pageCount, static_cast<int32_t>(images.size()) + 1, kind), r});
        }
    }
    return images;
}

// What the PPM writers make of an image of kinds 1 and 2: nothing when its
// /Width or /Height is not positive, its depth is none of 1, 2, 4, 8 and 16,
// or its rows (each starting on a byte) need more bytes than its stream
// holds; else its samples behind the header of their depth (8 and 16 bits a
// PPM or PGM, 1-bit gray a PBM of the inverted bits unless /Decode [1 0]),
// or without one.
struct PpmOutput {
    bool refused = false;
    std::string header;
    bool inverted = false;
};

PpmOutput PpmFor(const Bytes& file, const ImageStreamInfo& r) {
    PpmOutput out;
    const size_t dictionary = std::min<size_t>(r.streamStart - r.objectOffset, kMaxDictionaryBytes);
    const ImageParameters parameters = ParseImageParameters(
        reinterpret_cast<const char*>(file.data()) + r.objectOffset, dictionary);
    const int32_t depth = parameters.bitsPerComponent;
    const bool rgb = r.imageKind == 1;
    const bool depthValid = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    if (r.width <= 0 || r.height <= 0 || !depthValid) {
        out.refused = true;
        return out;
    }
    const uint64_t rowBytes =
        (uint64_t{static_cast<uint32_t>(r.width)} * (rgb ? 3 : 1) * static_cast<uint32_t>(depth) +
         7) /
        8;
    const uint64_t held = r.streamEnd > r.streamStart ? r.streamEnd - r.streamStart : 0;
    // rowBytes * height > held, without the product
    if (static_cast<uint64_t>(r.height) > held / rowBytes) {
        out.refused = true;
        return out;
    }
    const std::string size = std::to_string(r.width) + " " + std::to_string(r.height) + "\n";
    if (depth == 8 || depth == 16) {
        out.header = (rgb ? "P6\n" : "P5\n") + size + (depth == 8 ? "255\n" : "65535\n");
    } else if (depth == 1 && !rgb) {
        out.header = "P4\n" + size;
        out.inverted = !parameters.decodeInverted;
    }
    return out;
}

// The file an image of the raw and PPM kinds must give: the header of its kind
// (none for raw, JPEG and CCITT), then the stream bytes.
Bytes Expected(const Bytes& file, const ImageStreamInfo& r) {
    PpmOutput ppm;
    if (r.imageKind == 1 || r.imageKind == 2) {
        ppm = PpmFor(file, r);
    }
    Bytes out(ppm.header.begin(), ppm.header.end());
    for (uint32_t at = r.streamStart; at < r.streamEnd; ++at) {
        out.push_back(ppm.inverted ? static_cast<uint8_t>(~file[at]) : file[at]);
    }
    return out;
}

// How the TIFF file of a CCITT image must describe its stream, from the
// image's dictionary: false when no TIFF file may be written of it.
bool ExpectedCcittForm(const Bytes& file, const ImageStreamInfo& r, test::CcittForm& form) {
    if (r.width <= 0 || r.height <= 0) {
        return false;
    }
    const size_t from = static_cast<size_t>(r.objectOffset);
    const size_t length = std::min<size_t>(r.streamStart - from, kMaxDictionaryBytes);
    const ImageParameters keys =
        ParseImageParameters(reinterpret_cast<const char*>(file.data() + from), length);
    form.photometric = keys.blackIs1 != keys.decodeInverted ? 1 : 0;
    form.t4Options = 0;
    if (keys.k < 0) {
        form.compression = 4;
        return true;
    }
    // Eleven 0-bits at the start: an end-of-line code.
    const bool codeFirst = r.streamEnd >= r.streamStart + 2 && file[r.streamStart] == 0 &&
                           (file[r.streamStart + 1] & 0xE0) == 0;
    if (keys.endOfLine || codeFirst) {
        form.compression = 3;
        form.t4Options = (keys.k > 0 ? 1u : 0u) | (keys.encodedByteAlign ? 4u : 0u);
        return true;
    }
    form.compression = 2;
    return keys.k == 0 && keys.encodedByteAlign;
}

void CheckOutput(const Bytes& file, const Image& image) {
    if (!test::FileExists(image.path)) {
        Fail("%s was reported but is missing", image.path.c_str());
    }
    const Bytes written = test::ReadFileBytes(image.path);
    const ImageStreamInfo& r = image.record;
    if ((r.imageKind == 1 || r.imageKind == 2) && PpmFor(file, r).refused) {
        Fail("%s was written, but its %d x %d image cannot be stated by a header",
             image.path.c_str(), r.width, r.height);
    }
    if (r.imageKind == 4) {
        // A TIFF file: the header, the coded data unchanged, the directory
        // that describes it as the dictionary says.
        const Bytes stream = Expected(file, r);
        test::CcittForm form;
        if (!ExpectedCcittForm(file, r, form)) {
            Fail("%s was written of a CCITT image no TIFF file can hold", image.path.c_str());
        }
        if (written != test::CcittTiff(static_cast<uint32_t>(r.width),
                                       static_cast<uint32_t>(r.height), stream, form)) {
            Fail(
                "%s is not the TIFF file (compression %u, photometric %u, T4Options %u) of a "
                "%d x %d image of %zu stream bytes",
                image.path.c_str(), form.compression, form.photometric, form.t4Options, r.width,
                r.height, stream.size());
        }
        return;
    }
    if (written != Expected(file, r)) {
        Fail("%s holds %zu bytes, not the header and the %u stream bytes of its record",
             image.path.c_str(), written.size(),
             r.streamEnd > r.streamStart ? r.streamEnd - r.streamStart : 0);
    }
}

}  // namespace
}  // namespace pdfimgx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pdfimgx;
    using namespace pdfimgx::fuzz;
    const Workspace& work = Work();
    const Bytes file(data, data + size);
    work.WriteInput(data, size);

    int32_t kind = -1;
    int32_t pageCount = 0;
    std::vector<Image> images;
    std::vector<ExtractProgress> reports;
    std::vector<std::string> paths;
    ExtractResult result{};
    try {
        images = Walk(file, kind, pageCount);
        ExtractOptions options;
        options.progress = [&](const ExtractProgress& p) {
            reports.push_back(p);
            paths.push_back(p.outputPath != nullptr ? p.outputPath : "");
        };
        result = Extract(work.pdf.c_str(), Base().c_str(), options);
    } catch (const FileError& e) {
        Fail("FileError on a file that can be read and written: %s", e.what());
    }

    const int32_t written = result.written;
    bool ok = result.imageKind == kind;
    if (kind < 0) {
        // No "%PDF-" in the first 1024 bytes, else no "/Image " key, else a
        // first image of a filter no kind has.
        const Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min<size_t>(file.size(), 1024)));
        const auto contains = [](const Bytes& bytes, const char* key) {
            return std::search(bytes.begin(), bytes.end(), key, key + std::strlen(key)) !=
                   bytes.end();
        };
        const ExtractStop why = !contains(head, "%PDF-")     ? ExtractStop::kNotPdf
                                : !contains(file, kImageKey) ? ExtractStop::kNoImage
                                                             : ExtractStop::kUnsupportedFilter;
        ok = ok && result.stop == why && result.result == -1 && written == 0 && reports.empty();
    } else {
        ok = ok && result.pageCount == pageCount &&
             reports.size() == static_cast<size_t>(written) + 1 && reports[0].written == 0 &&
             paths[0].empty() && written <= static_cast<int32_t>(images.size());
        for (int32_t i = 1; ok && i <= written; ++i) {
            ok = reports[i].written == i && reports[i].pageCount == pageCount &&
                 paths[i] == images[i - 1].path;
        }
        const bool all = written == static_cast<int32_t>(images.size());
        switch (result.stop) {
            case ExtractStop::kReachedCount:
                ok = ok && all && written == pageCount && result.result == written;
                break;
            case ExtractStop::kNoMoreImages:
                ok = ok && all && (pageCount <= 0 || written < pageCount) && result.result == -1;
                break;
            case ExtractStop::kWriterFailed: {
                // The TIFF writer refuses only an image no TIFF file can hold,
                // the PPM writers an image they cannot state; they must then
                // leave no file.
                test::CcittForm form;
                const bool refusable =
                    (kind == 4 && !ExpectedCcittForm(file, images[written].record, form) &&
                     !result.failureReason.empty()) ||
                    ((kind == 1 || kind == 2) && PpmFor(file, images[written].record).refused);
                ok = ok && !all && result.result == -1 && refusable &&
                     !test::FileExists(images[written].path);
                break;
            }
            default:
                ok = false;
                break;
        }
    }
    if (!ok) {
        Fail(
            "kind %d (walk %d), page count %d (walk %d), %d written of %zu images, stop %d, "
            "result %d, %zu reports",
            result.imageKind, kind, result.pageCount, pageCount, written, images.size(),
            static_cast<int>(result.stop), result.result, reports.size());
    }

    for (int32_t i = 0; i < written; ++i) {
        CheckOutput(file, images[i]);
    }
    // Nothing but the reported files, and nothing beside the input and the
    // output directory.
    const std::vector<std::string> names = test::ListDirectory(work.out);
    if (names.size() != static_cast<size_t>(written)) {
        Fail("%zu files in the output directory, %d reported", names.size(), written);
    }
    work.EmptyOut();
    if (test::ListDirectory(work.dir.Path()) != std::vector<std::string>{"in.pdf", "out"}) {
        Fail("files appeared beside the input and the output directory");
    }
    return 0;
}
