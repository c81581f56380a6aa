// pdfimgx extract: each PDF named through an engine, telling which files it
// wrote and how the extraction ended.
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "api/OutputNames.h"
#include "cli/Cli.h"
#include "cli/Engines.h"
#include "cli/Report.h"
#include "pdfimgx.h"
#include "platform/File.h"

namespace pdfimgx::cli {

namespace {

// The command line of extract, read into its fields.
struct ExtractArguments {
    std::string output;  // -o BASE
    bool hasOutput = false;
    bool quiet = false;
    std::vector<std::string> pdfs;
};

enum ExtractOptionId { kOptionOutput, kOptionQuiet };

}  // namespace

const CommandSpec& ExtractCommand() {
    static const CommandSpec command{
        "extract",
        "write the images of PDF files into files of their own",
        "usage: pdfimgx extract [-o BASE] [-q] FILE.pdf...",
        "Writes every image of the kind of each PDF's first image into a file of its\n"
        "own: BASE.EXT when the PDF declares one page, else BASE_page_1.EXT,\n"
        "BASE_page_2.EXT and so on (EXT is JPG, PPM, RAW or TIF by kind). The base is\n"
        "the PDF's path up to the first '.' of its file name, or BASE. A BASE that is\n"
        "a directory or ends in '/' puts the files there, named after the PDF.\n"
        "Existing files of the same names are overwritten, but a PDF whose names\n"
        "would be those of a PDF before it in the same run is not extracted.\n"
        "Extraction stops when as many images are written as the PDF declares pages.\n"
        "\n"
        "Each file written is printed on its own line; a progress bar goes to stderr\n"
        "when it is a terminal.\n",
        {
            {kOptionOutput, "output", 'o', "BASE", "base of the output names (one FILE only)"},
            {kOptionQuiet, "quiet", 'q', nullptr, "print neither the files written nor progress"},
        },
        "Exit status: 0 when every PDF gave as many images as it declares pages;\n"
        "1 when images were written but the PDF declares no page count or more\n"
        "pages than images were found; 2 on an error (a PDF that cannot be read,\n"
        "holds no supported image, or an output file that cannot be written).\n",
        RunExtract,
    };
    return command;
}

int RunExtract(const Arguments& arguments) {
    const CommandSpec& command = ExtractCommand();
    const ParsedArguments parsed = ParseArguments(arguments, command);
    if (const int status = Screen(command, parsed, 0, "no PDF file named"); status >= 0) {
        return status;
    }
    ExtractArguments args;
    for (const ParsedOption& option : parsed.options) {
        switch (option.id) {
            case kOptionOutput:
                args.output = option.value;
                args.hasOutput = true;
                break;
            case kOptionQuiet:
                args.quiet = true;
                break;
        }
    }
    args.pdfs = parsed.operands;
    if (args.hasOutput && args.pdfs.size() > 1) {
        return UsageError(command.name, "-o takes one PDF file only");
    }
    if (args.hasOutput && args.output.empty()) {
        return UsageError(command.name, "-o needs a non-empty BASE");
    }
    ConsoleReport report(args.quiet, ::isatty(STDERR_FILENO) == 1);
    // The bases used in this run, with the PDF that used each: a PDF whose
    // names would be another's is refused before it writes anything.
    std::map<std::string, std::string> bases;
    std::string currentDirectory;
    int status = kExitSuccess;
    for (const std::string& pdf : args.pdfs) {
        const std::string base = args.hasOutput ? DirectoryBase(args.output, pdf) : "";
        int one = kExitSuccess;
        if (!pdf.empty()) {
            if (currentDirectory.empty() && pdf[0] != '/' && base.empty()) {
                currentDirectory = platform::CurrentDirectory();
            }
            // The base as the extraction makes it: the PDF's full path, or BASE, cut.
            const std::string names =
                CutBaseName(!base.empty() ? base
                                          : platform::AbsolutePath(
                                                pdf, pdf[0] == '/' ? "/" : currentDirectory));
            const auto [used, fresh] = bases.emplace(names, pdf);
            if (!fresh) {
                one = Fail(pdf, "not extracted: its output names (" + names +
                                    "_...) are those of " + used->second);
            }
        }
        if (one == kExitSuccess) {
            report.outcome = PdfOutcome();
            EngineOptions options;
            options.base = base;
            ExtractWithScan(pdf, options, report);
            report.ClearBar();
            one = report.outcome.ExitCode();
        }
        status = one > status ? one : status;
    }
    return status;
}

}  // namespace pdfimgx::cli
