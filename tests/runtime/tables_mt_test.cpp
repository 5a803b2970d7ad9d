// Threads sharing hash and string tables through their recursive locks,
// references dropped from several threads, and sorts with extra arguments
// running side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "wbembrismi/array.h"
#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"

namespace {

// Eight threads at a time work on hash and string tables, and the main thread checks the totals
// once they are joined. The hash tests store heap items that destroy_item frees and counts in
// destroyed, so a lost or doubled destruction shows up as a wrong count. That counter is global,
// so each hash test resets it before its threads start, and calls_back has to be off again before
// a table is deleted. The string table and sorting tests give each thread its own tables, apart
// from one shared table that is only read.
constexpr int kThreads = 8;
constexpr int kPerThread = 300;

struct Item {
  char *key;
  hash_link link;
  hash *owner;  // the destructor looks into the table it is destroyed from
};

std::atomic<int> destroyed{0};
std::atomic<bool> calls_back{false};

// On removal it runs under the table's lock and calls back into the same
// table: the lock must be recursive. (Not while the table is deleted.)
void destroy_item(void *p) {
  auto *it = static_cast<Item *>(p);
  if (calls_back.load()) {
    hash_stats st;
    hash_stat(it->owner, &st);
    (void)hash_get(it->owner, "no such key");
  }
  free(it->key);
  delete it;
  destroyed.fetch_add(1, std::memory_order_relaxed);
}

void run_threads(const std::function<void(int)> &body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  // Joining before the return keeps the callers' locals alive for as long as a thread can reach
  // them through a lambda that captured them by reference.
  for (auto &th : threads) th.join();
}

std::string key_for(int t, int i) { return "t" + std::to_string(t) + "-key-" + std::to_string(i); }

TEST(TablesThreaded, OperationsFromManyThreadsOnOneGrowingTable) {
  destroyed = 0;
  hash *table = hash_new(0, offsetof(Item, link), nullptr, nullptr, destroy_item);
  ASSERT_NE(table, nullptr);
  std::atomic<int> lost{0};
  calls_back = true;
  run_threads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      std::string k = key_for(t, i);
      auto *it = new Item{strdup(k.c_str()), {}, table};
      if (hash_add(table, it->key, it) != 0) lost.fetch_add(1);
      // Keys carry the thread number, so no other thread can replace or remove this item between
      // the add and the lookup.
      if (hash_get(table, k.c_str()) != it) lost.fetch_add(1);
      // The key belongs to the item and is freed with it, so after a successful removal neither
      // the item nor its key may be touched.
      if (i % 3 == 0 && hash_remove(table, it->key) != 0) lost.fetch_add(1);
      hash_stats st;
      hash_stat(table, &st);
    }
  });
  EXPECT_EQ(lost.load(), 0);
  hash_stats st;
  hash_stat(table, &st);
  // Indices 0, 3, ..., 297 were removed: (300 + 2) / 3 = 100 per thread, rounded up because index
  // 0 counts. That leaves 8 * 200 = 1600 items stored and 800 destroyed.
  const int removed_per_thread = (kPerThread + 2) / 3;
  EXPECT_EQ(st.hs_items_stored, kThreads * (kPerThread - removed_per_thread));
  EXPECT_GT(st.hs_buckets, 7);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      void *found = hash_get(table, key_for(t, i).c_str());
      EXPECT_EQ(found != nullptr, i % 3 != 0) << key_for(t, i);
    }
  EXPECT_EQ(destroyed.load(), kThreads * removed_per_thread);
  calls_back = false;
  hash_delete(table);
  EXPECT_EQ(destroyed.load(), kThreads * kPerThread);
}

TEST(TablesThreaded, ReferencesTakenAndDroppedConcurrently) {
  destroyed = 0;
  hash *table = hash_new(101, offsetof(Item, link), nullptr, nullptr, destroy_item);
  auto *it = new Item{strdup("only"), {}, table};
  hash_add(table, it->key, it);
  run_threads([&](int) {
    for (int i = 0; i < 200; ++i) {
      hash *mine = hash_reference(table);
      EXPECT_NE(hash_get(mine, "ONLY"), nullptr);
      hash_delete(mine);
    }
  });
  EXPECT_EQ(destroyed.load(), 0);
  // Every thread holds one reference at the end; the last drop frees.
  for (int t = 0; t < kThreads; ++t) hash_reference(table);
  // With the creator's reference the count stands at 1 + 8 = 9 here. The eight drops leave 1, so
  // the item must survive until the delete below.
  run_threads([&](int) { hash_delete(table); });
  EXPECT_EQ(destroyed.load(), 0);
  hash_delete(table);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(TablesThreaded, StringTablesOnePerThreadAndSharedReaders) {
  // A shared table written before the threads start and only read by them.
  stab *shared = stab_new("Content-Type", "text/xml", "Content-Length", "42", nullptr);
  run_threads([&](int t) {
    stab *own = stab_new(nullptr);
    for (int i = 0; i < kPerThread; ++i) {
      stab_addn(own, key_for(t, i).c_str(), i);
      EXPECT_EQ(stab_getn(shared, "content-length"), 42);
      EXPECT_STREQ(stab_get(shared, "CONTENT-TYPE"), "text/xml");
    }
    stab *copy = stab_clone(own, nullptr);
    EXPECT_EQ(stab_size(copy), kPerThread);
    EXPECT_EQ(stab_getn(copy, key_for(t, kPerThread - 1).c_str()), kPerThread - 1);
    stab_delete(copy);
    stab_delete(own);
  });
  stab_delete(shared);
}

TEST(TablesThreaded, SortsWithExtraArgumentsSideBySide) {
  run_threads([](int t) {
    stab *values = stab_new(nullptr);
    array *keys = array_new(pool_default_free);
    for (int i = 0; i < 200; ++i) {
      std::string k = "k" + std::to_string(i);
      // 37 shares no factor with 200, so the values are 0 to 199 in scrambled order without
      // repeats; for t = 0, i = 6 gives 222 % 200 = 22.
      stab_addn(values, k.c_str(), (i * 37 + t) % 200);
      array_append(keys, strdup(k.c_str()));
    }
    int order = (t % 2 == 0) ? 1 : -1;
    for (int round = 0; round < 5; ++round) {
      array_sort_2(keys, stab_value_comparen, values, ARRAY_INT_ARG(order));
      for (int i = 1; i < array_size(keys); ++i) {
        int prev = stab_getn(values, static_cast<const char *>(array_get(keys, i - 1)));
        int cur = stab_getn(values, static_cast<const char *>(array_get(keys, i)));
        // Multiplying by -1 lets one comparison check descending order too: 9 before 4 becomes -9
        // <= -4.
        EXPECT_LE(prev * order, cur * order);
      }
      array_sort_1(keys, array_numeric_string_sorter, ARRAY_INT_ARG(order));
    }
    array_delete(keys);
    stab_delete(values);
  });
}

}  // namespace
