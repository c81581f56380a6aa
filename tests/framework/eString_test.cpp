#include "framework/eString.h"

#include <gtest/gtest.h>

#include <string>

#include "support/FrameworkTestFixture.h"

namespace pdfimgx::test {
namespace {

using StringTest = FrameworkTest;

struct ReserveCase {
    uint32_t first;  // reserved first (0: a new string)
    uint32_t request;
    uint32_t capacity;  // expected after `request`
};

void PrintTo(const ReserveCase& c, std::ostream* out) {
    *out << c.first << " then " << c.request << " gives " << c.capacity;
}

class ReserveTest : public FrameworkTestWithParam<ReserveCase> {};

TEST_P(ReserveTest, GrowsToTheNextMultipleOf32AboveTheRequest) {
    const ReserveCase& c = GetParam();
    eString s;
    if (c.first != 0) {
        ASSERT_EQ(s.Reserve(c.first), 0);
    }
    ASSERT_EQ(s.Assign("keep"), 0);
    EXPECT_EQ(s.Reserve(c.request), 0);
    EXPECT_EQ(s.capacity, c.capacity);
    EXPECT_STREQ(s.Text(), "keep");  // the text survives a move to a larger buffer
}

INSTANTIATE_TEST_SUITE_P(Steps, ReserveTest,
                         ::testing::Values(ReserveCase{0, 1, 32}, ReserveCase{0, 32, 32},
                                           ReserveCase{0, 33, 64}, ReserveCase{1, 64, 96},
                                           ReserveCase{64, 64, 96}, ReserveCase{0, 0, 32},
                                           ReserveCase{1, 1000, 1024}));

TEST_F(StringTest, AReservationBeyondFourGigabytesIsRefused) {
    eString s("kept");
    EXPECT_EQ(s.Reserve(UINT32_MAX), 1);
    EXPECT_STREQ(s.Text(), "kept");
    EXPECT_EQ(s.capacity, 32u);
}

TEST_F(StringTest, ANewStringReservingGetsAnEmptyBuffer) {
    eString s;
    EXPECT_EQ(s.Text(), nullptr);
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(s.Reserve(1), 0);
    ASSERT_NE(s.Text(), nullptr);
    EXPECT_STREQ(s.Text(), "");
}

TEST_F(StringTest, AssignCopiesTheTextAndNeverShrinks) {
    const std::string forty(40, 'x');
    eString s;
    ASSERT_EQ(s.Assign(forty.c_str()), 0);
    EXPECT_EQ(s.capacity, 64u);
    EXPECT_EQ(s.Text(), forty);
    EXPECT_EQ(s.Length(), 40u);
    ASSERT_EQ(s.Assign("ab"), 0);
    EXPECT_STREQ(s.Text(), "ab");
    EXPECT_EQ(s.capacity, 64u);
}

TEST_F(StringTest, AssignNullEmptiesTheTextButKeepsTheBuffer) {
    eString s("abc");
    const char* buffer = s.Text();
    EXPECT_EQ(s.Assign(nullptr), 0);
    EXPECT_EQ(s.Text(), buffer);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.capacity, 32u);

    eString empty;
    EXPECT_EQ(empty.Assign(nullptr), 0);
    EXPECT_EQ(empty.Text(), nullptr);
    EXPECT_EQ(empty.Length(), 0u);
}

TEST_F(StringTest, AssignmentFromAnotherString) {
    eString source("source text");
    eString target("old");
    target = source;
    EXPECT_STREQ(target.Text(), "source text");
    EXPECT_NE(target.Text(), source.Text());

    const eString& self = target;  // self-assignment, through a name compilers do not flag
    target = self;
    EXPECT_STREQ(target.Text(), "source text");

    eString never;
    target = never;  // a string without buffer empties the target
    EXPECT_STREQ(target.Text(), "");

    target = "plain";
    EXPECT_STREQ(target.Text(), "plain");
    // Part of its own text.
    target.Assign(target.Text() + 2);
    EXPECT_STREQ(target.Text(), "ain");
}

struct EqualsCase {
    const char* label;
    const char* stored;  // nullptr: a string that never held text
    const char* text;
    bool equal;
};

void PrintTo(const EqualsCase& c, std::ostream* out) { *out << c.label; }

class EqualsTest : public FrameworkTestWithParam<EqualsCase> {};

TEST_P(EqualsTest, ComparesBufferAndTextByteForByte) {
    const EqualsCase& c = GetParam();
    eString s;
    if (c.stored != nullptr) {
        ASSERT_EQ(s.Assign(c.stored), 0);
    }
    EXPECT_EQ(eString::Equals(s, c.text), c.equal);
}

INSTANTIATE_TEST_SUITE_P(Cases, EqualsTest,
                         ::testing::Values(EqualsCase{"NoBufferAndNull", nullptr, nullptr, true},
                                           EqualsCase{"NoBufferAndEmpty", nullptr, "", false},
                                           EqualsCase{"EmptyBufferAndNull", "", nullptr, false},
                                           EqualsCase{"EmptyAndEmpty", "", "", true},
                                           EqualsCase{"Same", "abc", "abc", true},
                                           EqualsCase{"Prefix", "abc", "ab", false},
                                           EqualsCase{"Longer", "ab", "abc", false}),
                         [](const ::testing::TestParamInfo<EqualsCase>& info) {
                             return info.param.label;
                         });

TEST_F(StringTest, ExhaustedMemoryKeepsTheOldText) {
    eString s("short");
    const std::string forty(40, 'y');

    // Reserve only reports the failure.
    pdfimgx::testing::FailAllocationAfter(1);
    EXPECT_EQ(s.Reserve(100), 1);
    EXPECT_EQ(eDestinationMallocError, 0);
    EXPECT_STREQ(s.Text(), "short");
    EXPECT_EQ(s.capacity, 32u);

    // Assign also raises the flag.
    pdfimgx::testing::FailAllocationAfter(1);
    EXPECT_EQ(s.Assign(forty.c_str()), 1);
    EXPECT_EQ(eDestinationMallocError, 1);
    EXPECT_STREQ(s.Text(), "short");
}

TEST_F(StringTest, ConstructorFromTextStaysEmptyWhenMemoryRunsOut) {
    pdfimgx::testing::FailAllocationAfter(1);
    eString s("text");
    EXPECT_EQ(s.Text(), nullptr);
    EXPECT_EQ(eDestinationMallocError, 1);
}

}  // namespace
}  // namespace pdfimgx::test
