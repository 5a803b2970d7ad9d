// Provider threads read facts while caching threads swap entries in and
// mark them offline and other threads add and delete entries: no entry is
// lost or duplicated, and no reader sees a half-replaced or freed entry
// (the sanitizer builds check the latter).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/cache_harness.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/sysinfo.h"

namespace {

using wbr_test::FilerPtr;
using wbr_test::HeldCache;
using wbr_test::NewFiler;

constexpr int kStable = 8;
constexpr int kVolatile = 4;
constexpr int kReaders = 16;
constexpr int kRounds = 1500;

std::string StableId(int i) { return "stable" + std::to_string(i); }
std::string VolatileId(int i) { return "volatile" + std::to_string(i); }

// A new entry whose version text and identity name carry the same
// generation, so a reader can tell a torn entry from a whole one.
CachedFiler* Generation(Filer* filer, int gen) {
  BRISMStatus s = BRISM_STATUS_INIT;
  CachedFiler* e = createCachedFilerEntry(filer, 0, &s);
  if (e == nullptr) return nullptr;
  const std::string text = std::string(filer->systemId) + " gen " + std::to_string(gen);
  e->filerData.versionText = wsistrdup(text.c_str());
  wsifree(e->filerData.sysInfo->name);
  e->filerData.sysInfo->name = wsistrdup(text.c_str());
  e->online = 1;
  e->cachedOnce = 1;
  return e;
}

// Counts of each system id in the cache list, read under the lock.
std::map<std::string, int> Census() {
  std::map<std::string, int> n;
  for (const auto& id : wbr_test::CacheOrder()) ++n[id];
  return n;
}

TEST(CacheConcurrency, ReadersSwapsAddsAndDeletes) {
  HeldCache cache;
  std::vector<FilerPtr> stable, changing;
  BRISMStatus s = BRISM_STATUS_INIT;
  for (int i = 0; i < kStable; ++i) {
    stable.push_back(NewFiler(StableId(i), 1));
    FilerCache_addEntry(stable.back().get(), 0, &s);
  }
  for (int i = 0; i < kVolatile; ++i) changing.push_back(NewFiler(VolatileId(i), 1));
  ASSERT_FALSE(checkStatus(&s));

  std::atomic<int> torn{0}, bad_census{0}, swaps{0}, reads{0};
  std::vector<std::thread> threads;

  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      // Every reader uses its own Filer records, as providers do.
      std::vector<FilerPtr> mine;
      for (int i = 0; i < kStable; ++i) mine.push_back(NewFiler(StableId(i), 1));
      for (int round = 0; round < kRounds; ++round) {
        Filer* f = mine[(round + r) % kStable].get();
        BRISMStatus st = BRISM_STATUS_INIT;
        char* text = nullptr;
        getSystemVersion(f, &st, nullptr, nullptr, nullptr, &text);
        BRISMSysInfo* info = getBRISMSysInfo(&st, f);
        CachedFiler* e = FilerCache_lockEntry(f, &st);
        if (e != nullptr) {
          const char* v = e->filerData.versionText;
          const char* n = e->filerData.sysInfo != nullptr ? e->filerData.sysInfo->name : nullptr;
          if (!representsSameFiler(e->filer, f->systemId) || (v != nullptr && (n == nullptr || strcmp(v, n) != 0)))
            ++torn;
          FilerCache_releaseEntry(f);
        }
        if (text != nullptr && strncmp(text, f->systemId, strlen(f->systemId)) != 0) ++torn;
        wsifree(text);
        freeBRISMSysInfo(info);
        clearBRISMStatus(&st);
        ++reads;
      }
    });
  }
  // Caching threads: dispatch as the monitor does, then swap in a new
  // generation or mark the entry offline.
  for (int c = 0; c < 3; ++c) {
    threads.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        BRISMStatus st = BRISM_STATUS_INIT;
        uint32_t period = 300;
        uint64_t id = 0;
        Filer* copy = notifyFirstExpiredCachedFiler(&period, &id, &st);
        if (copy != nullptr) {
          if ((round + c) % 5 == 0) {
            markFilerOffline(id);
          } else if (CachedFiler* e = Generation(copy, round)) {
            swapCachedFilers(id, e, &st);
            ++swaps;
          }
          freeFiler(copy);
        }
        clearBRISMStatus(&st);
      }
    });
  }
  // Providers adding and removing systems.
  for (int a = 0; a < 2; ++a) {
    threads.emplace_back([&, a] {
      for (int round = 0; round < kRounds; ++round) {
        BRISMStatus st = BRISM_STATUS_INIT;
        Filer* f = changing[(round + a) % kVolatile].get();
        if (round % 2 == 0) FilerCache_addEntry(f, 0, &st);
        else FilerCache_deleteEntry(f, &st);
        clearBRISMStatus(&st);
      }
    });
  }
  // An auditor: every stable system exactly once, every other at most once.
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      auto n = Census();
      for (int i = 0; i < kStable; ++i)
        if (n[StableId(i)] != 1) ++bad_census;
      for (int i = 0; i < kVolatile; ++i)
        if (n[VolatileId(i)] > 1) ++bad_census;
    }
  });
  for (auto& t : threads) t.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(bad_census.load(), 0);
  EXPECT_EQ(reads.load(), kReaders * kRounds);
  EXPECT_GT(swaps.load(), 0);
  auto n = Census();
  for (int i = 0; i < kStable; ++i) EXPECT_EQ(n[StableId(i)], 1) << StableId(i);
  EXPECT_LE(n.size(), static_cast<size_t>(kStable + kVolatile));
}

}  // namespace
