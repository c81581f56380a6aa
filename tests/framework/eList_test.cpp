#include "framework/eList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Bitmap.h"
#include "support/FrameworkTestFixture.h"

namespace pdfimgx::test {
namespace {

// An element that counts its destructions.
class Item : public eObject {
  public:
    Item(char itemName, int* destroyedCount) noexcept : name(itemName), destroyed(destroyedCount) {}
    ~Item() override { ++*destroyed; }
    char name;
    int* destroyed;
};

using ItemList = eList<Item>;
using SortedItemList = eSortedList<Item>;
using Node = eListNode<Item>;

// The names from head to tail, after checking every link invariant: head has no
// prev, tail no next, prev mirrors next, count matches, the cursor is a node of
// the list (or null exactly when the list is empty).
std::string Walk(const ItemList& list) {
    std::string names;
    const Node* previous = nullptr;
    bool cursorSeen = false;
    for (eListIterator<Item> it(&list); !it.AtEnd(); it.Next()) {
        EXPECT_EQ(it.current->prev, previous);
        cursorSeen = cursorSeen || it.current == list.cursor;
        names += it.Element()->name;
        previous = it.current;
    }
    EXPECT_EQ(list.tail, previous);
    EXPECT_EQ(static_cast<int32_t>(names.size()), list.count);
    EXPECT_EQ(list.head == nullptr, list.count == 0);
    EXPECT_EQ(cursorSeen, list.cursor != nullptr);
    EXPECT_EQ(list.cursor == nullptr, list.count == 0);
    return names;
}

class ListTest : public FrameworkTest {
  protected:
    Item* NewItem(char name) { return new Item(name, &destroyed); }
    int destroyed = 0;
};

TEST_F(ListTest, AddToEmptyListMakesTheNodeHeadTailAndCursor) {
    ItemList list;
    Node* node = list.Add(NewItem('A'));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list.head, node);
    EXPECT_EQ(list.tail, node);
    EXPECT_EQ(list.cursor, node);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(Walk(list), "A");
}

// Three elements A, B, C linked one after the other by Add or by Append.
struct InsertionCase {
    const char* label;
    bool append;
    const char* order;  // from head to tail
};

void PrintTo(const InsertionCase& c, std::ostream* out) { *out << c.label; }

class InsertionTest : public FrameworkTestWithParam<InsertionCase> {};

TEST_P(InsertionTest, EachInsertionMovesTheCursorToTheNewNode) {
    int destroyed = 0;
    ItemList list;
    Node* last = nullptr;
    for (char name : std::string("ABC")) {
        Item* item = new Item(name, &destroyed);
        last = GetParam().append ? list.Append(item) : list.Add(item);
    }
    EXPECT_EQ(Walk(list), GetParam().order);
    EXPECT_EQ(list.cursor, last);
    EXPECT_EQ(GetParam().append ? list.tail : list.head, last);
}

INSTANTIATE_TEST_SUITE_P(Forms, InsertionTest,
                         ::testing::Values(InsertionCase{"Add", false, "CBA"},
                                           InsertionCase{"Append", true, "ABC"}),
                         [](const ::testing::TestParamInfo<InsertionCase>& info) {
                             return info.param.label;
                         });

TEST_F(ListTest, AddInsertsInFrontOfWhereverTheCursorStands) {
    ItemList list;
    list.Append(NewItem('A'));
    list.Append(NewItem('B'));
    list.Add(NewItem('C'));  // in front of B, the tail
    EXPECT_EQ(Walk(list), "ACB");
    // A cursor the caller cleared counts as the head.
    list.cursor = nullptr;
    list.Add(NewItem('D'));
    EXPECT_EQ(Walk(list), "DACB");
}

TEST_F(ListTest, AddSortedPutsTheNewestOfEqualKeysFirstAndKeepsTheCursor) {
    SortedItemList list;
    Node* a = list.AddSorted(2, NewItem('A'));
    list.AddSorted(1, NewItem('B'));
    list.AddSorted(2, NewItem('C'));
    EXPECT_EQ(Walk(list), "BCA");
    EXPECT_EQ(list.cursor, a);
    EXPECT_EQ(list.head->key, 1u);

    // A key above every other goes to the tail and takes the cursor.
    Node* d = list.AddSorted(7, NewItem('D'));
    EXPECT_EQ(Walk(list), "BCAD");
    EXPECT_EQ(list.tail, d);
    EXPECT_EQ(list.cursor, d);
}

TEST_F(ListTest, AddSortedComparesKeysUnsigned) {
    SortedItemList list;
    list.AddSorted(0xFFFFFFFFu, NewItem('A'));
    list.AddSorted(1, NewItem('B'));
    list.AddSorted(0x80000000u, NewItem('C'));
    EXPECT_EQ(Walk(list), "BCA");
}

// The order rule against a plain model, for key sequences that rise (the
// usual page order), fall, repeat and wander: each element goes in front of
// the first element whose key is not less than its own, the cursor stays
// unless the element went to the tail.
TEST_F(ListTest, AddSortedFollowsTheOrderRuleWhateverTheSequence) {
    SeededRandom random(7);
    for (int shape = 0; shape < 4; ++shape) {
        for (int round = 0; round < 25; ++round) {
            SortedItemList list;
            std::vector<std::pair<uint32_t, char>> model;
            const size_t n = 1 + random.Below(60);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t key = shape == 0   ? static_cast<uint32_t>(i + random.Below(2))
                                     : shape == 1 ? static_cast<uint32_t>(n - i)
                                     : shape == 2 ? static_cast<uint32_t>(random.Below(3))
                                                  : static_cast<uint32_t>(random.Below(1000));
                const char name = static_cast<char>('!' + i % 90);
                const auto at = std::find_if(model.begin(), model.end(), [&](const auto& entry) {
                    return !(entry.first < key);
                });
                const bool toTail = at == model.end();
                model.insert(at, {key, name});
                Node* cursorBefore = list.cursor;
                Node* node = list.AddSorted(key, NewItem(name));
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(list.cursor, toTail ? node : cursorBefore);
            }
            std::string expected;
            for (const auto& entry : model) {
                expected += entry.second;
            }
            ASSERT_EQ(Walk(list), expected) << "shape " << shape << ", round " << round;
        }
    }
}

