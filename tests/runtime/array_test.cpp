// Pointer arrays: growth, the null item, ownership through the destructor,
// the bulk and key-based operations and the sorters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "array_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"

namespace {

// Strings on the heap, so the array's destructor (pool_default_free) frees
// them and ASan sees any double free or leak.
char *s(const char *text) { return strdup(text); }

// Each item is a heap copy that the array owns, so the caller ends with array_delete or hands the
// array to a call that takes it over, as array_grep does.
array *strings(std::initializer_list<const char *> items) {
  array *a = array_new(pool_default_free);
  for (const char *t : items) EXPECT_EQ(array_append(a, s(t)), 0);
  return a;
}

// The walk ends at the array's own null item and not at nullptr, because nullptr can be a stored
// item. Such an item is shown as "(NULL)", so a test can tell it from the end.
std::vector<std::string> contents(const array *a) {
  std::vector<std::string> out;
  int it;
  for (void *p = array_first(a, &it); p != array_null(a); p = array_next(a, &it))
    out.push_back(p != nullptr ? static_cast<const char *>(p) : "(NULL)");
  return out;
}

using V = std::vector<std::string>;

// Counts destructor calls on borrowed items.
int destroyed = 0;
// Frees nothing, so it suits arrays of static ints. The counter is shared by the tests, and each
// test that uses it sets it to 0 first.
void count_destroy(void *) { ++destroyed; }

TEST(ArrayGrowth, SixteenThenDoubling) {
  array *a = array_new(nullptr);
  EXPECT_EQ(array_items(a), nullptr);
  // No slots exist before the first item is stored, which is why array_items is nullptr here.
  EXPECT_EQ(wbr_tables::array_capacity(a), 0);
  static int items[70];
  array_append(a, &items[0]);
  EXPECT_EQ(wbr_tables::array_capacity(a), 16);
  for (int i = 1; i < 16; ++i) array_append(a, &items[i]);
  EXPECT_EQ(wbr_tables::array_capacity(a), 16);
  // The 16 slots are full, so item 17 doubles the capacity to 32.
  array_append(a, &items[16]);
  EXPECT_EQ(wbr_tables::array_capacity(a), 32);
  // Indexes 17 to 32 bring the count to 33, one more than 32 slots hold, so the capacity doubles
  // again to 64.
  for (int i = 17; i < 33; ++i) array_append(a, &items[i]);
  EXPECT_EQ(wbr_tables::array_capacity(a), 64);
  EXPECT_EQ(array_size(a), 33);
  // Every slot past the items, the terminator included, holds the null item.
  void **slots = array_items(a);
  // The loop includes index 64 although the capacity is 64: one slot beyond the capacity is kept
  // for the terminator, so a full array still ends with the null item.
  for (int i = 33; i <= 64; ++i) EXPECT_EQ(slots[i], array_null(a)) << i;
  array_delete(a);
}

TEST(ArrayNull, NullIsAnOrdinaryItem) {
  array *a = array_new(nullptr);
  // Reading or taking from an empty array is no error; the null item is the answer.
  EXPECT_EQ(array_get(a, 0), array_null(a));
  EXPECT_EQ(array_pop(a), array_null(a));
  EXPECT_EQ(array_shift(a), array_null(a));
  // Were the null item nullptr, a stored nullptr could not be told from a missing item.
  EXPECT_NE(array_null(a), nullptr);
  char x[] = "a";
  array_append(a, nullptr);
  array_append(a, x);
  EXPECT_EQ(array_get(a, 0), nullptr);
  // Index 2 equals the count and -1 lies below the range; both give the null item, while index 0
  // above gives the stored nullptr.
  EXPECT_EQ(array_get(a, 2), array_null(a));
  EXPECT_EQ(array_get(a, -1), array_null(a));
  EXPECT_EQ(contents(a), (V{"(NULL)", "a"}));
  // Backward iteration.
  int it;
  EXPECT_EQ(array_last(a, &it), x);
  EXPECT_TRUE(array_is_last_item(a, &it));
  // This nullptr is the stored first item. Only the null item, returned by the next step back,
  // means that the walk has passed the front.
  EXPECT_EQ(array_previous(a, &it), nullptr);
  EXPECT_TRUE(array_is_first_item(a, &it));
  EXPECT_EQ(array_previous(a, &it), array_null(a));
  array_opts o;
  array_get_opts(a, &o);
  EXPECT_EQ(o.ao_null, array_null(a));
  array_delete(a);

  // Another sentinel, chosen before the first item is stored.
  array *b = array_new(nullptr);
  static int sentinel;
  array_opts mine{&sentinel};
  // Once set, the new sentinel is also what array_get returns for a missing index, and
  // array_null(b) would no longer be the default value.
  EXPECT_EQ(array_set_opts(b, &mine), 0);
  EXPECT_EQ(array_get(b, 0), &sentinel);
  // The argument list ends at the array's own null item, here &sentinel. The nullptr in the middle
  // is therefore stored as an item and the count becomes 3.
  EXPECT_EQ(array_append_many(b, x, nullptr, x, &sentinel), 0);
  EXPECT_EQ(array_size(b), 3);
  array_delete(b);
}

TEST(ArraySet, AppendReplaceAndOutOfRange) {
  destroyed = 0;
  static int items[4];
  array *a = array_new(count_destroy);
  EXPECT_EQ(array_set(a, 0, &items[0]), 0);  // at count: appends
  EXPECT_EQ(array_set(a, 2, &items[1]), 1);  // beyond count
  EXPECT_EQ(array_set(a, -1, &items[1]), 1);
  EXPECT_EQ(array_set(a, 0, &items[1]), 0);  // replaces and destroys the old one
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(array_set(a, 0, &items[1]), 0);  // the same pointer is not destroyed
  EXPECT_EQ(destroyed, 1);
  // items[1] leaves the array without a destructor call, so whoever calls array_replace keeps the
  // duty of freeing the old item.
  EXPECT_EQ(array_replace(a, 0, &items[2]), 0);  // never destroys
  // Index 1 is the count here. array_set would append at that place, but array_replace needs an
  // existing item and returns 1.
  EXPECT_EQ(array_replace(a, 1, &items[2]), 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(array_push(a, &items[3]), 0);
  EXPECT_EQ(array_appendn(a, &items[0]), 0);
  EXPECT_EQ(array_size(a), 3);
  // The reference adds a second holder. The first array_delete below only gives one holder up; the
  // second destroys the three items, which takes the counter from 1 to 4.
  EXPECT_EQ(array_reference(a), a);
  array_delete(a);
  EXPECT_EQ(destroyed, 1);
  array_delete(a);
  EXPECT_EQ(destroyed, 4);
}

TEST(ArrayMoves, RemovePopShiftUnshiftSwap) {
  array *a = strings({"a", "b", "c", "d"});
  void *c = array_get(a, 2);
  // Removal hands the item back without destroying it, so the test must free it, as it does after
  // array_pop and array_shift.
  EXPECT_EQ(array_remove(a, c), c);
  free(c);
  char absent[] = "c";
  EXPECT_EQ(array_remove(a, absent), array_null(a));
  EXPECT_EQ(contents(a), (V{"a", "b", "d"}));
  void *d = array_pop(a);
  EXPECT_STREQ(static_cast<char *>(d), "d");
  free(d);
  void *first = array_shift(a);
  EXPECT_STREQ(static_cast<char *>(first), "a");
  free(first);
  EXPECT_EQ(array_unshift(a, s("z")), 0);
  EXPECT_EQ(contents(a), (V{"z", "b"}));
  EXPECT_EQ(array_swap(a, 0, 1), 0);
  EXPECT_EQ(contents(a), (V{"b", "z"}));
  EXPECT_EQ(array_swap(a, 1, 1), 0);
  EXPECT_EQ(contents(a), (V{"b", "z"}));
  // With two items, index 2 is the terminator's slot. The swap is refused, since moving the
  // terminator would end the array too early.
  EXPECT_EQ(array_swap(a, 0, 2), 1);
  EXPECT_EQ(array_items(a)[2], array_null(a));
  // The strings are freed by the destructor but the slots stay, so the capacity is still 16
  // afterwards.
  EXPECT_EQ(array_empty(a), array_null(a));
  EXPECT_EQ(array_size(a), 0);
  EXPECT_EQ(wbr_tables::array_capacity(a), 16);
  // Twenty insertions at the front exceed the 16 slots, so this covers growth in array_unshift
  // too. The last one inserted, "19", ends up at index 0.
  for (int i = 0; i < 20; ++i) array_unshift(a, s(std::to_string(i).c_str()));
  EXPECT_EQ(array_size(a), 20);
  EXPECT_STREQ(static_cast<char *>(array_get(a, 0)), "19");
  array_delete(a);
}

TEST(ArrayCat, MovesEverythingAndLeavesTheSourceEmpty) {
  array *dst = array_new(pool_default_free);
  for (int i = 0; i < 10; ++i) array_append(dst, s("d"));
  array *src = array_new(pool_default_free);
  for (int i = 0; i < 20; ++i) array_append(src, s("s"));
  EXPECT_EQ(wbr_tables::array_capacity(dst), 16);
  // 10 and 20 items make 30, which needs one doubling from 16 to 32.
  EXPECT_EQ(array_cat(dst, src), 0);
  EXPECT_EQ(wbr_tables::array_capacity(dst), 32);
  EXPECT_EQ(array_size(dst), 30);
  EXPECT_EQ(array_size(src), 0);
  // The moved pointers must be gone from the source, or deleting both arrays would free each
  // string twice.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(array_items(src)[i], array_null(src));
  EXPECT_STREQ(static_cast<char *>(array_get(dst, 29)), "s");
  EXPECT_EQ(array_items(dst)[30], array_null(dst));
  // An empty or NULL source changes nothing and never shrinks.
  EXPECT_EQ(array_cat(dst, src), 0);
  EXPECT_EQ(array_cat(dst, nullptr), 0);
  array *fresh = array_new(nullptr);
  // Neither side has an item, so the call must not allocate slots for an array that has none.
  EXPECT_EQ(array_cat(fresh, src), 0);
  EXPECT_EQ(array_items(fresh), nullptr);
  array_empty(src);
  EXPECT_EQ(array_cat(src, fresh), 0);  // both empty, src with slots
  // The source grew from 16 to 32 slots for its 20 items and keeps them through the move, the
  // emptying and the empty append.
  EXPECT_EQ(wbr_tables::array_capacity(src), 32);
  EXPECT_EQ(array_size(dst), 30);
  array_delete(fresh);
  array_delete(src);
  array_delete(dst);
}

TEST(ArrayExtract, KeepsTheRangeAndDestroysTheRest) {
  struct Row {
    int start, end;
    V want;
  } rows[] = {
      {1, 2, {"b", "c"}},
      {-5, 99, {"a", "b", "c", "d", "e"}},
      {4, 4, {"e"}},
      {0, 0, {"a"}},
  };
  // Both ends of a range are inclusive, so 1..2 keeps "b" and "c". Ends outside the array are cut
  // to it: -5..99 keeps all five items.
  for (const Row &r : rows) {
    array *a = strings({"a", "b", "c", "d", "e"});
    // The work is done in place and the same array comes back.
    EXPECT_EQ(array_extract(a, r.start, r.end), a);
    EXPECT_EQ(contents(a), r.want) << r.start << ".." << r.end;
    // The kept items move to the front. For 1..2 they take slots 0 and 1, and slots 2 to 16 must
    // hold the null item, with no stale pointer to a freed string.
    for (int i = array_size(a); i <= 16; ++i) EXPECT_EQ(array_items(a)[i], array_null(a));
    array_delete(a);  // ASan: the others were freed, these once
  }
}

TEST(ArrayGrep, KeepsWhatTheFilterKeeps) {
  auto starts_with_b = [](void *item, void *) { return static_cast<char *>(item)[0] == 'b' ? 1 : 0; };
  // array_grep takes over the caller's reference to its input, which is why the array made here is
  // never deleted by name. The kept items and the destructor pass to the result; "ax" and "c" are
  // freed.
  array *kept = array_grep(strings({"ax", "bx", "by", "c"}), starts_with_b, nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(contents(kept), (V{"bx", "by"}));
  EXPECT_EQ(array_destructor(kept), pool_default_free);
  array_delete(kept);

  destroyed = 0;
  static int items[3];
  array *b = array_new(count_destroy);
  array_append_many(b, &items[0], &items[1], &items[2], array_null(b));
  // Even when no item is kept the result is an empty array, not nullptr, and the three items have
  // gone through the destructor.
  array *none = array_grep(b, [](void *, void *) { return 0; }, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(array_size(none), 0);
  EXPECT_EQ(destroyed, 3);
  array_delete(none);

  // A referenced array gives its items up but stays for the other holder.
  array *c = strings({"b1", "x"});
  // The extra reference outlives the one that array_grep gives up, so c can still be read and must
  // be deleted separately from g.
  array_reference(c);
  array *g = array_grep(c, starts_with_b, nullptr);
  EXPECT_EQ(array_size(c), 0);
  EXPECT_EQ(contents(g), V{"b1"});
  array_delete(g);
  array_delete(c);
}

TEST(ArrayKeys, UniqRemoveMultipleIntersect) {
  array *u = strings({"a", "B", "A", "b", "c"});
  // The keys ignore case and the first item of each key stays: "A" falls to "a" and "b" to "B".
  array_uniq(u, array_string_keyof);
  EXPECT_EQ(contents(u), (V{"a", "B", "c"}));
  EXPECT_EQ(array_items(u)[3], array_null(u));
  array_delete(u);

  array *r = strings({"x", "Y", "z", "y", "w"});
  array *drop = strings({"y", "W", "q"});
  // Each item whose key occurs in drop is removed and destroyed, so "Y" and "y" both go for the
  // one "y". The "q" matches nothing, and drop itself is only read.
  array_remove_multiple(r, drop, array_string_keyof);
  EXPECT_EQ(contents(r), (V{"x", "z"}));
  EXPECT_EQ(contents(drop), (V{"y", "W", "q"}));
  array_delete(r);
  array_delete(drop);

  array *first = strings({"x", "y"});
  array *second = strings({"Y", "z", "w"});
  // The common items are moved, not copied, out of the array that is walked. Here that is first,
  // the shorter one: it loses "y" to the result while second only gives keys and keeps its three
  // items.
  array *common = array_intersect(first, second, array_string_keyof);
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(contents(common), V{"y"});
  EXPECT_EQ(contents(first), V{"x"});
  EXPECT_EQ(contents(second), (V{"Y", "z", "w"}));
  array_delete(common);
  // Same count: the first gives the keys, the second is walked.
  array *third = strings({"X"});
  common = array_intersect(first, third, array_string_keyof);
  EXPECT_EQ(contents(common), V{"X"});
  EXPECT_EQ(array_size(third), 0);
  EXPECT_EQ(contents(first), V{"x"});
  array_delete(common);
  array *empty = array_new(nullptr);
  // An empty side gives nullptr and not an empty array, so a caller must test the result before
  // using it.
  EXPECT_EQ(array_intersect(first, empty, array_string_keyof), nullptr);
  array_delete(empty);
  array_delete(third);
  array_delete(first);
  array_delete(second);
}

TEST(ArraySort, SortersAndCompare) {
  array *a = strings({"b", "C", "a"});
  // Without a sorter the order ignores case; by byte values "C" would come before "a".
  array_sort_0(a, nullptr);
  EXPECT_EQ(contents(a), (V{"a", "b", "C"}));
  array_delete(a);

  // The prefixes count as in C source: "0x10" is 16 and "010" is 8. Descending order is therefore
  // 16, 10, 9, 8.
  array *n = strings({"10", "9", "0x10", "010"});
  array_sort_1(n, array_numeric_string_sorter, ARRAY_INT_ARG(-1));
  EXPECT_EQ(contents(n), (V{"0x10", "10", "9", "010"}));
  array_sort_1(n, array_numeric_string_sorter, ARRAY_INT_ARG(1));
  EXPECT_EQ(contents(n), (V{"010", "9", "10", "0x10"}));
  array_delete(n);

  // Far-apart numbers sort right (no difference cut to int).
  array *big = strings({"4294967296", "-4294967296", "0"});
  array_sort_1(big, array_numeric_string_sorter, ARRAY_INT_ARG(1));
  EXPECT_EQ(contents(big), (V{"-4294967296", "0", "4294967296"}));
  array_delete(big);

  array *x = strings({"b", "a"});
  array *y = strings({"A", "B"});
  // The comparison sorts both arrays in place before it looks at the items, so x is reordered to
  // "a", "b" even though only a result was asked for.
  EXPECT_EQ(array_compare_0(x, y, nullptr), 0);
  EXPECT_EQ(contents(x), (V{"a", "b"}));
  EXPECT_EQ(contents(y), (V{"A", "B"}));
  array *z = strings({"a"});
  // The counts differ, 1 against 2, and the smaller array comes first.
  EXPECT_EQ(array_compare_0(z, x, nullptr), -1);
  EXPECT_EQ(array_compare_0(x, z, nullptr), 1);
  array *w = strings({"a", "c"});
  // With equal counts the first differing pair decides, here "b" against "c". Only the sign is
  // checked.
  EXPECT_LT(array_compare_0(x, w, nullptr), 0);
  array_delete(w);
  array_delete(z);
  array_delete(x);
  array_delete(y);

  array *none = array_new(nullptr);
  array_sort_2(none, nullptr, nullptr, nullptr);  // no slots: nothing happens
  array_sort_1(none, array_numeric_string_sorter, ARRAY_INT_ARG(1));
  array_delete(none);
}

TEST(ArrayApply, VisitsInOrderAndPoolDeletesArrays) {
  array *a = strings({"a", "b", "c"});
  std::string seen;
  array_apply(a, [](void *item, void *user) { *static_cast<std::string *>(user) += static_cast<char *>(item); },
              &seen);
  // A null callback is accepted and visits nothing, so seen keeps what the first walk gathered.
  array_apply(a, nullptr, nullptr);
  EXPECT_EQ(seen, "abc");
  array_delete(a);

  pool *p = pool_new();
  array *pa = array_pnew(p, pool_default_free);
  array_append(pa, s("owned"));
  // The pool holds one entry, the array; the string belongs to the array and is freed through its
  // destructor.
  EXPECT_EQ(pool_size(p), 1);
  pool_delete(p);  // ASan: the array and its item are freed
}

#ifndef NDEBUG
// The checks are asserts, which NDEBUG removes, so this test exists only in builds without it. The
// expected texts are regular expressions, hence the escaped parentheses.
TEST(ArrayDeathTest, PreconditionsAssertWithTheirTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  array *a = array_new(nullptr);
  EXPECT_DEATH(array_set(a, 0, array_null(a)), "item != array_null\\(array\\)");
  EXPECT_DEATH(array_get(nullptr, 0), "0 != array");
  EXPECT_DEATH(array_size(nullptr), "array");
  EXPECT_DEATH(array_first(a, nullptr), "0 != iterp");
  // As passed, 5 is not below 0. The assertion fails only because the range is first cut to the
  // array, which has no items.
  EXPECT_DEATH(array_extract(a, 0, 5), "end >= start");
  EXPECT_DEATH(array_grep(a, nullptr, nullptr), "0 != grepper");
  EXPECT_DEATH(array_remove_multiple(a, nullptr, array_string_keyof), "0 != array && 0 != remove");
  EXPECT_DEATH(array_intersect(nullptr, a, array_string_keyof),
               "0 != first_array && 0 != second_array");
  EXPECT_DEATH(array_cat(a, a), "array != source");
  array_delete(a);
}
#endif

}  // namespace
