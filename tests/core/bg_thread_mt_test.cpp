// Counted background threads, the unload flag that ends every wait, and the
// log callbacks replaced while other threads post.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bg_thread_internal.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/wsi_thread.h"
#include "wbr/lock.h"

namespace {

namespace bg = wbr::core::bg;

struct Gate {
  wbr::Mutex mu;
  wbr::CondVar cv;
  bool open = false;
  int arrived = 0;
};

void WaitAtGate(void* p) {
  auto* g = static_cast<Gate*>(p);
  wbr::MutexLock l(g->mu);
  ++g->arrived;
  g->cv.broadcast();
  while (!g->open) g->cv.wait(g->mu);
}

TEST(BackgroundThreads, AreCountedUntilTheyFinish) {
  Gate g;
  constexpr int kThreads = 8;
  for (int i = 0; i < kThreads; ++i) ASSERT_EQ(bg::start(WaitAtGate, &g), 0);
  {
    wbr::MutexLock l(g.mu);
    while (g.arrived < kThreads) g.cv.wait(g.mu);
  }
  EXPECT_EQ(bg::running(), kThreads);
  EXPECT_FALSE(bg::wait_for_all(0));  // still running: the caller must leave their data
  {
    wbr::MutexLock l(g.mu);
    g.open = true;
    g.cv.broadcast();
  }
  EXPECT_TRUE(bg::wait_for_all(60000));
  EXPECT_EQ(bg::running(), 0);
}

std::atomic<int> g_posted{0};
void Count(const char*, const char*) { g_posted.fetch_add(1); }

TEST(MessageFuncs, CanBeReplacedWhileOthersPost) {
  std::vector<std::thread> posters;
  std::atomic<bool> stop{false};
  for (int i = 0; i < 4; ++i)
    posters.emplace_back([&] {
      while (!stop.load()) {
        postDebugMessage("wbembrismi", "d");
        postWarningMessage("wbembrismi", "w");
      }
    });
  for (int i = 0; i < 1000; ++i) {
    setMessageFuncs(i % 2 ? &Count : nullptr, &Count);
  }
  setMessageFuncs(&Count, &Count);
  while (g_posted.load() < 100) std::this_thread::yield();
  stop.store(true);
  for (auto& t : posters) t.join();
  setMessageFuncs(nullptr, nullptr);
  EXPECT_GE(g_posted.load(), 100);
}

TEST(BackgroundThreads, UnloadEndsWaitsInProgressAndLaterOnes) {
  // The flag is for the process's life, and a fork after threads ran is
  // not for ThreadSanitizer: this stays the file's last test.
  Gate g;
  auto sleeper = [](void* p) {
    auto* g = static_cast<Gate*>(p);
    {
      wbr::MutexLock l(g->mu);
      ++g->arrived;
      g->cv.broadcast();
    }
    waitSeconds(3600);
  };
  ASSERT_EQ(bg::start(sleeper, &g), 0);
  ASSERT_EQ(bg::start(sleeper, &g), 0);
  {
    wbr::MutexLock l(g.mu);
    while (g.arrived < 2) g.cv.wait(g.mu);
  }
  EXPECT_FALSE(bg::unloading());
  bg::begin_unload();
  EXPECT_TRUE(bg::unloading());
  EXPECT_TRUE(bg::wait_for_all(60000));
  EXPECT_EQ(waitSeconds(3600), 0);
}

}  // namespace
