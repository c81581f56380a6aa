// pdfimgx: the command-line face of the library. One subcommand per source
// file; this table is the only place that lists them.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/Cli.h"
#include "platform/PartialOutputs.h"

namespace pdfimgx::cli {
namespace {

// Every subcommand, in the order the help lists them.
const CommandSpec* const kSubcommands[] = {
    &ExtractCommand(), &ListCommand(), &DetectCommand(),
    &FindCommand(),    &TiffCommand(), &ManifestCommand(),
};

// The project's version, as the build states it.
constexpr char kVersion[] = "pdfimgx " PDFIMGX_VERSION "\n";

int PrintMainHelp() {
    std::fputs(
        "usage: pdfimgx COMMAND [OPTIONS] ARGUMENTS\n"
        "\n"
        "Extracts the raster images embedded in PDF files: JPEG streams are copied\n"
        "to .JPG files unchanged, uncompressed RGB and gray samples get a PPM header,\n"
        "images of no recognised kind are copied raw. The tiff command writes PBM,\n"
        "PGM and PPM images into a multi-page TIFF file with the library's own TIFF\n"
        "writer, uncompressed or with its Group 4 or PackBits encoder.\n"
        "\n"
        "Commands:\n",
        stdout);
    for (const CommandSpec* command : kSubcommands) {
        std::printf("  %-9s %s\n", command->name, command->summary);
    }
    std::fputs(
        "\n"
        "'pdfimgx COMMAND --help' describes a command.\n"
        "\n"
        "Exit status:\n"
        "  0  success\n"
        "  1  done, but incomplete or nothing found (a warning on stderr says what)\n"
        "  2  error (one line on stderr says why)\n",
        stdout);
    return kExitSuccess;
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        return Fail("", "no command given (see 'pdfimgx --help')");
    }
    const std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        if (name == "help" && argc > 2) {
            for (const CommandSpec* command : kSubcommands) {
                if (argv[2] == std::string(command->name)) {
                    return PrintHelp(*command);
                }
            }
        }
        return PrintMainHelp();
    }
    if (name == "--version") {
        std::fputs(kVersion, stdout);
        return kExitSuccess;
    }
    for (const CommandSpec* command : kSubcommands) {
        if (name == command->name) {
            return command->run(Arguments(argv + 2, argv + argc));
        }
    }
    return Fail("", "unknown command '" + name + "' (see 'pdfimgx --help')");
}

}  // namespace
}  // namespace pdfimgx::cli

namespace {

// SIGINT or SIGTERM: the file being written is deleted, then the process ends
// of the signal (exit status 128 + the signal). A batch puts its own handler
// in place.
void OnSignal(int signal) {
    pdfimgx::platform::RemovePartialOutputs();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a write fail (EFBIG), which is reported and
    // whose partial file is deleted, instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    try {
        return pdfimgx::cli::Main(argc, argv);
    } catch (const std::exception& e) {
        return pdfimgx::cli::Fail("", e.what());
    } catch (...) {
        return pdfimgx::cli::Fail("", "unexpected failure");
    }
}
