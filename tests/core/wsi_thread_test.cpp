// Thread wrappers and waitSeconds, with real waits and with the test clock.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "time_seam_internal.h"
#include "wbembrismi/wsi_thread.h"
#include "wbr/lock.h"

namespace {

namespace seam = wbr::core::time_seam;

TEST(WaitSeconds, WaitsTheWholeSecondAndNothingForNone) {
  // With the test clock installed the wait would return at once and the lower bound below would
  // fail.
  ASSERT_FALSE(seam::installed());
  int64_t start = wbr::monotonic_ns();
  EXPECT_EQ(waitSeconds(0), 0);
  // A negative count is treated like zero: success without a wait.
  EXPECT_EQ(waitSeconds(-5), 0);
  EXPECT_EQ(waitSeconds(1), 0);
  // A lower bound only: the wait must not end early.
  EXPECT_GE(wbr::monotonic_ns() - start, 1000000000);
}

TEST(WaitSeconds, TestClockRecordsWaitsAndMovesTheCoreClock) {
  // A scale of 0 makes the waits take no real time, although the core clock still moves by their
  // full length.
  seam::install(0);
  int64_t before = wbr::core::clock_ms();
  EXPECT_EQ(waitSeconds(60), 0);
  EXPECT_EQ(waitSeconds(0), 0);
  EXPECT_EQ(waitSeconds(185), 0);
  EXPECT_EQ(seam::waits(), (std::vector<int>{60, 0, 185}));
  // 60 + 0 + 185 seconds are 245000 ms. The bound is a lower one because real time passes too, and
  // the 5000 added below raise it to 250000.
  EXPECT_GE(wbr::core::clock_ms() - before, 245000);
  seam::advance_ms(5000);
  EXPECT_GE(wbr::core::clock_ms() - before, 250000);
  seam::clear_waits();
  EXPECT_TRUE(seam::waits().empty());
  // The clock is shared by the process, so it is removed here for the tests that need real waits.
  seam::uninstall();
  EXPECT_FALSE(seam::installed());
}

// Shared by the test and its thread; ran and self are written and read with mu held.
struct Gate {
  wbr::Mutex mu;
  wbr::CondVar cv;
  bool ran = false;
  pthread_t self{};
};

TEST(WsiThread, StartsADetachedThread) {
  Gate g;
  pthread_t t{};
  ASSERT_EQ(wsi_thread_create(
                &t,
                [](void* p) -> void* {
                  auto* g = static_cast<Gate*>(p);
                  wbr::MutexLock l(g->mu);
                  g->ran = true;
                  g->self = pthread_self();
                  g->cv.broadcast();
                  return nullptr;
                },
                &g),
            0);
  {
    // The flag is tested in a loop, as the thread may finish before the wait starts and a wait can
    // wake without a signal.
    wbr::MutexLock l(g.mu);
    while (!g.ran) g.cv.wait(g.mu);
    EXPECT_TRUE(pthread_equal(g.self, t));
  }
  EXPECT_EQ(pthread_join(t, nullptr), EINVAL);  // detached: cannot be joined
}

TEST(WsiThread, MutexAndTimedWaitReturnPlatformCodes) {
  pthread_mutex_t m;
  ASSERT_EQ(wsi_mutex_create(&m), 0);
  EXPECT_EQ(wsi_mutex_lock(&m), 0);
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  timespec past{};
  clock_gettime(CLOCK_REALTIME, &past);
  // The deadline is an absolute time, so one second in the past times out at once.
  past.tv_sec -= 1;
  EXPECT_EQ(wsi_cond_timedwait(&c, &m, &past), ETIMEDOUT);
  EXPECT_EQ(wsi_cond_signal(&c), 0);
  // A timed wait takes the mutex again even when it times out, so it must be unlocked before it is
  // destroyed.
  EXPECT_EQ(wsi_mutex_unlock(&m), 0);
  EXPECT_EQ(wsi_mutex_destroy(&m), 0);
  pthread_cond_destroy(&c);
}

}  // namespace
