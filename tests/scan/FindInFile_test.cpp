#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "pdfimgx.h"
#include "support/TestFiles.h"

namespace pdfimgx {
namespace {

using test::Bytes;
using test::TempDir;
using test::ToBytes;

struct SearchOutcome {
    int32_t result;
    int64_t position;
    bool operator==(const SearchOutcome& other) const {
        return result == other.result && position == other.position;
    }
};

std::ostream& operator<<(std::ostream& out, const SearchOutcome& o) {
    return out << "{result " << o.result << ", position " << o.position << "}";
}

// Runs FindInFile on `content` with the descriptor at `position`.
class SearchFile {
  public:
    explicit SearchFile(const Bytes& content) {
        test::WriteFileBytes(dir_.File("f"), content);
        fd_ = ::open(dir_.File("f").c_str(), O_RDONLY);
    }
    ~SearchFile() { ::close(fd_); }

    SearchOutcome Find(int64_t position, const std::string& pattern, uint32_t limit, bool matchCase,
                       bool forward, uint32_t length = UINT32_MAX) {
        ::lseek(fd_, position, SEEK_SET);
        const int32_t result =
            FindInFile(fd_, pattern.data(),
                       length == UINT32_MAX ? static_cast<uint32_t>(pattern.size()) : length, limit,
                       matchCase ? 1 : 0, forward ? 1 : 0);
        return {result, ::lseek(fd_, 0, SEEK_CUR)};
    }

