// Out of memory in the arrays, hash tables and string tables: every
// failure gives the out-of-memory result, keeps what was stored and leaks
// nothing (ASan).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "array_internal.h"
#include "support/alloc_seam.h"
#include "wbembrismi/array.h"
#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"

namespace {

using wbr_test::alloc_count;
using wbr_test::alloc_disarm;
using wbr_test::alloc_fail_after;
using wbr_test::alloc_failed;

// Runs step(n) for n = 0, 1, 2, ... until a run that the failure of the
// nth allocation (armed by step through Fail) no longer reaches.
template <typename Step>
void each_failure(Step step) {
  // A step that makes k allocations fires for n = 0 to k - 1 and ends the loop at n = k. The bound
  // only stops a step whose failure keeps firing.
  for (long n = 0; n < 100000; ++n)
    if (!step(n)) return;
  ADD_FAILURE() << "the failure never stopped firing";
}

// Arms the failure of the nth allocation from now; fired() disarms and
// says whether it fired.
class Fail {
 public:
  // Counting starts here, so whatever a step builds before creating its Fail cannot be hit by the
  // failure.
  explicit Fail(long n) { alloc_fail_after(n); }
  ~Fail() { alloc_disarm(); }
  Fail(const Fail &) = delete;
  Fail &operator=(const Fail &) = delete;
  bool fired() {
    // The flag is read before disarming, and disarming at once lets the checks and clean-up that
    // follow allocate normally.
    bool f = alloc_failed();
    alloc_disarm();
    return f;
  }
};

array *numbered(int n) {
  // The array owns its strdup'ed strings and frees them through pool_default_free, so ASan can
  // notice an item that a failed call loses or frees twice.
  array *a = array_new(pool_default_free);
  for (int i = 0; i < n; ++i) EXPECT_EQ(array_append(a, strdup(std::to_string(i).c_str())), 0);
  return a;
}

void expect_numbered(const array *a, int n) {
  ASSERT_EQ(array_size(a), n);
  for (int i = 0; i < n; ++i)
    EXPECT_STREQ(static_cast<const char *>(array_get(a, i)), std::to_string(i).c_str());
}

TEST(ArrayOom, FailedGrowthKeepsTheItems) {
  array *a = numbered(16);
  alloc_fail_after(0);
  // With 16 items in a capacity of 16 the append cannot avoid growing. The array passes itself
  // merely as a non-null pointer: the call has to fail, so the item is never stored and never
  // freed.
  EXPECT_EQ(array_append(a, a), 3);
  EXPECT_TRUE(alloc_failed());
  alloc_disarm();
  EXPECT_EQ(wbr_tables::array_alloc_failures(a), 1);
  EXPECT_EQ(wbr_tables::array_capacity(a), 16);
  expect_numbered(a, 16);

  alloc_fail_after(0);
  EXPECT_EQ(array_unshift(a, a), 3);
  alloc_disarm();
  EXPECT_EQ(wbr_tables::array_alloc_failures(a), 2);
  expect_numbered(a, 16);

  array *src = numbered(1);
  alloc_fail_after(0);
  // Both arrays are checked afterwards, since a failure half-way could leave the item in both or
  // in neither.
  EXPECT_EQ(array_cat(a, src), 3);
  alloc_disarm();
  EXPECT_EQ(wbr_tables::array_alloc_failures(a), 3);
  expect_numbered(a, 16);
  expect_numbered(src, 1);

  // Memory back: the same calls succeed.
  EXPECT_EQ(array_cat(a, src), 0);
  EXPECT_EQ(array_size(a), 17);
  array_delete(src);
  array_delete(a);

  // The very first growth, and creation.
  array *fresh = array_new(nullptr);
  alloc_fail_after(0);
  EXPECT_EQ(array_append(fresh, nullptr), 3);
  alloc_disarm();
  EXPECT_EQ(array_size(fresh), 0);
  EXPECT_EQ(array_items(fresh), nullptr);
  array_delete(fresh);
  alloc_fail_after(0);
  EXPECT_EQ(array_new(nullptr), nullptr);
  alloc_disarm();
}

TEST(ArrayOom, GrepAndIntersectFailWhole) {
  // grep: NULL, and every item of the consumed array freed exactly once.
  each_failure([](long n) {
    array *a = numbered(40);
    Fail fail(n);
    // The predicate keeps all 40 items. array_grep consumes its input whether it succeeds or not,
    // which is why a is not deleted here.
    array *g = array_grep(a, [](void *, void *) { return 1; }, nullptr);
    bool fired = fail.fired();
    if (fired) {
      EXPECT_EQ(g, nullptr) << n;
    } else {
      expect_numbered(g, 40);
      array_delete(g);
    }
    return fired;
  });
  // intersect: NULL with nothing moved, or the whole result.
  each_failure([](long n) {
    array *big = numbered(30);
    array *small = numbered(20);
    Fail fail(n);
    array *common = array_intersect(big, small, array_string_keyof);
    bool fired = fail.fired();
    // The result decides here, not fired: a failure may fire and the intersection still come out
    // whole. NULL requires that it fired and that small still has its 20 items; on success those
    // have left small for the result, so the deletes free each string once.
    if (common == nullptr) {
      EXPECT_TRUE(fired);
      expect_numbered(small, 20);
    } else {
      EXPECT_EQ(array_size(common), 20);
      EXPECT_EQ(array_size(small), 0);
      array_delete(common);
    }
    expect_numbered(big, 30);
    array_delete(big);
    array_delete(small);
    return fired;
  });
}

struct Item {
  const char *key;
  hash_link link;
};

void *clone_item(const void *p) {
  // The table releases items with free, so copies and originals alike have to come from malloc.
  // The copy is shallow and shares the key pointer, which works because the keys are string
  // literals.
  auto *c = static_cast<Item *>(malloc(sizeof(Item)));
  if (c != nullptr) *c = *static_cast<const Item *>(p);
  return c;
}

TEST(HashOom, CreationCloneAndGrowth) {
  each_failure([](long n) {
    Fail fail(n);
    hash *t = hash_new_with_clone(0, offsetof(Item, link), nullptr, nullptr, clone_item, free);
    bool fired = fail.fired();
    EXPECT_EQ(t == nullptr, fired) << n;
    if (t != nullptr) hash_delete(t);
    return fired;
  });

  static const char *keys[] = {"k00", "k01", "k02", "k03", "k04", "k05", "k06", "k07",
                               "k08", "k09", "k10", "k11", "k12", "k13", "k14", "k15"};
  hash *t = hash_new_with_clone(0, offsetof(Item, link), nullptr, nullptr, clone_item, free);
  // Placement new builds the item in malloc storage, to match the free given to the table. 14
  // items on 7 buckets make two per bucket, the most it takes before growing.
  for (int i = 0; i < 14; ++i) hash_add(t, keys[i], new (malloc(sizeof(Item))) Item{keys[i], {}});
  // The 15th add would grow to 15 buckets; without memory it stays at 7
  // and the add still goes in.
  Item *extra = new (malloc(sizeof(Item))) Item{keys[14], {}};
  alloc_fail_after(0);
  EXPECT_EQ(hash_add(t, keys[14], extra), 0);
  EXPECT_TRUE(alloc_failed());
  alloc_disarm();
  hash_stats st;
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_buckets, 7);
  EXPECT_EQ(st.hs_items_stored, 15);
  // The next add tries the failed growth again: 7 buckets become 2 * 7 + 1 = 15.
  Item *more = new (malloc(sizeof(Item))) Item{keys[15], {}};
  EXPECT_EQ(hash_add(t, keys[15], more), 0);
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_buckets, 15);

  each_failure([t](long n) {
    Fail fail(n);
    hash *c = hash_clone(t, nullptr);
    bool fired = fail.fired();
    EXPECT_EQ(c == nullptr, fired) << n;
    if (c != nullptr) {
      hash_stats cs;
      hash_stat(c, &cs);
      EXPECT_EQ(cs.hs_items_stored, 16);
      hash_delete(c);
    }
    return fired;
  });
  hash_delete(t);
}

