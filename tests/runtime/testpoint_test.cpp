// Test points: files, line syntax, matching and firing, timers.  Loading is
// process-wide, so each case starts and stops test points in a child.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>

#include "support/test_env.h"
#include "testpoint_internal.h"
#include "wbembrismi/path.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"

using wbr_test::in_child;
using wbr_test::read_file;
using wbr_test::TempDir;
using wbr_test::write_file;

namespace {

// Small test-point files are written to a temporary directory and loaded in a child process, where
// hits on a group and name are compared with the value the matching line should give. with_points
// does the common part: it writes the file, points the log and QUORIL_TESTPOINTS at the directory,
// starts, runs the body and stops. The log directory and the variable have to be set before the
// start, which reads the file and logs what it loaded. Checks on log text run in the parent after
// the child has ended, through the directory both share.
class TestPoints : public ::testing::Test {
 protected:
  // Runs BODY in a child with FILE_TEXT as the only test-point file.
  void with_points(const std::string& file_text, const std::function<void()>& body,
                   const char* program = "tp_test") {
    write_file(points(), file_text);
    EXPECT_EQ(0, in_child([&] {
      syslog_force_directory((dir.path() + "/").c_str());
      syslog_echo_to_console(0);
      setenv("QUORIL_TESTPOINTS", points().c_str(), 1);
      testpoint_start(program, 0);
      body();
      // The stop returns 1 only after a start, so a body must not stop the test points itself.
      EXPECT_EQ(testpoint_stop(), 1);
    }));
  }
  std::string points() const { return dir.file("points.txt"); }
  std::string log() const { return read_file(dir.file("application.log")); }
  TempDir dir;
};

int hitn(int def, const char* group, const char* name) {
  // The group goes through "%s" because testpoint_hitn takes a format: a group containing a
  // percent sign would otherwise be read as a conversion.
  return testpoint_hitn(def, "%s", name, "file.c", 12, group);
}

}  // namespace

TEST_F(TestPoints, OffByDefault) {
  // These calls run in the test process itself, which is fine because nothing is started: each one
  // just hands back its default.
  EXPECT_EQ(hitn(7, "http", "debug"), 7);
  EXPECT_EQ(testpoint_stop(), 0);  // never started
  EXPECT_STREQ(testpoint_hits("d", "g", "n", "f", 1), "d");
  EXPECT_EQ(testpoint_hitsc(nullptr, "g", "n", "f", 1), nullptr);
}

TEST_F(TestPoints, FiringAndValues) {
  // Defaults are chosen to tell a hit from a miss where the value alone would not. With 9 as the
  // default, 0 proves that the point fired without -r; with 2, getting 2 back proves that it did
  // not fire.
  struct Case {
    const char* line;
    const char* group;
    const char* name;
    int def;
    int expected;
  } cases[] = {
      {"testpoint -m http -n debug -e 1 -r 1", "http", "debug", 0, 1},
      {"testpoint -m http -n debug -r 1", "http", "debug", 0, 0},     // every 0: never
      {"testpoint -m http -n debug -e 1", "http", "debug", 9, 0},     // fires with value 0
      {"testpoint -m ^path$ -n x -e 1 -r 1", "path", "x", 0, 1},
      {"testpoint -m ^path$ -n x -e 1 -r 1", "xpath", "x", 0, 0},
      {"testpoint -m path -n x -e 1 -r 1", "xpathy", "x", 0, 1},      // not anchored
      {"testpoint -m HTTP -n debug -e 1 -r 1", "http", "debug", 0, 1}, // group ignores case
      {"testpoint -m http -n DEBUG -e 1 -r 1", "http", "debug", 0, 0}, // name does not
      {"testpoint -n debug -e1 -r 3", "anything", "debug", 0, 3},     // no group: every group
      {"testpoint -m http -e 1 -r 4", "http", "whatever", 0, 4},       // no name: every name
      {"testpoint -m http -n a -e 1 -r 0x10", "http", "a", 0, 16},
      {"testpoint -m http -n a -e 1 -r 010", "http", "a", 0, 8},
      {"testpoint -m http -n a -e 0x1 -r 5", "http", "a", 0, 5},
      {"testpoint -m http -n a rest -e 1 -r 5", "http", "a", 2, 2},   // options stop at "rest"
      {"testpoint -q -q -q -q -q -q -q -q -q -q -q -q -q -q -q -n a -e 1", "g", "a", 2, 2},
      {"testpoint -m\thttp\t-n a -e 1 -r 6", "http", "a", 0, 6},
      {"testpoint\t-m http -n a -e 1 -r 6", "http", "a", 0, 0},  // needs the blank
  };
  for (const Case& c : cases) {
    // Each row gets its own child and its own one-line file, so no row can see a point loaded by
    // another.
    with_points(std::string(c.line) + "\n",
                [&] { EXPECT_EQ(hitn(c.def, c.group, c.name), c.expected) << c.line; });
  }
}

