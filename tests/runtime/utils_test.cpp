// System utilities: directories, addresses against Python's ipaddress,
// billing cycles against Python's datetime, trap hosts, substitution, host
// look-ups on loopback.
#include "wbembrismi/utils.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_env.h"
#include "wbembrismi/array.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"

using wbr_test::read_file;
using wbr_test::run_command;
using wbr_test::TempDir;

namespace {

// Frees the text with free, so it suits only results that are the caller's to free. A null result
// turns into "(null)", so a failed call shows up as a mismatch in the comparison instead of a
// crash.
std::string take(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask 07777
// drops the file type and keeps the permission bits with setuid, setgid and sticky.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The program reaches the shell inside single quotes: line breaks pass through, but the program
// itself must not contain a single quote.
std::string python(const std::string& program) {
  int status = 0;
  std::string out = run_command(std::string(WBR_PYTHON) + " -c '" + program + "'", &status);
  EXPECT_EQ(status, 0) << program;
  return out;
}

// umask returns the mask it replaces, which is how the old one is kept for the destructor. The
// mask belongs to the whole process, not to the thread.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(umask(m)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

}  // namespace

TEST(UtilsDirs, MkdirpCreatesEveryLevelWithTheModeExactly) {
  TempDir dir;
  // Under this mask a plain mkdir with 0755 would give 0700, so finding 0755 on all three levels
  // shows that the mode is set regardless of the umask.
  ScopedUmask mask(077);
  std::string deep = dir.file("a/b/c");
  ASSERT_EQ(utils_mkdirp(deep.c_str(), 0755), 0);
  for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir.file(p)), 0755u) << p;

  EXPECT_EQ(utils_mkdirp(deep.c_str(), 0700), 0);  // exists: nothing to do
  // Doubled and trailing separators, and the other separator style.
  EXPECT_EQ(utils_mkdirp(dir.file("x//y/").c_str(), 0750), 0);
  EXPECT_EQ(mode_of(dir.file("x/y")), 0750u);

  // A file as the last component gives EEXIST, a file in the middle of the path ENOTDIR. errno is
  // cleared before each call so that a left-over value cannot satisfy the check.
  wbr_test::write_file(dir.file("file"), "data");
  errno = 0;
  EXPECT_EQ(utils_mkdirp(dir.file("file").c_str(), 0755), -1);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(utils_mkdirp(dir.file("file/sub").c_str(), 0755), -1);
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(UtilsDirs, MkdirpOfARelativePathFromNothing) {
  TempDir dir;
  ScopedUmask mask(077);
  // chdir changes the working directory of the whole process, so it runs in a child and the other
  // tests keep theirs.
  EXPECT_EQ(wbr_test::in_child([&] {
              ASSERT_EQ(chdir(dir.path().c_str()), 0);
              EXPECT_EQ(utils_mkdirp("r1/r2", 0711), 0);
              EXPECT_EQ(mode_of("r1"), 0711u);
              EXPECT_EQ(mode_of("r1/r2"), 0711u);
            }),
            0);
}

