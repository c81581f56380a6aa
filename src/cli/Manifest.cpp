#include "cli/Manifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/Cli.h"
#include "platform/File.h"

namespace pdfimgx::cli {

namespace {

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
                    if (at_ + 4 > text_.size()) {
                        return Fail("a short \\u escape");
                    }
                    const unsigned long code =
                        std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16);
                    at_ += 4;
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default:
                    return Fail("a bad escape");
            }
        }
        return Fail("an unterminated string");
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
    if (!json.Expect('{')) {
        return false;
    }
    if (json.Take('}')) {
        return true;
    }
    do {
        std::string key;
        if (!json.String(key) || !json.Expect(':')) {
            return false;
        }
        double number = 0;
        if (key == "path") {
            if (!json.String(file.path)) return false;
        } else if (key == "format") {
            if (!json.String(file.format)) return false;
        } else if (key == "width" || key == "height" || key == "bytes") {
            if (!json.Number(number) || number < 0) return json.Fail("a count expected");
            if (key == "width") file.width = static_cast<int64_t>(number);
            if (key == "height") file.height = static_cast<int64_t>(number);
            if (key == "bytes") file.bytes = static_cast<uint64_t>(number);
        } else if (!json.Skip()) {
            return false;
        }
    } while (json.Take(','));
    return json.Expect('}');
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

std::string ManifestLine(const PdfOutcome& outcome) {
    std::string line = "{\"input\": " + JsonString(outcome.input) +
                       ", \"engine\": " + JsonString(outcome.engine) +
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
        } else if (key == "status") {
            good = json.String(text) &&
                   (StatusOf(text, outcome.status) || json.Fail("an unknown status"));
            haveStatus = true;
        } else if (key == "reason") {
            good = json.String(outcome.reason);
        } else if (key == "pages") {
            good = json.Number(number);
            outcome.pages = static_cast<int32_t>(number);
        } else if (key == "seconds") {
            good = json.Number(outcome.seconds);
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

bool ReadManifest(const std::string& path, std::vector<PdfOutcome>& outcomes, std::string& error) {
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
