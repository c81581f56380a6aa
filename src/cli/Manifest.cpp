#include "cli/Manifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "cli/Cli.h"
#include "platform/File.h"
#include "platform/Format.h"

namespace pdfimgx::cli {

namespace {

// What a record may hold: counts a double keeps exactly (2^53), and times
// that "%.3f" writes in full.
constexpr double kLargestCount = 9007199254740992.0;
constexpr double kLongestSeconds = 1e12;

// A reader of the JSON this file writes: objects, arrays, strings, numbers,
// true, false and null, white space between them.
class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    bool Fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what + " at column " + std::to_string(at_ + 1);
        }
        return false;
    }
    const std::string& Error() const { return error_; }

    void Space() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) {
            ++at_;
        }
    }
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Expect(char c) { return Take(c) || Fail(std::string("'") + c + "' expected"); }
    bool AtEnd() {
        Space();
        return at_ == text_.size();
    }

    bool String(std::string& out) {
        out.clear();
        if (!Take('"')) {
            return Fail("a string expected");
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                break;
            }
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        // A pair: the high half, then "\\u" and the low half.
                        unsigned second = 0;
                        if (text_.compare(at_, 2, "\\u") != 0) {
                            return Fail("a lone high surrogate");
                        }
                        at_ += 2;
                        if (!Hex4(second)) {
                            return false;
                        }
                        if (second < 0xDC00 || second > 0xDFFF) {
                            return Fail("a lone high surrogate");
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                    } else if (code >= 0xDC80 && code <= 0xDCFF) {
                        out += static_cast<char>(code - 0xDC00);  // an escaped byte
                        break;
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return Fail("a lone low surrogate");
                    }
                    AppendUtf8(code, out);
                    break;
                }
                default:
                    return Fail("a bad escape");
            }
        }
        return Fail("an unterminated string");
    }

    // Four hex digits after "\\u".
    bool Hex4(unsigned& code) {
        if (at_ + 4 > text_.size()) {
            return Fail("a short \\u escape");
        }
        code = 0;
        for (size_t i = 0; i < 4; ++i) {
            const int digit = platform::HexDigitValue(static_cast<unsigned char>(text_[at_ + i]));
            if (digit < 0) {
                return Fail("a bad \\u escape");
            }
            code = code * 16 + static_cast<unsigned>(digit);
        }
        at_ += 4;
        return true;
    }

    static void AppendUtf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool Number(double& out) {
        Space();
        const char* begin = text_.c_str() + at_;
        char* end = nullptr;
        errno = 0;
        out = std::strtod(begin, &end);
        if (end == begin || errno == ERANGE || !std::isfinite(out)) {
            return Fail("a number expected");
        }
        at_ += static_cast<size_t>(end - begin);
        return true;
    }

    bool Bool(bool& out) {
        Space();
        for (const bool value : {true, false}) {
            const char* word = value ? "true" : "false";
            if (text_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                out = value;
                return true;
            }
        }
        return Fail("true or false expected");
    }

    // A whole number from 0 to `largest`.
    bool Count(double& out, double largest) {
        return (Number(out) && out >= 0 && out <= largest && std::floor(out) == out) ||
               Fail("a count expected");
    }

    // Reads an object, handing each key to `member`, which reads its value
    // (or skips it) and says whether it could.
    template <typename Member>
    bool Object(Member member) {
        if (!Expect('{')) {
            return false;
        }
        if (Take('}')) {
            return true;
        }
        do {
            std::string key;
            if (!String(key) || !Expect(':') || !member(key)) {
                return false;
            }
        } while (Take(','));
        return Expect('}');
    }

    // Skips any value.
    bool Skip(int depth = 0) {
        if (depth > 64) {
            return Fail("too deeply nested");
        }
        Space();
        if (at_ >= text_.size()) {
            return Fail("a value expected");
        }
        const char c = text_[at_];
        if (c == '"') {
            std::string ignored;
            return String(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            if (Take(close)) {
                return true;
            }
            do {
                if (c == '{') {
                    std::string key;
                    if (!String(key) || !Expect(':')) {
                        return false;
                    }
                }
                if (!Skip(depth + 1)) {
                    return false;
                }
            } while (Take(','));
            return Expect(close);
        }
        for (const char* word : {"true", "false", "null"}) {
            if (text_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                return true;
            }
        }
        double ignored = 0;
        return Number(ignored);
    }

  private:
    const std::string& text_;
    size_t at_ = 0;
    std::string error_;
};

