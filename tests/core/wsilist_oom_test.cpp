// Out of memory in the list: a failed call returns its failure, leaks
// nothing (ASan) and leaves the source list whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alloc_seam.h"
#include "wbembrismi/wsilist.h"

namespace {

void* dup_text(void* p) { return strdup(static_cast<char*>(p)); }
const char* text_key(void* p) { return static_cast<const char*>(p); }

// Joins the texts with no separator, so with one-letter elements the result shows both content and
// order.
std::string joined(WSIList* l) {
  std::string out;
  for (WSIListNode* n = WSIList_getFirst(l); n != nullptr; n = WSIList_getNext(n)) {
    out += static_cast<char*>(WSIList_getElement(n));
  }
  return out;
}

// NULL when the fixture itself could not be built.
WSIList* source() {
  WSIList* l = WSIList_new();
  for (const char* t : {"a", "k", "b", "k"}) {
    char* copy = strdup(t);
    // The tests run in order, so a missing list or text never reaches append. A text belongs to
    // the list only once append succeeds, so on failure it is freed apart from the list, and
    // free(NULL) does nothing.
    if (l == nullptr || copy == nullptr || !WSIList_append(l, copy)) {
      std::free(copy);
      WSIList_free(l, std::free);
      return nullptr;
    }
  }
  return l;
}

TEST(WSIListOom, CopyFailsWholeAtEveryAllocation) {
  // Built outside the callback, so one source serves all the runs and must still read "akbk" after
  // each.
  WSIList* src = source();
  long runs = wbr_test::alloc_each([&](bool) {
    WSIList* copy = WSIList_copy(src, dup_text, std::free);
    if (copy != nullptr) {
      EXPECT_EQ(joined(copy), "akbk");
      WSIList_free(copy, std::free);
    }
    EXPECT_EQ(joined(src), "akbk");
  });
  EXPECT_GT(runs, 4);
  WSIList_free(src, std::free);
}

TEST(WSIListOom, DetachLosesNoElement) {
  long runs = wbr_test::alloc_each([&](bool) {
    WSIList* src = source();
    // Here the fixture is built inside the callback and may itself fail. source() has then cleaned
    // up, leaving nothing to check.
    if (src == nullptr) return;
    WSIList* out = detachMatchedObjectsFromList(src, "k", text_key, std::free);
    if (out == nullptr) {
      EXPECT_EQ(joined(src), "akbk");
    } else {
      EXPECT_EQ(joined(src), "ab");
      EXPECT_EQ(joined(out), "kk");
    }
    // Also reached with out null after a failed detach, so WSIList_free must accept null.
    WSIList_free(out, std::free);
    WSIList_free(src, std::free);
  });
  EXPECT_GT(runs, 1);
}

TEST(WSIListOom, AppendAndPrependReportTheFailure) {
  WSIList* l = WSIList_new();
  char x[] = "x";
  wbr_test::alloc_fail_after(0);
  EXPECT_EQ(WSIList_append(l, x), 0);
  // Armed again for the second call, and disarmed before the checks that follow.
  wbr_test::alloc_fail_after(0);
  EXPECT_EQ(WSIList_prepend(l, x), 0);
  wbr_test::alloc_disarm();
  EXPECT_EQ(WSIList_isEmpty(l), 1);
  WSIList_free(l, nullptr);
}

}  // namespace