  private:
    TempDir dir_;
    int fd_ = -1;
};

struct Case {
    const char* name;
    std::string content;
    int64_t position;
    std::string pattern;
    uint32_t limit;
    bool matchCase;
    bool forward;
    SearchOutcome expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FindInFileCases : public ::testing::TestWithParam<Case> {};

TEST_P(FindInFileCases, ResultAndFinalPosition) {
    const Case& c = GetParam();
    SearchFile file(ToBytes(c.content));
    EXPECT_EQ(file.Find(c.position, c.pattern, c.limit, c.matchCase, c.forward), c.expected);
}

std::string Padded(size_t before, const std::string& key, size_t after) {
    return std::string(before, '.') + key + std::string(after, '.');
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindInFileCases,
    ::testing::Values(
        Case{"MatchAtTheStartPosition", "abcdef", 2, "cd", 0, true, true, {2, 4}},
        Case{"ForwardOverXaab", "xaab", 0, "ab", 0, true, true, {2, 4}},
        Case{"BackwardFirstWindow", "abxab", 4, "ab", 0, true, false, {5, 3}},
        Case{"BackwardSecondWindow", "abxab", 3, "ab", 0, true, false, {2, 0}},
        Case{"BackwardFromTheEndOfTheFile", "abcab", 5, "ab", 0, true, false, {5, 3}},
        Case{"DiffersInTheFirstByteOnly", "xbcdxbcd", 0, "abcd", 0, true, true, {-1, 5}},
        Case{"FailureLeavesThePositionPastTheLastByteExamined",
             "aaaaaaaaaa",
             0,
             "xyz",
             0,
             true,
             true,
             {-1, 9}},
        Case{"ForwardLimitLastByteInside", Padded(48, "ab", 10), 0, "ab", 50, true, true, {48, 50}},
        Case{
            "ForwardLimitLastByteOutside", Padded(49, "ab", 10), 0, "ab", 50, true, true, {-1, 50}},
        Case{"LimitBelowPatternLengthStillMatchesAtStart",
             "..abc..",
             2,
             "abc",
             1,
             true,
             true,
             {2, 5}},
        Case{"BackwardLimitMatchBegins100Before",
             Padded(10, "ab", 120),
             110,
             "ab",
             100,
             true,
             false,
             {12, 10}},
        Case{"BackwardLimitMatchBegins101Before",
             Padded(9, "ab", 121),
             110,
             "ab",
             100,
             true,
             false,
             {-1, 12}},
        Case{"BackwardLimitLargerThanPositionIsTheStart",
             Padded(0, "ab", 30),
             20,
             "ab",
             1000,
             true,
             false,
             {2, 0}},
        Case{"BackwardFirstWindowBelowTheWindowStart",
             "......abcde..",
             10,
             "abcde",
             2,
             true,
             false,
             {11, 6}},
        Case{"IgnoreCaseFindsUpperAndMixed", "xx aBc", 0, "abc", 0, false, true, {3, 6}},
        Case{"IgnoreCaseImageKey", "<< /IMAGE /W", 0, "/Image ", 0, false, true, {3, 10}},
        Case{"ExactCaseMissesOtherCase", "xx aBc", 0, "abc", 0, true, true, {-1, 5}},
        Case{"IgnoreCaseLeavesNonLettersAlone", "\xe9x\xc9X", 0, "\xc9x", 0, false, true, {2, 4}},
        Case{"HighBytes", "ab\x80\xff\xfe z", 0, "\xff\xfe", 0, true, true, {3, 5}},
        Case{"NearTheEndReadsNothingPastIt", "abc", 2, "cd", 0, true, true, {-1, 2}},
        Case{"StartAtTheEndOfTheFile", "abc", 3, "abc", 0, true, true, {-1, 3}},
        Case{"StartPastTheEndOfTheFile", "abc", 1000, "abc", 0, true, true, {-1, 1000}},
        Case{"BackwardFromFarPastTheEnd", "abxxxxxxxx", 1000000, "ab", 0, true, false, {2, 0}},
        Case{"BackwardWindowBeforeTheStartOfTheFile", "abc", 1, "abc", 0, true, false, {-1, 1}},
        Case{"HugeForwardLimitMeansTheEnd",
             Padded(20, "key", 5),
             10,
             "key",
             UINT32_MAX,
             true,
             true,
             {20, 23}},
        Case{"HugeBackwardLimitMeansTheStart",
             Padded(2, "key", 40),
             40,
             "key",
             UINT32_MAX,
             true,
             false,
             {5, 2}},
        Case{"EmptyFile", "", 0, "a", 0, true, true, {-1, 0}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FindInFileTest, ZeroLengthPatternReturnsMinusOneAndLeavesThePosition) {
    SearchFile file(ToBytes("abcabc"));
    EXPECT_EQ(file.Find(4, "a", 0, true, true, 0), (SearchOutcome{-1, 4}));
    EXPECT_EQ(file.Find(4, "a", 0, true, false, 0), (SearchOutcome{-1, 4}));
}

TEST(FindInFileTest, DescriptorStaysOpenAndUsable) {
    TempDir dir;
    test::WriteFileText(dir.File("f"), "hello world");
    const int fd = ::open(dir.File("f").c_str(), O_RDONLY);
    ASSERT_EQ(FindInFile(fd, "world", 5, 0, 1, 1), 6);
    char c = 0;
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(::read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'h');
    ::close(fd);
}

TEST(FindInFileTest, BadDescriptorThrowsFileError) {
    EXPECT_THROW(FindInFile(987654, "abc", 3, 0, 1, 1), FileError);
}

// The search as described, one byte at a time: every byte examined is fetched
// on its own and moves the position just past it; offsets at or past the end
// of the file mismatch with a byte absent from the pattern and move nothing.
// Windows are bounded exactly as stated, without clipping to the file.
SearchOutcome ReferenceFind(const Bytes& file, int64_t pos, const Bytes& pattern, uint32_t limit,
                            bool matchCase, bool forward) {
    const int64_t n = static_cast<int64_t>(pattern.size());
    const int64_t length = static_cast<int64_t>(file.size());
    int64_t position = pos;
    const auto key = [&](uint8_t b) -> int {
        return !matchCase && b >= 'a' && b <= 'z' ? b - 32 : b;
    };
    const auto fetch = [&](int64_t offset) -> int {
        if (offset >= length) {
            return -1;
        }
        position = offset + 1;
        return file[static_cast<size_t>(offset)];
    };
    int64_t table[256];
    std::fill(std::begin(table), std::end(table), n);
    if (forward) {
        const int64_t end = limit != 0 ? pos + limit : length;
        for (int64_t j = 0; j < n; ++j) table[key(pattern[j])] = n - 1 - j;
        for (int64_t s = pos;;) {
            int64_t j = n - 1;
            int c = 0;
            for (; j >= 0; --j) {
                c = fetch(s + j);
                if (c < 0 || key(static_cast<uint8_t>(c)) != key(pattern[j])) break;
            }
            if (j < 0) return {static_cast<int32_t>(s), s + n};
            const int64_t k = std::max(n - j, c < 0 ? n : table[key(static_cast<uint8_t>(c))]);
            s = s + j + k - (n - 1);
            if (s + n - 1 >= end) return {-1, position};
        }
    }
    const int64_t start = limit != 0 ? std::max<int64_t>(pos - limit, 0) : 0;
    for (int64_t j = n - 1; j >= 0; --j) table[key(pattern[j])] = j;
    int64_t w = pos - n + 1;
    if (w < 0) return {-1, position};
    for (;;) {
        int64_t j = 0;
        int c = 0;
        for (; j < n; ++j) {
            c = fetch(w + j);
            if (c < 0 || key(static_cast<uint8_t>(c)) != key(pattern[j])) break;
        }
        if (j == n) return {static_cast<int32_t>(w + n), w};
        const int64_t k = std::max(j + 1, c < 0 ? n : table[key(static_cast<uint8_t>(c))]);
        w = w + j - k;
        if (w < start) return {-1, position};
    }
}

// The bytes of a file for the comparison with the reference, drawn from a
// small alphabet so that partial matches are common.
struct ContentForm {
    const char* name;
    Bytes (*make)(size_t size, std::mt19937& random);
};

void PrintTo(const ContentForm& c, std::ostream* out) { *out << c.name; }

const std::string kAlphabet = "abAB/x";

Bytes RandomLetters(size_t size, std::mt19937& random) {
    Bytes content(size);
    for (auto& byte : content) byte = kAlphabet[random() % kAlphabet.size()];
    return content;
}

// Runs of one letter, up to 5000 long: walks over them move in equal steps
// and do not meet.
Bytes LetterRuns(size_t size, std::mt19937& random) {
    Bytes content;
    while (content.size() < size) {
        const size_t run = std::min<size_t>(1 + random() % 5000, size - content.size());
        content.insert(content.end(), run, kAlphabet[random() % kAlphabet.size()]);
    }
    return content;
}

// A unit of 1 to 13 letters repeated.
Bytes RepeatedUnit(size_t size, std::mt19937& random) {
    const Bytes unit = RandomLetters(1 + random() % 13, random);
    Bytes content(size);
    for (size_t i = 0; i < size; ++i) content[i] = unit[i % unit.size()];
    return content;
}

class AgreesWithTheReference : public ::testing::TestWithParam<ContentForm> {};

// Random searches, both ways, over files larger than the read-ahead block,
// with keys planted across block boundaries and patterns that occur nowhere:
// every result and final position equals the reference's.
TEST_P(AgreesWithTheReference, ResultsAndPositions) {
    std::mt19937 random(20240611);
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{57}, size_t{4096}, size_t{70000}, size_t{140000}}) {
        Bytes content = GetParam().make(size, random);
        // Plant a few longer keys, some straddling multiples of 32768.
        const std::string key = "/Pages\r/Kids";
        for (const size_t at : {size_t{32760}, size_t{65530}, size_t{98300}, size / 2}) {
            if (at + key.size() <= size) std::copy(key.begin(), key.end(), content.begin() + at);
        }
        SearchFile file(content);
        for (int round = 0; round < 400; ++round) {
            Bytes pattern;
            const size_t n = 1 + random() % (random() % 4 == 0 ? 40 : 6);
            if (size > n && random() % 2 == 0) {
                const size_t from = random() % (size - n);
                pattern.assign(content.begin() + from, content.begin() + from + n);
                if (random() % 3 == 0) pattern[random() % n] ^= 0x20;  // flip the case of a byte
            } else if (random() % 3 == 0) {
                pattern = ToBytes(key);
            } else {
                for (size_t i = 0; i < n; ++i)
                    pattern.push_back(kAlphabet[random() % kAlphabet.size()]);
                if (random() % 2 == 0) pattern[random() % n] = 'Z';  // a byte the file lacks
            }
            const int64_t pos = static_cast<int64_t>(random() % (size + 20));
            const uint32_t limits[] = {0, 1, static_cast<uint32_t>(n), 50, 500, 40000};
            const uint32_t limit = limits[random() % 6];
            const bool matchCase = random() % 2 == 0;
            const bool forward = random() % 2 == 0;
            const std::string text(pattern.begin(), pattern.end());
            ASSERT_EQ(file.Find(pos, text, limit, matchCase, forward),
                      ReferenceFind(content, pos, pattern, limit, matchCase, forward))
                << "size " << size << " pos " << pos << " n " << n << " limit " << limit
                << " matchCase " << matchCase << " forward " << forward;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, AgreesWithTheReference,
                         ::testing::Values(ContentForm{"RandomLetters", RandomLetters},
                                           ContentForm{"LetterRuns", LetterRuns},
                                           ContentForm{"RepeatedUnit", RepeatedUnit}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdfimgx
