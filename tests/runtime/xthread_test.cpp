/*
 * Checks return codes and edge cases of the xthread wrapper, largely from a single thread:
 * deadline arithmetic, time-outs, busy and over-unlocked mutexes, self-join, refusal after
 * xthread_atexit, a thread that cannot start, and assertions on null arguments. Tests that change
 * process-wide state, such as the log directory, the shutdown state or the address-space limit,
 * run in a child process so that the parent keeps its own. The thread-start test is left out under
 * AddressSanitizer, and the assertion tests need a build without NDEBUG.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/xthread.h"
#include "support/test_env.h"
#include "xthread_internal.h"

namespace {

// One row of the table: sec and nsec plus ms must give the wanted pair, with want_nsec kept in the
// timespec range of 0 to 999999999.
struct DeadlineCase {
  time_t sec;
  long nsec;
  uint32_t ms;
  time_t want_sec;
  long want_nsec;
};

TEST(XthreadDeadline, AddsTheTimeoutAndCarriesOneSecond) {
  // In the first row 1500 ms is 1 s and 500000000 ns; 700000000 + 500000000 = 1200000000 ns, so
  // one second is carried and the result is 12 s and 200000000 ns. The last row takes the largest
  // uint32_t: 4294967295 ms is 4294967 s and 295 ms, which also catches a multiplication done in
  // 32 bits.
  const DeadlineCase cases[] = {
      {10, 700000000L, 1500, 12, 200000000L},  // one second carried
      {10, 700000000L, 300, 11, 0L},           // exactly one second
      {10, 700000000L, 299, 10, 999000000L},   // just below
      {5, 999999999L, 1, 6, 999999L},
      {7, 123456789L, 0, 7, 123456789L},
      {0, 0L, 4294967295u, 4294967, 295000000L},
  };
  for (const auto& c : cases) {
    timespec d = wbr::xthread_deadline(timespec{c.sec, c.nsec}, c.ms);
    EXPECT_EQ(d.tv_sec, c.want_sec) << c.sec << "." << c.nsec << " + " << c.ms;
    EXPECT_EQ(d.tv_nsec, c.want_nsec) << c.sec << "." << c.nsec << " + " << c.ms;
  }
}

TEST(Xthread, ZeroTimeoutOnAnUnsignalledConditionTimesOut) {
  xthread_cond_s* cv = xthread_cond_new();
  xthread_mutex_s* m = xthread_mutex_new();
  ASSERT_TRUE(cv && m);
  ASSERT_EQ(xthread_mutex_lock(m), 0);
  // 2 is the time-out code, separate from 0 for a wake-up. The mutex is held again after each
  // timed-out wait, which is why the second wait and the unlock are valid.
  EXPECT_EQ(xthread_cond_timedwait(cv, m, 0), 2);
  EXPECT_EQ(xthread_cond_timedwait(cv, m, 20), 2);
  EXPECT_EQ(xthread_mutex_unlock(m), 0);
  // Nobody waits: signalling is harmless.
  EXPECT_EQ(xthread_cond_signal(cv), 0);
  EXPECT_EQ(xthread_cond_broadcast(cv), 0);
  xthread_cond_delete(cv);
  xthread_mutex_delete(m);
}

TEST(Xthread, HandlesHoldThePosixObjectFirst) {
  // A handle can stand where the POSIX call expects the object.
  xthread_mutex_s* m = xthread_mutex_new();
  ASSERT_NE(m, nullptr);
  // Locked through the POSIX call and then found busy and unlocked through the wrapper: both must
  // be working on one object at the start of the handle.
  EXPECT_EQ(pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(m)), 0);
  EXPECT_EQ(xthread_mutex_trylock(m), 1);  // busy
  EXPECT_EQ(xthread_mutex_unlock(m), 0);
  EXPECT_EQ(xthread_mutex_trylock(m), 0);
  EXPECT_EQ(xthread_mutex_unlock(m), 0);
  xthread_mutex_delete(m);
}

TEST(Xthread, UnlockPassesTheSystemCodeThrough) {
  xthread_rmutex_s* m = xthread_rmutex_new();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(xthread_rmutex_lock(m), 0);
  EXPECT_EQ(xthread_rmutex_unlock(m), 0);
  // A recursive mutex knows its owner: an unlock more is EPERM, unchanged.
  EXPECT_EQ(xthread_rmutex_unlock(m), EPERM);
  xthread_rmutex_delete(m);
}

TEST(Xthread, JoiningYourselfFailsAndKeepsTheHandle) {
  xthread_s* self = xthread_self();
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(pthread_equal(self->xt_thread, pthread_self()));
  // The failure is reported as 1 without blocking. Had the join released the handle, the pool_free
  // below would free it a second time.
  EXPECT_EQ(xthread_join(self, nullptr), 1);
  // The handle is still the caller's (ASan: freeing it once is right).
  pool_free(pool_default(), self);
}

// Sends this process's log lines to a directory of the test.
std::string log_into(const wbr_test::TempDir& dir) {
  // Callers run this inside the child process, so the parent's log settings stay as they are.
  syslog_force_directory((dir.path() + "/").c_str());
  syslog_echo_to_console(0);
  return dir.file("application.log");
}

TEST(Xthread, AfterAtexitMutexesAndSlotsAreRefused) {
  wbr_test::TempDir dir;
  EXPECT_EQ(wbr_test::in_child([&] {
              std::string log = log_into(dir);
              // Made before the shutdown call, to show further down that only new handles are
              // refused.
              xthread_mutex_s* before = xthread_mutex_new();
              ASSERT_NE(before, nullptr);
              xthread_atexit();
              EXPECT_EQ(xthread_mutex_new(), nullptr);
              EXPECT_EQ(xthread_rmutex_new(), nullptr);
              EXPECT_EQ(xthread_local_new(nullptr), nullptr);
              std::string text = wbr_test::read_file(log);
              EXPECT_NE(text.find("[application:ERROR]"), std::string::npos) << text;
              size_t lines = 0;
              // The ++at steps past the start of the current match, so the next search cannot find
              // it again. The three refused constructors above must give three lines.
              for (size_t at = 0; (at = text.find("]: xthread_init failed\n", at)) != std::string::npos; ++at) ++lines;
              EXPECT_EQ(lines, 3u) << text;
              // A mutex made before keeps working; conditions need no set-up.
              EXPECT_EQ(xthread_mutex_lock(before), 0);
              EXPECT_EQ(xthread_mutex_unlock(before), 0);
              xthread_mutex_delete(before);
              xthread_cond_s* cv = xthread_cond_new();
              EXPECT_NE(cv, nullptr);
              if (cv) xthread_cond_delete(cv);
            }),
            0);
}

TEST(Xthread, AtexitBeforeAnyMutexStillRefusesLaterOnes) {
  EXPECT_EQ(wbr_test::in_child([] {
              // This test makes no mutex beforehand, so shutdown comes first here and the later
              // constructor must not make handles available again.
              xthread_atexit();
              EXPECT_EQ(xthread_mutex_new(), nullptr);
            }),
            0);
}

#if !defined(__SANITIZE_ADDRESS__)
void* nothing(void*) { return nullptr; }

// Without room for a new stack the thread cannot start.
TEST(Xthread, ThreadThatCannotStartGivesNull) {
  wbr_test::TempDir dir;
  EXPECT_EQ(wbr_test::in_child([&] {
              std::string log = log_into(dir);
              // The first field of statm is the size of the process's address space in pages.
              long pages = 0;
              FILE* f = fopen("/proc/self/statm", "r");
              ASSERT_NE(f, nullptr);
              ASSERT_EQ(fscanf(f, "%ld", &pages), 1);
              fclose(f);
              rlimit old;
              ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
              rlimit tight = old;
              // Leaves 1 MiB (1 << 20 bytes) above the present size, too little for a thread stack
              // of the usual default size. Just the soft limit is lowered, so the process may
              // raise it again.
              tight.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20);
              ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
              xthread_s* t = xthread_create(nothing, nullptr);
              // Restored before any check, so that reading the log and reporting a failure have
              // memory to work with.
              setrlimit(RLIMIT_AS, &old);
              EXPECT_EQ(t, nullptr);
              if (t != nullptr) xthread_join(t, nullptr);
              std::string text = wbr_test::read_file(log);
              EXPECT_NE(text.find("[application:ERROR]: ["), std::string::npos) << text;
              // EAGAIN is the code pthread_create gives when resources are short, and the log text
              // must carry its number.
              EXPECT_NE(text.find("failed to create thread (" + std::to_string(EAGAIN) + ")\n"),
                        std::string::npos)
                  << text;
            }),
            0);
}
#endif

#ifndef NDEBUG
TEST(XthreadDeathTest, MissingHandlesAssertWithTheirTexts) {
  // The threadsafe style starts the test binary afresh for each death check and does not merely
  // fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A valid condition lets the wait check below single out the missing mutex.
  xthread_cond_s* cv = xthread_cond_new();
  ASSERT_NE(cv, nullptr);
  EXPECT_DEATH(xthread_mutex_lock(nullptr), "0 != mutex");
  EXPECT_DEATH(xthread_mutex_trylock(nullptr), "0 != mutex");
  EXPECT_DEATH(xthread_mutex_unlock(nullptr), "0 != mutex");
  EXPECT_DEATH(xthread_mutex_delete(nullptr), "0 != mutex");
  EXPECT_DEATH(xthread_rmutex_lock(nullptr), "0 != rmutex");
  EXPECT_DEATH(xthread_rmutex_trylock(nullptr), "0 != rmutex");
  EXPECT_DEATH(xthread_rmutex_unlock(nullptr), "0 != rmutex");
  EXPECT_DEATH(xthread_rmutex_delete(nullptr), "0 != rmutex");
  EXPECT_DEATH(xthread_create(nullptr, nullptr), "0 != func");
  EXPECT_DEATH(xthread_join(nullptr, nullptr), "0 != thread");
  EXPECT_DEATH(xthread_detach(nullptr), "0 != thread");
  EXPECT_DEATH(xthread_cond_signal(nullptr), "0 != cv");
  EXPECT_DEATH(xthread_cond_broadcast(nullptr), "0 != cv");
  EXPECT_DEATH(xthread_cond_delete(nullptr), "0 != cv");
  EXPECT_DEATH(xthread_cond_wait(cv, nullptr), "0 != cv && 0 != mutex");
  EXPECT_DEATH(xthread_cond_timedwait(nullptr, nullptr, 1), "0 != cv && 0 != mutex");
  EXPECT_DEATH(xthread_local_set(nullptr, nullptr), "0 != key");
  EXPECT_DEATH(xthread_local_get(nullptr), "0 != key");
  EXPECT_DEATH(xthread_local_delete(nullptr), "0 != key");
  EXPECT_DEATH(xthread_once(nullptr, [] {}), "0 != once && 0 != func");
  // With a valid control object, the missing function alone must trigger the assertion that both
  // arguments share.
  pthread_once_t once = PTHREAD_ONCE_INIT;
  EXPECT_DEATH(xthread_once(&once, nullptr), "0 != once && 0 != func");
  // The dying calls ran in child processes, so this process still owns an intact handle and frees
  // it.
  xthread_cond_delete(cv);
}
#endif

}  // namespace