TEST_F(ListTest, FindMatchesTheElementByIdentityAndLeavesTheCursor) {
    ItemList list;
    Item* a = NewItem('A');
    Node* nodeA = list.Append(a);
    list.Append(NewItem('B'));
    Item stranger('A', &destroyed);
    EXPECT_EQ(list.Find(a), nodeA);
    EXPECT_EQ(list.Find(&stranger), nullptr);
    EXPECT_EQ(list.cursor, list.tail);
}

struct RemoveCase {
    const char* label;
    int position;  // index of the cursor node in "ABC" (or "A" when `only`)
    bool only;     // a one-node list
    const char* remaining;
    char cursorAfter;  // '\0' for none
};

void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.label; }

class RemoveCurrentTest : public FrameworkTestWithParam<RemoveCase> {};

TEST_P(RemoveCurrentTest, UnlinksTheCursorNodeAndMovesTheCursor) {
    const RemoveCase& c = GetParam();
    int destroyed = 0;
    ItemList list;
    const std::string names = c.only ? "A" : "ABC";
    std::vector<Node*> nodes;
    for (char name : names) {
        nodes.push_back(list.Append(new Item(name, &destroyed)));
    }
    Node* removed = nodes[c.position];
    list.cursor = removed;
    list.RemoveCurrent();

    EXPECT_EQ(Walk(list), c.remaining);
    if (c.cursorAfter == '\0') {
        EXPECT_EQ(list.cursor, nullptr);
        EXPECT_EQ(list.head, nullptr);
        EXPECT_EQ(list.tail, nullptr);
    } else {
        ASSERT_NE(list.cursor, nullptr);
        EXPECT_EQ(list.cursor->payload->name, c.cursorAfter);
    }
    // The node is the caller's now, unlinked but whole.
    EXPECT_EQ(removed->prev, nullptr);
    EXPECT_EQ(removed->next, nullptr);
    EXPECT_EQ(destroyed, 0);
    delete removed;
    EXPECT_EQ(destroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, RemoveCurrentTest,
                         ::testing::Values(RemoveCase{"Head", 0, false, "BC", 'B'},
                                           RemoveCase{"Middle", 1, false, "AC", 'A'},
                                           RemoveCase{"Tail", 2, false, "AB", 'B'},
                                           RemoveCase{"Only", 0, true, "", '\0'}),
                         [](const ::testing::TestParamInfo<RemoveCase>& info) {
                             return info.param.label;
                         });

TEST_F(ListTest, RemoveCurrentWithoutCursorDoesNothing) {
    ItemList list;
    list.RemoveCurrent();
    EXPECT_EQ(Walk(list), "");
}

TEST_F(ListTest, NodesDestroyOwnedElementsOnlyAndClearEmptiesTheList) {
    Item* kept = NewItem('K');
    {
        ItemList list;
        list.Append(NewItem('A'));
        list.Append(kept)->ownsPayload = false;
        list.Append(NewItem('B'));
        list.Clear();
        EXPECT_EQ(Walk(list), "");
        EXPECT_EQ(destroyed, 2);
        list.Append(NewItem('C'));
    }  // the destructor clears as well
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(kept->name, 'K');
    delete kept;
}

TEST_F(ListTest, AFailedNodeAllocationLeavesTheListAndTheElementAlone) {
    SortedItemList list;
    list.AddSorted(5, NewItem('A'));
    Item* b = NewItem('B');

    pdfimgx::testing::FailAllocationAfter(1);
    EXPECT_EQ(list.Add(b), nullptr);
    EXPECT_EQ(eDestinationMallocError, 1);
    pdfimgx::testing::FailAllocationAfter(1);
    EXPECT_EQ(list.Append(b), nullptr);
    pdfimgx::testing::FailAllocationAfter(1);
    EXPECT_EQ(list.AddSorted(1, b), nullptr);

    EXPECT_EQ(Walk(list), "A");
    EXPECT_EQ(list.Find(b), nullptr);
    EXPECT_EQ(destroyed, 0);
    delete b;
}

TEST_F(ListTest, IteratorWalksNodesEvenWithoutElements) {
    ItemList list;
    list.Append(nullptr);
    list.Append(NewItem('A'));
    eListIterator<Item> it(&list);
    ASSERT_FALSE(it.AtEnd());
    EXPECT_EQ(it.Element(), nullptr);
    it.Next();
    ASSERT_FALSE(it.AtEnd());
    EXPECT_EQ(it.Element()->name, 'A');
    it.Next();
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(it.Element(), nullptr);
    it.Next();  // stays past the end
    EXPECT_TRUE(it.AtEnd());
    it.First();
    EXPECT_EQ(it.current, list.head);
}

}  // namespace
}  // namespace pdfimgx::test
