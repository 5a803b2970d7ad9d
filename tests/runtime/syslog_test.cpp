// Application log, custom logs, rotation and the report reader.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "syslog_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"
#include "wbembrismi/xthread.h"

using wbr_test::in_child;
using wbr_test::read_file;
using wbr_test::TempDir;
using wbr_test::write_file;

// syslog(3) is taken over for this executable: the calls are recorded.
namespace {
struct SyslogCall {
  int priority;
  std::string text;
};
// Shared by the tests of this process and emptied in SetUp, so the counts in a test start from
// zero.
std::vector<SyslogCall> g_syslog_calls;

// Keeps the format beside the finished text. That lets a test tell a message passed as an argument
// to "%s" from one passed as the format itself, which would expand any percent sign in it a second
// time. Text beyond 4095 characters is cut.
void record(int priority, const char* format, va_list ap) {
  char buffer[4096];
  vsnprintf(buffer, sizeof buffer, format, ap);
  g_syslog_calls.push_back({priority, std::string("fmt=") + format + " msg=" + buffer});
}
}  // namespace

// C linkage gives this the same symbol as the C library's function, so calls from the code under
// test end here and nothing reaches the system log.
extern "C" void syslog(int priority, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  record(priority, format, ap);
  va_end(ap);
}
// With fortified headers glibc turns syslog() into this call, which has an extra flag argument.
// Without this second definition such a build would get past the recorder.
extern "C" void __syslog_chk(int priority, int, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  record(priority, format, ap);
  va_end(ap);
}

