// Logging, the report, paths and test points when allocations fail.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "support/alloc_seam.h"
#include "path_internal.h"
#include "support/test_env.h"
#include "wbembrismi/array.h"
#include "wbembrismi/path.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"

using wbr_test::in_child;
using wbr_test::read_file;
using wbr_test::TempDir;
using wbr_test::write_file;

namespace {

class LogOom : public ::testing::Test {
 protected:
  void SetUp() override {
    syslog_force_directory((dir.path() + "/").c_str());
    syslog_echo_to_console(0);
    // The line goes to a file of its own, warm-up.log, so application.log holds nothing when a
    // test starts.
    qorl_applog("warm-up", LOG_INFO, "first line");  // the time zone is read once
  }
  // An ASSERT may leave a test while failures are still armed; disarming here keeps them out of
  // the next test.
  void TearDown() override { wbr_test::alloc_disarm(); }
  std::string log(const std::string& name = "application") const {
    return read_file(dir.file(name + ".log"));
  }
  TempDir dir;
};

}  // namespace

TEST_F(LogOom, ShortLinesNeedNoHeap) {
  wbr_test::alloc_fail_from(0);
  qorl_log_no_memory("xthread_s");
  EXPECT_EQ(qorl_log(LOG_ERR, "short %d", 1), 0);
  EXPECT_EQ(qorl_customlog("custom", 0, 0, "bare %d", 2), 0);
  // The count is read before disarming and before the checks that read the files, so nothing those
  // allocate can enter it.
  long allocations = wbr_test::alloc_count();
  wbr_test::alloc_disarm();
  EXPECT_EQ(allocations, 0);
  EXPECT_NE(log().find("[application:DEBUG]: [" + std::to_string(getpid())), std::string::npos);
  EXPECT_NE(log().find("]: Error: Unable to allocate memory for xthread_s.\n"), std::string::npos);
  EXPECT_NE(log().find("]: short 1\n"), std::string::npos);
  EXPECT_EQ(log("custom"), "bare 2\n");
}

TEST_F(LogOom, LongMessagesAreDroppedWhenTheHeapFails) {
  std::string big(3000, 'z');
  // The message itself, then the line around it.
  for (long n : {0L, 1L}) {
    // A new name for each round gives each round an empty file to check.
    std::string name = "long" + std::to_string(n);
    wbr_test::alloc_fail_after(n);
    // The result is 0 although the text is lost: it tells whether the file could be used, not
    // whether the message was written.
    EXPECT_EQ(qorl_applog(name.c_str(), LOG_ERR, "%s", big.c_str()), 0);
    EXPECT_TRUE(wbr_test::alloc_failed());
    wbr_test::alloc_disarm();
    EXPECT_EQ(access(dir.file(name + ".log").c_str(), F_OK), 0);  // still opened and closed
    EXPECT_EQ(log(name), "");
  }
  // A custom log line has no prefix built around the message, so just the first allocation is made
  // to fail.
  wbr_test::alloc_fail_after(0);
  EXPECT_EQ(qorl_customlog("clong", 0, 0, "%s", big.c_str()), 0);
  wbr_test::alloc_disarm();
  EXPECT_EQ(log("clong"), "");
}

TEST_F(LogOom, ReportSurvivesEveryFailure) {
  for (int i = 0; i < 5; ++i) qorl_applog("monitor", LOG_ERR, "entry <%d>", i);
  // The body is run again and again with failures armed. A null report or one with fewer entries
  // is accepted, but an entry that is returned must have its source set.
  long runs = wbr_test::alloc_each([](bool) {
    array* entries = syslog_report("monitor", 7);
    if (entries == nullptr) return;
    EXPECT_LE(array_size(entries), 5);
    for (int i = 0; i < array_size(entries); ++i)
      EXPECT_NE(stab_get_def(static_cast<stab*>(array_get(entries, i)), "logSource", nullptr), nullptr);
    array_delete(entries);
  });
  // Five entries take more than five allocations to build, so a smaller number of runs would mean
  // that failures were not reaching the reader.
  EXPECT_GT(runs, 5);
  // A last report without failures shows that the file and the reader still give the five entries.
  array* entries = syslog_report("monitor", 7);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(array_size(entries), 5);
  array_delete(entries);
}

