// pdfimgx list: every image the locator finds, in file order.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"

namespace pdfimgx::cli {

const char kListHelp[] =
    "usage: pdfimgx list [--json] FILE.pdf\n"
    "\n"
    "Lists every image the locator finds, of every kind, in file order: its\n"
    "index, the offset of its dictionary's /Image key, its kind, the numbers\n"
    "after /Width and /Height, and the bounds [streamStart, streamEnd) of its\n"
    "stream data.\n"
    "\n"
    "Options:\n"
    "  --json      print a JSON object instead of a table\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 when images were found, 1 when none, 2 on an error.\n";

int RunList(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {{"json", 0, false}});
    if (const int status = Screen("list", kListHelp, parsed, 1, "name exactly one PDF file");
        status >= 0) {
        return status;
    }
    const std::string& path = parsed.operands[0];
    std::vector<ImageStreamInfo> images;
    try {
        PdfFile pdf;
        pdf.OpenForReading(path, platform::kReadPdf);
        ImageStreamInfo info{};
        while (FindNextImage(pdf, info) != 0) {
            images.push_back(info);
        }
    } catch (const FileError& e) {
        return FailFile(e, path);
    }

    if (parsed.Has("json")) {
        std::printf("{\"file\": %s, \"images\": [", JsonString(path).c_str());
        for (size_t i = 0; i < images.size(); ++i) {
            const ImageStreamInfo& image = images[i];
            const int32_t kind = image.imageKind;
            std::printf(
                "%s\n  {\"index\": %zu, \"objectOffset\": %d, \"kind\": %d, \"description\": %s, "
                "\"width\": %d, \"height\": %d, \"streamStart\": %u, \"streamEnd\": %u}",
                i == 0 ? "" : ",", i + 1, image.objectOffset, kind,
                JsonString(g_FileType[kind].description).c_str(), image.width, image.height,
                image.streamStart, image.streamEnd);
        }
        std::printf("%s]}\n", images.empty() ? "" : "\n");
    } else {
        std::printf("%5s %12s  %-13s %11s %11s %12s %12s\n", "index", "objectOffset", "kind",
                    "width", "height", "streamStart", "streamEnd");
        for (size_t i = 0; i < images.size(); ++i) {
            const ImageStreamInfo& image = images[i];
            std::printf("%5zu %12d  %-13s %11d %11d %12u %12u\n", i + 1, image.objectOffset,
                        KindLabel(image.imageKind).c_str(), image.width, image.height,
                        image.streamStart, image.streamEnd);
        }
    }
    return images.empty() ? kExitIncomplete : kExitSuccess;
}

}  // namespace pdfimgx::cli
