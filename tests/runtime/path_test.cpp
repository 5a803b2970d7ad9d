// Installation paths.  The top directory is set once per process, so every
// case that calls path_init runs in a child of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "path_internal.h"
#include "support/test_env.h"
#include "wbembrismi/path.h"
#include "wbembrismi/testpoint.h"

using wbr_test::in_child;
using wbr_test::TempDir;

namespace {

// Indexed by the PATH_DIR_ values, so the order must follow them. Each text is appended to the top
// directory as it stands. If PATH_DIR_COUNT grew without a new text here, the extra entries would
// be null pointers.
const char* const kTexts[PATH_DIR_COUNT] = {
    "/",       "/bin/",     "/web/cgi-bin/",      "/conf/", "/data/", "/misc/",
    "/lib/",   "/libexec/", "/log/",              "/misc/", "/plugins/webrelay/", "/sbin/",
    "/web/",   "/plugins/filer/", "/reports/",    "/dataExport/", "/java/bin/", "/jetty/"};

// Either variable, if inherited from the shell that runs the tests, would decide the top directory
// before the case under test could.
void clear_env() {
  unsetenv("QUORIL_DIR");
  unsetenv("SCRIPT_FILENAME");
}

void make_dirs(const std::string& path) {
  std::string cmd = "mkdir -p '" + path + "'";
  int status = 0;
  wbr_test::run_command(cmd, &status);
  // ASSERT_EQ returns only from this helper; the calling test records the failure but carries on.
  ASSERT_EQ(status, 0) << cmd;
}

void make_executable(const std::string& path) {
  wbr_test::write_file(path, "#!/bin/sh\n");
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// path_init in a fresh child with the environment set by SETUP; the top
// directory it found, or "<init N>" when its result was not 0.
std::string top_after_init(const std::function<void()>& setup, const char* program) {
  // What the child stores in memory is lost to the parent, so the answer comes back through a file
  // in a directory the parent owns.
  TempDir out;
  int status = in_child([&] {
    // Clearing has to come before setup(), which may set the same variables again.
    clear_env();
    setup();
    int rc = path_init(program);
    wbr_test::write_file(out.file("top"), rc == 0 ? std::string(path_get_top_dir())
                                                  : "<init " + std::to_string(rc) + ">");
  });
  EXPECT_EQ(status, 0);
  return wbr_test::read_file(out.file("top"));
}

}  // namespace

TEST(PathInit, QuorilDirBuildsTheWholeTable) {
  EXPECT_EQ(0, in_child([] {
    clear_env();
    setenv("QUORIL_DIR", "/opt/q", 1);
    setenv("SCRIPT_FILENAME", "/srv/app/bin/x", 1);  // QUORIL_DIR comes first
    EXPECT_EQ(path_init(nullptr), 0);
    for (unsigned i = 0; i < PATH_DIR_COUNT; ++i)
      EXPECT_EQ(std::string(path_to(i)), std::string("/opt/q") + kTexts[i]) << i;
    EXPECT_STREQ(path_to(PATH_DIR_LOG), "/opt/q/log/");
    EXPECT_STREQ(path_to(5), path_to(9));
    // 18 is the first index past the table. Such an index yields the bare top directory, while
    // entry 0 has a slash at its end.
    EXPECT_STREQ(path_to(18), "/opt/q");
    EXPECT_STREQ(path_to(1000), "/opt/q");
    EXPECT_STREQ(path_get_top_dir(), "/opt/q");
  }));
}

TEST(PathInit, NothingSetGivesTheRoot) {
  EXPECT_EQ(0, in_child([] {
    clear_env();
    EXPECT_EQ(path_init(nullptr), 0);
    EXPECT_STREQ(path_get_top_dir(), "/");
    // The top "/" and the text "/log/" are simply joined, so the double slash is expected and is
    // not collapsed.
    EXPECT_STREQ(path_to(PATH_DIR_LOG), "//log/");
    EXPECT_STREQ(path_to(PATH_DIR_TOP), "//");
    EXPECT_STREQ(path_to(18), "/");
  }));
}

TEST(PathInit, ScriptFilenameIsDeduced) {
  // The script path is cut before a known directory part such as /web/cgi-bin/, /bin/ or /sbin/,
  // and what is left is the top. For /bin/tool nothing is left, which gives "/".
  struct Case {
    const char* script;
    const char* top;
  } cases[] = {
      {"/srv/app/web/cgi-bin/run.cgi", "/srv/app"},
      {"/usr/local/x/bin/tool", "/usr/local/x"},
      {"/bin/tool", "/"},
      {"/opt/y/sbin/daemon", "/opt/y"},
      {"/opt/a/bin/b/sbin/c", "/opt/a"},  // the first rule that matches wins
      {"/a/b/c", "/"},
      {"/nowhere/at/all/here/prog", "/"},  // no release tree there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_after_init([&] { setenv("SCRIPT_FILENAME", c.script, 1); }, nullptr), c.top)
        << c.script;
  }
}

TEST(PathInit, ReleaseTreeThreeLevelsUp) {
  TempDir tmp;
  // Dropping prog, d and c from the script path leaves a/b, and release/solaris is looked for
  // there. The directory must really exist; without it the deduction ends at "/", as in the
  // /nowhere case above.
  make_dirs(tmp.file("a/b/release/solaris"));
  std::string script = tmp.file("a/b/c/d/prog");
  EXPECT_EQ(wbr_path::path_deduce_top(script), tmp.file("a/b/release/solaris"));
  EXPECT_EQ(top_after_init([&] { setenv("SCRIPT_FILENAME", script.c_str(), 1); }, nullptr),
            tmp.file("a/b/release/solaris"));
}

TEST(PathInit, ProgramArgument) {
  // The setup lambdas change directory and PATH inside the child, so neither carries over to the
  // next check.
  TempDir tmp;
  make_dirs(tmp.file("inst/bin"));
  make_executable(tmp.file("inst/bin/mytool"));
  // Absolute path.
  EXPECT_EQ(top_after_init([] {}, "/opt/z/bin/prog"), "/opt/z");
  // "./": the working directory is put in front.
  EXPECT_EQ(top_after_init([&] { ASSERT_EQ(chdir(tmp.file("inst").c_str()), 0); }, "./bin/mytool"),
            tmp.file("inst"));
  // A bare name is searched along PATH.
  EXPECT_EQ(top_after_init([&] { setenv("PATH", ("/nonexistent:" + tmp.file("inst/bin")).c_str(), 1); },
                           "mytool"),
            tmp.file("inst"));
  // A bare name found nowhere deduces nothing.
  EXPECT_EQ(top_after_init([] { setenv("PATH", "/nonexistent", 1); }, "no-such-tool-here"), "/");
}

TEST(PathInit, SecondCallChangesNothing) {
  EXPECT_EQ(0, in_child([] {
    clear_env();
    setenv("QUORIL_DIR", "/opt/first", 1);
    EXPECT_EQ(path_init(nullptr), 0);
    setenv("QUORIL_DIR", "/opt/second", 1);
    // The second call still reports success, though both the new variable and the program argument
    // are ignored.
    EXPECT_EQ(path_init("/other/bin/prog"), 0);
    EXPECT_STREQ(path_get_top_dir(), "/opt/first");
    EXPECT_STREQ(path_to(PATH_DIR_LOG), "/opt/first/log/");
  }));
}

TEST(PathInit, TableUsedBeforeInitIsRebuilt) {
  EXPECT_EQ(0, in_child([] {
    clear_env();
    // Asking for a path before path_init builds a table from the root. path_init must then build a
    // new one without touching the old text, since callers may still hold pointers into it.
    const char* early = path_to(PATH_DIR_LOG);
    EXPECT_STREQ(early, "//log/");
    setenv("QUORIL_DIR", "/opt/late", 1);
    EXPECT_EQ(path_init(nullptr), 0);
    EXPECT_STREQ(path_to(PATH_DIR_LOG), "/opt/late/log/");
    // A writer that took the entry before stays on a valid text.
    EXPECT_STREQ(early, "//log/");
    // Shutdown forgets the top directory. The early pointer is not read again after this call.
    path_shutdown();
    EXPECT_STREQ(path_get_top_dir(), "/");
    EXPECT_STREQ(path_to(PATH_DIR_BIN), "//bin/");  // rebuilt from the root
  }));
}

TEST(PathFindSelf, DotEntriesAndOrder) {
  TempDir tmp;
  make_dirs(tmp.file("one/sub"));
  make_dirs(tmp.file("two"));
  make_executable(tmp.file("two/tool"));
  make_executable(tmp.file("one/tool"));
  wbr_test::write_file(tmp.file("two/plain"), "not executable\n");
  EXPECT_EQ(0, in_child([&] {
    ASSERT_EQ(chdir(tmp.file("one/sub").c_str()), 0);
    // The child stands in one/sub, so ".." means one. Both directories hold a tool, and the result
    // shows which PATH entry was tried first; a relative entry comes back as an absolute path.
    setenv("PATH", (tmp.file("two") + ":..").c_str(), 1);
    EXPECT_EQ(wbr_path::path_find_self("tool"), tmp.file("two") + "/tool");
    setenv("PATH", ("..:" + tmp.file("two")).c_str(), 1);
    EXPECT_EQ(wbr_path::path_find_self("tool"), tmp.file("one") + "/tool");
    // "." is searched last even when PATH lacks it.
    ASSERT_EQ(chdir(tmp.file("two").c_str()), 0);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(wbr_path::path_find_self("tool"), tmp.file("two") + "/tool");
    // The file is there but not executable, so the search fails and the name is returned
    // unchanged.
    EXPECT_EQ(wbr_path::path_find_self("plain"), "plain");
    // With PATH unset nothing is searched, not even the working directory, which does hold a tool.
    unsetenv("PATH");
    EXPECT_EQ(wbr_path::path_find_self("tool"), "tool");
  }));
}

TEST(PathText, CollapseAndPredicates) {
  // The first function shortens runs of "/" only. The second counts backslashes as well and keeps
  // the first character of a run, so a\/b becomes a\b.
  struct Case {
    const char* in;
    const char* slashes;
    const char* all;
  } cases[] = {
      {"a//b///c/", "a/b/c/", "a/b/c/"},
      {"a\\/b", "a\\/b", "a\\b"},
      {"//\\\\x\\\\", "/\\\\x\\\\", "/x\\"},
      {"", "", ""},
      {"/", "/", "/"},
      {"noslash", "noslash", "noslash"},
  };
  for (const Case& c : cases) {
    std::string s1 = c.in, s2 = c.in;
    // Both functions work in place and return a pointer to the new terminator. The std::string
    // keeps its old size, so the results are compared through c_str().
    char* end1 = path_collaspe_slashes(s1.data());
    char* end2 = path_collapse_all_slashes(s2.data());
    EXPECT_STREQ(s1.c_str(), c.slashes) << c.in;
    EXPECT_STREQ(s2.c_str(), c.all) << c.in;
    EXPECT_EQ(*end1, '\0');
    EXPECT_EQ(end1 - s1.data(), static_cast<long>(strlen(c.slashes)));
    EXPECT_EQ(end2 - s2.data(), static_cast<long>(strlen(c.all)));
  }
  EXPECT_TRUE(path_is_root("/"));
  EXPECT_FALSE(path_is_root("//"));
  EXPECT_FALSE(path_is_root(""));
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/"));
  EXPECT_FALSE(path_is_absolute(""));
  char p[] = "a\\b";
  EXPECT_EQ(path_change_slashes(p, '\\'), '\\');
  EXPECT_STREQ(p, "a\\b");
}

TEST(PathDf, AgreesWithPython) {
  TempDir tmp;
  double percent = -1, bytes = -1;
  ASSERT_EQ(path_df(tmp.path().c_str(), &percent, &bytes), 1);
  int status = 0;
  // The reference uses f_bavail, the blocks open to unprivileged users, over all blocks. The path
  // is pasted into a quoted Python string, so it must not contain quotes.
  std::string out = wbr_test::run_command(
      std::string(WBR_PYTHON) + " -c \"import os; s = os.statvfs('" + tmp.path() +
          "'); print(s.f_bavail * 100.0 / s.f_blocks, s.f_bavail * s.f_frsize)\"",
      &status);
  ASSERT_EQ(status, 0);
  double ref_percent = 0, ref_bytes = 0;
  ASSERT_EQ(sscanf(out.c_str(), "%lf %lf", &ref_percent, &ref_bytes), 2) << out;
  // Other processes write to the same file system meanwhile.
  EXPECT_NEAR(percent, ref_percent, 1.0);
  // The allowance is 1e9 bytes or 1% of the free space, whichever is larger.
  EXPECT_NEAR(bytes, ref_bytes, std::max(1e9, ref_bytes * 0.01));
  EXPECT_EQ(path_df(tmp.path().c_str(), nullptr, nullptr), 1);
}

TEST(PathDf, NoBlocksAndFailures) {
  // 42.0 must survive because a share of zero blocks has no value, while the byte count is still
  // written, as 0.
  double percent = 42.0, bytes = -1;
  // /proc reports no blocks at all: the percentage is left alone.
  ASSERT_EQ(path_df("/proc", &percent, &bytes), 1);
  EXPECT_EQ(percent, 42.0);
  EXPECT_EQ(bytes, 0.0);
  EXPECT_EQ(path_df("/nonexistent/dir", &percent, &bytes), 0);
}

TEST(PathDf, TestPointsReplaceTheFigures) {
  TempDir tmp;
  // The first point replaces the statfs result with 0, so a failing call counts as success; the
  // other two supply the figures.
  wbr_test::write_file(tmp.file("tp"),
                       "testpoint -m ^path$ -n statfs -e 1 -r 0\n"
                       "testpoint -m ^path$ -n percent-free -e 1 -r 12.5\n"
                       "testpoint -m ^path$ -n bytes-free -e 1 -r 4096\n");
  EXPECT_EQ(0, in_child([&] {
    // Both variables must be set before path_init and testpoint_start run. Being in a child keeps
    // the test points away from the other cases.
    setenv("QUORIL_TESTPOINTS", tmp.file("tp").c_str(), 1);
    setenv("QUORIL_DIR", tmp.path().c_str(), 1);
    path_init(nullptr);  // the loader's log lines go below the temporary directory
    testpoint_start("path_test", 0);
    double percent = 0, bytes = 0;
    // statfs fails, but the test point says it succeeded.
    EXPECT_EQ(path_df("/nonexistent/dir", &percent, &bytes), 1);
    EXPECT_EQ(percent, 12.5);
    EXPECT_EQ(bytes, 4096.0);
    testpoint_stop();
  }));
}
