// pdfimgx find: FindInFile on any file.
#include <cstdio>
#include <string>

#include "cli/Cli.h"
#include "pdfimgx.h"
#include "platform/File.h"

namespace pdfimgx::cli {

const char kFindHelp[] =
    "usage: pdfimgx find [--backward] [--ignore-case] [--limit N] [--from OFFSET] FILE PATTERN\n"
    "\n"
    "Searches PATTERN in FILE from OFFSET (default: the start, or the end for a\n"
    "backward search) as ExtractImage's locator does, and prints the result and\n"
    "the position the search left:\n"
    "  forwards:  the offset of the match's first byte; position just past it\n"
    "  backwards: the offset just past the match; position on its first byte\n"
    "  not found: -1; position just past the last byte examined\n"
    "PATTERN may hold the escapes \\r \\n \\t \\\\ and \\xHH, for example\n"
    "'/Pages\\r/Kids'.\n"
    "\n"
    "Options:\n"
    "  --backward      search towards the start of the file\n"
    "  -i, --ignore-case  compare letters a to z without regard to case\n"
    "  --limit N       search window of N bytes (0, the default: to the end or start)\n"
    "  --from OFFSET   start position\n"
    "  -h, --help      show this help\n"
    "\n"
    "Exit status: 0 when found, 1 when not found, 2 on an error.\n";

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes of PATTERN with its escapes replaced; false for a bad escape.
bool Unescape(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
            case 'r':
                bytes += '\r';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 't':
                bytes += '\t';
                break;
            case '\\':
                bytes += '\\';
                break;
            case 'x': {
                const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    return false;
                }
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

int RunFind(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {{"backward", 0, false},
                                                              {"ignore-case", 'i', false},
                                                              {"limit", 0, true},
                                                              {"from", 0, true}});
    if (const int status = Screen("find", kFindHelp, parsed, 2, "name a FILE and a PATTERN");
        status >= 0) {
        return status;
    }
    uint64_t limit = 0;
    if (parsed.Has("limit") && !ParseUnsigned(parsed.options.at("limit"), UINT32_MAX, limit)) {
        return UsageError("find", "--limit takes a number from 0 to 4294967295");
    }
    uint64_t from = 0;
    const bool hasFrom = parsed.Has("from");
    if (hasFrom && !ParseUnsigned(parsed.options.at("from"), INT64_MAX, from)) {
        return UsageError("find", "--from takes an offset of 0 or more");
    }
    std::string pattern;
    if (!Unescape(parsed.operands[1], pattern)) {
        return UsageError("find", "bad escape in PATTERN (use \\r \\n \\t \\\\ or \\xHH)");
    }
    if (pattern.empty()) {
        return UsageError("find", "empty PATTERN");
    }
    const bool forward = !parsed.Has("backward");
    const std::string& path = parsed.operands[0];
    int32_t result = -1;
    int64_t position = 0;
    try {
        platform::File file;
        file.OpenForReading(path, platform::kReadPdf);
        if (hasFrom) {
            file.Seek(static_cast<int64_t>(from));
        } else if (!forward) {
            file.SeekToEnd();
        }
        result = FindInFile(file.Handle(), pattern.data(), static_cast<uint32_t>(pattern.size()),
                            static_cast<uint32_t>(limit), parsed.Has("ignore-case") ? 0 : 1,
                            forward ? 1 : 0);
        position = file.Position();
    } catch (const FileError& e) {
        return FailFile(e, path);
    }
    std::printf("result: %d\nposition: %lld\n", result, static_cast<long long>(position));
    return result >= 0 ? kExitSuccess : kExitIncomplete;
}

}  // namespace pdfimgx::cli