TEST_F(TestPoints, EveryKindOfValue) {
  with_points(
      "testpoint -m ^v$ -n a -e 1 -r 0x100000000\n"
      "testpoint -m ^v$ -n b -e 1 -r 2.5\n"
      "testpoint -m ^grp7$ -n c -e 1 -r text\n",
      [] {
        // 0x100000000 is 2 to the 32nd, one more than 32 bits can hold, so a value cut to an int
        // would come back as 0.
        EXPECT_EQ(testpoint_hitl(0, "v", "a", "f", 1), 4294967296LL);
        EXPECT_EQ(testpoint_hitd(0.0, "v", "b", "f", 1), 2.5);
        // The same -r text serves every type: "2.5" is 2.5 as a double, 2 as an integer and
        // pointer-sized value, and unchanged as a string.
        EXPECT_EQ(testpoint_hitn(0, "v", "b", "f", 1), 2);
        EXPECT_EQ(testpoint_hitp(0, "v", "b", "f", 1), 2);
        EXPECT_STREQ(testpoint_hits("d", "v", "b", "f", 1), "2.5");
        // The group is formatted from its arguments.
        EXPECT_STREQ(testpoint_hits("d", "grp%d", "c", "f", 1, 7), "text");
        // The arguments make the group "grp8", which ^grp7$ does not match, so the default comes
        // back.
        EXPECT_STREQ(testpoint_hits("d", "grp%d", "c", "f", 1, 8), "d");
        char* copy = testpoint_hitsc("d", "grp%d", "c", "f", 1, 7);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, "text");
        // testpoint_hitsc returns a copy that the caller frees, while testpoint_hits returns text
        // the caller must not free; the two pointers therefore have to differ.
        EXPECT_NE(copy, testpoint_hits("d", "grp%d", "c", "f", 1, 7));
        free(copy);
        copy = testpoint_hitsc("dflt", "none", "c", "f", 1);
        EXPECT_STREQ(copy, "dflt");
        free(copy);
        EXPECT_EQ(testpoint_hitsc(nullptr, "none", "c", "f", 1), nullptr);
      });
}

TEST_F(TestPoints, EveryThreeFiresAboutAThird) {
  with_points("testpoint -m ^r$ -n a -e 3 -r 1\ntestpoint -m ^r$ -n z -e 0 -r 1\n", [] {
    int fired = 0, never = 0;
    for (int i = 0; i < 3000; ++i) {
      // With -r 1 a firing hit adds 1 and any other adds the default 0, so the sums count the
      // firings.
      fired += testpoint_hitn(0, "r", "a", "f", 1);
      never += testpoint_hitn(0, "r", "z", "f", 1);
    }
    // One in three of 3000 hits is about 1000. If each hit fires by chance the standard deviation
    // is about 26, so limits 300 away leave ample room.
    EXPECT_GT(fired, 700);
    EXPECT_LT(fired, 1300);
    EXPECT_EQ(never, 0);
    // The first point has seen all 3000 hits, not just the third of them that fired.
    EXPECT_EQ(wbr_testpoint::testpoint_seen(0), 3000u);
  });
}