TEST(UtilsDirs, MkdirSetsTheModeOfDirectoriesOnly) {
  TempDir dir;
  std::string d = dir.file("d");
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  errno = 0;
  // The call fails with EEXIST and still changes the mode from 0700 to 0755, so -1 does not mean
  // that nothing happened.
  EXPECT_EQ(utils_mkdir(d.c_str(), 0755), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(mode_of(d), 0755u);  // an existing directory gets the mode

  // A file, or a link to one, keeps its mode.
  std::string f = dir.file("f"), link = dir.file("link");
  wbr_test::write_file(f, "x");
  // Fixes the starting mode, which would otherwise depend on how the file was created.
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
  EXPECT_EQ(utils_mkdir(f.c_str(), 0777), -1);
  EXPECT_EQ(utils_mkdir(link.c_str(), 0777), -1);
  EXPECT_EQ(mode_of(f), 0600u);
  // Nor does a link to a directory pass its target's mode on.
  std::string dlink = dir.file("dlink");
  ASSERT_EQ(symlink(d.c_str(), dlink.c_str()), 0);
  // 0700 differs from the target's 0755, so a mode passed on through the link would be seen.
  EXPECT_EQ(utils_mkdir(dlink.c_str(), 0700), -1);
  EXPECT_EQ(mode_of(d), 0755u);
}

TEST(UtilsFiles, WrappersPassThrough) {
  TempDir dir;
  std::string a = dir.file("a"), b = dir.file("b");
  int fd = utils_open(a.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0640);
  ASSERT_GE(fd, 0);
  close(fd);
  // The umask may take bits away from 0640, so this asks only that no other bit is set: 0640
  // passes, and so does 0600 under a mask of 077.
  EXPECT_EQ(mode_of(a) & 0640, mode_of(a));
  EXPECT_EQ(utils_access(a.c_str(), F_OK), 0);
  EXPECT_EQ(utils_chmod(a.c_str(), 0604), 0);
  // Unlike the mode given at creation, chmod is not subject to the umask, so the match can be
  // exact.
  EXPECT_EQ(mode_of(a), 0604u);
  struct stat st;
  EXPECT_EQ(utils_stat(a.c_str(), &st), 0);
  struct stat64 st64;
  EXPECT_EQ(utils_stat64(a.c_str(), &st64), 0);
  EXPECT_EQ(utils_rename(a.c_str(), b.c_str()), 0);
  FILE* fp = utils_fopen64(b.c_str(), "re");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  EXPECT_EQ(utils_unlink(b.c_str()), 0);
  // The file is gone by now, so the remaining calls on this path must report failure, each in its
  // own way: -1 or a null stream.
  errno = 0;
  EXPECT_EQ(utils_remove(b.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(utils_open(b.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(utils_fopen(b.c_str(), "r"), nullptr);
  // The result is a wait status with the exit code in the second byte: "exit 7" gives 0x0700, and
  // shifting by 8 leaves 7.
  EXPECT_EQ(utils_system("exit 7") >> 8, 7);
  char cwd[4096];
  EXPECT_STREQ(utils_getcwd(cwd, sizeof cwd), cwd);
  EXPECT_EQ(utils_is_win2k_terminal_services_client(), 0);
}

TEST(UtilsNet, MasksAgreeWithPythonIpaddress) {
  std::istringstream ref(python(
      "import ipaddress\n"
      "for b in range(1, 33): print(ipaddress.IPv4Network(f\"0.0.0.0/{b}\").netmask)"));
  // Python prints one mask a line in the order of this loop. If its output ended early, want would
  // stay empty and the comparison would fail.
  for (int bits = 1; bits <= 32; ++bits) {
    std::string want;
    ref >> want;
    char* mask = utils_bitcount_to_mask(bits);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(std::string(mask), want) << bits;
    // inet_addr gives the mask in network byte order, which is the form utils_mask_to_bitcount
    // takes.
    EXPECT_EQ(utils_mask_to_bitcount(inet_addr(mask)), bits) << mask;
    free(mask);
  }
  EXPECT_EQ(utils_bitcount_to_mask(0), nullptr);
  EXPECT_EQ(utils_bitcount_to_mask(33), nullptr);
  EXPECT_EQ(utils_bitcount_to_mask(-1), nullptr);
  EXPECT_EQ(utils_mask_to_bitcount(0), 32);
}

TEST(UtilsNet, NetworksAgreeWithPythonIpaddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"192.168.10.77", "255.255.255.0"}, {"10.1.2.3", "255.0.0.0"},
      {"172.16.200.9", "255.255.240.0"},  {"203.0.113.255", "255.255.255.252"},
      {"200.2.3.4", "128.0.0.0"},           {"200.1.2.3", "255.255.255.254"}};
  std::string program = "import ipaddress\nfor a, m in [";
  for (const auto& [a, m] : cases) program += "(\"" + a + "\", \"" + m + "\"),";
  program += "]: print(ipaddress.IPv4Interface(f\"{a}/{m}\").network.network_address)";
  std::istringstream ref(python(program));
  for (const auto& [a, m] : cases) {
    std::string want;
    ref >> want;
    EXPECT_EQ(take(utils_get_network_string(a.c_str(), m.c_str())), want) << a << "/" << m;
    EXPECT_EQ(utils_get_network(a.c_str(), m.c_str()), inet_addr(want.c_str()));
  }
  // The all-ones mask equals inet_addr's error value, so it reads as invalid.
  EXPECT_EQ(utils_get_network_string("192.168.10.77", "255.255.255.255"), nullptr);
  EXPECT_EQ(utils_get_network_string("10.0.0.1", "0.0.0.0"), nullptr);
  // Null, empty or unreadable input gives 0, which is also the number of the address 0.0.0.0.
  EXPECT_EQ(utils_get_network(nullptr, "255.0.0.0"), 0u);
  EXPECT_EQ(utils_get_network("10.0.0.1", ""), 0u);
  EXPECT_EQ(utils_get_network("bad", "255.0.0.0"), 0u);
}

TEST(UtilsNet, ValidAddresses) {
  const std::pair<const char*, int> cases[] = {
      {"10.0.0.1", 1},        {"0.0.0.0", 1},  {"10.0.1", 0},  {"255.255.255.255", 0},
      {"1.2.3.4.5", 0},       {"1.2.3.x", 0},  {"", 0},        {"300.1.1.1", 0}};
  for (const auto& [text, want] : cases) EXPECT_EQ(utils_isa_valid_ip_address(text), want) << text;
  EXPECT_EQ(utils_isa_valid_ip_address(nullptr), 0);
}

TEST(UtilsNet, HostLookupOnLoopback) {
  struct hostent* h = utils_gethostbyname("127.0.0.1");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(*reinterpret_cast<in_addr_t*>(h->h_addr_list[0]), inet_addr("127.0.0.1"));
  // Same thread, same record: the next look-up replaces the result.
  struct hostent* again = utils_gethostbyname("localhost");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, h);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(again->h_addr_list[0])[0], 127);
  // The top-level name "invalid" is reserved and does not resolve, so the look-up fails on a
  // normally configured network.
  EXPECT_EQ(utils_gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_EQ(utils_gethostbyname(nullptr), nullptr);
}

TEST(UtilsNet, InterfacesLeaveLoopbackOut) {
  array* list = utils_get_interfaces();
  ASSERT_NE(list, nullptr);
  // The list may be empty, as on a machine with nothing but loopback; then only the non-null
  // result is checked.
  for (int i = 0; i < array_size(list); ++i) {
    stab* entry = static_cast<stab*>(array_get(list, i));
    EXPECT_EQ(utils_isa_valid_ip_address(stab_get(entry, "address")), 1);
    EXPECT_STRNE(stab_get(entry, "address"), "127.0.0.1");
    EXPECT_NE(stab_get(entry, "netmask"), nullptr);
  }
  if (list != nullptr) array_delete(list);
}

class UtilsLog : public wbr_test::LogCapture {};

TEST_F(UtilsLog, CloseSockClosesOnceAndWarns) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(utils_close_sock(fds[0]), 0);
  // F_GETFD fails on a descriptor that is not open, which shows that the first call really closed
  // it.
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  close(fds[1]);
  // Closing the same number again must give EBADF. Nothing may open a descriptor in between, as
  // the system could hand out this number again.
  EXPECT_EQ(utils_close_sock(fds[0]), -1);
  EXPECT_EQ(utils_get_sock_err(), EBADF);
  EXPECT_TRUE(logged(" WARN]: ")) << log();
  EXPECT_TRUE(logged("Error " + std::to_string(EBADF) + " while closing socket\n")) << log();
}

TEST(UtilsText, TrapHosts) {
  // An entry reads community@host:port, with community and port optional. The empty entry between
  // the two commas is skipped, which leaves four.
  array* list = utils_parse_traphosts("public@nms1:162,nms2,,private@nms3,nms4:1162");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(array_size(list), 4);
  struct Want {
    const char *host, *port, *community;
  } want[] = {{"nms1", "162", "public"},
              {"nms2", nullptr, nullptr},
              {"nms3", nullptr, "private"},
              {"nms4", "1162", nullptr}};
  for (int i = 0; i < 4; ++i) {
    stab* t = static_cast<stab*>(array_get(list, i));
    EXPECT_STREQ(stab_get(t, "host"), want[i].host) << i;
    // A missing part has no key at all, so the null default comes back and STREQ accepts null
    // against null.
    EXPECT_STREQ(stab_get_def(t, "port", nullptr), want[i].port) << i;
    EXPECT_STREQ(stab_get_def(t, "community", nullptr), want[i].community) << i;
    // The host counts one and each optional part one more: "public@nms1:162" has 3 keys, "nms2"
    // has 1.
    EXPECT_EQ(stab_size(t), 1 + (want[i].port != nullptr) + (want[i].community != nullptr));
  }
  if (list != nullptr) array_delete(list);
  EXPECT_EQ(utils_parse_traphosts(nullptr), nullptr);
  EXPECT_EQ(utils_parse_traphosts(""), nullptr);
  // Separators alone give an empty list, whereas null or empty text gives no list, so a caller has
  // to expect both.
  array* empty = utils_parse_traphosts(",,");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(array_size(empty), 0);
  array_delete(empty);
}

TEST(UtilsText, SubstituteStringsUsesCaseInsensitivePatterns) {
  // The arguments are pairs of pattern and replacement, ended by a null. "[0-9]+" takes all the
  // digits, so "v12" becomes "vN", and "v3x" keeps its tail as "vNx".
  stab* t = stab_new("%HOST%", "filer1", "v[0-9]+", "vN", nullptr);
  EXPECT_EQ(take(utils_substitute_strings("ping %host% and %HOST% v12 v3x", t)),
            "ping filer1 and filer1 vN vNx");
  // Without a table the text comes back unchanged, still as an allocation that the caller frees.
  EXPECT_EQ(take(utils_substitute_strings("untouched", nullptr)), "untouched");
  EXPECT_EQ(utils_substitute_strings(nullptr, t), nullptr);
  // "(" is not a valid pattern, and one such entry fails the whole call even though "x" matches
  // none of the others.
  stab_add(t, "(", "bad pattern");
  EXPECT_EQ(utils_substitute_strings("x", t), nullptr);
  stab_delete(t);
}

TEST(UtilsText, HexAndClock) {
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x7c};
  // Two digits for each of the 4 bytes and the terminator make 9. The function returns the number
  // of bytes converted, not of characters written.
  char out[9];
  EXPECT_EQ(utils_hex(bytes, 4, out), 4);
  EXPECT_STREQ(out, "0AFF007C");
  EXPECT_EQ(utils_hex(bytes, 0, out), 0);
  EXPECT_STREQ(out, "");

  // The value must lie between two readings of the same clock, which holds as long as the clock is
  // not set back meanwhile.
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  int64_t us = utils_get_microseconds();
  gettimeofday(&after, nullptr);
  EXPECT_GE(us, int64_t{before.tv_sec} * 1000000 + before.tv_usec);
  EXPECT_LE(us, int64_t{after.tv_sec} * 1000000 + after.tv_usec);
}

