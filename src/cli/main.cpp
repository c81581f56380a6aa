// pdfimgx: the command-line face of the library. One subcommand per source
// file, listed by Subcommands().
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/Cli.h"
#include "platform/PartialOutputs.h"

namespace pdfimgx::cli {
namespace {

// The project's version, as the build states it.
constexpr char kVersion[] = "pdfimgx " PDFIMGX_VERSION "\n";

int Main(int argc, char** argv) {
    if (argc < 2) {
        return Fail("", "no command given (see 'pdfimgx --help')");
    }
    const std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        if (name == "help" && argc > 2) {
            for (const CommandSpec* command : Subcommands()) {
                if (argv[2] == std::string(command->name)) {
                    return PrintHelp(*command);
                }
            }
        }
        std::fputs(MainHelpText().c_str(), stdout);
        return kExitSuccess;
    }
    if (name == "--version") {
        std::fputs(kVersion, stdout);
        return kExitSuccess;
    }
    for (const CommandSpec* command : Subcommands()) {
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