TEST_F(LogOom, IdentityCopyFails) {
  // The identity is a setting of the whole process, so it is changed in a child and later tests
  // keep the default one.
  EXPECT_EQ(0, in_child([&] {
    wbr_test::alloc_fail_after(0);
    qorl_openlog("newident", 0, LOG_USER);
    wbr_test::alloc_disarm();
    // The failure is reported under the old identity, and that identity stays in use for the next
    // message.
    EXPECT_NE(log().find("Error: Unable to allocate memory for log identity."), std::string::npos);
    EXPECT_EQ(qorl_applog(nullptr, LOG_INFO, "still application"), 0);
    EXPECT_NE(log().find("[application: INFO]: "), std::string::npos);
    qorl_closelog();
  }));
}

TEST_F(LogOom, ReportWithNoHeapBeforeThePathsAreBuilt) {
  // The report needs the log directory, whose table cannot be built either:
  // it must neither recurse nor be lost.
  TempDir top;
  EXPECT_EQ(in_child([&] {
              setenv("QUORIL_DIR", top.path().c_str(), 1);
              path_init(nullptr);
              // The order matters: the variable is set before the paths are initialised, then the
              // table is dropped so that the next lookup has to build it again with no heap.
              wbr_path::path_drop_table();
              // Null takes back the directory forced by SetUp, so the log must be found under
              // QUORIL_DIR.
              syslog_force_directory(nullptr);
              ASSERT_EQ(mkdir(top.file("log").c_str(), 0700), 0);
              wbr_test::alloc_fail_from(0);
              qorl_log_no_memory("test record");
              wbr_test::alloc_disarm();
            }),
            0);
  // The parent reads what the child wrote; the directory belongs to the parent and outlives the
  // child.
  EXPECT_NE(read_file(top.file("log/application.log"))
                .find("]: Error: Unable to allocate memory for test record.\n"),
            std::string::npos);
}

TEST_F(LogOom, PathInitSurvivesEveryFailure) {
  // Once per process: every attempt runs in a child of its own, which
  // leaves with 42 once no allocation was left to fail.
  constexpr int kDone = 42;
  // Declared outside the loop because its last value is checked below: it is the number of
  // allocations that were made to fail one after another.
  int n = 0;
  for (; n < 200; ++n) {
    int status = in_child([&] {
      setenv("QUORIL_DIR", "/opt/oom", 1);
      wbr_test::alloc_count_new(true);  // the top directory is deduced with std::string
      wbr_test::alloc_fail_after(n);
      path_init(nullptr);
      bool fired = wbr_test::alloc_failed();
      wbr_test::alloc_disarm();
      // Whatever failed, the table is usable afterwards.
      const char* log = path_to(PATH_DIR_LOG);
      ASSERT_NE(log, nullptr);
      // The second form is what comes out when the top directory could not be deduced and "/"
      // takes its place.
      EXPECT_TRUE(std::string(log) == "/opt/oom/log/" || std::string(log) == "//log/") << log;
      // A child with a failed check must not leave with 42, or the loop would end as if the work
      // were complete.
      if (!fired && !::testing::Test::HasFailure()) _exit(kDone);
    });
    if (status == kDone) break;
    ASSERT_EQ(status, 0) << n;
  }
  EXPECT_GT(n, 1);
  // Reaching 200 would mean that no attempt ever ran without a failure.
  EXPECT_LT(n, 200);
}

TEST_F(LogOom, TestPointLoadingSurvivesEveryFailure) {
  write_file(dir.file("tp"),
             "testpoint -m ^g$ -n a -e 1 -r 7\n"
             "testpoint -m ^g$ -n b -e 1 -r text\n");
  setenv("QUORIL_TESTPOINTS", dir.file("tp").c_str(), 1);
  long runs = wbr_test::alloc_each([&](bool) {
    testpoint_start("oom", 0);
    int a = testpoint_hitn(0, "g", "a", "f", 1);
    // 7 comes from the loaded rule and 0 is the default passed in, used when the rule was lost to
    // a failed allocation.
    EXPECT_TRUE(a == 0 || a == 7);
    char* copy = testpoint_hitsc("d", "g", "b", "f", 1);
    if (copy != nullptr) {
      EXPECT_TRUE(std::string(copy) == "text" || std::string(copy) == "d");
    }
    // The string belongs to the caller even when it is just the default "d".
    free(copy);
    // Stopping in each round makes the next start read the rules again, so the loading is what
    // meets the failures.
    testpoint_stop();
  }, 200);
  // Staying below the limit of 200 shows that the rounds ended because no allocation was left to
  // fail.
  EXPECT_LT(runs, 200);
  unsetenv("QUORIL_TESTPOINTS");
}
