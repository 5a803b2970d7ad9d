/*
 * Exercises the circular list through its public calls: building, walking, removing, moving,
 * merging, copying, detaching and comparing. The early tests use pointers into a fixed text as
 * elements, so a list reads back as a short string and identity can be checked by address. Later
 * ones use strdup'd texts to follow ownership, or 32-bit integers to test comparison. In the early
 * tests a smart pointer frees the nodes but not the elements, while lists of owned texts are freed
 * by hand with a matching element function.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wbembrismi/wsilist.h"

namespace {

// Elements are the characters of a fixed text, so a list reads as a string.
const char kPool[] = "abcdefgh";
// Equal letters give the same address, so 'c' is kPool + 2 every time and EXPECT_EQ on elements
// compares identity. Letters outside a to h give null. The pool is constant, so no element may be
// written or freed.
void* el(char c) { return const_cast<char*>(std::strchr(kPool, c)); }

// Passes no element function because the elements point into kPool or into a vector, which the
// list does not own.
struct ListFree {
  void operator()(WSIList* l) const { WSIList_free(l, nullptr); }
};
using List = std::unique_ptr<WSIList, ListFree>;

List make(const char* elements) {
  List l(WSIList_new());
  // Uses EXPECT, since the ASSERT macros return void and cannot be used in a function that returns
  // a value.
  for (const char* p = elements; *p; ++p) EXPECT_EQ(WSIList_append(l.get(), el(*p)), 1);
  return l;
}

std::string read(WSIList* l) {
  std::string out;
  for (WSIListNode* n = WSIList_getFirst(l); n != nullptr; n = WSIList_getNext(n)) {
    out += *static_cast<char*>(WSIList_getElement(n));
  }
  // The backward walk must agree with the forward one.
  std::string back;
  // Stops at the first node, where hasPrev is 0. Each letter goes in at the front, so a sound list
  // gives the same string both ways, and a broken prev link shows up in each test that calls read.
  for (WSIListNode* n = WSIList_getLast(l); n != nullptr; n = WSIList_hasPrev(n) ? WSIList_getPrev(n) : nullptr) {
    back.insert(back.begin(), *static_cast<char*>(WSIList_getElement(n)));
  }
  EXPECT_EQ(out, back);
  return out;
}

// Counts from 0 and checks no bounds, so i must be below the length.
WSIListNode* node_at(WSIList* l, int i) {
  WSIListNode* n = WSIList_getFirst(l);
  while (i-- > 0) n = WSIList_getNext(n);
  return n;
}

TEST(WSIList, NewListIsEmptySentinel) {
  List l(WSIList_new());
  ASSERT_NE(l, nullptr);
  // The handle is a node whose data is its own address, and in an empty list both links lead back
  // to it. The getters below must turn that into null and never hand the handle out as an element.
  EXPECT_EQ(l->data, l.get());
  EXPECT_EQ(l->next, l.get());
  EXPECT_EQ(l->prev, l.get());
  EXPECT_EQ(WSIList_isEmpty(l.get()), 1);
  EXPECT_EQ(WSIList_getLength(l.get()), 0u);
  EXPECT_EQ(WSIList_getFirst(l.get()), nullptr);
  EXPECT_EQ(WSIList_getLast(l.get()), nullptr);
  EXPECT_EQ(WSIList_getNext(l.get()), nullptr);
  EXPECT_EQ(WSIList_hasNext(l.get()), 0);
  EXPECT_EQ(WSIList_getElement(l.get()), nullptr);
  EXPECT_EQ(WSIList_getFirstElement(l.get(), 0, nullptr), nullptr);
  // Missing lists read as empty; calls that need one fail.
  EXPECT_EQ(WSIList_isEmpty(nullptr), 1);
  EXPECT_EQ(WSIList_getLength(nullptr), 0u);
  EXPECT_EQ(WSIList_append(nullptr, el('a')), 0);
  EXPECT_EQ(WSIList_prepend(nullptr, el('a')), 0);
  EXPECT_EQ(WSIList_remove(nullptr, el('a')), nullptr);
  WSIList_free(nullptr, nullptr);
}

TEST(WSIList, AppendPrependAndNodeQueries) {
  List l = make("bc");
  EXPECT_EQ(WSIList_prepend(l.get(), el('a')), 1);
  EXPECT_EQ(read(l.get()), "abc");
  EXPECT_EQ(WSIList_getLength(l.get()), 3u);
  EXPECT_EQ(WSIList_getLength(node_at(l.get(), 1)), 2u);  // from the node to the end
  EXPECT_EQ(WSIList_isEmpty(l.get()), 0);
  EXPECT_EQ(WSIList_isEmpty(node_at(l.get(), 0)), 0);
  EXPECT_EQ(WSIList_getFirst(node_at(l.get(), 0)), nullptr);  // not a handle
  // From the handle, getNext gives the first node. Walks that remove elements depend on this when
  // the cursor falls back to the handle.
  EXPECT_EQ(WSIList_getNext(l.get()), node_at(l.get(), 0));
  EXPECT_EQ(WSIList_hasNext(node_at(l.get(), 2)), 0);
  EXPECT_EQ(WSIList_hasPrev(node_at(l.get(), 0)), 0);
  EXPECT_EQ(WSIList_getFirstElement(l.get(), 0, nullptr), el('a'));
  // Appending to a node inserts before it.
  EXPECT_EQ(WSIList_append(node_at(l.get(), 1), el('d')), 1);
  // Node 1 held 'b', so 'd' lands between 'a' and 'b'. Given the handle, the same insertion before
  // it puts the element at the end of the ring.
  EXPECT_EQ(read(l.get()), "adbc");
}

TEST(WSIList, FirstElementWritesTheNodeCellOnlyWithTheFlag) {
  List l = make("ab");
  WSIListNode* cell = nullptr;
  EXPECT_EQ(WSIList_getFirstElement(l.get(), 0, &cell), el('a'));
  EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(WSIList_getFirstElement(l.get(), 1, &cell), el('a'));
  EXPECT_EQ(cell, WSIList_getFirst(l.get()));
  List empty(WSIList_new());
  // The cell still holds a node of the other list here, so the null below proves that an empty
  // list overwrites it.
  EXPECT_EQ(WSIList_getFirstElement(empty.get(), 1, &cell), nullptr);
  EXPECT_EQ(cell, nullptr);
}

TEST(WSIList, RemoveIterMovesTheCursorBack) {
  List l = make("abc");
  WSIListNode* cursor = node_at(l.get(), 1);
  EXPECT_EQ(WSIList_removeIter(&cursor), el('b'));
  // The cursor steps back from 'b' to 'a', so the next getNext reaches 'c' and skips nothing.
  EXPECT_EQ(cursor, node_at(l.get(), 0));
  EXPECT_EQ(WSIList_getElement(WSIList_getNext(cursor)), el('c'));
  // On the first node the cursor lands on the handle; the walk goes on.
  cursor = node_at(l.get(), 0);
  EXPECT_EQ(WSIList_removeIter(&cursor), el('a'));
  EXPECT_EQ(cursor, l.get());
  EXPECT_EQ(WSIList_getElement(WSIList_getNext(cursor)), el('c'));
  // The handle itself is never removed nor returned as an element.
  EXPECT_EQ(WSIList_removeIter(&cursor), nullptr);
  EXPECT_EQ(cursor, l.get());
  EXPECT_EQ(read(l.get()), "c");
  // Covers both forms of a missing cursor: a cell that holds null, and no cell at all.
  WSIListNode* none = nullptr;
  EXPECT_EQ(WSIList_removeIter(&none), nullptr);
  EXPECT_EQ(WSIList_removeIter(nullptr), nullptr);
}

TEST(WSIList, RemovingEveryOtherElementDuringAWalk) {
  List l = make("abcdefgh");
  int i = 0;
  for (WSIListNode* n = WSIList_getFirst(l.get()); n != nullptr; n = WSIList_getNext(n)) {
    // Removing 'a' puts n on the handle and the loop's getNext goes on to 'b'; removing 'c' puts
    // it on 'b' and getNext goes on to 'd'. Without the step back, the loop would read a freed
    // node.
    if (i++ % 2 == 0) WSIList_removeIter(&n);
  }
  EXPECT_EQ(read(l.get()), "bdfh");
}

TEST(WSIList, RemoveTakesTheFirstIdenticalElementOnly) {
  List l = make("abab");
  EXPECT_EQ(WSIList_remove(l.get(), el('b')), el('b'));
  // Only the 'b' at index 1 went; the one at the end stays.
  EXPECT_EQ(read(l.get()), "aab");
  EXPECT_EQ(WSIList_remove(l.get(), el('c')), nullptr);
  // Identity, not equal contents.
  char other_a = 'a';
  EXPECT_EQ(WSIList_remove(l.get(), &other_a), nullptr);
  EXPECT_EQ(read(l.get()), "aab");
}

TEST(WSIList, Merge) {
  struct Row {
    const char *target, *source, *expected;
  } rows[] = {{"", "", ""}, {"ab", "", "ab"}, {"", "ab", "ab"}, {"ab", "cd", "abcd"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.target) + "+" + r.source);
    List t = make(r.target);
    List s = make(r.source);
    // Ownership must be released, or the smart pointer would free the source handle a second time.
    WSIList_merge(t.get(), s.release());  // the source handle is freed (ASan checks)
    EXPECT_EQ(read(t.get()), r.expected);
    EXPECT_EQ(WSIList_getLength(t.get()), std::strlen(r.expected));
  }
  // Into itself: nothing changes and the list survives.
  List l = make("ab");
  // Uses get() and not release(), because l still owns the list after a merge into itself.
  WSIList_merge(l.get(), l.get());
  EXPECT_EQ(read(l.get()), "ab");
}

// The elements travel while the nodes stay linked as they were. In "abcd", moving index 1 to the
// end shifts 'c' and 'd' one node forward, so node 1 then holds 'c' and the list reads "acdb". The
// last two rows move an element that is already in place.
TEST(WSIList, MovesAndSwapKeepNodesInPlace) {
  struct Row {
    const char* start;
    int index;
    bool to_last;
    const char* expected;
    char in_node;  // what the moved node holds afterwards
  } rows[] = {
      {"abc", 0, true, "bca", 'b'},  {"abc", 2, false, "cab", 'b'},
      {"abcd", 1, true, "acdb", 'c'}, {"abcd", 2, false, "cabd", 'b'},
      {"abc", 2, true, "abc", 'c'},  {"abc", 0, false, "abc", 'a'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.start) + " " + std::to_string(r.index) + (r.to_last ? " last" : " first"));
    List l = make(r.start);
    WSIListNode* n = node_at(l.get(), r.index);
    r.to_last ? WSIList_moveToLast(n) : WSIList_moveToFirst(n);
    EXPECT_EQ(read(l.get()), r.expected);
    EXPECT_EQ(WSIList_getElement(n), el(r.in_node));
  }
  List l = make("abc");
  // Returns the element that the first node held before the swap.
  EXPECT_EQ(WSIList_swapData(node_at(l.get(), 0), node_at(l.get(), 2)), el('a'));
  EXPECT_EQ(read(l.get()), "cba");
  EXPECT_EQ(WSIList_swapData(node_at(l.get(), 0), l.get()), nullptr);  // a handle holds no element
  EXPECT_EQ(read(l.get()), "cba");
}

// Owned text elements, to see what the list frees and when.
std::vector<std::string> freed;
// Notes the text before freeing it. The record is shared by the tests, so each clears it before
// use.
void record_free(void* p) {
  freed.emplace_back(static_cast<char*>(p));
  std::free(p);
}
void* dup_text(void* p) { return strdup(static_cast<char*>(p)); }
int copies_left;
// With copies_left at 2 it copies twice, then returns null on the third call, as a failed
// allocation would.
void* dup_until_exhausted(void* p) { return copies_left-- > 0 ? dup_text(p) : nullptr; }
const char* text_key(void* p) { return static_cast<const char*>(p); }

// The elements are heap copies, so the list must be freed with std::free or record_free, not
// through List.
WSIList* texts(std::initializer_list<const char*> items) {
  WSIList* l = WSIList_new();
  for (const char* t : items) WSIList_append(l, strdup(t));
  return l;
}

TEST(WSIList, FreeCallsTheElementFunctionInOrderOrLeavesElements) {
  freed.clear();
  WSIList_free(texts({"x", "y", "z"}), record_free);
  EXPECT_EQ(freed, (std::vector<std::string>{"x", "y", "z"}));

  char keep[] = "keep";
  WSIList* l = WSIList_new();
  WSIList_append(l, keep);
  WSIList_free(l, nullptr);
  EXPECT_STREQ(keep, "keep");  // untouched; ASan sees the nodes freed
}

TEST(WSIList, CopyMakesCopiesAndCleansUpAFailedOne) {
  WSIList* src = texts({"p", "q", "r"});
  WSIList* copy = WSIList_copy(src, dup_text, std::free);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(WSIList_getLength(copy), 3u);
  WSIListNode* a = WSIList_getFirst(src);
  // Walks both lists in step, which relies on the equal lengths asserted above. Each pair must
  // hold equal text at different addresses.
  for (WSIListNode* b = WSIList_getFirst(copy); b != nullptr; b = WSIList_getNext(b), a = WSIList_getNext(a)) {
    EXPECT_NE(WSIList_getElement(a), WSIList_getElement(b));
    EXPECT_STREQ(static_cast<char*>(WSIList_getElement(a)), static_cast<char*>(WSIList_getElement(b)));
  }
  WSIList_free(copy, std::free);

  freed.clear();
  copies_left = 2;
  // The copy of "r" fails, so the two finished copies go through the given free function and the
  // source keeps its own three.
  EXPECT_EQ(WSIList_copy(src, dup_until_exhausted, record_free), nullptr);
  EXPECT_EQ(freed, (std::vector<std::string>{"p", "q"}));  // the two copies made
  EXPECT_EQ(WSIList_copy(src, nullptr, std::free), nullptr);
  // A node is not a handle, so it cannot be copied as a list.
  EXPECT_EQ(WSIList_copy(WSIList_getFirst(src), dup_text, std::free), nullptr);
  EXPECT_EQ(WSIList_getLength(src), 3u);
  WSIList_free(src, std::free);
}

TEST(WSIList, DetachMovesMatchesInOrder) {
  WSIList* src = texts({"k", "x", "k", "K", "y", "k"});
  WSIList* out = detachMatchedObjectsFromList(src, "k", text_key, std::free);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(WSIList_getLength(out), 3u);
  std::string rest;
  for (WSIListNode* n = WSIList_getFirst(src); n; n = WSIList_getNext(n)) rest += static_cast<char*>(WSIList_getElement(n));
  EXPECT_EQ(rest, "xKy");  // exact comparison

  WSIList* none = detachMatchedObjectsFromList(src, "z", text_key, std::free);
  // No match gives an empty list, which keeps null as the sign of failure.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(WSIList_isEmpty(none), 1);
  // Every argument is required.
  EXPECT_EQ(detachMatchedObjectsFromList(src, nullptr, text_key, std::free), nullptr);
  // "x" is in the source, so the length check below would show it if a refused call had still
  // detached it.
  EXPECT_EQ(detachMatchedObjectsFromList(src, "x", nullptr, std::free), nullptr);
  EXPECT_EQ(detachMatchedObjectsFromList(src, "x", text_key, nullptr), nullptr);
  EXPECT_EQ(WSIList_getLength(src), 3u);
  WSIList_free(none, std::free);
  // Detached elements belong to out, so each list frees its own and none is freed twice.
  WSIList_free(out, std::free);
  WSIList_free(src, std::free);
}

// Lists of 32-bit values, built from a text of digits.
struct IntList {
  std::vector<int32_t> values;
  List list{WSIList_new()};
  explicit IntList(const char* digits) {
    for (const char* p = digits; *p; ++p) values.push_back(*p - '0');
    // Runs only after values is full, because push_back may move the storage and leave the list
    // with dangling addresses.
    for (int32_t& v : values) WSIList_append(list.get(), &v);
  }
};

TEST(WSIList, AreListsEqual) {
  // Without order, the number of occurrences still counts: "112" and "122" have the same length
  // and the same distinct digits but are unequal, while "121" and "211" match.
  struct Row {
    const char *a, *b;
    int ordered, expected;
  } rows[] = {
      {"", "", 1, 1},     {"", "", 0, 1},     {"12", "12", 1, 1},  {"12", "21", 1, 0},
      {"12", "21", 0, 1}, {"12", "123", 1, 0}, {"12", "123", 0, 0}, {"112", "122", 0, 0},
      {"121", "211", 0, 1}, {"3", "3", 0, 1},  {"33", "33", 0, 1},  {"1", "2", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b + (r.ordered ? " ordered" : " any order"));
    IntList a(r.a), b(r.b);
    EXPECT_EQ(areListsEqual(a.list.get(), b.list.get(), r.ordered, compareInts), r.expected);
  }
  IntList one("1");
  // Without a predicate even a list compared with itself is unequal, yet two missing lists are
  // equal.
  EXPECT_EQ(areListsEqual(one.list.get(), one.list.get(), 1, nullptr), 0);
  EXPECT_EQ(areListsEqual(nullptr, nullptr, 1, compareInts), 1);
}

TEST(WSIList, PredicatesCompareTheirWidth) {
  uint16_t us[] = {65535, 65535, 1};
  int16_t s[] = {-1, -1, 1};
  uint32_t ui[] = {4294967295u, 4294967295u, 1};
  int64_t i64[] = {INT64_MIN, INT64_MIN, INT64_MIN + 1};
  uint64_t u64[] = {UINT64_MAX, UINT64_MAX, UINT64_MAX - (1ull << 32)};  // differ only above 32 bits
  struct Row {
    const char* name;
    WSIListEqualFn fn;
    // a and b must compare equal, and c must differ from a.
    const void *a, *b, *c;
  } rows[] = {
      {"ushort", compareUShorts, &us[0], &us[1], &us[2]},
      {"short", compareShorts, &s[0], &s[1], &s[2]},
      {"uint", compareUInts, &ui[0], &ui[1], &ui[2]},
      {"int64", compareInt64s, &i64[0], &i64[1], &i64[2]},
      {"uint64", compareUInt64s, &u64[0], &u64[1], &u64[2]},
      {"nocase", compareNoCaseStrings, "Vol0", "vOL0", "vol1"},
      {"case", compareCaseStrings, "vol0", "vol0", "Vol0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.fn(r.a, r.b), 1);
    EXPECT_EQ(r.fn(r.a, r.c), 0);
    // Two missing values are equal; a value and a missing one are not.
    EXPECT_EQ(r.fn(nullptr, nullptr), 1);
    EXPECT_EQ(r.fn(r.a, nullptr), 0);
  }
}

}  // namespace
