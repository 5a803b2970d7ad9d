// The library's load and unload sequences on the static core, each in a
// child process: the unload marks the process as unloading for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle_internal.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/test_env.h"
#include "time_seam_internal.h"
#include "wbembrismi/filer.h"

namespace {

using wbr_test::FakeFiler;

// Writes an encoded system list into a temporary home directory and runs the load and unload
// sequences on it in child processes. A child finds the list through PEGASUS_HOME, which therefore
// has to be set before load. The cases are systems that are offline, a system that never answers a
// request, and an unload while readiness is still being polled. unload returns true in the first
// and last case, and false when a stuck caching thread outlasts its wait.
void WriteFilerList(const wbr_test::TempDir& home, const std::vector<std::string>& lines) {
  FILE* f = std::fopen(home.file("cfilers.dat").c_str(), "wb");
  BRISMStatus s = BRISM_STATUS_INIT;
  // Taken by value, since basicEncode gets a writable pointer and the caller's lines are const.
  for (std::string line : lines) {
    basicEncode(line.data());
    writeFilerToDisk(&s, f, line.c_str());
  }
  std::fclose(f);
  ASSERT_FALSE(checkStatus(&s));
}

TEST(Lifecycle, LoadFillsTheCacheAndUnloadStopsIt) {
  wbr_test::TempDir home;
  // Nothing listens there: the caching threads find the systems offline.
  const std::string port = std::to_string(wbr_test::closed_port());
  WriteFilerList(home, {"A:127.0.0.1:root:0:" + port + ":0:pw:0", "B:127.0.0.1:root:0:" + port + ":4:pw:1"});
  EXPECT_EQ(wbr_test::in_child([&] {
              setenv("PEGASUS_HOME", home.path().c_str(), 1);
              wbr_lifecycle::load();
              // The cache holds the systems in the reverse of the order written to the file.
              EXPECT_EQ(wbr_test::CacheOrder(), (std::vector<std::string>{"B", "A"}));
              EXPECT_EQ(FilerCache_isCacheRunning(nullptr), 1);
              EXPECT_TRUE(wbr_lifecycle::unload());
              auto a = wbr_test::NewFiler("A", 1);
              BRISMStatus s = BRISM_STATUS_INIT;
              // After the unload a lock attempt has to fail with a message and give no entry.
              EXPECT_EQ(FilerCache_lockEntry(a.get(), &s), nullptr);
              EXPECT_STREQ(s.message, "Filer Cache: Filer cache is not running");
              clearBRISMStatus(&s);
            }),
            0);
}

TEST(Lifecycle, UnloadReturnsWhileACachingRunIsStuck) {
  FakeFiler ff;
  ff.add_script(R"({"api": "system-get-version", "hold": true, "steps": [{"silence": true}]})");
  wbr_test::TempDir home;
  WriteFilerList(home, {"S:127.0.0.1:admin:0:" + std::to_string(ff.http_port()) + ":0:secret:0"});
  EXPECT_EQ(wbr_test::in_child([&] {
              setenv("PEGASUS_HOME", home.path().c_str(), 1);
              setenv("BRISMI_TIMEOUT_SEC", "0", 1);  // no time-out: the probe never returns
              wbr_lifecycle::load();
              // Waits until the probe has reached the fake; an earlier unload could stop the
              // thread before it is stuck.
              ASSERT_EQ(ff.wait_requests(1, "system-get-version").size(), 1u);
              auto start = std::chrono::steady_clock::now();
              // The thread outlives the bounded wait: its entry and the API
              // client are left alone.
              EXPECT_FALSE(wbr_lifecycle::unload());
              EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
              EXPECT_EQ(wbr_test::CacheOrder(), std::vector<std::string>{}) << "the cache is stopped";
            }),
            0);
}

TEST(Lifecycle, UnloadDuringTheReadinessPollingGivesNoSignal) {
  wbr_test::TempDir home;
  WriteFilerList(home, {"A:127.0.0.1:root:0:" + std::to_string(wbr_test::closed_port()) + ":0:pw:0"});
  const std::string name = "/wbr-lifecycle-" + std::to_string(getpid());
  EXPECT_EQ(wbr_test::in_child([&] {
              setenv("PEGASUS_HOME", home.path().c_str(), 1);
              // O_EXCL below fails on an existing name, so one left by a process with the same id
              // is removed first.
              shm_unlink(name.c_str());
              int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
              // A new shared memory object has length 0, and touching a mapping beyond its end
              // raises SIGBUS.
              ASSERT_EQ(ftruncate(fd, 4), 0);
              auto* word = static_cast<volatile int32_t*>(mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
              // The mapping stays valid after the descriptor is closed.
              close(fd);
              *word = 1;
              // Set before load, which starts the monitor that would give the signal.
              wbr_cache::set_ready_signal_name(name.c_str());
              wbr::core::time_seam::install(1);  // real waits, recorded
              wbr_lifecycle::load();
              // The system never answers: the monitor polls for up to 185 s.
              while (wbr::core::time_seam::waits().empty()) std::this_thread::yield();
              // The loop above saw a recorded wait, so the polling has begun by now.
              EXPECT_TRUE(wbr_lifecycle::unload());
              EXPECT_EQ(*word, 1) << "no signal while unloading";
              shm_unlink(name.c_str());
            }),
            0);
}

}  // namespace