bool ReadFile(JsonReader& json, WrittenFile& file) {
    return json.Object([&](const std::string& key) {
        double number = 0;
        if (key == "path") {
            return json.String(file.path);
        }
        if (key == "format") {
            return json.String(file.format);
        }
        if (key == "width" || key == "height" || key == "bytes") {
            if (!json.Count(number, kLargestCount)) {
                return false;
            }
            if (key == "width") file.width = static_cast<int64_t>(number);
            if (key == "height") file.height = static_cast<int64_t>(number);
            if (key == "bytes") file.bytes = static_cast<uint64_t>(number);
            return true;
        }
        return json.Skip();
    });
}

bool ReadRun(JsonReader& json, RunSettings& run) {
    return json.Object([&](const std::string& key) {
        if (key == "output") {
            return json.String(run.output);
        }
        if (key == "pages") {
            return json.String(run.pages);
        }
        if (key == "unique") {
            return json.Bool(run.unique);
        }
        if (key == "alpha") {
            return json.Bool(run.alpha);
        }
        if (key == "recompress") {
            return json.Bool(run.recompress);
        }
        return json.Skip();
    });
}

bool StatusOf(const std::string& name, PdfStatus& status) {
    for (const PdfStatus s :
         {PdfStatus::kOk, PdfStatus::kIncomplete, PdfStatus::kFailed, PdfStatus::kSkipped}) {
        if (name == StatusName(s)) {
            status = s;
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

std::string RunJson(const std::optional<RunSettings>& run) {
    if (!run) {
        return "";
    }
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    return ", \"run\": {\"output\": " + JsonString(run->output) +
           ", \"pages\": " + JsonString(run->pages) + ", \"unique\": " + flag(run->unique) +
           ", \"alpha\": " + flag(run->alpha) + ", \"recompress\": " + flag(run->recompress) + "}";
}

}  // namespace

std::string ManifestLine(const PdfOutcome& outcome) {
    std::string line = "{\"input\": " + JsonString(outcome.input) +
                       ", \"engine\": " + JsonString(outcome.engine) + RunJson(outcome.run) +
                       ", \"status\": " + JsonString(StatusName(outcome.status)) +
                       ", \"reason\": " + JsonString(outcome.reason) +
                       ", \"pages\": " + std::to_string(outcome.pages) + ", \"files\": [";
    for (size_t i = 0; i < outcome.files.size(); ++i) {
        const WrittenFile& file = outcome.files[i];
        line += (i == 0 ? "" : ", ");
        line += "{\"path\": " + JsonString(file.path) + ", \"format\": " + JsonString(file.format) +
                ", \"width\": " + std::to_string(file.width) +
                ", \"height\": " + std::to_string(file.height) +
                ", \"bytes\": " + std::to_string(file.bytes) + "}";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", outcome.seconds);
    return line + "], \"seconds\": " + seconds + "}";
}

bool ParseManifestLine(const std::string& line, PdfOutcome& outcome, std::string& error) {
    outcome = PdfOutcome();
    JsonReader json(line);
    bool haveInput = false;
    bool haveStatus = false;
    bool good = json.Expect('{');
    while (good && !json.Take('}')) {
        std::string key;
        good = json.String(key) && json.Expect(':');
        if (!good) {
            break;
        }
        double number = 0;
        std::string text;
        if (key == "input") {
            good = json.String(outcome.input);
            haveInput = true;
        } else if (key == "engine") {
            good = json.String(outcome.engine);
        } else if (key == "run") {
            outcome.run.emplace();
            good = ReadRun(json, *outcome.run);
        } else if (key == "status") {
            good = json.String(text) &&
                   (StatusOf(text, outcome.status) || json.Fail("an unknown status"));
            haveStatus = true;
        } else if (key == "reason") {
            good = json.String(outcome.reason);
        } else if (key == "pages") {
            good = json.Count(number, INT32_MAX);
            outcome.pages = good ? static_cast<int32_t>(number) : 0;
        } else if (key == "seconds") {
            good = json.Number(outcome.seconds) &&
                   ((outcome.seconds >= 0 && outcome.seconds < kLongestSeconds) ||
                    json.Fail("a time in seconds expected"));
        } else if (key == "files") {
            good = json.Expect('[');
            if (good && !json.Take(']')) {
                do {
                    WrittenFile file;
                    good = ReadFile(json, file);
                    outcome.files.push_back(file);
                } while (good && json.Take(','));
                good = good && json.Expect(']');
            }
        } else {
            good = json.Skip();
        }
        if (good && !json.Take(',')) {
            good = json.Expect('}');
            break;
        }
    }
    if (good && !json.AtEnd()) {
        good = json.Fail("text after the object");
    }
    if (good && (!haveInput || !haveStatus)) {
        good = json.Fail(!haveInput ? "no \"input\"" : "no \"status\"");
    }
    if (!good) {
        error = json.Error();
    }
    return good;
}

bool ReadManifest(const std::string& path, std::vector<PdfOutcome>& outcomes, std::string& error,
                  std::string* cut) {
    if (cut != nullptr) {
        cut->clear();
    }
    std::string text;
    try {
        text = platform::ReadWholeFile(path);
    } catch (const FileError& e) {
        error = e.Reason();
        return false;
    }
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        ++number;
        if (end == std::string::npos) {
            if (cut != nullptr) {
                *cut = "line " + std::to_string(number) + ": cut short (no end of line), ignored";
                return true;
            }
            error = "line " + std::to_string(number) + ": truncated (no end of line)";
            return false;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        PdfOutcome outcome;
        std::string why;
        if (!ParseManifestLine(line, outcome, why)) {
            error = "line " + std::to_string(number) + ": not a manifest line (" + why + ")";
            return false;
        }
        outcomes.push_back(std::move(outcome));
    }
    return true;
}

std::string InputKey(const std::string& input) {
    if (input.empty()) {
        return input;
    }
    return std::filesystem::path(input).lexically_normal().string();
}

bool Supersedes(const PdfOutcome& later, const PdfOutcome& earlier) {
    return later.status != PdfStatus::kSkipped || earlier.status == PdfStatus::kSkipped;
}

bool SameRun(const std::string& engine, const RunSettings& run, const std::string& thisEngine,
             const RunSettings& settings) {
    if (engine != thisEngine || run.pages != settings.pages || run.unique != settings.unique ||
        run.alpha != settings.alpha || run.recompress != settings.recompress) {
        return false;
    }
    const auto folder = [](const std::string& path) {
        std::string key = InputKey(path);
        while (key.size() > 1 && key.back() == '/') {
            key.pop_back();
        }
        return key;
    };
    if (folder(run.output) == folder(settings.output)) {
        return true;
    }
    struct stat a {};
    struct stat b {};
    return !run.output.empty() && !settings.output.empty() && ::stat(run.output.c_str(), &a) == 0 &&
           ::stat(settings.output.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string DescribeRun(const std::string& engine, const RunSettings& run) {
    std::string text = "engine " + (engine.empty() ? std::string("unknown") : engine) +
                       ", output " +
                       (run.output.empty() ? std::string("beside each PDF") : run.output);
    if (!run.pages.empty()) {
        text += ", --pages " + run.pages;
    }
    for (const auto& [on, name] : {std::pair{run.unique, "--unique"},
                                   {run.alpha, "--alpha"},
                                   {run.recompress, "--recompress"}}) {
        if (on) {
            text += std::string(", ") + name;
        }
    }
    return text;
}

bool FilesStillThere(const PdfOutcome& outcome) {
    for (const WrittenFile& file : outcome.files) {
        struct stat st {};
        if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<uint64_t>(st.st_size) != file.bytes) {
            return false;
        }
    }
    return true;
}

}  // namespace pdfimgx::cli
