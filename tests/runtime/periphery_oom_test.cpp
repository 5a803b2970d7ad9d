// The system utilities, settings files, parsers and child processes when an
// allocation fails: each reports it and gives its out-of-memory result,
// never a partial one that passes for success.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <syslog.h>

#include <string>

#include "support/alloc_seam.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "wbembrismi/array.h"
#include "wbembrismi/parse.h"
#include "wbembrismi/proc.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/stab_url.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/utils.h"

using wbr_test::alloc_each;
using wbr_test::alloc_failed;

namespace {

// array_delete wants an array; results may be NULL.
void drop(array* a) {
  if (a != nullptr) array_delete(a);
}

class PeripheryOom : public wbr_test::LogCapture {
 protected:
  // Each test starts with the log captured and ends with the seam disarmed, so a test that stops
  // early cannot leave a failure armed for the next one.
  void SetUp() override {
    LogCapture::SetUp();
    // This must come before any failure is armed. Otherwise the allocations of the one-time set-up
    // would count in a test's first run and shift its points of failure.
    qorl_applog("warm-up", LOG_INFO, "first line");  // the time zone is read once
  }
  void TearDown() override { wbr_test::alloc_disarm(); }
};

}  // namespace

TEST_F(PeripheryOom, TrapHostsAllOrNothing) {
  // alloc_each repeats the body with the failure one allocation further on each time, until a run
  // ends without a failure. Each allocation of the parser therefore gets its turn to fail.
  long runs = alloc_each([&](bool) {
    array* list = utils_parse_traphosts("c@h1:1,h2,c@h3,h4:4");
    // The result is noted and the seam disarmed before the checks, because gtest allocates memory
    // too and a failure still armed could hit the test itself.
    bool failed = alloc_failed();
    wbr_test::alloc_disarm();
    if (failed)
      EXPECT_EQ(list, nullptr);
    else
      EXPECT_EQ(array_size(list), 4);
    drop(list);
  });
  // The last run has no failure, so more than five runs means that at least five different
  // allocations failed in turn.
  EXPECT_GT(runs, 5);
  EXPECT_TRUE(reported("alarm trap hosts"));
}

TEST_F(PeripheryOom, AddressesAndDirectories) {
  alloc_each([&](bool) {
    char* mask = utils_bitcount_to_mask(20);
    char* net = utils_get_network_string("10.1.2.3", "255.255.0.0");
    bool failed = alloc_failed();
    wbr_test::alloc_disarm();
    if (!failed) {
      // 20 bits fill two octets and leave four for the third: binary 11110000 is 240.
      EXPECT_STREQ(mask, "255.255.240.0");
      EXPECT_STREQ(net, "10.1.0.0");
    }
    free(mask);
    free(net);
  });
  std::string deep = dir.file("m/n");
  // From here on every allocation fails, not just one, until the seam is disarmed.
  wbr_test::alloc_fail_from(0);
  errno = 0;
  int rc = utils_mkdirp(deep.c_str(), 0755);
  // Saved at once, since the calls that follow may change errno.
  int e = errno;
  wbr_test::alloc_disarm();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(e, ENOMEM);
}

TEST_F(PeripheryOom, SubstituteAndFormatters) {
  // Built outside the loop, so its own allocations are not among those that fail.
  stab* t = stab_new("a", "x", "b", "y", nullptr);
  alloc_each([&](bool) {
    char* s = utils_substitute_strings("a b a", t);
    char* f = utils_interval_to_suffix_string(90);
    char* c = utils_interval_to_time_string(90061);
    bool failed = alloc_failed();
    wbr_test::alloc_disarm();
    if (!failed) {
      EXPECT_STREQ(s, "x y x");
      // 90 seconds are one and a half minutes; 90061 is 86400 + 3600 + 60 + 1, one of each unit
      // from day to second.
      EXPECT_STREQ(f, "1.5 minutes");
      EXPECT_STREQ(c, "1:01:01:01");
    }
    free(s);
    free(f);
    free(c);
  });
  stab_delete(t);
  int v = 0;
  wbr_test::alloc_fail_from(0);
  EXPECT_EQ(utils_string_to_interval("1:00:00", &v), 0);  // the split cannot be made
  EXPECT_EQ(utils_string_to_interval("1h", &v), 1);       // needs no memory
  wbr_test::alloc_disarm();
  EXPECT_EQ(v, 3600);
}

