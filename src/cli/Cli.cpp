#include "cli/Cli.h"

#include <cstdio>

#include "pdfimgx.h"

namespace pdfimgx::cli {

ParsedArguments ParseArguments(const Arguments& arguments, const std::vector<OptionRule>& rules) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            continue;
        }
        const bool isLong = argument[1] == '-';
        std::string name;
        std::string value;
        bool hasValue = false;
        const OptionRule* rule = nullptr;
        if (isLong) {
            const size_t equals = argument.find('=');
            name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
                hasValue = true;
            }
            for (const OptionRule& candidate : rules) {
                if (name == candidate.name) {
                    rule = &candidate;
                }
            }
        } else {
            for (const OptionRule& candidate : rules) {
                if (candidate.shortName != 0 && argument[1] == candidate.shortName) {
                    rule = &candidate;
                }
            }
            if (rule != nullptr && argument.size() > 2) {
                if (!rule->takesValue) {
                    rule = nullptr;  // "-qx": flags are not bundled
                } else {
                    value = argument.substr(2);
                    hasValue = true;
                }
            }
        }
        if (rule == nullptr) {
            parsed.error = "unknown option '" + argument + "'";
            return parsed;
        }
        if (rule->takesValue && !hasValue) {
            if (i + 1 >= arguments.size()) {
                parsed.error = "option '" + argument + "' needs a value";
                return parsed;
            }
            value = arguments[++i];
        } else if (!rule->takesValue && hasValue) {
            parsed.error = "option '--" + name + "' takes no value";
            return parsed;
        }
        parsed.options[rule->name] = value;
    }
    return parsed;
}

int Screen(const char* subcommand, const char* help, const ParsedArguments& parsed, size_t operands,
           const char* operandError) {
    if (parsed.help) {
        return PrintHelp(help);
    }
    if (!parsed.error.empty()) {
        return UsageError(subcommand, parsed.error);
    }
    const size_t count = parsed.operands.size();
    if (operands == 0 ? count == 0 : count != operands) {
        return UsageError(subcommand, operandError);
    }
    return -1;
}

int Fail(const std::string& subject, const std::string& reason) {
    if (subject.empty()) {
        std::fprintf(stderr, "pdfimgx: %s\n", reason.c_str());
    } else {
        std::fprintf(stderr, "pdfimgx: %s: %s\n", subject.c_str(), reason.c_str());
    }
    return kExitError;
}

int FailFile(const FileError& error, const std::string& file) {
    return Fail(error.Path().empty() ? file : error.Path(), error.Reason());
}

int UsageError(const char* subcommand, const std::string& reason) {
    std::fprintf(stderr, "pdfimgx: %s: %s (see 'pdfimgx %s --help')\n", subcommand, reason.c_str(),
                 subcommand);
    return kExitError;
}

int PrintHelp(const char* text) {
    std::fputs(text, stdout);
    return kExitSuccess;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string KindLabel(int32_t kind) {
    if (kind < 0 || kind > 4) {
        return std::to_string(kind) + " (none)";
    }
    return std::to_string(kind) + " (" + g_FileType[kind].description + ")";
}

bool ParseUnsigned(const std::string& text, uint64_t maximum, uint64_t& value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (result > (maximum - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace pdfimgx::cli