TEST_F(TestPoints, BadLinesDuplicatesAndOtherPrograms) {
  std::string file =
      "# a comment\n"
      "\n"
      "0 testpoint -n off -e 1 -r 1\n"
      "testpointless -n x\n"
      "testpoint -m ok -n one -e 1 -r 1\n"  // line 5
      "testpoint -m bad -n d -d 5\n"        // 6
      "testpoint -m bad -n x -x\n"          // 7
      "testpoint -m bad -n p +word\n"       // 8
      "testpoint -m bad -n\n"               // 9: missing argument
      "testpoint -m ( -n re -e 1\n"         // 10: no regular expression
      "testpoint -m ok -n one -e 1 -r 2\n"  // 11: duplicate
      "testpoint -m other -n o -e 1 -r 1 -p someone-else\n"
      "testpoint -m mine -n m -e 1 -r 5 -p tp_test\n";
  with_points(file, [&] {
    // Only ok/one and mine/m remain: the other lines are not test points, are faulty, repeat
    // ok/one or name another program.
    EXPECT_EQ(wbr_testpoint::testpoint_loaded(), 2);
    EXPECT_EQ(hitn(0, "ok", "one"), 1);
    EXPECT_EQ(hitn(0, "other", "o"), 0);
    EXPECT_EQ(hitn(0, "mine", "m"), 5);
    EXPECT_EQ(hitn(0, "bad", "d"), 0);
  });
  std::string text = log();
  // The numbers are positions in the file, with the comment, the blank line and the ignored lines
  // counted as well.
  for (int line : {6, 7, 8, 9, 10}) {
    std::string want = "Error in testpoint file " + points() + ", line " + std::to_string(line) + ".\n";
    EXPECT_NE(text.find(want), std::string::npos) << want << text;
  }
  EXPECT_EQ(text.find("line 11."), std::string::npos);
  EXPECT_EQ(text.find("line 12."), std::string::npos);
  EXPECT_NE(text.find("]: Duplicate specification for testpoint ok/one ignored.\n"), std::string::npos);
  // The error number and its text come from the regular expression library and may differ between
  // systems, so only their shape is checked.
  EXPECT_TRUE(std::regex_search(text, std::regex("\\]: Regcomp failed on \\(: [0-9]+: .+\n")));
  EXPECT_NE(text.find("]: Loaded 2 testpoints from " + points() + ".\n"), std::string::npos);
  EXPECT_EQ(text.find("other"), std::string::npos);  // dropped silently
}

TEST_F(TestPoints, SixtyFifthPointIsNotRead) {
  std::string file;
  // The names run from p0 to p64, so p63 is the 64th and last point to be loaded and p64 is the
  // one left out.
  for (int i = 0; i < 65; ++i) file += "testpoint -m ^g$ -n p" + std::to_string(i) + " -e 1 -r 1\n";
  with_points(file, [] {
    EXPECT_EQ(wbr_testpoint::testpoint_loaded(), 64);
    EXPECT_EQ(hitn(0, "g", "p63"), 1);
    EXPECT_EQ(hitn(0, "g", "p64"), 0);
  });
  EXPECT_NE(log().find("]: Loaded 64 testpoints from "), std::string::npos);
}

TEST_F(TestPoints, OverlongLineTailIsNotALine) {
  std::string first = "testpoint -m ^g$ -n a -e 1 -r 1";
  std::string tail = "testpoint -m ^g$ -n c -e 1 -r 3";
  // The first specification is 31 characters long, so 2969 blanks put the second one at offset
  // 3000 of the same line. A reader that takes a long line in pieces must drop the rest, or c
  // would be loaded as a line of its own; b shows that reading resumes at the next real line.
  std::string file = first + std::string(3000 - first.size(), ' ') + tail + "\n" +
                     "testpoint -m ^g$ -n b -e 1 -r 2\n";
  with_points(file, [] {
    EXPECT_EQ(hitn(0, "g", "a"), 1);
    EXPECT_EQ(hitn(0, "g", "b"), 2);
    EXPECT_EQ(hitn(0, "g", "c"), 0);
  });
}

TEST_F(TestPoints, MissingAndUntrustedFiles) {
  EXPECT_EQ(0, in_child([&] {
    syslog_force_directory((dir.path() + "/").c_str());
    setenv("QUORIL_TESTPOINTS", dir.file("absent").c_str(), 1);
    testpoint_start("tp_test", 0);
    EXPECT_EQ(hitn(4, "g", "a"), 4);
    // The start counts even though it loaded nothing, so the stop still returns 1.
    EXPECT_EQ(testpoint_stop(), 1);
  }));
  // Writable by anyone: not read.
  write_file(points(), "testpoint -n a -e 1 -r 1\n");
  // The mode is changed after the file is written and before the child starts, so the file is
  // already writable by all when the test points load.
  ASSERT_EQ(chmod(points().c_str(), 0666), 0);
  EXPECT_EQ(0, in_child([&] {
    syslog_force_directory((dir.path() + "/").c_str());
    setenv("QUORIL_TESTPOINTS", points().c_str(), 1);
    testpoint_start("tp_test", 0);
    // The line has no -m and would match group g, so reading the file would give 1 instead of the
    // default 4.
    EXPECT_EQ(hitn(4, "g", "a"), 4);
    EXPECT_EQ(testpoint_stop(), 1);
  }));
  EXPECT_NE(log().find("Ignoring testpoint file " + points()), std::string::npos);
}