TEST(StabOom, AddsReportOutOfMemoryAndKeepTheTable) {
  stab *t = stab_new("a", "1", nullptr);
  // 100 characters do not fit the inline space of an entry, which takes 31, so each text needs an
  // allocation of its own.
  const std::string longv(100, 'v'), longk(100, 'k');

  // New key: no entry, nothing added.
  alloc_fail_after(0);
  EXPECT_EQ(stab_add(t, "b", "2"), 3);
  alloc_disarm();
  EXPECT_EQ(stab_key(t, "b"), nullptr);
  alloc_fail_after(1);  // the entry goes, its long key copy fails
  EXPECT_EQ(stab_add(t, longk.c_str(), "2"), 3);
  alloc_disarm();
  EXPECT_EQ(stab_size(t), 1);

  // Present key, long value that cannot be copied: empty value, 3.
  alloc_fail_after(0);
  EXPECT_EQ(stab_add(t, "a", longv.c_str()), 3);
  alloc_disarm();
  // The default "absent" tells an entry with an empty value from an entry that is gone.
  EXPECT_STREQ(stab_get_def(t, "a", "absent"), "");

  // nocheck: a failed entry leaves the old one.
  stab_add(t, "a", "1");
  alloc_fail_after(0);
  EXPECT_EQ(stab_add_nocheck(t, "a", "2"), 3);
  alloc_disarm();
  EXPECT_STREQ(stab_get(t, "a"), "1");
  // The key is short, so the new entry is allocation 0 and the copy of the long value is
  // allocation 1. Unlike a failed entry, this failure costs the old value: the key stays, with an
  // empty text.
  alloc_fail_after(1);
  EXPECT_EQ(stab_add_nocheck(t, "a", longv.c_str()), 3);
  alloc_disarm();
  EXPECT_STREQ(stab_get_def(t, "a", "absent"), "");
  EXPECT_EQ(stab_size(t), 1);
  stab_delete(t);
}

