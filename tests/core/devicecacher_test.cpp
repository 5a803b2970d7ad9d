// Filer cache entries, settings and locking, and one caching thread's work
// (probe, facts, swap or offline marking) against the fake storage system.
// The monitor is held back throughout: these tests drive its steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "support/test_env.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/sysinfo.h"

namespace {

using wbr_test::CacheOrder;
using wbr_test::FakeFiler;
using wbr_test::FakeFilerOptions;
using wbr_test::HeldCache;
using wbr_test::MessageCapture;
using wbr_test::NewFiler;
using wbr_test::ReadEntry;
namespace seam = wbr::core::time_seam;

// Sets or unsets one environment variable for the length of a scope. The destructor restores what
// the constructor found, so a value set for one table row does not reach the next row or another
// test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value goes into a string at once, because the pointer from getenv may no longer be
    // valid after the setenv or unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    // An empty optional means that the variable is absent, which is a different case from a
    // variable set to an empty string.
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again rather than left behind with an empty
    // value.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object. The callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Uses the program's own clock, so that the values can be compared with the update stamps in cache
// entries.
time_t Now() { return static_cast<time_t>(wbr::core::clock_seconds()); }

FakeFilerOptions Mode(const char* dir) {
  FakeFilerOptions o;
  o.fixture_dirs = {std::string(WBR_SOURCE_DIR) + "/tests/data/cache/" + dir};
  o.default_fixtures = false;
  return o;
}

// gtest builds a new fixture object for each test, so status_ starts out clean every time. The
// destructor runs after TearDown and frees any message that a test left in the status.
class Cache : public ::testing::Test {
 protected:
  void SetUp() override { seam::install(0); }
  void TearDown() override { seam::uninstall(); }
  // Passed to most cache calls of a test. A failure left in it makes a later FilerCache_lockEntry
  // return null, so tests that provoke one must clear it before they go on.
  BRISMStatus status_ = BRISM_STATUS_INIT;
  ~Cache() override { clearBRISMStatus(&status_); }
};

TEST_F(Cache, UnknownSystemGetsAnExpiredPlaceholderAtTheFront) {
  HeldCache cache;
  auto a = NewFiler("sysA", 1);
  auto c = NewFiler("sysC", 1, 1);
  ASSERT_EQ(FilerCache_addEntry(a.get(), 0, &status_), 0);
  // sysC was never added: locking an unknown system creates its entry, puts it at the front and
  // returns it locked.
  CachedFiler* e = FilerCache_lockEntry(c.get(), &status_);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->filer, c.get()) << "the entry holds its own copy";
  EXPECT_EQ(e->online, 0);
  EXPECT_EQ(e->lastUpdateTime, 0);
  // Version 8.2 is the cluster-mode default, chosen because sysC was made with a third argument of
  // 1. No system has been contacted yet.
  EXPECT_EQ(e->filerData.majorVersion, 8);
  EXPECT_EQ(e->filerData.minorVersion, 2);
  for (int kind = 0; kind < DEVICE_KIND_COUNT; ++kind) {
    ASSERT_NE(FilerCache_getCurrentDevices(kind, e), nullptr) << kind;
    EXPECT_EQ(DeviceNodeList_getLength(FilerCache_getCurrentDevices(kind, e)), 0u) << kind;
  }
  // DEVICE_KIND_COUNT is one past the last valid kind, so the lookup has to check its range and
  // return null.
  EXPECT_EQ(FilerCache_getCurrentDevices(DEVICE_KIND_COUNT, e), nullptr);
  EXPECT_EQ(FilerCache_getFilerSpecificData(e), &e->filerData);
  FilerCache_releaseEntry(c.get());
  EXPECT_EQ(CacheOrder(), (std::vector<std::string>{"sysC", "sysA"}));

