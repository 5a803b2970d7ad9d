/*
 * Checks that arrays, string tables and hashes tied to a pool are deleted with it, and only once.
 * They are tied in two ways: a clean-up given the address of the host's variable deletes what the
 * variable holds and sets it to null, while the pool constructors and clone calls register the
 * container itself with its delete routine. The text of pool_dump shows which routine was
 * registered, and a counter shows that the items went with their container. Leaks and double
 * deletion are left to the address sanitizer to find.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "wbembrismi/array.h"
#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"

namespace {

// Counts the items that containers hand to their delete routine; a test that uses it must first
// set it to zero.
int destroyed = 0;
void count(void*) { ++destroyed; }

// The table finds the link through the offset given to hash_new, so the link may stand anywhere,
// but the key must stay first.
struct Keyed {
  const char* key;  // the string routines' key is the first field
  hash_link link;
};

// Flushes stdio's buffer while the capture is on, so that the returned string holds the whole
// dump.
std::string dump(pool* p) {
  testing::internal::CaptureStdout();
  pool_dump(p);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(PoolCleanupContainers, DeleteWhatTheVariableHoldsAndClearIt) {
  destroyed = 0;
  int item = 0;
  array* a = array_new(count);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(array_append(a, &item), 0);
  Keyed k{"key", {}};
  hash* h = hash_new(0, offsetof(Keyed, link), nullptr, nullptr, count);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(hash_add(h, k.key, &k), 0);
  stab* s = stab_new("key", "value", nullptr);
  ASSERT_NE(s, nullptr);
  // Variables that hold null when the pool goes: their clean-ups must pass over them.
  stab* no_stab = nullptr;
  array* no_array = nullptr;
  hash* no_hash = nullptr;

  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  // The address of the variable is registered, not the container, so the variable must outlive the
  // pool.
  pool_add_cleanup_real(p, pool_cleanup_stab, &s, "t.c", 1);
  pool_add_cleanup_real(p, pool_cleanup_array, &a, "t.c", 2);
  pool_add_cleanup_real(p, pool_cleanup_hash, &h, "t.c", 3);
  pool_add_cleanup_real(p, pool_cleanup_stab, &no_stab, "t.c", 4);
  pool_add_cleanup_real(p, pool_cleanup_array, &no_array, "t.c", 5);
  pool_add_cleanup_real(p, pool_cleanup_hash, &no_hash, "t.c", 6);
  char expected[512];
  snprintf(expected, sizeof expected,
           "Pool %p:\n"
           "  %p\tt.c             1 (stab)\n"
           "  %p\tt.c             2 (array)\n"
           "  %p\tt.c             3 (hash)\n",
           static_cast<void*>(p), static_cast<void*>(&s), static_cast<void*>(&a),
           static_cast<void*>(&h));
  // Only the beginning is compared, as the lines for the three null variables follow and are not
  // spelled out.
  EXPECT_EQ(dump(p).substr(0, strlen(expected)), expected);
  pool_delete(p);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(destroyed, 2);  // the array's and the table's item (ASan: no leak)
}

TEST(PoolCleanupContainers, PoolConstructorsRegisterTheirDelete) {
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(array_pnew(p, nullptr), nullptr);
  ASSERT_NE(stab_pnew(p, "k", "v", nullptr), nullptr);
  // One registration for each container; the pair inside the string table adds none of its own.
  EXPECT_EQ(pool_size(p), 2);
  pool_delete(p);  // ASan: both freed
}

// A clone, registered with P, of a one-entry table.
void* clone_on(pool* p, hash* (*clone)(const hash*, pool*) noexcept) {
  // The source is deleted before the clone is used, so a clone that shared memory with it would
  // show up under the address sanitizer.
  stab* s = stab_new("k", "v", nullptr);
  void* c = clone(s, p);
  stab_delete(s);
  return c;
}

// A host that takes a container out of its pool names the container's own
// delete routine; the container is then deleted once, by the host.
TEST(PoolCleanupContainers, RegistrationsNameTheDeleteRoutine) {
  // One way of making a container in a pool, with the delete routine that its registration must
  // carry.
  struct Case {
    const char* name;
    void* (*make)(pool*);
    pool_cleanup_fn routine;
  } cases[] = {
      {"array_pnew", [](pool* p) -> void* { return array_pnew(p, nullptr); },
       reinterpret_cast<pool_cleanup_fn>(array_delete)},
      {"stab_pnew", [](pool* p) -> void* { return stab_pnew(p, "k", "v", nullptr); },
       reinterpret_cast<pool_cleanup_fn>(stab_delete)},
      {"stab_pnew2", [](pool* p) -> void* { return stab_pnew2(p, 1, "k", "v", nullptr); },
       reinterpret_cast<pool_cleanup_fn>(stab_delete)},
      {"hash_pnew",
       [](pool* p) -> void* {
         return hash_pnew(p, 0, offsetof(Keyed, link), nullptr, nullptr, nullptr);
       },
       reinterpret_cast<pool_cleanup_fn>(hash_delete)},
      {"stab_clone", [](pool* p) { return clone_on(p, stab_clone); },
       reinterpret_cast<pool_cleanup_fn>(stab_delete)},
      {"hash_clone", [](pool* p) { return clone_on(p, hash_clone); },
       reinterpret_cast<pool_cleanup_fn>(hash_delete)},
  };
  for (const Case& c : cases) {
    pool* p = pool_new();
    void* made = c.make(p);
    ASSERT_NE(made, nullptr) << c.name;
    char tag[64];
    snprintf(tag, sizeof tag, " (cleanup routine: %p)\n", reinterpret_cast<void*>(c.routine));
    EXPECT_NE(dump(p).find(tag), std::string::npos) << c.name << "\n" << dump(p);
    // This takes effect only if routine and data both match the registration. Otherwise the pool
    // would still delete the container, and the host would do so again below.
    pool_remove_cleanup(p, c.routine, made);
    EXPECT_EQ(pool_size(p), 0) << c.name;
    pool_delete(p);
    // A string table is a hash by type, as clone_on shows by taking stab_clone, so hash_delete
    // serves all cases but the array.
    if (c.routine == reinterpret_cast<pool_cleanup_fn>(array_delete))
      array_delete(static_cast<array*>(made));
    else
      hash_delete(static_cast<hash*>(made));  // ASan: not deleted twice
  }
}

}  // namespace
