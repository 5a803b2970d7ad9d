// The monitor thread and its cache-ready signal, with the test clock: the
// library's 5 s polls and 60 s sleeps pass in a fraction of a millisecond
// each and are recorded, so the tests read the monitor's timing from the
// record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "support/test_env.h"
#include "time_seam_internal.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::FakeFilerOptions;
using wbr_test::MessageCapture;
using wbr_test::NewFiler;
namespace seam = wbr::core::time_seam;

// Polls a condition until it holds or the bound passes.
bool WaitFor(const std::function<bool()>& cond, double seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return cond();
    std::this_thread::yield();
  }
  return true;
}

// The CIM server's side of the handshake, on an object of the test's own.
class ReadyWord {
 public:
  explicit ReadyWord(int32_t value)
      : name_("/wbr-monitor-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}())) {
    shm_unlink(name_.c_str());
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_EQ(ftruncate(fd, 4), 0);
    word_ = static_cast<volatile int32_t*>(mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    *word_ = value;
    wbr_cache::set_ready_signal_name(name_.c_str());
  }
  ~ReadyWord() {
    wbr_cache::set_ready_signal_name(nullptr);
    munmap(const_cast<int32_t*>(word_), 4);
    shm_unlink(name_.c_str());
  }
  int32_t value() const { return *word_; }

 private:
  std::string name_;
  volatile int32_t* word_;
};

// Seconds of the monitor's waits (5 and 60), the other waits left out.
std::vector<int> MonitorWaits() {
  std::vector<int> out;
  for (int w : seam::waits())
    if (w == 5 || w == 60) out.push_back(w);
  return out;
}

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override { seam::install(0.00001); }
  void TearDown() override {
    FilerCache_terminate();
    seam::uninstall();
  }
};

TEST_F(Monitor, EmptyCacheIsReadyAtTheFirstCheck) {
  ReadyWord word(1);
  FilerCache_initialize();
  ASSERT_TRUE(WaitFor([&] { return MonitorWaits().size() >= 2; }));
  EXPECT_EQ(word.value(), 2);
  auto waits = MonitorWaits();
  EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 2), (std::vector<int>{5, 60}));
}

TEST_F(Monitor, NeverReachableSystemGetsTheSignalAfterTheBound) {
  ReadyWord word(1);
  auto down = NewFiler("down", wbr_test::closed_port());
  wbr_cache::begin_load();
  FilerCache_initialize();
  BRISMStatus s = BRISM_STATUS_INIT;
  FilerCache_addEntry(down.get(), 0, &s);
  wbr_cache::end_load();
  ASSERT_TRUE(WaitFor([&] { return MonitorWaits().size() >= 39; }));
  EXPECT_EQ(word.value(), 2);
  // Told at the 38th check (more than 180 s polled), then 5 s and 60 s.
  auto waits = MonitorWaits();
  EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 39),
            [] {
              std::vector<int> v(38, 5);
              v.push_back(60);
              return v;
            }());
  EXPECT_EQ(wbr_test::ReadEntry("down").cachedOnce, 0);
}

TEST_F(Monitor, FirstPassWaitsForTheListAndSignalsAfterItIsCached) {
  // Slow enough that the 185 s polling bound stays far beyond two runs.
  seam::install(0.05);
  ReadyWord word(1);
  FakeFilerOptions o;
  o.fixture_dirs = {std::string(WBR_SOURCE_DIR) + "/tests/data/cache/7mode"};
  o.default_fixtures = false;
  FakeFiler ff(o);
  auto a = NewFiler("a", ff.http_port()), b = NewFiler("b", ff.http_port());
  wbr_cache::begin_load();
  FilerCache_initialize();
  BRISMStatus s = BRISM_STATUS_INIT;
  FilerCache_addEntry(a.get(), 0, &s);
  FilerCache_addEntry(b.get(), 0, &s);
  EXPECT_TRUE(seam::waits().empty()) << "no pass before the list is in";
  wbr_cache::end_load();
  ASSERT_TRUE(WaitFor([&] { return word.value() == 2; }));
  EXPECT_EQ(wbr_test::ReadEntry("a").cachedOnce, 1);
  EXPECT_EQ(wbr_test::ReadEntry("b").cachedOnce, 1);
}

TEST_F(Monitor, ServerNotWaitingIsToldOnceAndNothingIsWritten) {
  MessageCapture cap;
  ReadyWord word(0);
  FilerCache_initialize();
  // Three more passes after the attempt: none tries again.
  ASSERT_TRUE(WaitFor([&] { return MonitorWaits().size() >= 5; }));
  EXPECT_EQ(word.value(), 0);
  int attempts = 0;
  for (const auto& w : cap.warnings("BRISMStatus"))
    attempts += w.find("Filer Cache: Failed to synchronize with cimserver") != std::string::npos;
  EXPECT_EQ(attempts, 1);
}

TEST(ReadySignal, HandshakeValues) {
  const struct {
    int32_t before, after;
    const char* text;
  } rows[] = {{1, 2, nullptr},
              {0, 0, "Filer Cache: Failed to synchronize with cimserver"},
              {2, 2, "Filer Cache: Failed to synchronize with cimserver"}};
  for (const auto& r : rows) {
    ReadyWord word(r.before);
    BRISMStatus s = BRISM_STATUS_INIT;
    tellPegasusCacheReady(&s);
    EXPECT_EQ(word.value(), r.after) << r.before;
    if (r.text == nullptr) {
      EXPECT_FALSE(checkStatus(&s)) << r.before;
    } else {
      EXPECT_STREQ(s.message, r.text) << r.before;
    }
    clearBRISMStatus(&s);
  }
  // A missing object is made, private to the user, and holds 0.
  const std::string name = "/wbr-monitor-new-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
  shm_unlink(name.c_str());
  wbr_cache::set_ready_signal_name(name.c_str());
  BRISMStatus s = BRISM_STATUS_INIT;
  tellPegasusCacheReady(&s);
  EXPECT_STREQ(s.message, "Filer Cache: Failed to synchronize with cimserver");
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 4);
  close(fd);
  shm_unlink(name.c_str());
  wbr_cache::set_ready_signal_name(nullptr);
  clearBRISMStatus(&s);
}

TEST(ReadySignal, AnotherUsersObjectIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make an object of another user";
  ReadyWord word(1);
  int fd = shm_open(wbr_cache::ready_signal_name(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  BRISMStatus s = BRISM_STATUS_INIT;
  tellPegasusCacheReady(&s);
  EXPECT_STREQ(s.message, "Filer Cache: Failed to synchronize with cimserver");
  EXPECT_EQ(word.value(), 1) << "nothing written";
  clearBRISMStatus(&s);
}

}  // namespace
