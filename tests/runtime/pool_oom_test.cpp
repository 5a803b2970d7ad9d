/*
 * Checks what pools and lists do when memory runs out. alloc_fail_after(n) lets n allocations pass
 * and fails the next one, while alloc_fail_from(0) fails them all until alloc_disarm; arming also
 * restarts alloc_count. A named pool gives null at once and registers nothing, whereas the default
 * pool can be set to sleep and try again. That setting belongs to the whole process, so its tests
 * run through in_child, where 0 means that no expectation failed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/alloc_seam.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "wbembrismi/list.h"
#include "wbembrismi/pool.h"

namespace {

using wbr_test::alloc_count;
using wbr_test::alloc_disarm;
using wbr_test::alloc_fail_after;
using wbr_test::alloc_fail_from;
using wbr_test::alloc_failed;

TEST(PoolOom, NewPoolFailsWithNull) {
  alloc_fail_after(0);
  EXPECT_EQ(pool_new(), nullptr);
  // Shows that the null came from the armed failure and not from some other cause.
  EXPECT_TRUE(alloc_failed());
  alloc_disarm();
}

TEST(PoolOom, FailedAllocationsRegisterNothing) {
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  alloc_fail_after(0);
  EXPECT_EQ(POOL_ALLOC(p, 16), nullptr);
  // Armed anew before each call, since one arming fails a single allocation and the call above has
  // used it up.
  alloc_fail_after(0);
  EXPECT_EQ(POOL_ZALLOC(p, 16), nullptr);
  alloc_fail_after(0);
  EXPECT_EQ(PSTRDUP(p, "text"), nullptr);
  alloc_fail_after(0);
  EXPECT_EQ(PSTRNDUP(p, "text", 2), nullptr);
  alloc_fail_after(0);
  // With a null block a resize is a new allocation, so it too must leave no registration behind
  // when it fails.
  EXPECT_EQ(POOL_REALLOC(p, nullptr, 16), nullptr);
  alloc_disarm();
  EXPECT_EQ(pool_size(p), 0);
  pool_delete(p);
}

// The registrations that are lost are reported, as every failed allocation is.
class PoolOomLog : public wbr_test::LogCapture {};

TEST_F(PoolOomLog, LostRegistrationRecordStillReturnsTheBlock) {
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  alloc_fail_after(1);  // the block succeeds, its registration record fails
  void* block = POOL_ALLOC(p, 16);
  EXPECT_TRUE(alloc_failed());
  alloc_disarm();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool_size(p), 0);
  free(block);  // unregistered, so it is the caller's
  // A registration call whose record cannot be made adds nothing.
  int d;
  // The data is the caller's own here, so the record is the first allocation of the call; in
  // POOL_ALLOC above it was the second.
  alloc_fail_after(0);
  pool_add_cleanup(p, free, &d);
  alloc_disarm();
  EXPECT_EQ(pool_size(p), 0);
  pool_delete(p);
  // Both lost registrations are reported.
  std::string text = log();
  size_t first = text.find("Error: Unable to allocate memory for pool cleanup registration.");
  ASSERT_NE(first, std::string::npos) << text;
  // The search goes on one character past the first hit, so a single message cannot count twice.
  EXPECT_NE(text.find("Error: Unable to allocate memory for pool cleanup registration.", first + 1),
            std::string::npos)
      << text;
}

TEST(PoolOom, FailedResizeKeepsTheOldBlockRegistered) {
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  char* block = static_cast<char*>(POOL_ALLOC(p, 8));
  ASSERT_NE(block, nullptr);
  strcpy(block, "intact");
  alloc_fail_after(0);
  // A failed resize leaves the old block valid. Its registration must stay as well, or nobody
  // would free the block when the pool goes.
  EXPECT_EQ(POOL_REALLOC(p, block, 1 << 20), nullptr);
  alloc_disarm();
  EXPECT_STREQ(block, "intact");
  EXPECT_EQ(pool_size(p), 1);
  pool_delete(p);  // frees block (ASan: no leak, no double free)
}

TEST(PoolOom, EveryAllocationOfANewListCanFail) {
  long runs = wbr_test::alloc_each([](bool) {
    list* l = list_new(0, nullptr, nullptr);
    if (l != nullptr) list_delete(l);
  });
  EXPECT_EQ(runs, 2);  // one allocation, then a run without failure
  alloc_fail_after(0);
  EXPECT_EQ(list_new(0, nullptr, nullptr), nullptr);
  alloc_disarm();
}

// Retry mode is process-wide and once per process: each case runs in a
// child of its own.
TEST(PoolRetry, DefaultPoolAllocationThatFailsTwiceThenSucceeds) {
  // With 250 ms between attempts, the first fails at once and the second after about 250 ms. The
  // third comes at about 500 ms, after the seam was disarmed, and succeeds.
  EXPECT_EQ(wbr_test::in_child([] {
              pool_default_config_sleep(1, 250);
              EXPECT_EQ(default_pool_config.pdc_sleep_inited, 1);
              EXPECT_EQ(default_pool_config.pdc_sleep_ms, 250);
              std::atomic<void*> block{nullptr};
              // The allocation runs in a thread of its own, because it blocks until it succeeds
              // and this thread has to end the failures meanwhile.
              alloc_fail_from(0);
              std::thread t([&block] { block = POOL_ALLOC(pool_default(), 64); });
              // Let the failures through until two attempts have failed; the
              // attempts are 250 ms apart.
              for (int i = 0; i < 60000 && alloc_count() < 2; ++i) usleep(100);
              // This has to fall into the pause after the second failure. Polling every 100
              // microseconds leaves nearly all of the 250 ms for it.
              alloc_disarm();
              t.join();
              EXPECT_NE(block.load(), nullptr);
              // Two failures and the success; attempts are still counted after the seam is
              // disarmed.
              EXPECT_EQ(alloc_count(), 3);
              pool_free(pool_default(), block.load());
            }),
            0);
}

TEST(PoolRetry, EveryDefaultPoolAllocationRetries) {
  EXPECT_EQ(wbr_test::in_child([] {
              // A pause of one millisecond keeps the retries short.
              pool_default_config_sleep(1, 1);
              alloc_fail_after(0);
              char* s = PSTRDUP(pool_default(), "again");
              EXPECT_STREQ(s, "again");
              // One failed attempt and one that succeeds. The same count is expected of each kind
              // of allocation below.
              EXPECT_EQ(alloc_count(), 2);
              alloc_fail_after(0);
              char* n = PSTRNDUP(pool_default(), "again", 2);
              EXPECT_STREQ(n, "ag");
              EXPECT_EQ(alloc_count(), 2);
              alloc_fail_after(0);
              char* r = static_cast<char*>(POOL_REALLOC(pool_default(), s, 100));
              // The first attempt to resize failed, so the text must have survived in the old
              // block until the second one copied or extended it.
              EXPECT_STREQ(r, "again");
              EXPECT_EQ(alloc_count(), 2);
              alloc_fail_after(0);
              void* z = POOL_ZALLOC(pool_default(), 8);
              EXPECT_NE(z, nullptr);
              EXPECT_EQ(alloc_count(), 2);
              alloc_disarm();
              // A size that can never be satisfied is not retried.
              EXPECT_EQ(POOL_ALLOC(pool_default(), -1), nullptr);
              // The refused resize leaves r valid, so it still has to be freed below.
              EXPECT_EQ(POOL_REALLOC(pool_default(), r, -1), nullptr);
              pool_free(pool_default(), r);
              pool_free(pool_default(), n);
              pool_free(pool_default(), z);
            }),
            0);
}

TEST(PoolRetry, NamedPoolFailsAtOnce) {
  EXPECT_EQ(wbr_test::in_child([] {
              pool_default_config_sleep(1, 250);
              // Made before the failures are armed, as the pool needs memory itself.
              pool* p = pool_new();
              ASSERT_NE(p, nullptr);
              alloc_fail_from(0);
              EXPECT_EQ(POOL_ALLOC(p, 16), nullptr);
              EXPECT_EQ(PSTRDUP(p, "x"), nullptr);
              // Two calls, two attempts: although retries are switched on, a named pool does not
              // use them.
              EXPECT_EQ(alloc_count(), 2);
              alloc_disarm();
              pool_delete(p);
            }),
            0);
}

TEST(PoolRetry, DisabledSleepConfigurationDoesNotRetry) {
  EXPECT_EQ(wbr_test::in_child([] {
              // The zero switches retries off, so the pause of 250 ms has no effect and the single
              // attempt is final.
              pool_default_config_sleep(0, 250);
              alloc_fail_after(0);
              EXPECT_EQ(POOL_ALLOC(pool_default(), 16), nullptr);
              EXPECT_EQ(alloc_count(), 1);
              alloc_disarm();
            }),
            0);
}

}  // namespace