TEST_F(PeripheryOom, SettingsReadNeverHandsOutPart) {
  // Five settings: two pairs on the first line, then c, whose %33 decodes to the digit 3, then d
  // without a value, and e after a comment line.
  wbr_test::write_file(dir.file("s.conf"), "a=1&b=2\nc=%33&d\n# note\ne=5\n");
  alloc_each([&](bool) {
    stab* t = nullptr;
    int rc = stab_read(&t, dir.path().c_str(), "s.conf", nullptr);
    bool failed = alloc_failed();
    wbr_test::alloc_disarm();
    // Either failed as a whole, or the failure was in something that does
    // not touch the settings (the log line).
    if (failed && rc == 0) {
      EXPECT_EQ(t, nullptr);
    }
    if (rc == 1) {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(stab_size(t), 5);
      EXPECT_STREQ(stab_get(t, "c"), "3");
    }
    // After a failed read t is still null, so this also relies on stab_delete accepting null.
    stab_delete(t);
  });
  EXPECT_TRUE(reported("settings line") || reported("settings table"));
}

TEST_F(PeripheryOom, SettingsWriteNeverSavesPart) {
  stab* t = stab_new("alpha", "1 2", "beta", "x&y", "gamma", "#", nullptr);
  std::string file = dir.file("w.conf");
  alloc_each([&](bool) {
    // Without this, a file saved by an earlier run could be read back and pass for the result of
    // this one.
    remove(file.c_str());
    char* msg = nullptr;
    int rc = stab_write(t, dir.path().c_str(), "w.conf", &msg);
    wbr_test::alloc_disarm();
    free(msg);
    // The check hangs on rc and not on alloc_failed: whatever failed on the way, a write that
    // reports success must have saved all three pairs.
    if (rc == 1) {
      stab* back = nullptr;
      ASSERT_EQ(stab_read(&back, dir.path().c_str(), "w.conf", nullptr), 1);
      EXPECT_EQ(stab_size(back), 3);
      EXPECT_STREQ(stab_get(back, "beta"), "x&y");
      stab_delete(back);
    }
  });
  EXPECT_TRUE(reported("encoded table"));
  stab_delete(t);

  // stab_encode itself skips a pair it cannot encode.
  stab* one = stab_new("k", "v", nullptr);
  alloc_each([&](bool) {
    char* text = stab_encode(one);
    bool failed = alloc_failed();
    wbr_test::alloc_disarm();
    // After a failure the text may lack the pair or be null, so only a complete run is held to the
    // exact result.
    if (!failed) {
      EXPECT_STREQ(text, "k=v");
    }
    free(text);
  });
  stab_delete(one);
}

TEST_F(PeripheryOom, EnvironmentLeavesOutWhatItCannotMake) {
  stab* t = stab_new("A", "1", "B", "2", nullptr);
  // The first allocation is the array of pointers; without it there is no environment at all.
  wbr_test::alloc_fail_after(0);
  EXPECT_EQ(proc_stab_to_env(t), nullptr);
  wbr_test::alloc_disarm();
  EXPECT_TRUE(reported("sub-process environment space"));

  // The array succeeds and the first string fails. The other pair then takes slot 0 and the
  // closing null slot 1, so the list has no gap. Which pair is lost depends on the table's order,
  // so the test names neither.
  wbr_test::alloc_fail_after(1);
  char** env = proc_stab_to_env(t);
  wbr_test::alloc_disarm();
  ASSERT_NE(env, nullptr);
  EXPECT_NE(env[0], nullptr);
  EXPECT_EQ(env[1], nullptr);
  proc_free_env(env);
  EXPECT_TRUE(reported("environment variable"));
  stab_delete(t);
}

TEST_F(PeripheryOom, CollectingOutput) {
  const char* args[] = {"-c", "echo out; echo err >&2", nullptr};
  long runs = alloc_each([&](bool) {
    array *out = nullptr, *err = nullptr;
    int rc = proc_mysystem_exec("sh", 2, args, "input\n", &out, &err);
    bool failed = alloc_failed();
    wbr_test::alloc_disarm();
    if (!failed) {
      EXPECT_EQ(rc, 0);
      ASSERT_EQ(array_size(out), 1);
      EXPECT_STREQ(static_cast<const char*>(array_get(out, 0)), "out\n");
      ASSERT_EQ(array_size(err), 1);
    } else if (out == nullptr || err == nullptr) {
      // The two results come as a pair: if one stream has no array, the other must have none
      // either.
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(err, nullptr);
    }
    drop(out);
    drop(err);
  });
  EXPECT_GT(runs, 4);
  EXPECT_TRUE(reported("proc_mysystem_exec argv0") || reported("proc_mysystem_exec args"));
  EXPECT_TRUE(reported("proc_mysystem result"));
  EXPECT_TRUE(reported("proc_mysystem line"));
}