// ---- Billing cycles ----

namespace {

// start and end are seconds since the epoch at local midnight. end is the midnight that opens the
// last day, and days counts both ends: 15 February to 14 March 2025 is 28.
struct Cycle {
  int64_t start, end;
  int days;
  std::string start_text, end_text;
};

// Independent reference: the latest cycle day (as a date, days past a
// month's end running on) at or before now, or the one before it.
const char kBillingReference[] = R"PY(
import sys, datetime as dt, zoneinfo
tz = zoneinfo.ZoneInfo(sys.argv[1])
def midnight(d): return int(dt.datetime(d.year, d.month, d.day, tzinfo=tz).timestamp())
def anchor(y, m, day):
    y, m = y + (m - 1) // 12, (m - 1) % 12 + 1
    return dt.date(y, m, 1) + dt.timedelta(days=day - 1)
for line in sys.stdin:
    now, day, prev = map(int, line.split())
    local = dt.datetime.fromtimestamp(now, tz)
    ks = [k for k in range(-4, 3) if midnight(anchor(local.year, local.month + k, day)) <= now]
    k = max(ks) - prev
    s = anchor(local.year, local.month + k, day)
    e = anchor(local.year, local.month + k + 1, day) - dt.timedelta(days=1)
    print(midnight(s), midnight(e), (e - s).days + 1, s.strftime("%d_%b"), e.strftime("%d_%b"))
)PY";