  // System ids that differ only in case name one entry.
  auto upper = NewFiler("SYSC", 1);
  // The same pointer as before shows that the existing entry was found. A second entry would also
  // raise the count below from 2 to 3.
  CachedFiler* again = FilerCache_lockEntry(upper.get(), &status_);
  EXPECT_EQ(again, e);
  FilerCache_releaseEntry(upper.get());
  EXPECT_EQ(CacheOrder().size(), 2u);
  EXPECT_FALSE(checkStatus(&status_));
}

TEST_F(Cache, InvalidateMovesToTheFrontAndDeleteRemoves) {
  HeldCache cache;
  auto a = NewFiler("a", 1), b = NewFiler("b", 1), c = NewFiler("c", 1);
  // Each add goes to the front, so adding a, b, c gives the order c, b, a.
  for (auto* f : {a.get(), b.get(), c.get()}) FilerCache_addEntry(f, 0, &status_);
  ASSERT_EQ(CacheOrder(), (std::vector<std::string>{"c", "b", "a"}));
  CachedFiler* e = FilerCache_lockEntry(a.get(), &status_);
  // A stamp other than zero is needed here, because a new entry already has 0 and the check after
  // the invalidation would then prove nothing.
  e->lastUpdateTime = 1234;
  FilerCache_releaseEntry(a.get());
  // Takes a from the last place to the front and leaves the others in their order: c, b, a becomes
  // a, c, b.
  FilerCache_invalidateEntry(a.get(), &status_);
  EXPECT_EQ(CacheOrder(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(ReadEntry("a").lastUpdate, 0);
  FilerCache_addEntry(a.get(), 0, &status_);  // an existing entry is left alone
  FilerCache_deleteEntry(c.get(), &status_);
  FilerCache_deleteEntry(c.get(), &status_);  // nothing the second time
  EXPECT_EQ(CacheOrder(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(checkStatus(&status_));
}

TEST_F(Cache, FilerListFileEntersInReverseOrder) {
  wbr_test::TempDir home;
  // Must be set before rebuildCacheFromFile runs, which finds cfilers.dat through this directory.
  ScopedEnv env("PEGASUS_HOME", home.path());
  FILE* f = std::fopen(home.file("cfilers.dat").c_str(), "wb");
  for (const char* line : {"A:10.0.0.1:root:0:80:0:pw:0", "B:10.0.0.2:root:0:80:0:pw:0",
                           "C:10.0.0.3:root:0:80:4:pw:1"}) {
    std::string scrambled = line;
    // Encodes in place, hence the writable copy of the literal.
    basicEncode(scrambled.data());
    writeFilerToDisk(&status_, f, scrambled.c_str());
  }
  // Closing flushes the buffered lines. The rebuild opens the file on its own and could otherwise
  // read it short or empty.
  std::fclose(f);
  ASSERT_FALSE(checkStatus(&status_));
  HeldCache cache;
  rebuildCacheFromFile();
  EXPECT_EQ(CacheOrder(), (std::vector<std::string>{"C", "B", "A"}));
  auto c = NewFiler("C", 1);
  CachedFiler* e = FilerCache_lockEntry(c.get(), &status_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->filer->clusterMode, 1);
  EXPECT_EQ(e->filerData.majorVersion, 8) << "the cluster-mode defaults";
  // Zero counts as expired, so systems loaded from the file are due for caching at once.
  EXPECT_EQ(e->lastUpdateTime, 0);
  FilerCache_releaseEntry(c.get());
}

TEST_F(Cache, StoppedCacheIsNotRunning) {
  MessageCapture cap;
  { HeldCache cache; }
  // The HeldCache of the block above is already destroyed, so from here on the cache is stopped.
  auto a = NewFiler("a", 1);
  // Besides returning null, the call puts the failure in status_ and logs one warning. The status
  // stays failed for the next part of the test.
  EXPECT_EQ(FilerCache_lockEntry(a.get(), &status_), nullptr);
  EXPECT_STREQ(status_.message, "Filer Cache: Filer cache is not running");
  EXPECT_EQ(cap.warnings("Filer Cache: "), std::vector<std::string>{"Filer Cache: Filer cache is not running"});
  EXPECT_EQ(FilerCache_isCacheRunning(nullptr), 0);
  // A failed status gives nothing, and leaves the lock free.
  HeldCache cache;
  EXPECT_EQ(FilerCache_lockEntry(a.get(), &status_), nullptr);
  // The cache is running again, and only the old failure in status_ made the lock call above
  // return null. Once it is cleared, the same call succeeds.
  clearBRISMStatus(&status_);
  EXPECT_NE(FilerCache_lockEntry(a.get(), &status_), nullptr);
  FilerCache_releaseEntry(a.get());
  EXPECT_EQ(FilerCache_isCacheRunning(&status_), 1);
}

TEST_F(Cache, RefreshPeriodFromTheEnvironment) {
  // The accepted range is 300 to 86400, both ends included. A value outside it is not clamped but
  // replaced by 300, so 86401 gives 300 and not 86400. Text after the digits is ignored, as in
  // "3600 s", while text without digits, an unset variable and a number too large to hold also
  // give 300.
  const struct {
    std::optional<std::string> text;
    uint32_t seconds;
  } rows[] = {{"299", 300}, {"300", 300}, {"86400", 86400}, {"86401", 300}, {"-5", 300},
              {"soon", 300}, {std::nullopt, 300}, {"3600 s", 3600}, {"99999999999999999999", 300}};
  for (const auto& r : rows) {
    ScopedEnv env("CACHE_REFRESH_SEC", r.text);
    EXPECT_EQ(FilerCache_getCacheRefresh(), r.seconds) << (r.text ? *r.text : "unset");
  }
  ScopedEnv env("CACHE_REFRESH_SEC", "600");
  // The capture has to exist before the cache, because the message about the duration is logged
  // while HeldCache starts up.
  MessageCapture cap;
  HeldCache cache;
  EXPECT_EQ(cap.debug("Filer Cache: "), std::vector<std::string>{"Setting the Cache Refresh Duration to 600 seconds.\n"});
  EXPECT_EQ(FilerCache_getCacheSettingDuration(), 600u);
  FilerCache_setCacheSettingDuration(10);  // the setter takes what the variable cannot give
  EXPECT_EQ(FilerCache_getCacheSettingDuration(), 10u);
  EXPECT_EQ(FilerCache_getCacheSettingNumThreads(), 20u);
  FilerCache_setCacheSettingNumThreads(0);
  EXPECT_EQ(FilerCache_getCacheSettingNumThreads(), 1u) << "no worker at all would read nothing";
  // 45 is taken as it is; only the 0 above was raised to 1.
  FilerCache_setCacheSettingNumThreads(45);
  EXPECT_EQ(getCacheSettingThreads(&status_), 45u);
  // Puts back the 20 read above, so the test leaves the thread count as it found it.
  FilerCache_setCacheSettingNumThreads(20);
}

TEST_F(Cache, ExpiryIsStrictlyAfterThePeriod) {
  CachedFiler e{};
  const time_t now = 100000;
  // With a period of 300, an age of exactly 300 is still fresh and 301 is expired. A stamp of 0 is
  // expired, and one 5 seconds in the future is fresh, so a negative age must not turn into a huge
  // unsigned one.
  const struct {
    time_t last;
    int expired;
  } rows[] = {{0, 1}, {now, 0}, {now - 300, 0}, {now - 301, 1}, {now + 5, 0}};
  for (const auto& r : rows) {
    e.lastUpdateTime = r.last;
    EXPECT_EQ(isExpired(&e, 300, now), r.expired) << r.last;
  }
  // A missing entry counts as expired.
  EXPECT_EQ(isExpired(nullptr, 300, now), 1);
}

TEST_F(Cache, DispatchTakesExpiredEntriesFrontFirstOnce) {
  HeldCache cache;
  auto a = NewFiler("a", 1), b = NewFiler("b", 1), c = NewFiler("c", 1), d = NewFiler("d", 1);
  for (auto* f : {a.get(), b.get(), c.get(), d.get()}) FilerCache_addEntry(f, 0, &status_);
  CachedFiler* fresh = FilerCache_lockEntry(c.get(), &status_);
  // An age of about 0 lies well inside the period of 300, so dispatch has to step over c. The list
  // order is d, c, b, a, which leaves d, b, a.
  fresh->lastUpdateTime = Now();  // c is not expired
  FilerCache_releaseEntry(c.get());
  uint32_t period = 300;
  std::vector<std::string> order;
  // Four passes are one more than the three expired entries. The last one gets null, which shows
  // that no entry is handed out twice.
  for (int pass = 0; pass < 4; ++pass) {
    uint64_t id = 0;
    // Marks the entry as in progress, writes the entry's id to the second argument and returns a
    // copy of its Filer, which the caller must free or hand on to a run.
    Filer* copy = notifyFirstExpiredCachedFiler(&period, &id, &status_);
    if (copy == nullptr) break;
    order.push_back(copy->systemId);
    EXPECT_EQ(ReadEntry(copy->systemId).inProgress, 1);
    EXPECT_EQ(ReadEntry(copy->systemId).id, id);
    freeFiler(copy);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "a"})) << "in-progress entries are skipped";
  EXPECT_FALSE(checkStatus(&status_));
  // No caching thread has finished a run, so the cache is not complete, although nothing is left
  // to dispatch.
  EXPECT_EQ(areAllFilersCached(&status_), 0);
}

// One caching thread's work, run on the test's thread.
class CachingRun : public Cache {
 protected:
  // Dispatches the system's entry as the monitor would, then runs the thread body.
  void Run(Filer* filer) {
    uint32_t period = 300;
    uint64_t id = 0;
    // Dispatch picks the first expired entry from the front, whichever system that is. The caller
    // must arrange the cache so that its own system comes first; the check below catches a mix-up.
    Filer* copy = notifyFirstExpiredCachedFiler(&period, &id, &status_);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(representsSameFiler(copy, filer->systemId));
    // The copy is handed over here and must not be used afterwards. The tests free it themselves
    // only when no run follows.
    cacheOneFilerFn(copy, id);
  }
};

TEST_F(CachingRun, ReachableSystemsAreSwappedInAtTheEnd) {
  struct Row {
    const char* dir;
    int cluster;
    const char* version;
    int major, minor, micro, clustered;
    const char *name, *model, *serial, *revision, *systemId;
    unsigned valid;
  } rows[] = {
      {"7mode", 0, "BRISM Release 7.3.6: Mon Jan 07 00:00:00 UTC 2013", 7, 3, 6, 0, "sim7", "SIM-700",
       "SN7000001", "R1", "0042000007", 1},
      {"cluster", 1, "BRISM Release 8.3.0 Cluster-Mode: Thu Jan 01 00:00:00 UTC 2015", 8, 3, 0, 1, "vsim1",
       "Empty", "Empty", "Empty", "7c0e21a4-5d3b-4f0a-9a41-000000000c01", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dir);
    FakeFiler ff(Mode(r.dir));
    HeldCache cache;
    MessageCapture cap;
    auto other = NewFiler("other", 1);
    auto f = NewFiler("sys", ff.http_port(), r.cluster);
    // Added first so that sys ends up in front of it and is the one dispatched. After the run the
    // order is other, sys, which shows that the refreshed entry goes in at the end.
    FilerCache_addEntry(other.get(), 0, &status_);
    FilerCache_addEntry(f.get(), 0, &status_);
    // Taken before the run, so a stamp written during it cannot be smaller.
    const time_t before = Now();
    Run(f.get());
    EXPECT_EQ(CacheOrder(), (std::vector<std::string>{"other", "sys"}));
    auto st = ReadEntry("sys");
    EXPECT_EQ(st.online, 1);
    EXPECT_EQ(st.cachedOnce, 1);
    EXPECT_EQ(st.inProgress, 0);
    EXPECT_GE(st.lastUpdate, before);
    EXPECT_EQ(st.version, r.version);

    int32_t major = 0, minor = 0, micro = 0;
    char* text = nullptr;
    getSystemVersion(f.get(), &status_, &major, &minor, &micro, &text);
    EXPECT_EQ(major, r.major);
    EXPECT_EQ(minor, r.minor);
    EXPECT_EQ(micro, r.micro);
    EXPECT_STREQ(text, r.version);
    // The version text is an allocated copy that belongs to the caller.
    wsifree(text);
    BRISMSysInfo* info = getBRISMSysInfo(&status_, f.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->valid, r.valid);
    EXPECT_STREQ(info->name, r.name);
    EXPECT_STREQ(info->model, r.model);
    EXPECT_STREQ(info->serialNumber, r.serial);
    EXPECT_STREQ(info->revision, r.revision);
    EXPECT_STREQ(info->systemId, r.systemId);
    EXPECT_STREQ(info->host, "127.0.0.1");
    EXPECT_EQ(info->port, ff.http_port());
    freeBRISMSysInfo(info);
    CachedFiler* e = FilerCache_lockEntry(f.get(), &status_);
    EXPECT_EQ(e->filerData.isClustered, r.clustered);
    FilerCache_releaseEntry(f.get());
    EXPECT_FALSE(checkStatus(&status_));
    EXPECT_EQ(cap.debug("Filer Cache: "),
              (std::vector<std::string>{"Caching the Storage System : 127.0.0.1",
                                        "Successfully cached the Storage System : 127.0.0.1"}));
    // The probe, then the facts from the version and the identity on.
    std::vector<std::string> apis;
    for (const auto& q : ff.requests()) apis.push_back(q.api);
    // Must be an ASSERT: with fewer than three requests, begin() + 3 below would run past the end.
    ASSERT_GE(apis.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(apis.begin(), apis.begin() + 3),
              (std::vector<std::string>{"system-get-version", "system-get-version",
                                        r.cluster ? "vserver-get" : "system-get-info"}));
  }
}

TEST_F(CachingRun, UnreachableSystemKeepsItsOldEntryOffline) {
  FakeFiler ff(Mode("7mode"));
  HeldCache cache;
  auto f = NewFiler("sys", ff.http_port());
  FilerCache_addEntry(f.get(), 0, &status_);
  // This first run has to succeed, since it supplies the facts that the failed runs below must
  // preserve.
  Run(f.get());
  ASSERT_EQ(ReadEntry("sys").online, 1);

  // One row cannot connect at all, the other reaches the server with a wrong password. A null
  // warning skips the check for the extra text.
  const struct {
    const char* what;
    int port;
    const char* password;
    const char* warning;
  } rows[] = {
      {"refused", wbr_test::closed_port(), "secret", nullptr},
      {"401", ff.http_port(), "wrong", "with storage system 127.0.0.1."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    MessageCapture cap;
    auto changed = NewFiler("sys", r.port, 0, "admin", r.password);
    // The entry keeps its Filer; reach the system through a changed copy.
    BRISMStatus s = BRISM_STATUS_INIT;
    // The Filer is exchanged under the entry's lock. The old one is freed only after the release,
    // when the entry no longer points to it.
    CachedFiler* e = FilerCache_lockEntry(f.get(), &s);
    Filer* old = e->filer;
    e->filer = copyFiler(changed.get());
    // Makes the entry expired again. With the fresh stamp of the last run, dispatch would return
    // null and Run would fail.
    e->lastUpdateTime = 0;
    FilerCache_releaseEntry(f.get());
    freeFiler(old);
    const time_t before = Now();
    Run(f.get());
    auto st = ReadEntry("sys");
    EXPECT_EQ(st.online, 0);
    EXPECT_EQ(st.inProgress, 0);
    EXPECT_EQ(st.cachedOnce, 1) << "the old entry stays";
    EXPECT_GE(st.lastUpdate, before) << "refreshed again after the period";
    EXPECT_EQ(st.version, "BRISM Release 7.3.6: Mon Jan 07 00:00:00 UTC 2013") << "old facts kept";
    auto warnings = cap.warnings("BRISMStatus");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("in setErrorBRISMI(): Filer return: "), std::string::npos) << warnings[0];
    if (r.warning != nullptr) {
      EXPECT_NE(warnings[0].find(r.warning), std::string::npos) << warnings[0];
    }
    EXPECT_TRUE(cap.debug("Filer Cache: ").empty()) << "no caching run";
    clearBRISMStatus(&s);
  }
}

TEST_F(CachingRun, ChangesWhileARunIsInProgress) {
  FakeFiler ff(Mode("7mode"));
  HeldCache cache;
  auto f = NewFiler("sys", ff.http_port());
  enum Change { kRemoved, kReadded, kInvalidated };
  const struct {
    const char* what;
    Change change;
  } rows[] = {{"removed", kRemoved}, {"removed and added again", kReadded}, {"invalidated", kInvalidated}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    MessageCapture cap;
    FilerCache_addEntry(f.get(), 0, &status_);
    uint32_t period = 300;
    uint64_t id = 0;
    // Dispatch and thread body are called separately here instead of through Run, because the
    // change has to fall between the two.
    Filer* copy = notifyFirstExpiredCachedFiler(&period, &id, &status_);
    ASSERT_NE(copy, nullptr);
    if (r.change == kInvalidated) {
      FilerCache_invalidateEntry(f.get(), &status_);
    } else {
      FilerCache_deleteEntry(f.get(), &status_);
      // The new entry has the same system ID as the deleted one but is not the entry that was
      // dispatched.
      if (r.change == kReadded) FilerCache_addEntry(f.get(), 0, &status_);
    }
    // The id ties the result to the dispatched entry. A result for a deleted entry is dropped with
    // a warning, even if the system was added again; an invalidated entry is still the same one
    // and accepts it.
    cacheOneFilerFn(copy, id);
    auto st = ReadEntry("sys");
    int removed = 0;
    for (const auto& w : cap.warnings("BRISMStatus"))
      removed += w.find("Filer Cache: Filer was removed from cache during update") != std::string::npos;
    if (r.change == kInvalidated) {
      // The run's result replaces the invalidated entry, freshly dated.
      EXPECT_EQ(st.online, 1);
      EXPECT_NE(st.lastUpdate, 0);
      EXPECT_EQ(removed, 0);
    } else {
      EXPECT_EQ(st.found, r.change == kReadded) << "a removed system does not come back";
      EXPECT_EQ(st.online, 0) << "the new entry is not replaced by the old run";
      EXPECT_EQ(st.lastUpdate, 0);
      EXPECT_EQ(removed, 1);
    }
    // Gives the next row a new entry to start from. In the "removed" row there is nothing left to
    // delete, which is harmless.
    FilerCache_deleteEntry(f.get(), &status_);
  }
  EXPECT_FALSE(checkStatus(&status_));
}

TEST_F(CachingRun, SynchronousAddCachesUnderTheLock) {
  FakeFiler ff(Mode("cluster"));
  HeldCache cache;
  auto f = NewFiler("sys", ff.http_port(), 1);
  auto down = NewFiler("down", wbr_test::closed_port());
  // With 1 as second argument the add does the caching itself before it returns, so the entry is
  // online without any dispatch.
  FilerCache_addEntry(f.get(), 1, &status_);
  // An unreachable system is no error for the caller: the status stays good and the entry is added
  // offline.
  FilerCache_addEntry(down.get(), 1, &status_);
  EXPECT_FALSE(checkStatus(&status_));
  auto st = ReadEntry("sys");
  EXPECT_EQ(st.online, 1);
  EXPECT_EQ(st.cachedOnce, 0) << "only a caching thread counts for the ready signal";
  EXPECT_EQ(st.version, "BRISM Release 8.3.0 Cluster-Mode: Thu Jan 01 00:00:00 UTC 2015");
  auto dst = ReadEntry("down");
  EXPECT_TRUE(dst.found);
  EXPECT_EQ(dst.online, 0);
  EXPECT_NE(dst.lastUpdate, 0) << "unreachable: not expired at once";
}

}  // namespace
