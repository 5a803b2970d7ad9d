/*
 * Exercises an intrusive doubly linked list, where the links live inside the items and the list
 * gets from link to item by a byte offset given at set-up. The fixture clears two global records
 * and initialises a list with a destructor that only notes what it was given, so items can be
 * plain members or locals. The cases then compare walk order, size and raw sentinel links after
 * each operation, and use the records to see what was destroyed and in which state. A last group
 * expects assertion failures and is built only when NDEBUG is not defined.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "wbembrismi/list.h"

namespace {

// The link deliberately not first, so offset arithmetic is exercised.
struct Item {
  std::string name;
  list_link link{nullptr, nullptr};
  explicit Item(const char* n) : name(n) {}
};

const int kOffset = offsetof(Item, link);

std::vector<std::string> names(list* l) {
  std::vector<std::string> out;
  list_link* cursor;
  for (void* p = list_first(l, &cursor); p != nullptr; p = list_next(l, &cursor)) {
    out.push_back(static_cast<Item*>(p)->name);
  }
  return out;
}

// Records each destroyed item, and whether it was already unlinked.
std::vector<std::string> destroyed;
// Entry i belongs to entry i of destroyed, so the two vectors must be cleared together.
std::vector<bool> destroyed_unlinked;
void record(void* p) {
  auto* item = static_cast<Item*>(p);
  destroyed.push_back(item->name);
  destroyed_unlinked.push_back(item->link.ll_next == nullptr && item->link.ll_prev == nullptr);
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    destroyed_unlinked.clear();
    list_init(&l, kOffset, nullptr, record);
  }
  void expect_empty_sentinels() {
    EXPECT_EQ(l.l_head.ll_next, &l.l_tail);
    EXPECT_EQ(l.l_tail.ll_prev, &l.l_head);
    EXPECT_EQ(l.l_head.ll_prev, nullptr);
    EXPECT_EQ(l.l_tail.ll_next, nullptr);
    EXPECT_EQ(list_size(&l), 0);
  }
  list l;
  Item a{"a"}, b{"b"}, c{"c"};
};

TEST_F(ListTest, EmptyListHasSentinelsPointingAtEachOther) {
  expect_empty_sentinels();
  list_link* cursor;
  EXPECT_EQ(list_first(&l, &cursor), nullptr);
  EXPECT_EQ(list_next(&l, &cursor), nullptr);  // stays at the end
  EXPECT_EQ(list_destructor(&l), &record);
}

TEST_F(ListTest, AppendAndPrependOrder) {
  list_append(&l, &a);
  list_append(&l, &b);
  list_prepend(&l, &c);
  EXPECT_EQ(names(&l), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(list_size(&l), 3);
  // The sentinels frame the items.
  EXPECT_EQ(l.l_head.ll_next, &c.link);
  EXPECT_EQ(c.link.ll_prev, &l.l_head);
  EXPECT_EQ(l.l_tail.ll_prev, &b.link);
  EXPECT_EQ(b.link.ll_next, &l.l_tail);
}

TEST_F(ListTest, RemovingEachReturnedItemDuringTheWalkEmptiesTheList) {
  for (Item* i : {&a, &b, &c}) list_append(&l, i);
  std::vector<std::string> seen;
  list_link* cursor;
  // list_remove nulls the links of the item just returned, so the cursor must already be
  // independent of that item when list_first or list_next returns. Otherwise the walk would stop
  // after "a" instead of seeing all three.
  for (void* p = list_first(&l, &cursor); p != nullptr; p = list_next(&l, &cursor)) {
    seen.push_back(static_cast<Item*>(p)->name);
    EXPECT_EQ(list_remove(&l, p), p);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  expect_empty_sentinels();
  EXPECT_TRUE(destroyed.empty());  // remove hands items back undestroyed
}

TEST_F(ListTest, RemoveClearsTheLinkAndKeepsNeighboursJoined) {
  for (Item* i : {&a, &b, &c}) list_append(&l, i);
  EXPECT_EQ(list_remove(&l, &b), &b);
  // Null links mark an item as being in no list. record() relies on this to tell unlinked items
  // apart, and so does the assertion that stops a second removal.
  EXPECT_EQ(b.link.ll_next, nullptr);
  EXPECT_EQ(b.link.ll_prev, nullptr);
  EXPECT_EQ(a.link.ll_next, &c.link);
  EXPECT_EQ(c.link.ll_prev, &a.link);
  EXPECT_EQ(list_size(&l), 2);
  EXPECT_EQ(names(&l), (std::vector<std::string>{"a", "c"}));
  // The item can go back in.
  list_prepend(&l, &b);
  EXPECT_EQ(names(&l), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(ListTest, EmptyUnlinksThenDestroysFirstToLast) {
  for (Item* i : {&a, &b, &c}) list_append(&l, i);
  list_empty(&l);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b", "c"}));
  // Unlinking comes before the destructor call, so a destructor may free its item without the list
  // reading the link afterwards.
  EXPECT_EQ(destroyed_unlinked, (std::vector<bool>{true, true, true}));
  expect_empty_sentinels();
}

TEST_F(ListTest, DeleteItemRunsTheDestructorWithoutUnlinking) {
  list_append(&l, &a);
  list_append(&l, &b);
  // The item stays linked and counted, and the walk below still reaches it. That works here
  // because record() frees nothing; with a destructor that frees, the caller has to take the item
  // out with list_remove first.
  list_delete_item(&l, &a);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a"}));
  EXPECT_EQ(destroyed_unlinked, (std::vector<bool>{false}));
  EXPECT_EQ(list_size(&l), 2);
  EXPECT_EQ(names(&l), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ListTest, ApplyVisitsInOrderWithTheUserValue) {
  for (Item* i : {&a, &b, &c}) list_append(&l, i);
  std::string joined;
  // A lambda without captures converts to a plain function pointer, so joined can only be reached
  // through the user argument.
  list_apply(&l, [](void* p, void* user) {
    *static_cast<std::string*>(user) += static_cast<Item*>(p)->name;
  }, &joined);
  EXPECT_EQ(joined, "abc");
  list_apply(&l, nullptr, &joined);  // no routine: nothing
  EXPECT_EQ(joined, "abc");
}

TEST_F(ListTest, NullArgumentsAreTolerated) {
  list_link* cursor = nullptr;
  list_append(nullptr, &a);
  list_prepend(nullptr, &a);
  list_append(&l, nullptr);
  list_prepend(&l, nullptr);
  EXPECT_EQ(list_size(&l), 0);
  // A null list must leave the item itself untouched as well.
  EXPECT_EQ(a.link.ll_next, nullptr);
  EXPECT_EQ(list_remove(nullptr, &a), nullptr);
  EXPECT_EQ(list_remove(&l, nullptr), nullptr);
  EXPECT_EQ(list_first(nullptr, &cursor), nullptr);
  EXPECT_EQ(list_next(nullptr, &cursor), nullptr);
  EXPECT_EQ(list_size(nullptr), 0);
  EXPECT_EQ(list_destructor(nullptr), nullptr);
  list_apply(nullptr, [](void*, void*) { FAIL(); }, nullptr);
  list_delete(nullptr);
}

TEST(ListNew, HeapListRunsItsDestructorOnDelete) {
  destroyed.clear();
  destroyed_unlinked.clear();
  int spare = 0;
  list* l = list_new(kOffset, &spare, record);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->l_spare, &spare);
  EXPECT_EQ(list_size(l), 0);
  Item x{"x"}, y{"y"};
  list_append(l, &x);
  list_append(l, &y);
  // Items still linked are destroyed in list order, then the list itself goes, so l must not be
  // used after this call.
  list_delete(l);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"x", "y"}));
}

TEST(ListNew, NoDestructorLeavesItemsAlone) {
  list* l = list_new(kOffset, nullptr, nullptr);
  ASSERT_NE(l, nullptr);
  Item x{"x"};
  list_append(l, &x);
  // With no destructor this call does nothing to x. list_empty still unlinks it, which is why the
  // link is null and the size 0 below.
  list_delete_item(l, &x);
  list_empty(l);
  EXPECT_EQ(x.link.ll_next, nullptr);
  EXPECT_EQ(list_size(l), 0);
  list_delete(l);
}

#ifndef NDEBUG
TEST(ListDeathTest, PreconditionsAssertWithTheirTexts) {
  // The threadsafe style runs the test binary again for each death test instead of carrying on in
  // a forked copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(list_init(nullptr, 0, nullptr, nullptr), "0 != list");
  // The pattern is matched against the text of the failed assertion, so renaming the parameter or
  // changing the expression in the library breaks these cases.
  EXPECT_DEATH(
      {
        list l;
        list_init(&l, kOffset, nullptr, nullptr);
        Item x{"x"};
        list_append(&l, &x);
        list_remove(&l, &x);
        list_remove(&l, &x);
      },
      "0 != link->ll_prev");
  // A non-null ll_prev gets past the first check, so the null ll_next is what stops the removal.
  EXPECT_DEATH(
      {
        list l;
        list_init(&l, kOffset, nullptr, nullptr);
        Item x{"x"};
        x.link.ll_prev = &l.l_head;  // half linked
        list_remove(&l, &x);
      },
      "0 != link->ll_next");
}
#endif

}  // namespace
