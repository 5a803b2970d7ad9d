// Element trees: names, content, attributes, children, typed children.
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/vq_ptr.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"

namespace {

// The value is neither 0 nor EINVAL, so a call that resets errno shows up just as well as one that
// sets an error.
constexpr int kSentinel = 12345;  // errno before calls that must not touch it

using wbr_test::Elem;

// Walks the children in list order and copies each name, so the result can still be compared after
// the tree has changed or gone. A parent without children gives an empty vector.
std::vector<std::string> ChildNames(const vq_elem *e) {
  std::vector<std::string> names;
  vq_iterator it = vq_child_iterator(e);
  while (vq_elem *c = vq_iterator_next(&it)) names.push_back(vq_elem_get_name(c));
  return names;
}

// errno goes back to 0 before every call that must fail. Otherwise an EINVAL left by the previous
// call would satisfy the check.
TEST(VqElem, ArgumentErrorsAndNoErrnoRows) {
  errno = 0;
  EXPECT_EQ(vq_elem_new(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_new_const_name(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // These calls take null as an ordinary argument: the getters answer null, the free functions do
  // nothing, and errno stays as it was.
  errno = kSentinel;
  EXPECT_EQ(vq_elem_get_name(nullptr), nullptr);
  EXPECT_EQ(vq_elem_get_content(nullptr), nullptr);
  vq_elem_free(nullptr);
  vq_free(nullptr);
  EXPECT_EQ(errno, kSentinel);

  Elem e(vq_elem_new("a"));
  errno = 0;
  EXPECT_EQ(vq_elem_set_content(e.get(), nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_has_children(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_attr_set(e.get(), "x", nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_attr_get(e.get(), nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_child_add(e.get(), nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  vq_child_detach(nullptr, e.get());
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_child(e.get(), nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A name that is not found is an ordinary answer, so errno stays untouched. The null name just
  // above gives the same null result but with EINVAL, and only errno tells the two apart.
  errno = kSentinel;
  EXPECT_EQ(vq_elem_child(e.get(), "missing"), nullptr);
  EXPECT_EQ(errno, kSentinel);
  vq_iterator it = vq_child_iterator(nullptr);
  EXPECT_EQ(vq_iterator_next(&it), nullptr);
}

// The getter answers "" both for an element that never had content and for one set to "". The
// difference shows in the encoder, which writes <c/> for the first and <e></e> for the second.
TEST(VqElem, ContentNoneDiffersFromEmptyAndIsReplaced) {
  Elem e(vq_elem_new("a"));
  EXPECT_STREQ(vq_elem_get_name(e.get()), "a");
  EXPECT_STREQ(vq_elem_get_content(e.get()), "");
  ASSERT_EQ(vq_elem_set_content(e.get(), "one"), 1);
  // The argument points into the text being replaced, so the setter must not release the old text
  // before it has finished reading the new one.
  ASSERT_EQ(vq_elem_set_content(e.get(), vq_elem_get_content(e.get())), 1);  // from its own text
  EXPECT_STREQ(vq_elem_get_content(e.get()), "one");
  ASSERT_EQ(vq_elem_set_content(e.get(), ""), 1);
  EXPECT_STREQ(vq_elem_get_content(e.get()), "");
}

TEST(VqElem, ConstNameIsBorrowedNotFreed) {
  // Under ASan a free of the caller's array would be reported.
  static char name[] = "borrowed";
  vq_elem *e = vq_elem_new_const_name(name);
  ASSERT_NE(e, nullptr);
  // Both sides are char pointers, so this compares addresses: a copy with the same letters would
  // fail.
  EXPECT_EQ(vq_elem_get_name(e), name);
  vq_elem *c = vq_child_const_add_int(e, name, 3);
  ASSERT_NE(c, nullptr);
  // Parent and child now share one borrowed array, and freeing the parent below must leave it
  // alone for both of them.
  EXPECT_EQ(vq_elem_get_name(c), name);
  vq_elem_free(e);
  EXPECT_STREQ(name, "borrowed");

  // The plain constructor makes its own copy, which is why changing the caller's array afterwards
  // does not reach the element.
  char copied[] = "copied";
  Elem f(vq_elem_new(copied));
  copied[0] = 'X';
  EXPECT_STREQ(vq_elem_get_name(f.get()), "copied");
}

TEST(VqElem, AttributesIgnoreCaseAndKeepFirstSpelling) {
  Elem e(vq_elem_new("results"));
  errno = kSentinel;
  EXPECT_EQ(vq_attr_get(e.get(), "status"), nullptr);  // never had an attribute
  EXPECT_EQ(errno, kSentinel);
  ASSERT_EQ(vq_attr_set(e.get(), "Status", "passed"), 1);
  // Once the element has any attribute, a missing one reads as "" and no longer as null. Code that
  // tests for absence has to allow for both answers.
  EXPECT_STREQ(vq_attr_get(e.get(), "reason"), "");
  EXPECT_STREQ(vq_attr_get(e.get(), "STATUS"), "passed");
  // The lookup ignores case here too, so this replaces the value stored under "Status" and adds no
  // second entry.
  ASSERT_EQ(vq_attr_set(e.get(), "status", "failed"), 1);
  EXPECT_STREQ(vq_attr_get(e.get(), "status"), "failed");
  char *text = vq_elem_sprintf(e.get());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<results Status=\"failed\"/>\n");  // one attribute, first spelling
  vq_free(text);
}

// The cases cover the first, middle and last child and an element that is no child at all.
// Appending "z" afterwards exposes a stale end of list: if "c" were detached but still counted as
// last, "z" would hang behind it and the parent would read a, b.
TEST(VqElem, DetachKeepsFirstAndLastRight) {
  struct Case {
    const char *detach;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"a", {"b", "c", "z"}}, {"b", {"a", "c", "z"}}, {"c", {"a", "b", "z"}}, {"x", {"a", "b", "c", "z"}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.detach);
    Elem p(vq_elem_new("p"));
    // For the case "x" no child name matches, so target stays the stranger, and detaching it must
    // leave the list of p unchanged.
    Elem stranger(vq_elem_new("x"));
    vq_elem *target = stranger.get();
    for (const char *n : {"a", "b", "c"}) {
      vq_elem *c = vq_child_add(p.get(), vq_elem_new(n));
      if (std::strcmp(n, k.detach) == 0) target = c;
    }
    vq_child_detach(p.get(), target);
    // After the detach p no longer frees the child, so this owner takes over. The stranger already
    // has an owner, and a second one would free it twice.
    Elem detached(target == stranger.get() ? nullptr : target);
    // Appending after the detach goes to the end of the remaining list.
    ASSERT_NE(vq_child_add(p.get(), vq_elem_new("z")), nullptr);
    EXPECT_EQ(ChildNames(p.get()), k.left);
    if (detached) {
      // A detached child is unlinked and can join another parent.
      Elem q(vq_elem_new("q"));
      EXPECT_EQ(vq_child_add(q.get(), detached.get()), detached.get());
      // q owns the child from here on. Without the release both q and this pointer would free it.
      detached.release();
      EXPECT_EQ(ChildNames(q.get()), std::vector<std::string>{k.detach});
    }
  }
}

// Taking out the sole child has to clear both ends of the list. The later append shows it: with a
// stale last child, "again" would be linked behind freed memory and never be listed.
TEST(VqElem, DetachOnlyChildEmptiesTheParent) {
  Elem p(vq_elem_new("p"));
  vq_elem *only = vq_child_add_string(p.get(), "only", "1");
  vq_child_detach(p.get(), only);
  EXPECT_EQ(vq_elem_has_children(p.get()), 0);
  EXPECT_TRUE(ChildNames(p.get()).empty());
  vq_elem_free(only);
  ASSERT_NE(vq_child_add_string(p.get(), "again", "2"), nullptr);
  EXPECT_EQ(ChildNames(p.get()), std::vector<std::string>{"again"});
}

// The iterator must have stepped past a child before handing it out, because by the next call that
// child is unlinked and freed. When "a" comes out, the way to "b" can no longer lead through "a".
TEST(VqElem, IteratorSurvivesDetachOfTheChildJustHandedOut) {
  Elem p(vq_elem_new("p"));
  for (const char *n : {"a", "b", "c"}) vq_child_add_string(p.get(), n, n);
  vq_iterator it = vq_child_iterator(p.get());
  std::vector<std::string> seen;
  while (vq_elem *c = vq_iterator_next(&it)) {
    seen.push_back(vq_elem_get_name(c));
    vq_child_detach(p.get(), c);
    vq_elem_free(c);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(vq_elem_has_children(p.get()), 0);
}

// Child names are matched with their case, unlike attribute names, so "NAME" finds neither "Name"
// nor "name". Among equal names the earliest added wins.
TEST(VqElem, ChildLookupIsExactAndFirstWins) {
  Elem p(vq_elem_new("p"));
  vq_child_add_string(p.get(), "Name", "upper");
  vq_child_add_string(p.get(), "name", "first");
  vq_child_add_string(p.get(), "name", "second");
  EXPECT_STREQ(vq_child_get_string(p.get(), "name"), "first");
  EXPECT_STREQ(vq_child_get_string(p.get(), "Name"), "upper");
  errno = kSentinel;
  EXPECT_EQ(vq_child_get_string(p.get(), "NAME"), nullptr);
  EXPECT_EQ(errno, kSentinel);
  vq_child_add(p.get(), vq_elem_new("empty"));
  // A child without content reads as "", so null from this getter means that the child is missing.
  EXPECT_STREQ(vq_child_get_string(p.get(), "empty"), "");
}

TEST(VqElem, TypedAddersWriteTheirTexts) {
  Elem p(vq_elem_new("p"));
  struct Row {
    vq_elem *child;
    const char *text;
  };
  // Building the table does the adding: each row calls one adder on p and keeps the child it
  // returns. The rows run in order and pair the plain and const forms, mostly at the limits of
  // their types. Any nonzero bool, here 7, is written as "true".
  const Row rows[] = {
      {vq_child_add_bool(p.get(), "b1", 7), "true"},
      {vq_child_const_add_bool(p.get(), "b0", 0), "false"},
      {vq_child_add_int(p.get(), "i", INT_MIN), "-2147483648"},
      {vq_child_const_add_int(p.get(), "i2", 42), "42"},
      {vq_child_add_uint32(p.get(), "u", UINT32_MAX), "4294967295"},
      {vq_child_const_add_uint32(p.get(), "u2", 0), "0"},
      {vq_child_add_int64(p.get(), "l", INT64_MIN), "-9223372036854775808"},
      {vq_child_const_add_int64(p.get(), "l2", INT64_MAX), "9223372036854775807"},
      {vq_child_add_uint64(p.get(), "lu", UINT64_MAX), "18446744073709551615"},
      {vq_child_const_add_uint64(p.get(), "lu2", 1), "1"},
      {vq_child_add_string(p.get(), "s", "a<b"), "a<b"},
      {vq_child_const_add_string(p.get(), "s2", ""), ""},
  };
  for (const Row &r : rows) {
    ASSERT_NE(r.child, nullptr) << r.text;
    EXPECT_STREQ(vq_elem_get_content(r.child), r.text);
  }
  // One child per row, 12 in all. The same count is checked again after the failing calls.
  EXPECT_EQ(ChildNames(p.get()).size(), sizeof rows / sizeof rows[0]);
  EXPECT_EQ(vq_child_get_uint64(p.get(), "lu", 0), UINT64_MAX);
  EXPECT_EQ(vq_child_get_int64(p.get(), "lu", 0), INT64_MAX);  // saturates

  errno = 0;
  EXPECT_EQ(vq_child_add_string(p.get(), "s", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_child_add_int(nullptr, "x", 1), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_child_add_int(p.get(), nullptr, 1), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ChildNames(p.get()).size(), sizeof rows / sizeof rows[0]);  // nothing appended
}

// Signed getters clamp at both ends. Unsigned ones check the size of the number without its sign
// and then negate it modulo the width. For uint32, "-2147483649" has a size that fits, so it gives
// 4294967296 - 2147483649 = 2147483647, while the size in "-4294967296" does not fit and gives
// UINT32_MAX. Reading is decimal and stops at the first other character, so "0x10" is 0.
TEST(VqElem, NumericGettersFollowStrtolAndClamp) {
  struct Row {
    const char *text;
    int i;
    uint32_t u;
    int64_t l;
    uint64_t lu;
  };
  const Row rows[] = {
      {"abc", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"  \t+12abc", 12, 12, 12, 12},
      {"-1", -1, UINT32_MAX, -1, UINT64_MAX},
      {"-5", -5, 4294967291u, -5, 18446744073709551611ull},
      {"2147483648", INT_MAX, 2147483648u, 2147483648ll, 2147483648ull},
      {"-2147483649", INT_MIN, 2147483647u, -2147483649ll, 18446744071562067967ull},
      {"4294967296", INT_MAX, UINT32_MAX, 4294967296ll, 4294967296ull},
      {"-4294967296", INT_MIN, UINT32_MAX, -4294967296ll, 18446744069414584320ull},
      {"9223372036854775808", INT_MAX, UINT32_MAX, INT64_MAX, 9223372036854775808ull},
      {"-9223372036854775809", INT_MIN, UINT32_MAX, INT64_MIN, 9223372036854775807ull},
      {"18446744073709551615", INT_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
      {"99999999999999999999999", INT_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
      {"-99999999999999999999999", INT_MIN, UINT32_MAX, INT64_MIN, UINT64_MAX},
      {"0x10", 0, 0, 0, 0},
      {"- 5", 0, 0, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    Elem p(vq_elem_new("p"));
    vq_child_add_string(p.get(), "n", r.text);
    // The default 77 must not appear in any row: the child exists, and text without a number reads
    // as 0.
    EXPECT_EQ(vq_child_get_int(p.get(), "n", 77), r.i);
    EXPECT_EQ(vq_child_get_uint32(p.get(), "n", 77), r.u);
    EXPECT_EQ(vq_child_get_int64(p.get(), "n", 77), r.l);
    EXPECT_EQ(vq_child_get_uint64(p.get(), "n", 77), r.lu);
    // The C library's 64-bit conversions agree with the 64-bit getters.
    EXPECT_EQ(vq_child_get_int64(p.get(), "n", 77), static_cast<int64_t>(std::strtoll(r.text, nullptr, 10)));
    EXPECT_EQ(vq_child_get_uint64(p.get(), "n", 77), static_cast<uint64_t>(std::strtoull(r.text, nullptr, 10)));
  }
}

// A missing child gives the default quietly. A null parent or name gives the default too, but with
// EINVAL, so the returned value alone does not reveal the misuse.
TEST(VqElem, GettersGiveTheDefaultForAMissingChild) {
  Elem p(vq_elem_new("p"));
  errno = kSentinel;
  EXPECT_EQ(vq_child_get_int(p.get(), "n", -7), -7);
  EXPECT_EQ(vq_child_get_uint32(p.get(), "n", 7), 7u);
  EXPECT_EQ(vq_child_get_int64(p.get(), "n", -8), -8);
  EXPECT_EQ(vq_child_get_uint64(p.get(), "n", 8), 8u);
  // The default comes back as given, 5 and not 1, so a caller can pass a value outside 0 and 1 to
  // detect a missing child.
  EXPECT_EQ(vq_child_get_bool(p.get(), "n", 5), 5);
  EXPECT_EQ(errno, kSentinel);
  errno = 0;
  EXPECT_EQ(vq_child_get_int(nullptr, "n", -7), -7);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_child_get_bool(p.get(), nullptr, 3), 3);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_child_get_string(nullptr, "n"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// The getter counts every text outside its short list of false words as true, even "" and "f". The
// validator knows "f" as false but answers -1 for words it does not list, such as "no" and "Off",
// which the getter takes as false. Neither trims: "false " with a space is true for one and -1 for
// the other.
TEST(VqElem, BoolWordListsDifferBetweenGetterAndValidator) {
  struct Row {
    const char *text;
    int getter;     // vq_child_get_bool
    int validator;  // vq_validate_bool
  };
  const Row rows[] = {
      {"true", 1, 1}, {"TRUE", 1, 1},   {"1", 1, 1},      {"t", 1, 1},     {"T", 1, 1},
      {"false", 0, 0}, {"FALSE", 0, 0}, {"0", 0, 0},      {"f", 1, 0},     {"F", 1, 0},
      {"no", 0, -1},  {"Off", 0, -1},   {"yes", 1, -1},   {"", 1, -1},     {"00", 1, -1},
      {"on", 1, -1},  {"false ", 1, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    Elem p(vq_elem_new("p"));
    vq_child_add_string(p.get(), "b", r.text);
    EXPECT_EQ(vq_child_get_bool(p.get(), "b", 9), r.getter);
    EXPECT_EQ(vq_validate_bool(r.text), r.validator);
  }
  // Null gets the same -1 as an unknown word, with EINVAL set as well.
  errno = 0;
  EXPECT_EQ(vq_validate_bool(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqElem, FreeingAParentFreesADeepWideTree) {
  // Under ASan any child left behind is a leak.
  vq_elem *root = vq_elem_new("root");
  vq_elem *at = root;
  // Each of the 50 levels adds 20 numbers and one "deeper" child, which becomes the next parent.
  // With the root that makes 50 * 21 + 1 = 1051 elements.
  for (int depth = 0; depth < 50; ++depth) {
    for (int i = 0; i < 20; ++i) vq_child_add_int(at, "n", i);
    at = vq_child_add(at, vq_elem_new("deeper"));
    // Gives each inner element attribute storage, so the free has more than names and children to
    // release.
    vq_attr_set(at, "depth", "x");
  }
  vq_elem_free(root);
}

#ifndef NDEBUG
// The checks exist just in builds with asserts, hence the NDEBUG guard. In the first block "b"
// matters: it makes the next pointer of "a" non-null, and with "a" as sole child the assert would
// not fire.
TEST(VqElemDeathTest, PreconditionsAreAsserted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        vq_elem *p = vq_elem_new("p");
        vq_elem *q = vq_elem_new("q");
        vq_child_add_string(p, "a", "1");
        vq_child_add_string(p, "b", "2");
        vq_child_add(q, vq_elem_child(p, "a"));  // still linked into p
      },
      "c->next == \\(\\(void \\*\\)0\\)");
  // The pattern is the text of the assertion with brackets and star escaped, so even a change of
  // spacing in that condition breaks this test.
  EXPECT_DEATH(vq_iterator_next(nullptr), "i!=\\(\\(void \\*\\)0\\)");
}
#endif

}  // namespace