int64_t local_time(int y, int mon, int d, int h) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  // Lets mktime work out whether daylight saving applies; a 0 here would claim standard time and
  // put summer times an hour off.
  t.tm_isdst = -1;
  return mktime(&t);
}

Cycle run_cycle(int64_t now, int day, int prev) {
  Cycle c;
  char s[32], e[32];
  time_t ts = 0, te = 0;
  utils_compute_billing_cycle(static_cast<time_t>(now), day, prev, s, sizeof s, e, sizeof e, &ts,
                              &te, &c.days);
  c.start = ts;
  c.end = te;
  c.start_text = s;
  c.end_text = e;
  // Blanks become underscores so that the texts equal the reference's "%d_%b" and can be read back
  // with >> as one word.
  for (auto* t : {&c.start_text, &c.end_text})
    for (char& ch : *t)
      if (ch == ' ') ch = '_';
  return c;
}

class BillingCycle : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    old_tz_ = getenv("TZ") ? getenv("TZ") : "";
    // The parameter is a time zone name. tzset makes the C library take it up, and both local_time
    // and the expected midnights depend on it.
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    setenv("TZ", old_tz_.c_str(), 1);
    tzset();
  }
  std::string old_tz_;
};

}  // namespace

TEST_P(BillingCycle, ExamplesOfTheCycleDay) {
  int64_t now = local_time(2025, 3, 10, 12);
  // On 10 March day 15 is still ahead, so the cycle began in February: 14 days from the 15th to
  // the 28th and 14 in March make 28.
  Cycle c = run_cycle(now, 15, 0);
  EXPECT_EQ(c.start, local_time(2025, 2, 15, 0));
  EXPECT_EQ(c.end, local_time(2025, 3, 14, 0));
  EXPECT_EQ(c.days, 28);
  EXPECT_EQ(c.start_text, "15_Feb");
  EXPECT_EQ(c.end_text, "14_Mar");

  c = run_cycle(now, 15, 1);
  EXPECT_EQ(c.start_text, "15_Jan");
  EXPECT_EQ(c.end_text, "14_Feb");
  EXPECT_EQ(c.days, 31);

  // Day 0 is the day before the 1st. For March that is 28 February and for April 31 March, so the
  // cycle ends on 30 March.
  c = run_cycle(now, 0, 0);  // the last day of the month
  EXPECT_EQ(c.start_text, "28_Feb");
  EXPECT_EQ(c.end_text, "30_Mar");
  EXPECT_EQ(c.start, local_time(2025, 2, 28, 0));

  // Cycle day 31 on 2 March: the cycle began on 31 January, not on the
  // 3 March that "31 February" runs on to.
  c = run_cycle(local_time(2025, 3, 2, 9), 31, 0);
  EXPECT_EQ(c.start_text, "31_Jan");
  EXPECT_EQ(c.end_text, "02_Mar");
  EXPECT_LE(c.start, local_time(2025, 3, 2, 9));

  // Every output is optional; small buffers are cut or left empty.
  utils_compute_billing_cycle(static_cast<time_t>(now), 15, 0, nullptr, 0, nullptr, 0, nullptr,
                              nullptr, nullptr);
  // "15 Feb" does not fit in 3 bytes. The "zz" put in first shows that the buffer is emptied and
  // not just left alone, and the day count is still delivered.
  char tiny[3] = "zz";
  int days = 0;
  utils_compute_billing_cycle(static_cast<time_t>(now), 15, 0, tiny, sizeof tiny, nullptr, 0,
                              nullptr, nullptr, &days);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(days, 28);
}

