// Out of memory in element trees, the encoder, results and encrypted
// children: every failing call reports ENOMEM, leaks nothing (ASan) and
// leaves the tree as it was before the call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alloc_seam.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_results.h"

namespace {

constexpr char kKey[] = "0123456789abcdef";

int CountChildren(const vq_elem *e) {
  int n = 0;
  vq_iterator it = vq_child_iterator(e);
  while (vq_iterator_next(&it) != nullptr) ++n;
  return n;
}

// Runs one step; on failure checks ENOMEM and that the parent kept its
// children. Returns whether the step succeeded.
bool AddStep(vq_elem *parent, vq_elem *(*add)(vq_elem *)) {
  int before = CountChildren(parent);
  errno = 0;
  vq_elem *child = add(parent);
  if (child != nullptr) {
    EXPECT_EQ(CountChildren(parent), before + 1);
    return true;
  }
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(CountChildren(parent), before);
  return false;
}

TEST(VqElemOom, BuildingATreeFailsCleanlyAtEveryAllocation) {
  std::string expected;
  long runs = wbr_test::alloc_each([&](bool) {
    errno = 0;
    vq_elem *root = vq_elem_new("volume-create");
    if (root == nullptr) {
      EXPECT_EQ(errno, ENOMEM);
      return;
    }
    bool ok = true;
    // The first attribute makes the table: a failure leaves none behind.
    errno = 0;
    if (!vq_attr_set(root, "version", "1.3")) {
      EXPECT_EQ(errno, ENOMEM);
      EXPECT_EQ(vq_attr_get(root, "version"), nullptr);
      ok = false;
    }
    ok = ok && AddStep(root, [](vq_elem *p) { return vq_child_add_string(p, "containing-aggr-name", "aggr0"); });
    ok = ok && AddStep(root, [](vq_elem *p) { return vq_child_const_add_uint64(p, "size", 1ull << 40); });
    ok = ok && AddStep(root, [](vq_elem *p) { return vq_child_add_bool(p, "space-reserve", 1); });
    ok = ok && AddStep(root, [](vq_elem *p) {
           return vq_child_add_string_encrypted(p, "password", "a secret of some length", kKey);
         });
    ok = ok && AddStep(root, [](vq_elem *p) { vq_elem *c = vq_elem_new_const_name("empty");
      return c != nullptr ? vq_child_add(p, c) : nullptr; });
    if (ok) {
      vq_elem *last = vq_elem_child(root, "empty");
      errno = 0;
      if (!vq_elem_set_content(last, std::string(100, 'c').c_str())) {
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_STREQ(vq_elem_get_content(last), "");  // the old content stays
        ok = false;
      }
    }
    if (ok) {
      errno = 0;
      char *secret = vq_child_get_string_encrypted(root, "password", kKey);
      if (secret == nullptr) {
        EXPECT_EQ(errno, ENOMEM);
        ok = false;
      } else {
        EXPECT_STREQ(secret, "a secret of some length");
        vq_free(secret);
      }
    }
    if (ok) {
      errno = 0;
      char *text = vq_elem_sprintf(root);
      if (text == nullptr) {
        EXPECT_EQ(errno, ENOMEM);
      } else {
        if (expected.empty()) expected = text;
        EXPECT_EQ(text, expected);
        vq_free(text);
      }
    }
    vq_elem_free(root);
  });
  EXPECT_GT(runs, 10);
  EXPECT_NE(expected.find("<size>1099511627776</size>"), std::string::npos);
}

TEST(VqElemOom, AFailedNewAttributeLeavesNoEntry) {
  // A value too long to sit inside the entry needs an allocation of its own.
  const std::string value(200, 'v');
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first attribute" : "beside another");
    wbr_test::alloc_each([&](bool) {
      vq_elem *e = vq_elem_new("e");
      if (e == nullptr) return;
      if (!first && !vq_attr_set(e, "a", "1")) {
        vq_elem_free(e);
        return;
      }
      errno = 0;
      if (!vq_attr_set(e, "long", value.c_str())) {
        EXPECT_EQ(errno, ENOMEM);
        const char *got = vq_attr_get(e, "long");
        if (first) {
          EXPECT_EQ(got, nullptr);
        } else {
          EXPECT_STREQ(got, "");
        }
        wbr_test::alloc_disarm();
        char *text = vq_elem_encode(e, -1, "");
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, first ? "<e/>" : "<e a=\"1\"/>");  // no empty "long" written
        vq_free(text);
      } else {
        EXPECT_EQ(vq_attr_get(e, "long"), value);
      }
      vq_elem_free(e);
    });
  }
}

TEST(VqElemOom, CompactAppendKeepsTheCallersBuffer) {
  vq_elem *root = vq_elem_new("r");
  for (int i = 0; i < 40; ++i) vq_child_add_int(root, "number", i);
  char *full = vq_elem_encode(root, -1, "");
  ASSERT_NE(full, nullptr);
  const std::string head = "<head/>";
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 1000);
    char *buf = strdup(head.c_str());  // the caller's own buffer, exactly full
    size_t used = head.size();
    wbr_test::alloc_fail_after(n);
    int ok = vq_elem_sprintf_compact(&buf, &used, root);
    bool fired = wbr_test::alloc_failed();
    wbr_test::alloc_disarm();
    ASSERT_NE(buf, nullptr);
    if (ok) {
      EXPECT_EQ(std::string(buf), head + full);
    } else {
      // What was written is a complete prefix, still terminated.
      EXPECT_EQ(errno, ENOMEM);
      EXPECT_EQ(std::strlen(buf), used);
      EXPECT_EQ((head + full).compare(0, used, buf), 0);
    }
    std::free(buf);
    if (!fired) break;
    EXPECT_EQ(ok, 0);
  }
  vq_free(full);
  vq_elem_free(root);
}

TEST(VqElemOom, ResultsFailOrComeOutWhole) {
  wbr_test::alloc_each([](bool) {
    errno = 0;
    vq_elem *r = vq_results_new("failed", "x < y", 13001);
    if (r == nullptr) {
      EXPECT_EQ(errno, ENOMEM);
      return;
    }
    EXPECT_STREQ(vq_attr_get(r, "status"), "failed");
    EXPECT_STREQ(vq_attr_get(r, "errno"), "13001");
    const char *reason = vq_results_reason(r);
    ASSERT_NE(reason, nullptr);
    // A reason that could not be encoded is left out ("Unknown").
    const std::string got = reason;
    EXPECT_TRUE(got == "x < y" || got == "Unknown" || got == "Can't decode error message.") << got;
    vq_child_add_int(r, "n", 1);
    vq_results_set_failed(r, 60, "later");
    EXPECT_EQ(vq_elem_has_children(r), 0);
    EXPECT_EQ(vq_results_status(r), 0);
    vq_elem_free(r);
  });
}

}  // namespace
