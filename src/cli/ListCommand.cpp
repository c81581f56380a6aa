// pdfimgx list: every image the locator finds, in file order.
#include <cstdio>
#include <string>

#include "cli/Cli.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"

namespace pdfimgx::cli {

namespace {

enum ListOptionId { kOptionJson };

}  // namespace

const CommandSpec& ListCommand() {
    static const CommandSpec command{
        "list",
        "list the images the locator finds in a PDF",
        "usage: pdfimgx list [--json] FILE.pdf",
        "Lists every image the locator finds, of every kind, in file order: its\n"
        "index, the offset of its dictionary's /Image key, its kind, the numbers\n"
        "after /Width and /Height, and the bounds [streamStart, streamEnd) of its\n"
        "stream data. Each image is printed as it is found.\n",
        {
            {kOptionJson, "json", 0, nullptr, "print a JSON object instead of a table"},
        },
        "Exit status: 0 when images were found, 1 when none, 2 on an error.\n",
        RunList,
    };
    return command;
}

int RunList(const Arguments& arguments) {
    const CommandSpec& command = ListCommand();
    const ParsedArguments parsed = ParseArguments(arguments, command);
    if (const int status = Screen(command, parsed, 1, "name exactly one PDF file"); status >= 0) {
        return status;
    }
    bool json = false;
    for (const ParsedOption& option : parsed.options) {
        switch (option.id) {
            case kOptionJson:
                json = true;
                break;
        }
    }
    const std::string& path = parsed.operands[0];
    size_t count = 0;
    try {
        PdfFile pdf;
        pdf.OpenForReading(path, platform::kReadPdf);
        if (json) {
            std::printf("{\"file\": %s, \"images\": [", JsonString(path).c_str());
        } else {
            std::printf("%5s %12s  %-13s %11s %11s %12s %12s\n", "index", "objectOffset", "kind",
                        "width", "height", "streamStart", "streamEnd");
        }
        // Each row is printed as the locator finds it: memory does not grow
        // with the number of images. One scan reads the file once for the walk.
        ImageScan scan(pdf);
        ImageStreamInfo image{};
        while (scan.Next(image) != 0) {
            ++count;
            if (json) {
                std::printf(
                    "%s\n  {\"index\": %zu, \"objectOffset\": %d, \"kind\": %d, \"description\": "
                    "%s, \"width\": %d, \"height\": %d, \"streamStart\": %u, \"streamEnd\": %u}",
                    count == 1 ? "" : ",", count, image.objectOffset, image.imageKind,
                    JsonString(g_FileType[image.imageKind].description).c_str(), image.width,
                    image.height, image.streamStart, image.streamEnd);
            } else {
                std::printf("%5zu %12d  %-13s %11d %11d %12u %12u\n", count, image.objectOffset,
                            KindLabel(image.imageKind).c_str(), image.width, image.height,
                            image.streamStart, image.streamEnd);
            }
        }
        if (json) {
            std::printf("%s]}\n", count == 0 ? "" : "\n");
        }
    } catch (const FileError& e) {
        std::fflush(stdout);
        return FailFile(e, path);
    }
    return count == 0 ? kExitIncomplete : kExitSuccess;
}

}  // namespace pdfimgx::cli