TEST(StabOom, ShortTextsNeedNoAllocationBeyondTheEntry) {
  stab *t = stab_new("k", "x", nullptr);
  const std::string v31(31, 'a'), v32(32, 'b');
  struct Row {
    const char *what;
    std::string value;
    long allocations;
  } rows[] = {{"31 inline", v31, 0}, {"32 heap", v32, 1}, {"3 inline again", "abc", 0}};
  // The order of the rows matters, as they all set the same key: "abc" comes after the heap value
  // to show that a short text goes back inline without allocating.
  for (const Row &r : rows) {
    // 1000 is far more than one add uses, so nothing fails and arming only starts the count that
    // alloc_count reads.
    alloc_fail_after(1000);
    EXPECT_EQ(stab_add(t, "k", r.value.c_str()), 0);
    long used = alloc_count();
    alloc_disarm();
    EXPECT_EQ(used, r.allocations) << r.what;
  }
  alloc_fail_after(1000);
  stab_add(t, "new31chars_key_xxxxxxxxxxxxxxxx", v31.c_str());
  EXPECT_EQ(alloc_count(), 1);  // the entry only
  alloc_disarm();
  stab_delete(t);
}

TEST(StabOom, WholeTableCallsFailCleanly) {
  const std::string longv(60, 'v'), longk(60, 'K');
  // The empty value of beta is what stab_prune drops below, and the 60-character pair forces
  // separate copies of a key and a value.
  stab *t = stab_new("alpha", "1", "beta", "", longk.c_str(), longv.c_str(), "gamma", "3", nullptr);
  each_failure([&](long n) {
    Fail fail(n);
    stab *c = stab_clone(t, nullptr);
    bool fired = fail.fired();
    EXPECT_EQ(c == nullptr, fired) << n;
    if (c != nullptr) {
      EXPECT_EQ(stab_size(c), 4);
      EXPECT_EQ(stab_get(c, longk.c_str()), longv);
      stab_delete(c);
    }
    return fired;
  });
  each_failure([&](long n) {
    Fail fail(n);
    stab *c = stab_new("alpha", "1", longk.c_str(), longv.c_str(), nullptr);
    bool fired = fail.fired();
    EXPECT_EQ(c == nullptr, fired) << n;
    stab_delete(c);
    return fired;
  });
  each_failure([&](long n) {
    Fail fail(n);
    array *keys = stab_keys(t);
    bool fired = fail.fired();
    // All the keys or none.
    EXPECT_EQ(keys == nullptr, fired) << n;
    if (keys != nullptr) {
      EXPECT_EQ(array_size(keys), 4) << n;
      array_delete(keys);
    }
    return fired;
  });
  {
    // Pruning needs no memory of its own, so it never stops half-way.
    stab *c = stab_clone(t, nullptr);
    ASSERT_NE(c, nullptr);
    Fail fail(0);
    EXPECT_EQ(stab_prune(c), 1);
    EXPECT_FALSE(fail.fired());
    EXPECT_EQ(stab_size(c), 3);
    stab_delete(c);
  }
  each_failure([&](long n) {
    Fail fail(n);
    // Two calls share one countdown, so the failure may hit the debug text or the matching. Either
    // result can be null while the other is not, and each is released on its own.
    char *text = stab_debug_contents(t);
    array *m = stab_match_keys(t, "^(alpha|gamma)$", nullptr);
    bool fired = fail.fired();
    EXPECT_EQ(text == nullptr || m == nullptr, fired) << n;
    if (m != nullptr) {
      EXPECT_EQ(array_size(m), 2);
      array_delete(m);
    }
    pool_default_free(text);
    return fired;
  });
  each_failure([&](long n) {
    char *error = nullptr;
    Fail fail(n);
    // The pattern is invalid, so the result is NULL with or without memory. Only the error message
    // tells the cases apart: it is null when memory ran out.
    array *m = stab_match_keys(t, "(", &error);
    bool fired = fail.fired();
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(error == nullptr, fired) << n;
    pool_default_free(error);
    return fired;
  });
  each_failure([&](long n) {
    // The target is built before arming, and anew for each n, because nothing here checks what a
    // failed merge leaves in it; only the return code counts.
    stab *m = stab_new("a", "x", nullptr);
    Fail fail(n);
    int rc = stab_merge(m, t);
    bool fired = fail.fired();
    EXPECT_EQ(rc, fired ? 3 : 0) << n;
    stab_delete(m);
    return fired;
  });
  stab_delete(t);
}

}  // namespace
