// Cloning locks under threads: a second thread waits for the holder, and
// many threads lock the locks of a few systems while the systems are added
// and removed, each lock excluding all the time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pending_internal.h"
#include "support/test_env.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/pending.h"

namespace {

Filer system(const char* id) {
  Filer f{};
  f.systemId = const_cast<char*>(id);
  return f;
}

class CloningThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEGASUS_HOME", dir.path().c_str(), 1);
    initializeCloningMutexList(&status);
  }
  void TearDown() override {
    terminateCloningMutexList();
    unsetenv("PEGASUS_HOME");
    clearBRISMStatus(&status);
  }
  wbr_test::TempDir dir;
  BRISMStatus status = BRISM_STATUS_INIT;
};

TEST_F(CloningThreads, ASecondThreadWaitsForTheHolder) {
  // S7 was never added: locking makes its lock, and it excludes.
  Filer s7 = system("S7");
  _lockCloningMutex(&s7, &status, "main");
  ASSERT_EQ(wbr::core::cloning_users("S7"), 1);
  std::vector<std::string> order;
  std::thread second([&] {
    BRISMStatus st = BRISM_STATUS_INIT;
    _lockCloningMutex(&s7, &st, "second");
    order.push_back("second locked");
    _unlockCloningMutex(&s7, &st, "second");
    EXPECT_EQ(st.ok, 1);
  });
  // Counted as a user: it is at the lock or waiting on it.
  while (wbr::core::cloning_users("S7") < 2) std::this_thread::yield();
  order.push_back("main unlocks");
  _unlockCloningMutex(&s7, &status, "main");
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"main unlocks", "second locked"}));
  EXPECT_EQ(status.ok, 1);
}

TEST_F(CloningThreads, SixteenThreadsFourSystemsWhileSystemsComeAndGo) {
  constexpr int kThreads = 16, kSystems = 4, kRounds = 400;
  const char* ids[kSystems] = {"S0", "S1", "S2", "S3"};
  // Plain counters: a lock that fails to exclude is a data race (TSan) and
  // a lost update (the totals).
  long counts[kSystems] = {};
  std::atomic<int> inside[kSystems] = {};
  std::atomic<int> overlaps{0}, failures{0};
  std::atomic<bool> done{false};

  std::thread churn([&] {
    BRISMStatus st = BRISM_STATUS_INIT;
    for (int i = 0; !done; ++i) {
      Filer f = system(ids[i % kSystems]);
      if (i % 2 == 0) deleteCloningMutexNode(&f, &st);
      else addCloningMutexNode(&f, &st);
      if (st.ok == 0) failures++;
      clearBRISMStatus(&st);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      BRISMStatus st = BRISM_STATUS_INIT;
      for (int r = 0; r < kRounds; ++r) {
        int s = (t + r) % kSystems;
        Filer f = system(ids[s]);
        _lockCloningMutex(&f, &st, "worker");
        if (inside[s].fetch_add(1) != 0) overlaps++;
        counts[s]++;
        inside[s].fetch_sub(1);
        _unlockCloningMutex(&f, &st, "worker");
        if (st.ok == 0) failures++;
        clearBRISMStatus(&st);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  done = true;
  churn.join();

  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(failures, 0);
  long total = 0;
  for (int s = 0; s < kSystems; ++s) {
    total += counts[s];
    EXPECT_LE(wbr::core::cloning_users(ids[s]), 0) << ids[s];  // nobody left holding or waiting
  }
  EXPECT_EQ(total, long{kThreads} * kRounds);
  EXPECT_LE(wbr::core::cloning_locks(), unsigned{kSystems});  // deleted locks were freed
}

}  // namespace