TEST_P(BillingCycle, AgreesWithPythonDatetime) {
  std::vector<int64_t> nows;
  // Around the daylight-saving changes, month ends and a leap day.
  const int dates[][4] = {{2024, 2, 29, 23}, {2024, 3, 10, 1},  {2024, 3, 10, 3},
                          {2024, 11, 3, 1},  {2024, 12, 31, 23}, {2025, 1, 1, 0},
                          {2025, 1, 31, 12}, {2025, 3, 1, 0},   {2025, 3, 30, 2},
                          {2025, 10, 26, 3}, {2025, 11, 2, 12}, {2026, 7, 15, 0}};
  // Some of these hours do not exist in one of the zones, such as 02:00 on 30 March 2025 in
  // Berlin. mktime settles on an instant, and both sides then work from that same number.
  for (const auto& d : dates) nows.push_back(local_time(d[0], d[1], d[2], d[3]));
  // Zero and negative days count back from the 1st: -1 is two days before it, 27 February for
  // March 2025.
  const int days[] = {1, 2, 10, 15, 28, 29, 30, 31, 0, -1, -3};
  std::ostringstream input;
  for (int64_t now : nows)
    for (int day : days)
      for (int prev : {0, 1}) input << now << " " << day << " " << prev << "\n";

  TempDir dir;
  wbr_test::write_file(dir.file("in"), input.str());
  wbr_test::write_file(dir.file("ref.py"), kBillingReference);
  int status = 0;
  // The script takes the zone from its argument and the cases from standard input, and answers
  // with one line for each case in the same order.
  std::istringstream ref(run_command(std::string(WBR_PYTHON) + " " + dir.file("ref.py") + " " +
                                         GetParam() + " < " + dir.file("in"),
                                     &status));
  ASSERT_EQ(status, 0);
  // Reads the same text that the script was given, so cases and answers stay in step.
  std::istringstream cases(input.str());
  int64_t now;
  int day, prev, checked = 0;
  while (cases >> now >> day >> prev) {
    Cycle want;
    ASSERT_TRUE(ref >> want.start >> want.end >> want.days >> want.start_text >> want.end_text);
    Cycle got = run_cycle(now, day, prev);
    SCOPED_TRACE("now " + std::to_string(now) + " day " + std::to_string(day) + " prev " +
                 std::to_string(prev));
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.days, want.days);
    EXPECT_EQ(got.start_text, want.start_text);
    EXPECT_EQ(got.end_text, want.end_text);
    ++checked;
  }
  // Guards against a loop that stops early: 12 times, 11 days and 2 values of prev make 264 cases.
  EXPECT_EQ(checked, static_cast<int>(nows.size() * std::size(days) * 2));
}

INSTANTIATE_TEST_SUITE_P(Zones, BillingCycle,
                         ::testing::Values("UTC", "America/New_York", "Europe/Berlin"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "America/New_York" becomes "America_New_York".
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '/') c = '_';
                           return n;
                         });
