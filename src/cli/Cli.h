// Shared pieces of the pdfimgx command: the subcommand table's row type, exit
// codes, option parsing and output helpers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdfimgx.h"

namespace pdfimgx::cli {

// Exit codes of every subcommand.
enum ExitCode : int {
    kExitSuccess = 0,     // done: every image written, the image or pattern found
    kExitIncomplete = 1,  // done, but with less than asked: a warning says what
    kExitError = 2,       // nothing or not all could be done: an error line says why
};

using Arguments = std::vector<std::string>;

struct Subcommand {
    const char* name;
    const char* summary;  // one line for the command's --help
    const char* help;     // the subcommand's --help text
    int (*run)(const Arguments& arguments);
};

int RunExtract(const Arguments& arguments);
int RunList(const Arguments& arguments);
int RunDetect(const Arguments& arguments);
int RunFind(const Arguments& arguments);
int RunTiff(const Arguments& arguments);

extern const char kExtractHelp[];
extern const char kListHelp[];
extern const char kDetectHelp[];
extern const char kFindHelp[];
extern const char kTiffHelp[];

// One option a subcommand accepts: "--name" and, when not 0, "-c".
struct OptionRule {
    const char* name;
    char shortName;
    bool takesValue;
};

// The parsed command line of a subcommand.
struct ParsedArguments {
    std::map<std::string, std::string> options;  // by long name; "" for flags
    std::vector<std::string> operands;
    bool help = false;
    std::string error;  // not empty: the command line is wrong, and why

    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// Parses options (long, short, "--name=value", "-cVALUE"; "--" ends them) and
// operands; "-h" and "--help" set `help`.
ParsedArguments ParseArguments(const Arguments& arguments, const std::vector<OptionRule>& rules);

// Screens a subcommand's parsed command line: prints the help when asked, or a
// usage error for a wrong option or a wrong number of operands (`operands`
// exactly; 0: one or more). Returns the exit status then, or -1 to go on.
int Screen(const char* subcommand, const char* help, const ParsedArguments& parsed, size_t operands,
           const char* operandError);

// Prints "pdfimgx: <subject>: <reason>" on stderr (without the subject when it
// is empty) and returns kExitError.
int Fail(const std::string& subject, const std::string& reason);

// Prints a file error: its path (or, for an error on a descriptor the library
// was handed, which has none, `file`) and its reason. Returns kExitError.
int FailFile(const FileError& error, const std::string& file);

// For a wrong command line: the reason and where to read the help, on one line.
int UsageError(const char* subcommand, const std::string& reason);

// Prints the subcommand's help on stdout and returns kExitSuccess.
int PrintHelp(const char* text);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// "3 (JPeg)" for a kind, "-1 (none)" for -1.
std::string KindLabel(int32_t kind);

// Parses an unsigned decimal number no larger than `maximum`.
bool ParseUnsigned(const std::string& text, uint64_t maximum, uint64_t& value);

}  // namespace pdfimgx::cli
