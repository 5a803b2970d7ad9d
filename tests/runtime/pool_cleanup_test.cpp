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

int destroyed = 0;
void count(void*) { ++destroyed; }

struct Keyed {
  const char* key;  // the string routines' key is the first field
  hash_link link;
};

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
  stab* no_stab = nullptr;
  array* no_array = nullptr;
  hash* no_hash = nullptr;

  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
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
  EXPECT_EQ(pool_size(p), 2);
  pool_delete(p);  // ASan: both freed
}

}  // namespace
