// The subcommands of pdfimgx: this table is the only place that lists them,
// for the dispatch, the main help and the manual page.
#include <cstdio>

#include "cli/Cli.h"

namespace pdfimgx::cli {

const std::vector<const CommandSpec*>& Subcommands() {
    static const std::vector<const CommandSpec*> commands = {
        &ExtractCommand(), &ListCommand(), &DetectCommand(),
        &FindCommand(),    &TiffCommand(), &ManifestCommand(),
    };
    return commands;
}

const char kMainSynopsis[] = "usage: pdfimgx COMMAND [OPTIONS] ARGUMENTS";

const char kMainDescription[] =
    "Extracts the raster images embedded in PDF files: every image drawn on the\n"
    "pages, read from the PDF as a document; JPEG, JPEG 2000 and JBIG2 data are\n"
    "copied unchanged, CCITT fax data go into TIFF files, other images become\n"
    "lossless PNG (or TIFF) files. With --scan, extract and list search the\n"
    "PDF's bytes instead (the byte scan). The tiff command writes PBM, PGM and\n"
    "PPM images into a multi-page TIFF file with the library's own TIFF writer,\n"
    "uncompressed or with its Group 4 or PackBits encoder.\n";

const char kMainExitStatus[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  done, but incomplete or nothing found (a warning on stderr says what)\n"
    "  2  error (one line on stderr says why)\n";

std::string MainHelpText() {
    std::string text = std::string(kMainSynopsis) + "\n\n" + kMainDescription + "\nCommands:\n";
    for (const CommandSpec* command : Subcommands()) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-9s %s\n", command->name, command->summary);
        text += line;
    }
    return text + "\n'pdfimgx COMMAND --help' describes a command.\n\n" + kMainExitStatus;
}

}  // namespace pdfimgx::cli