namespace {

class Log : public ::testing::Test {
 protected:
  // Directory, echo and file mode are settings of the whole process, so they are set again before
  // each test, whatever the last one left behind.
  void SetUp() override {
    syslog_force_directory((dir.path() + "/").c_str());
    syslog_echo_to_console(0);
    syslog_set_file_permissions(0644);
    g_syslog_calls.clear();
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  std::string log(const std::string& name = "application") const {
    return read_file(file(name + ".log"));
  }
  bool exists(const std::string& name) const { return access(file(name).c_str(), F_OK) == 0; }
  // Writes HEAD and then stretches the file to SIZE with truncate, which fills the rest with zero
  // bytes. A file of 3,000,000 bytes is made this way without writing that much data. A SIZE below
  // the length of HEAD would cut it.
  void make_file(const std::string& name, off_t size, const std::string& head = "") const {
    write_file(file(name), head);
    ASSERT_EQ(truncate(file(name).c_str(), size), 0);
  }
  // A missing file gives -1, which no real size equals, so a comparison with an expected size
  // fails cleanly.
  off_t size_of(const std::string& name) const {
    struct stat st;
    return stat(file(name).c_str(), &st) == 0 ? st.st_size : -1;
  }
  TempDir dir;
};

std::string hex(unsigned long v) {
  char b[32];
  snprintf(b, sizeof b, "%lx", v);
  return b;
}

// The whole application line for MESSAGE, as a pattern.
std::string line_pattern(const std::string& ident, const std::string& priority,
                         const std::string& message) {
  // The process and thread numbers are those of the caller, so the pattern must be built in the
  // process and thread that logged the line; a test that logs in a child also builds its patterns
  // there. MESSAGE goes in as a regular expression, so a literal dot has to be escaped. Seconds
  // may reach 60 for a leap second.
  return "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] \\[" +
         ident + ":" + priority + "\\]: \\[" + std::to_string(getpid()) + ":0x" + hex(xthread_id()) +
         "\\]: " + message + "\n";
}

// Empty lines are kept, and a last line without a line feed counts as a line. An empty text gives
// no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The local time of a date of this year, or of the last one when its month
// is still to come, by python3.
std::string python_local_time(int month, int day, int hour, int minute, int second) {
  char args[64];
  // The final -1 leaves it to mktime to find out whether daylight saving time applied on that
  // date.
  snprintf(args, sizeof args, "(y, %d, %d, %d, %d, %d, 0, 0, -1)", month, day, hour, minute, second);
  int status = 0;
  // The printed number ends in a line feed, which is returned as it is; callers add "\n" to the
  // value they compare with it.
  std::string out = wbr_test::run_command(
      std::string(WBR_PYTHON) + " -c \"import time; t = time.localtime(); y = t.tm_year - (1 if " +
          std::to_string(month) + " > t.tm_mon else 0); print(int(time.mktime(" + args + ")))\"",
      &status);
  EXPECT_EQ(status, 0);
  return out;
}

}  // namespace

TEST_F(Log, LineFormat) {
  EXPECT_EQ(qorl_applog(nullptr, LOG_WARNING, "disk %s", "full"), 0);
  // Priority names are padded on the left to five characters, hence the blank in " WARN".
  EXPECT_TRUE(std::regex_match(log(), std::regex(line_pattern("application", " WARN", "disk full"))))
      << log();
}

TEST_F(Log, LevelsLineFeedsAndLongMessages) {
  ASSERT_EQ(qorl_applog("levels", 9, "nine"), 0);  // low three bits: ALERT
  // A message that ends in a line feed does not get a second one.
  ASSERT_EQ(qorl_applog("levels", LOG_ERR, "has its own\n"), 0);
  // An empty message still gives a full line, with the prefix and nothing after it.
  ASSERT_EQ(qorl_applog("levels", LOG_DEBUG, "%s", ""), 0);
  std::string big(5000, 'x');
  ASSERT_EQ(qorl_applog("levels", LOG_INFO, "%s", big.c_str()), 0);
  std::string text = log("levels");
  // regex_match has to cover the whole text, so the file must hold exactly these four lines in
  // this order.
  std::regex whole(line_pattern("application", "ALERT", "nine") +
                   line_pattern("application", "ERROR", "has its own") +
                   line_pattern("application", "DEBUG", "") +
                   line_pattern("application", " INFO", big));
  EXPECT_TRUE(std::regex_match(text, whole)) << text.substr(0, 400);
}

TEST_F(Log, PriorityNames) {
  const char* names[8] = {"EMERG", "ALERT", " CRIT", "ERROR", " WARN", "NOTIC", " INFO", "DEBUG"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(syslog_priorities[i], names[i]);
    EXPECT_STREQ(syslog_priority_to_string(i), names[i]);
    EXPECT_EQ(syslog_string_to_priority(names[i]), i);
  }
  // Numbers outside 0 to 7 read as DEBUG here, while qorl_applog takes the low three bits: 9 is
  // DEBUG for this function but ALERT for a log line.
  EXPECT_STREQ(syslog_priority_to_string(9), "DEBUG");
  EXPECT_STREQ(syslog_priority_to_string(-1), "DEBUG");
  EXPECT_EQ(syslog_string_to_priority("warn"), 7);  // the blank belongs to the name
  // Letter case does not matter, though the leading blank does.
  EXPECT_EQ(syslog_string_to_priority(" warn"), 4);
  EXPECT_EQ(syslog_string_to_priority("error"), 3);
  // An unknown or null name falls back to 7, the DEBUG level.
  EXPECT_EQ(syslog_string_to_priority("bogus"), 7);
  EXPECT_EQ(syslog_string_to_priority(nullptr), 7);
  EXPECT_EQ(syslog_assign_messages("x"), 1);
}

TEST_F(Log, RotationAtTheLimit) {
  // One byte below the limit. The size is checked before the line is added, so this write is
  // appended without a rotation and carries the file past 3,000,000.
  make_file("application.log", 2999999);
  ASSERT_EQ(qorl_applog(nullptr, LOG_INFO, "below"), 0);
  EXPECT_FALSE(exists("application-0.log"));
  EXPECT_GT(size_of("application.log"), 2999999);

  // Now at 3,000,000 or more; older copies move up, the oldest is dropped.
  write_file(file("application-0.log"), "copy0");
  write_file(file("application-1.log"), "copy1");
  write_file(file("application-2.log"), "copy2");
  // Taken before the write that rotates. Copy 0 must have exactly this size, which shows that the
  // old file was moved whole and the new line went to a new file.
  off_t old_size = size_of("application.log");
  ASSERT_EQ(qorl_applog(nullptr, LOG_INFO, "fresh"), 0);
  EXPECT_EQ(size_of("application-0.log"), old_size);
  EXPECT_EQ(read_file(file("application-1.log")), "copy0");
  EXPECT_EQ(read_file(file("application-2.log")), "copy1");
  // Three copies, 0 to 2, are kept by default, so the former copy 2 is dropped and not moved up to
  // 3.
  EXPECT_FALSE(exists("application-3.log"));
  EXPECT_TRUE(std::regex_match(log(), std::regex(line_pattern("application", " INFO", "fresh"))));
}

TEST_F(Log, RotatedCopiesFromTheTestPoint) {
  // The rule makes the test point answer 5 when the number of copies is asked for, in place of the
  // default three.
  write_file(file("tp"), "testpoint -m ^log-rotation$ -n log-copies -e 1 -r 5\n");
  // The variable and the loaded rules belong to the process; a child keeps them from changing
  // rotation in later tests.
  EXPECT_EQ(0, in_child([&] {
    setenv("QUORIL_TESTPOINTS", file("tp").c_str(), 1);
    testpoint_start("syslog_test", 0);
    // Each copy holds its own number, so its content tells where it came from after the rotation.
    for (int i = 0; i < 5; ++i) write_file(file("app-" + std::to_string(i) + ".log"), std::to_string(i));
    make_file("app.log", 3000000);
    ASSERT_EQ(qorl_applog("app", LOG_INFO, "after"), 0);
    EXPECT_EQ(size_of("app-0.log"), 3000000);
    // Each copy has moved up by one: app-1.log now holds "0" and app-4.log holds "3". The old
    // content "4" is gone.
    for (int i = 1; i < 5; ++i)
      EXPECT_EQ(read_file(file("app-" + std::to_string(i) + ".log")), std::to_string(i - 1));
    EXPECT_FALSE(exists("app-5.log"));
    testpoint_stop();
  }));
}

TEST_F(Log, CustomLogs) {
  // The bare message, no time or prefix; an empty message is a lone line feed.
  ASSERT_EQ(qorl_customlog("custom", 0, 0, "plain %d", 7), 0);
  ASSERT_EQ(qorl_customlog("custom", 0, 0, "ends\n"), 0);
  ASSERT_EQ(qorl_customlog("custom", 0, 0, "%s", ""), 0);
  EXPECT_EQ(log("custom"), "plain 7\nends\n\n");
  // Without a name there is no file to write to, and the call still reports success.
  EXPECT_EQ(qorl_customlog(nullptr, 0, 0, "nothing"), 0);

  // max 0 rotates at 300,000 bytes.
  make_file("custom.log", 299999);
  ASSERT_EQ(qorl_customlog("custom", 0, 0, "a"), 0);
  EXPECT_FALSE(exists("custom-0.log"));
  // Cuts the file back to exactly 300,000 bytes, the smallest size that rotates.
  ASSERT_EQ(truncate(file("custom.log").c_str(), 300000), 0);
  ASSERT_EQ(qorl_customlog("custom", 0, 0, "b"), 0);
  EXPECT_EQ(size_of("custom-0.log"), 300000);
  EXPECT_EQ(log("custom"), "b\n");

  // Own limit and a single copy.
  make_file("small.log", 100);
  write_file(file("small-0.log"), "old");
  ASSERT_EQ(qorl_customlog("small", 100, 1, "c"), 0);
  // The single copy is replaced: it has the 100 bytes of the old log, not the three of "old".
  EXPECT_EQ(size_of("small-0.log"), 100);
  EXPECT_FALSE(exists("small-1.log"));
}

TEST_F(Log, FileModes) {
  // This mask would strip the group and other bits from a newly created file, so 0644 below can
  // come only from setting the mode explicitly.
  mode_t old = umask(077);
  ASSERT_EQ(qorl_applog("modes", LOG_INFO, "x"), 0);
  struct stat st;
  ASSERT_EQ(stat(file("modes.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // applied after the write, whatever the umask

  // The result is the mode just set, not the 0644 that was in force before.
  EXPECT_EQ(syslog_set_file_permissions(0600), 0600);
  // The file already exists with 0644; the next write brings it to the new mode.
  ASSERT_EQ(qorl_applog("modes", LOG_INFO, "y"), 0);
  ASSERT_EQ(stat(file("modes.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(qorl_customlog("cmodes", 0, 0, "z"), 0);
  ASSERT_EQ(stat(file("cmodes.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The mask belongs to the process, so it is put back for the tests that follow.
  umask(old);
}

namespace {
// The function under test takes a va_list, which a test body cannot make from plain arguments;
// this wrapper collects them. The two zeros ask for the default limit and number of copies.
int custom_perm(const char* name, int mode, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = qorl_vcustomlog_perm(name, 0, 0, mode, format, ap);
  va_end(ap);
  return rc;
}
}  // namespace

TEST_F(Log, CustomLogWithItsOwnMode) {
  // 0640 differs from the 0644 set in SetUp, so the mode seen below must come from the argument.
  ASSERT_EQ(custom_perm("perm", 0640, "v=%d", 3), 0);
  struct stat st;
  ASSERT_EQ(stat(file("perm.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(log("perm"), "v=3\n");
}

TEST_F(Log, FilesThatCannotBeOpened) {
  // A symbolic link is never followed.
  write_file(file("target"), "keep");
  // The link has the name that the log would use, so opening it the usual way would append to the
  // target.
  ASSERT_EQ(symlink(file("target").c_str(), file("linked.log").c_str()), 0);
  // A file that cannot be opened gives -1, unlike a message that cannot be formatted, which gives
  // 0.
  EXPECT_EQ(qorl_applog("linked", LOG_ERR, "x"), -1);
  EXPECT_EQ(qorl_customlog("linked", 0, 0, "x"), -1);
  // The target keeps its four bytes, so neither call wrote through the link.
  EXPECT_EQ(read_file(file("target")), "keep");
  // A missing directory.
  syslog_force_directory((dir.path() + "/missing/").c_str());
  EXPECT_EQ(qorl_applog(nullptr, LOG_ERR, "x"), -1);
  EXPECT_EQ(qorl_customlog("c", 0, 0, "x"), -1);
  EXPECT_EQ(qorl_log(LOG_ERR, "x"), -1);
}

TEST_F(Log, DescriptorsAreNotLeaked) {
  // Every write opens and closes: the next descriptor number stays the same.
  int before = dup(0);
  close(before);
  for (int i = 0; i < 50; ++i) qorl_applog(nullptr, LOG_INFO, "n %d", i);
  int after = dup(0);
  close(after);
  EXPECT_EQ(before, after);
}

TEST_F(Log, FormatterFailureDropsTheMessage) {
  // A wide character with no multibyte form in the C locale makes the
  // formatter fail.
  ASSERT_EQ(qorl_applog("fails", LOG_ERR, "%ls", L"\x100"), 0);
  // The file is opened and closed as usual, so it exists but stays empty. Not even a prefix is
  // written for a message that failed.
  EXPECT_TRUE(exists("fails.log"));
  EXPECT_EQ(log("fails"), "");
  ASSERT_EQ(qorl_customlog("cfails", 0, 0, "%ls", L"\x100"), 0);
  EXPECT_EQ(log("cfails"), "");
}

TEST_F(Log, SyslogGetsTheBareMessageExceptDebug) {
  ASSERT_EQ(qorl_syslog(LOG_DEBUG, "quiet %d", 1), 0);
  EXPECT_TRUE(g_syslog_calls.empty());
  // The facility bits travel with the level: syslog receives the priority unchanged, while the
  // file line shows just the name of the level.
  ASSERT_EQ(qorl_syslog(LOG_ERR | LOG_LOCAL3, "loud %d", 2), 0);
  ASSERT_EQ(g_syslog_calls.size(), 1u);
  EXPECT_EQ(g_syslog_calls[0].priority, LOG_ERR | LOG_LOCAL3);
  // The message is passed as an argument to a fixed "%s", so percent signs in it are not read as
  // conversions.
  EXPECT_EQ(g_syslog_calls[0].text, "fmt=%s msg=loud 2");
  ASSERT_EQ(qorl_syslog(LOG_DEBUG | LOG_LOCAL3, "also quiet"), 0);  // only the low bits count
  EXPECT_EQ(g_syslog_calls.size(), 1u);
  ASSERT_EQ(qorl_dbglog("dbg %s", "line"), 0);
  EXPECT_EQ(g_syslog_calls.size(), 1u);
  std::string text = log();
  // The application log has all four messages, also the three debug ones that syslog was spared.
  EXPECT_TRUE(std::regex_match(text, std::regex(line_pattern("application", "DEBUG", "quiet 1") +
                                                line_pattern("application", "ERROR", "loud 2") +
                                                line_pattern("application", "DEBUG", "also quiet") +
                                                line_pattern("application", "DEBUG", "dbg line"))))
      << text;
}

TEST_F(Log, OutOfMemoryReport) {
  qorl_log_no_memory("xthread_s");
  // The line is logged at DEBUG level although its text begins with "Error".
  EXPECT_TRUE(std::regex_match(
      log(), std::regex(line_pattern("application", "DEBUG",
                                     "Error: Unable to allocate memory for xthread_s\\."))))
      << log();
}

TEST_F(Log, IdentityNamesFileAndField) {
  EXPECT_EQ(0, in_child([&] {
    qorl_openlog("MyApp", LOG_PID, LOG_USER);
    ASSERT_EQ(qorl_applog(nullptr, LOG_INFO, "one"), 0);
    // A name given in the call picks the file, but the field in the line still shows the identity.
    ASSERT_EQ(qorl_applog("other", LOG_INFO, "two"), 0);
    // The same identity in other letter case keeps the first spelling.
    qorl_openlog("MYAPP", 0, LOG_USER);
    ASSERT_EQ(qorl_applog(nullptr, LOG_INFO, "three"), 0);
    std::string ident = "abc";
    qorl_openlog(ident.c_str(), 0, LOG_USER);
    ident = "zzz";  // the caller's text may change: the library keeps a copy
    ASSERT_EQ(qorl_applog(nullptr, LOG_INFO, "four"), 0);
    qorl_closelog();
    // Lines "one" and "three" share MyApp.log and the field "MyApp", which shows that the second
    // qorl_openlog did not change the spelling.
    EXPECT_TRUE(std::regex_match(log("MyApp"), std::regex(line_pattern("MyApp", " INFO", "one") +
                                                          line_pattern("MyApp", " INFO", "three"))))
        << log("MyApp");
    EXPECT_TRUE(std::regex_match(log("other"), std::regex(line_pattern("MyApp", " INFO", "two"))));
    EXPECT_TRUE(std::regex_match(log("abc"), std::regex(line_pattern("abc", " INFO", "four"))));
    // The copy was made when the log was opened, so the later change of the caller's string has no
    // effect on the file name.
    EXPECT_FALSE(exists("zzz.log"));
  }));
}

// Terminal echo, on a pseudo-terminal as standard error and a plain file
// as standard output.
TEST_F(Log, EchoToTheTerminal) {
  // The standard descriptors are replaced here, which would disturb the test runner's own output
  // if it were not done in a child.
  EXPECT_EQ(0, in_child([&] {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_GE(dup2(slave, STDERR_FILENO), 0);
    int out = open(file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    // Output still buffered from the test framework has to leave before the descriptor changes, or
    // it would land in the file that is expected to stay empty.
    fflush(stdout);
    ASSERT_GE(dup2(out, STDOUT_FILENO), 0);

    syslog_echo_to_console(1);
    EXPECT_EQ(qorl_log(LOG_ERR, "to the %s", "terminal"), 0);  // the flush's result
    qorl_log_no_memory("thing");
    char buffer[256] = {};
    ssize_t n = 0, got;
    // The terminal may hand over the text in pieces, so reading goes on until the last words
    // arrive. The expected text is 62 bytes. One byte of the zeroed buffer is never filled, which
    // keeps it terminated for strstr.
    while (n < 64 && (got = read(master, buffer + n, sizeof buffer - 1 - static_cast<size_t>(n))) > 0) {
      n += got;
      // Another read after the last line would block, since nothing more is written to the
      // terminal at this point.
      if (strstr(buffer, "thing.\r\n")) break;
    }
    // The echo is the bare message without time or prefix. The terminal itself turns each line
    // feed into "\r\n".
    EXPECT_STREQ(buffer, "to the terminal\r\nError: Unable to allocate memory for thing.\r\n");

    // INFO goes to standard output, which is no terminal: echo goes off for good.
    EXPECT_EQ(qorl_log(LOG_INFO, "info"), 0);
    EXPECT_EQ(qorl_log(LOG_ERR, "after"), 0);  // the file step's result now
    fflush(stderr);
    // A marker written straight to the terminal. If the echo were still on, "after" would be read
    // ahead of it; and without the marker the read below would wait forever.
    ASSERT_EQ(write(slave, "end\n", 4), 4);
    char rest[64] = {};
    n = read(master, rest, sizeof rest - 1);
    EXPECT_STREQ(rest, "end\r\n");
    EXPECT_EQ(read_file(file("stdout")), "");
    std::vector<std::string> lines = lines_of(log());
    // The file received every message, echoed or not: the two from the first part, then "info" and
    // "after". Index 2 is therefore the INFO line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("[application: INFO]"), std::string::npos);
  }));
}

TEST_F(Log, ReportOfTheOwnFormat) {
  // In order: a complete line, one at DEBUG, one with no parts to separate, and one whose date is
  // not a date and which has no message.
  write_file(file("example.log"),
             "Mar 03 09:05:01 [application: WARN]: [812:0x1a2b]: a<b\n"
             "Mar 04 10:00:00 [app:DEBUG]: [1:0x1]: debug line\n"
             "no separators at all\n"
             "Xyz 99 99:99:99 [src:ERROR]\n");
  // The level is an upper bound: WARN is 4, DEBUG 7 and ERROR 3, so a bound of 2 leaves them all
  // out.
  array* none = syslog_report("example", 2);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(array_size(none), 1);  // only the line without a priority
  array_delete(none);

  array* entries = syslog_report("example", 4);
  ASSERT_NE(entries, nullptr);
  // With a bound of 4 the WARN and ERROR lines come in, DEBUG stays out, and the line without a
  // priority is reported as before.
  ASSERT_EQ(array_size(entries), 3);
  stab* e = static_cast<stab*>(array_get(entries, 0));
  EXPECT_STREQ(stab_get(e, "logDate"), "Mar 03 09:05:01");
  EXPECT_STREQ(stab_get(e, "logSource"), "application");
  EXPECT_STREQ(stab_get(e, "logPriority"), " WARN");
  // Everything after the first "]: " is the message, so the process and thread part belongs to it.
  // The "<" comes back escaped for use in markup.
  EXPECT_STREQ(stab_get(e, "logMessage"), "[812:0x1a2b]: a&lt;b");
  EXPECT_EQ(std::string(stab_get(e, "logTimestamp")) + "\n", python_local_time(3, 3, 9, 5, 1));

  stab* bare = static_cast<stab*>(array_get(entries, 1));
  // The default shows that the field is missing altogether, not set to an empty text.
  EXPECT_STREQ(stab_get_def(bare, "logDate", "<none>"), "<none>");
  EXPECT_STREQ(stab_get_def(bare, "logSource", "<none>"), "<none>");
  EXPECT_STREQ(stab_get(bare, "logMessage"), "no separators at all");

  stab* odd = static_cast<stab*>(array_get(entries, 2));
  EXPECT_STREQ(stab_get(odd, "logDate"), "Xyz 99 99:99:99");
  EXPECT_STREQ(stab_get(odd, "logSource"), "src");
  EXPECT_STREQ(stab_get(odd, "logPriority"), "ERROR");
  EXPECT_STREQ(stab_get_def(odd, "logMessage", "<none>"), "<none>");
  // A date that does not parse reads as the time of the first parse.
  long long first = atoll(stab_get(odd, "logTimestamp"));
  // The fallback time was taken during this run, so it must lie within an hour of now.
  EXPECT_LE(std::llabs(first - static_cast<long long>(time(nullptr))), 3600);
  array_delete(entries);
}

TEST_F(Log, ReportRoundTripAndLongLines) {
  ASSERT_EQ(qorl_applog("monitor", LOG_ERR, "first <one>"), 0);
  ASSERT_EQ(qorl_applog("monitor", LOG_DEBUG, "second"), 0);
  // Longer than the 10,239 bytes the reader takes from a line, so the rest has to be skipped.
  std::string big(20000, 'y');
  ASSERT_EQ(qorl_applog("monitor", LOG_ERR, "%s", big.c_str()), 0);
  ASSERT_EQ(qorl_applog("monitor", LOG_ERR, "last"), 0);
  array* entries = syslog_report(nullptr, 7);  // NULL names "monitor"
  ASSERT_NE(entries, nullptr);
  // Four messages give four entries: the tail of the long line does not turn up as an entry of its
  // own.
  ASSERT_EQ(array_size(entries), 4);
  std::string prefix = "[" + std::to_string(getpid()) + ":0x" + hex(xthread_id()) + "]: ";
  EXPECT_EQ(stab_get(static_cast<stab*>(array_get(entries, 0)), "logMessage"),
            prefix + "first &lt;one&gt;");
  EXPECT_STREQ(stab_get(static_cast<stab*>(array_get(entries, 1)), "logPriority"), "DEBUG");
  // Only the first 10,239 bytes of the long line are parsed.
  stab* longest = static_cast<stab*>(array_get(entries, 2));
  // "Mmm dd hh:mm:ss" " [" "application:ERROR" "]: " come before the message.
  EXPECT_EQ(strlen(stab_get(longest, "logMessage")), 10239u - (15 + 2 + 17 + 3));
  // The line after the long one is read from its true start, so skipping stops exactly at the line
  // feed.
  EXPECT_EQ(stab_get(static_cast<stab*>(array_get(entries, 3)), "logMessage"), prefix + "last");
  array_delete(entries);

  // A log that does not exist gives an empty array and not null, so the caller still has something
  // to delete.
  array* empty = syslog_report("no-such-log", 7);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(array_size(empty), 0);
  array_delete(empty);
}

TEST_F(Log, ReportOfTheSybaseFormat) {
  // A line here is a letter for the priority, a date with the month first, and the message, each
  // part ended by a dot and a blank.
  write_file(file("Sybase.log"),
             "I. 03/04 10:11:12. Starting server\n"
             "W. 03/04 10:11:13. Low on space\n"
             "E. 03/04 10:11:14. Failed\n"
             "X. 03/04 10:11:15. Unknown letter\n"
             "D. 03/04 10:11:16. Debugging\n"
             "no dot here\n"
             "I. only a date\n"
             "I.\n");
  // Level 6 admits INFO but not DEBUG, so the "D." line is left out. The line with no dot is
  // dropped too, which leaves six of the eight.
  array* entries = syslog_report("Sybase", 6);
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(array_size(entries), 6);
  struct Expect {
    const char* priority;
    const char* date;
    const char* message;
  } expect[] = {{" INFO", "03/04 10:11:12", "Starting server"},
                {" WARN", "03/04 10:11:13", "Low on space"},
                {"ERROR", "03/04 10:11:14", "Failed"},
                {"ERROR", "03/04 10:11:15", "Unknown letter"},
                {" INFO", "<none>", "<none>"},
                {" INFO", "<none>", "<none>"}};
  for (int i = 0; i < 6; ++i) {
    stab* e = static_cast<stab*>(array_get(entries, i));
    // These lines name no source, so the reader fills in this fixed lower-case one, whatever the
    // case of the log's name.
    EXPECT_STREQ(stab_get(e, "logSource"), "sybase") << i;
    EXPECT_STREQ(stab_get(e, "logPriority"), expect[i].priority) << i;
    EXPECT_STREQ(stab_get_def(e, "logDate", "<none>"), expect[i].date) << i;
    EXPECT_STREQ(stab_get_def(e, "logMessage", "<none>"), expect[i].message) << i;
  }
  // "03/04" is the fourth of March. The year is not in the line, so it is worked out in the same
  // way as for the other format.
  EXPECT_EQ(std::string(stab_get(static_cast<stab*>(array_get(entries, 0)), "logTimestamp")) + "\n",
            python_local_time(3, 4, 10, 11, 12));
  array_delete(entries);
}
