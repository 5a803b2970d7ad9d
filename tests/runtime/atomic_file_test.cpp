// Whole-file replacement: a process killed between the steps leaves the old
// file or the new one, never a part; failures leave the old file.
#include "wbr/atomic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_env.h"
#include "testpoint_internal.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/stab_url.h"
#include "wbembrismi/testpoint.h"

using wbr_test::in_child;
using wbr_test::read_file;
using wbr_test::write_file;

namespace {

// Gives the tests one target path and a listing of its directory, in which a leftover temporary
// shows up beside the target.
class AtomicFiles : public wbr_test::LogCapture {
 protected:
  // Names that begin with a dot are skipped, "." and ".." among them. The order is whatever
  // readdir gives, so only lists of one name are compared in full.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
    return out;
  }
  std::string target() const { return dir.file("s.conf"); }
};

// SIGKILL cannot be caught, so no destructor or exit handler tidies up and the files stay as they
// were at that step.
void kill_self(const char*, const char*) { raise(SIGKILL); }

}  // namespace

TEST_F(AtomicFiles, KilledBetweenTheStepsLeavesOldOrNew) {
  struct Case {
    const char* point;
    const char* expected;
  } cases[] = {
      {"written", "old=1\n"},  // data on disk, not yet renamed
      {"renamed", "k=new\n"},
  };
  for (const Case& c : cases) {
    // Restores the old content for each case, and lets the "written" case tell an untouched file
    // from a replaced one.
    write_file(target(), "old=1\n");
    std::string points = dir.file("points.txt");
    write_file(points, std::string("testpoint -m ^atomic-file$ -n ") + c.point + " -e 1 -r 1\n");
    // The kill must hit a child, since it would otherwise end the test program. The environment
    // variable is set there too and does not reach the other tests.
    int rc = in_child([&] {
      setenv("QUORIL_TESTPOINTS", points.c_str(), 1);
      testpoint_start("atomic_file_test", 0);
      wbr_testpoint::set_fire_observer(kill_self);
      stab* t = stab_new("k", "new", nullptr);
      stab_write(t, dir.path().c_str(), "s.conf", nullptr);
      ADD_FAILURE() << "not killed";
    });
    // Death by a signal is reported as 128 plus its number, so an ordinary exit of the child fails
    // the check.
    EXPECT_EQ(rc, 128 + SIGKILL) << c.point;
    EXPECT_EQ(read_file(target()), c.expected) << c.point;
  }
}

TEST_F(AtomicFiles, UncommittedFileLeavesTheTargetAndNoTemporary) {
  write_file(target(), "old=1\n");
  {
    // The block ends without a commit, so the destructor must close and remove the temporary.
    wbr::AtomicFile f;
    ASSERT_TRUE(f.open(target().c_str(), 0600).ok());
    ASSERT_NE(f.file(), nullptr);
    fputs("partial", f.file());
    fflush(f.file());
    // The target and the temporary exist side by side while the file is open.
    EXPECT_EQ(names().size(), 2u);
  }
  EXPECT_EQ(read_file(target()), "old=1\n");
  EXPECT_EQ(names(), std::vector<std::string>{"s.conf"});
}

TEST_F(AtomicFiles, CommitReplacesWithTheModeGiven) {
  // Clears the mask so that the mode check sees exactly what was asked for; a mask of 077, for
  // instance, would turn 0640 into 0600.
  mode_t old = umask(0);
  wbr::AtomicFile f;
  ASSERT_TRUE(f.open(target().c_str(), 0640).ok());
  fputs("a=1\n", f.file());
  wbr::Status st = f.commit();
  umask(old);
  ASSERT_TRUE(st.ok()) << st.sys_errno();
  EXPECT_EQ(f.file(), nullptr);
  EXPECT_EQ(read_file(target()), "a=1\n");
  struct stat sb;
  ASSERT_EQ(lstat(target().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"s.conf"});
}

TEST_F(AtomicFiles, FailuresCarryTheSystemError) {
  wbr::AtomicFile f;
  wbr::Status st = f.open(dir.file("no-such-dir/s.conf").c_str(), 0600);
  EXPECT_EQ(st.code(), wbr::Code::kIo);
  EXPECT_EQ(st.sys_errno(), ENOENT);
  EXPECT_EQ(f.file(), nullptr);
  // A commit after a failed open returns an error and has no stream to work on.
  EXPECT_EQ(f.commit().code(), wbr::Code::kIo);
}

TEST_F(AtomicFiles, SettingsKeepTheirMode) {
  write_file(target(), "old=1\n");
  // The replacement is a new file that takes over the name, so the 0600 set here does not carry
  // over by itself.
  ASSERT_EQ(chmod(target().c_str(), 0600), 0);
  stab* t = stab_new("k", "v", nullptr);
  ASSERT_EQ(stab_write(t, dir.path().c_str(), "s.conf", nullptr), 1);
  EXPECT_EQ(read_file(target()), "k=v\n");
  struct stat sb;
  ASSERT_EQ(stat(target().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"s.conf"});
  stab_delete(t);
}