TEST_F(TestPoints, TheFourFilesInOrder) {
  TempDir home, top, work;
  ASSERT_EQ(mkdir(top.file("log").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(top.file("bin").c_str(), 0755), 0);
  write_file(home.file(".testpoints"), "testpoint -m ^g$ -n home -e 1 -r 1\n");
  write_file(top.file("log/testpoints.txt"),
             "testpoint -m ^g$ -n log -e 1 -r 2\ntestpoint -m ^g$ -n home -e 1 -r 9\n");
  write_file(top.file("bin/testpoints.txt"), "testpoint -m ^g$ -n bin -e 1 -r 3\n");
  write_file(work.file("testpoints.txt"), "testpoint -m ^g$ -n cwd -e 1 -r 4\n");
  EXPECT_EQ(0, in_child([&] {
    // The variable names a single file in the other tests; it has to be unset here for the four
    // standard places to be searched.
    unsetenv("QUORIL_TESTPOINTS");
    setenv("HOME", home.path().c_str(), 1);
    setenv("QUORIL_DIR", top.path().c_str(), 1);
    ASSERT_EQ(path_init(nullptr), 0);
    // The last file is found by its relative name, so the directory must change before the start.
    // Doing it in the child leaves the parent's working directory alone.
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    syslog_echo_to_console(0);
    testpoint_start("tp_test", 0);
    // The four files hold five specifications, and the second one for home is a duplicate, which
    // leaves 4.
    EXPECT_EQ(wbr_testpoint::testpoint_loaded(), 4);
    EXPECT_EQ(hitn(0, "g", "home"), 1);  // the later duplicate was dropped
    EXPECT_EQ(hitn(0, "g", "log"), 2);
    EXPECT_EQ(hitn(0, "g", "bin"), 3);
    EXPECT_EQ(hitn(0, "g", "cwd"), 4);
    EXPECT_EQ(testpoint_stop(), 1);
    EXPECT_EQ(hitn(0, "g", "cwd"), 0);
    // A new start reads the files again.
    write_file(work.file("testpoints.txt"), "testpoint -m ^g$ -n cwd -e 1 -r 5\n");
    testpoint_start("tp_test", 0);
    EXPECT_EQ(hitn(0, "g", "cwd"), 5);
    EXPECT_EQ(testpoint_stop(), 1);
  }));
  // No log directory is forced in this test, so the log lands in the log directory under
  // QUORIL_DIR.
  std::string text = read_file(top.file("log/application.log"));
  EXPECT_NE(text.find("Duplicate specification for testpoint ^g$/home ignored."), std::string::npos);
  EXPECT_NE(text.find("Loaded 1 testpoints from " + home.path() + "/.testpoints."), std::string::npos);
  EXPECT_NE(text.find("Loaded 1 testpoints from testpoints.txt."), std::string::npos);
}

TEST_F(TestPoints, TimerBetweenTwoPoints) {
  with_points("testpoint -m ^job$ -s begin -n end -v\n", [] {
    EXPECT_EQ(hitn(0, "job", "begin"), 0);
    EXPECT_EQ(hitn(0, "job", "begin"), 0);  // already timing
    // The timer started before this point: at least 20 ms pass before the end.
    struct timespec start, now;
    // The loop polls the monotonic clock, which setting the system time does not move. The
    // nanosecond difference may be negative and the seconds make up for it: from 1.99 s to 2.01 s
    // is 1000000000 - 980000000 = 20000000, which ends the wait.
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
      clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 20000000L);
    EXPECT_EQ(hitn(0, "job", "end"), 0);
    EXPECT_EQ(hitn(0, "job", "end"), 0);  // no timer running: nothing logged
  });
  std::string text = log();
  EXPECT_TRUE(std::regex_search(text, std::regex("\\]: Warning: thread 0x[0-9a-f]+ is already timing job/begin\\.\n")))
      << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex("\\]: job \\(thread 0x[0-9a-f]+\\): begin to end in ([0-9]+\\.[0-9]{4}) seconds\n")))
      << text;
  EXPECT_GE(std::stod(m[1]), 0.02);
  // The search begins just past the first timing line, so it finds only a second one, which the
  // extra hit on end must not produce.
  EXPECT_EQ(text.find(" to end in ", m.position(0) + m.length(0)), std::string::npos);
}

TEST_F(TestPoints, VerboseHitsAndReentrantLogging) {
  // A catch-all verbose test point also matches the log's own hit while a
  // verbose line is written: neither a deadlock nor endless recursion.
  with_points("testpoint -e 1 -r 1 -v\n", [] {
    EXPECT_EQ(testpoint_hitn(0, "grp", "pt", "src.c", 42), 1);
    EXPECT_EQ(qorl_applog(nullptr, LOG_INFO, "plain line"), 0);
  });
  std::string text = log();
  EXPECT_NE(text.find("]: src.c: 42: hit grp/pt testpoint\n"), std::string::npos) << text;
  EXPECT_NE(text.find("]: plain line\n"), std::string::npos);
}
