#include "scan/ImageDictionary.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pdfimgx {
namespace {

// PDF white space and delimiters: what may follow a name.
bool EndsName(char c) { return std::strchr(" \t\r\n\f/[]<>()%{}", c) != nullptr || c == '\0'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The dictionary's bytes with one entry found at a time.
class Entries {
  public:
    Entries(const char* bytes, size_t length) : bytes_(bytes), length_(length) {}

    // The offset just past the first occurrence of the name `key` (a name
    // token: not the start of a longer name), or npos.
    size_t Find(const char* key) const {
        const size_t keyLength = std::strlen(key);
        for (size_t at = 0; at + keyLength <= length_; ++at) {
            const void* hit = std::memchr(bytes_ + at, '/', length_ - at);
            if (hit == nullptr) {
                break;
            }
            at = static_cast<size_t>(static_cast<const char*>(hit) - bytes_);
            if (at + keyLength <= length_ && std::memcmp(bytes_ + at, key, keyLength) == 0 &&
                (at + keyLength == length_ || EndsName(bytes_[at + keyLength]))) {
                return at + keyLength;
            }
        }
        return std::string::npos;
    }

    // The token after white space from `at`: up to the next white space or delimiter.
    std::string TokenAt(size_t at) const {
        while (at < length_ && IsSpace(bytes_[at])) {
            ++at;
        }
        size_t end = at;
        while (end < length_ && !EndsName(bytes_[end])) {
            ++end;
        }
        return std::string(bytes_ + at, end - at);
    }

    // An integer value: true with `value` set when the token is one.
    bool Integer(const char* key, int32_t& value) const {
        const size_t at = Find(key);
        if (at == std::string::npos) {
            return false;
        }
        const std::string token = TokenAt(at);
        if (token.empty() || token.size() > 11) {
            return false;
        }
        char* end = nullptr;
        const long number = std::strtol(token.c_str(), &end, 10);
        if (end == token.c_str() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
            return false;
        }
        value = static_cast<int32_t>(number);
        return true;
    }

    // A boolean value: true with `value` set when the token is true or false.
    bool Boolean(const char* key, bool& value) const {
        const size_t at = Find(key);
        if (at == std::string::npos) {
            return false;
        }
        const std::string token = TokenAt(at);
        if (token != "true" && token != "false") {
            return false;
        }
        value = token == "true";
        return true;
    }

    // The numbers of an array value, up to `most` of them.
    std::vector<double> Numbers(const char* key, size_t most) const {
        std::vector<double> numbers;
        size_t at = Find(key);
        if (at == std::string::npos) {
            return numbers;
        }
        while (at < length_ && IsSpace(bytes_[at])) {
            ++at;
        }
        if (at >= length_ || bytes_[at] != '[') {
            return numbers;
        }
        ++at;
        while (numbers.size() < most) {
            const std::string token = TokenAt(at);
            char* end = nullptr;
            const double number = std::strtod(token.c_str(), &end);
            if (token.empty() || *end != '\0') {
                break;
            }
            numbers.push_back(number);
            while (at < length_ && IsSpace(bytes_[at])) {
                ++at;
            }
            at += token.size();
        }
        return numbers;
    }

  private:
    const char* bytes_;
    size_t length_;
};

}  // namespace

ImageParameters ParseImageParameters(const char* bytes, size_t length) {
    const Entries entries(bytes, length);
    ImageParameters parameters;
    parameters.hasBitsPerComponent =
        entries.Integer("/BitsPerComponent", parameters.bitsPerComponent);
    const std::vector<double> decode = entries.Numbers("/Decode", 2);
    parameters.decodeInverted = decode.size() == 2 && decode[0] > decode[1];
    entries.Integer("/K", parameters.k);
    entries.Integer("/Columns", parameters.columns);
    entries.Integer("/Rows", parameters.rows);
    entries.Boolean("/BlackIs1", parameters.blackIs1);
    entries.Boolean("/EncodedByteAlign", parameters.encodedByteAlign);
    entries.Boolean("/EndOfLine", parameters.endOfLine);
    return parameters;
}

ImageParameters ReadImageParameters(const platform::File& pdf, const ImageStreamInfo& info) {
    const int64_t from = info.objectOffset;
    const int64_t to = info.streamStart;
    if (from < 0 || to <= from) {
        return ImageParameters();
    }
    const auto length = static_cast<size_t>(
        to - from < int64_t{kMaxDictionaryBytes} ? to - from : int64_t{kMaxDictionaryBytes});
    std::vector<char> bytes(length);
    const size_t got = pdf.ReadAt(from, bytes.data(), length);
    return ParseImageParameters(bytes.data(), got);
}

}  // namespace pdfimgx
