// For test sources only (it uses GoogleTest): the base fixture of the tests
// of the framework and of the code built on it. Every test starts and ends
// with a cleared allocation state (eDestinationMallocError among it, which
// nothing else clears), and fails when framework blocks it allocated are
// still live at its end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/eDestination.h"
#include "framework/eObject.h"

namespace pdfimgx::test {

class FrameworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pdfimgx::testing::ResetAllocationState();
        liveBlocksAtStart_ = pdfimgx::testing::LiveBlockCount();
    }
    void TearDown() override {
        ReleaseAll();
        pdfimgx::testing::ResetAllocationState();
        EXPECT_EQ(pdfimgx::testing::LiveBlockCount(), liveBlocksAtStart_)
            << "framework blocks leaked";
    }
    // Destroys what the test built before the leak check; tests that keep
    // objects in fixture members override it.
    virtual void ReleaseAll() {}

  private:
    int64_t liveBlocksAtStart_ = 0;
};

// A destination's entries, newest first, as "code:message" ("<null>" for an
// entry whose message has no text).
inline std::vector<std::string> Entries(const eDestination& destination) {
    std::vector<std::string> entries;
    for (eListIterator<eErrorEntry> it(destination.errors); !it.AtEnd(); it.Next()) {
        const eErrorEntry* entry = it.Element();
        const char* text = entry->message != nullptr ? entry->message->Text() : nullptr;
        entries.push_back(std::to_string(entry->code) + ":" + (text != nullptr ? text : "<null>"));
    }
    return entries;
}

// The same for parameterised tests.
template <typename Param>
class FrameworkTestWithParam : public FrameworkTest, public ::testing::WithParamInterface<Param> {};

}  // namespace pdfimgx::test
