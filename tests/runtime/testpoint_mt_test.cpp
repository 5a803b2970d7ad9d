// Test points hit from many threads, and the reload thread.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "testpoint_internal.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"

using wbr_test::read_file;
using wbr_test::TempDir;
using wbr_test::write_file;

namespace {

int hitn(int def, const char* group, const char* name) {
  return testpoint_hitn(def, "%s", name, __FILE__, __LINE__, group);
}

// Moves the file's modification time forward, so a change is seen even
// within the same second.
void touch_later(const std::string& path, int seconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct timeval times[2] = {{now.tv_sec + seconds, 0}, {now.tv_sec + seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Hits until the result is WANT, for at most about 45 seconds (the tests
// set a reload period of 50 ms).
bool wait_for(int want, const char* group, const char* name) {
  for (int i = 0; i < 450; ++i) {
    if (hitn(-1, group, name) == want) return true;
    usleep(100000);
  }
  return false;
}

class TestPointThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    syslog_force_directory((dir.path() + "/").c_str());
    syslog_echo_to_console(0);
    setenv("QUORIL_TESTPOINTS", dir.file("points.txt").c_str(), 1);
  }
  void TearDown() override { testpoint_stop(); }
  TempDir dir;
};

}  // namespace

TEST_F(TestPointThreads, ConcurrentHitsAreCountedAndTimed) {
  write_file(dir.file("points.txt"),
             "testpoint -m ^load$ -n hit -e 1 -r 3\n"
             "testpoint -m ^load$ -s go -n done -v\n");
  testpoint_start("mt", 0);
  constexpr int kThreads = 8, kHits = 500;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kHits; ++i) {
        if (hitn(0, "load", "hit") != 3) wrong.fetch_add(1);
        if (i % 100 == 0) {
          hitn(0, "load", "go");
          hitn(0, "load", "done");
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(wbr_testpoint::testpoint_seen(0), static_cast<uint64_t>(kThreads * kHits));
  // Every timing line is whole; threads that share a slot are refused.
  std::string text = read_file(dir.file("application.log"));
  std::regex timing("load \\(thread 0x[0-9a-f]+\\): go to done in [0-9]+\\.[0-9]{4} seconds");
  int timings = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), timing), end; it != end; ++it) ++timings;
  EXPECT_GT(timings, 0);
}

TEST_F(TestPointThreads, ReloadOnChangeAndOnRemoval) {
  write_file(dir.file("points.txt"), "testpoint -m ^cfg$ -n value -e 1 -r first\n");
  wbr_testpoint::set_reload_period_ms(50);
  testpoint_start("mt", 1);
  const char* before = testpoint_hits("none", "cfg", "value", __FILE__, __LINE__);
  ASSERT_STREQ(before, "first");

  // Hits keep running on another thread while the reload happens.
  std::atomic<bool> stop{false};
  std::thread hitter([&] {
    while (!stop.load()) {
      hitn(0, "cfg", "value");
      usleep(1000);
    }
  });
  write_file(dir.file("points.txt"), "testpoint -m ^cfg$ -n value -e 1 -r 0x2a\n");
  touch_later(dir.file("points.txt"), 5);
  EXPECT_TRUE(wait_for(42, "cfg", "value"));
  EXPECT_STREQ(before, "first");  // a text handed out earlier stays valid

  ASSERT_EQ(unlink(dir.file("points.txt").c_str()), 0);
  EXPECT_TRUE(wait_for(-1, "cfg", "value"));  // nothing loaded: the default
  stop.store(true);
  hitter.join();
  EXPECT_EQ(testpoint_stop(), 1);
  std::string text = read_file(dir.file("application.log"));
  size_t first = text.find("]: Restarting testpoints.\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("]: Restarting testpoints.\n", first + 1), std::string::npos);
}

int threads_now() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Whether the process comes down to N threads (a joined thread may be
// listed for a moment after its join); a thread left running never goes.
bool threads_become(int n) {
  for (int i = 0; i < 10000; ++i) {
    if (threads_now() == n) return true;
    usleep(1000);
  }
  return false;
}

// Starts that race load once and start one reload thread, which the stop
// then joins: the process is left with the threads it had.
TEST_F(TestPointThreads, ConcurrentStartsLoadOnce) {
  write_file(dir.file("points.txt"), "testpoint -m ^race$ -n value -e 1 -r 5\n");
  wbr_testpoint::set_reload_period_ms(50);
  int before = threads_now();
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ready{0};
    std::vector<std::thread> starters;
    for (int t = 0; t < 4; ++t) {
      starters.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < 4) {
        }
        testpoint_start("mt", 1);
      });
    }
    for (auto& th : starters) th.join();
    EXPECT_EQ(wbr_testpoint::testpoint_loaded(), 1) << round;
    EXPECT_TRUE(threads_become(before + 1)) << round;  // one reload thread
    EXPECT_EQ(hitn(0, "race", "value"), 5);
    EXPECT_EQ(testpoint_stop(), 1);
    EXPECT_TRUE(threads_become(before)) << round;
    EXPECT_EQ(testpoint_stop(), 0);
  }
}

// Stopping tears the test points down under hits of other threads: they
// wait for the state lock and get the default (or a whole copy) after it.
TEST_F(TestPointThreads, StopWhileOthersHit) {
  write_file(dir.file("points.txt"), "testpoint -m ^busy$ -n value -e 1 -r text\n");
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!done.load()) {
        char* copy = testpoint_hitsc("none", "busy", "value", __FILE__, __LINE__);
        if (copy == nullptr || (strcmp(copy, "text") != 0 && strcmp(copy, "none") != 0))
          wrong.fetch_add(1);
        free(copy);
        hitn(0, "busy", "value");
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    testpoint_start("mt", 0);
    EXPECT_EQ(testpoint_stop(), 1);
  }
  done.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
