// The Filer record and the filer-list file: the exact stored bytes, the
// line's fields, recovery from the backup with the files it leaves, and a
// rewrite killed between its steps.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../../runtime/testpoint_internal.h"
#include "filer_internal.h"
#include "support/message_capture.h"
#include "support/filer_list.h"
#include "support/test_env.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/testpoint.h"
#include "wbembrismi/vq_server.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::filer_record;
using wbr_test::read_file;
using wbr_test::write_file;

// Iterating as unsigned char keeps the shift and the mask in 0 to 15. With a signed char, a byte
// such as 0x8b would be negative and index outside the digits.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Four sound records with distinct ids, so the ids a read returns show which file they came from:
// A and B stand for the list, C and D for the backup or the new list.
const std::string A = filer_record("A:10.0.0.1:root:0:80:0:pwa:0");
const std::string B = filer_record("B:10.0.0.2:root:0:80:0:pwb:0");
const std::string C = filer_record("C:10.0.0.3:root:0:80:0:pwc:1");
const std::string D = filer_record("D:10.0.0.4:root:0:80:0:pwd:0");
// Lacks the eighth field, so it unscrambles well but does not parse. The password pwx is
// distinctive so that a test can search the messages for it.
const std::string kSevenFields = filer_record("X:10.0.0.9:root:0:80:0:pwx");

// Owns a list together with its records: the destructor frees both, so a Filer taken from at()
// must not be used after the FilerList is gone.
struct FilerList {
  WSIList* list = WSIList_new();
  ~FilerList() { freeFilers(list); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
      out.push_back(static_cast<Filer*>(WSIList_getElement(n))->systemId);
    }
    return out;
  }
  // Walks i steps from the first node without checking for the end, so i must be below the number
  // of records.
  Filer* at(int i) const {
    WSIListNode* n = WSIList_getFirst(list);
    while (i-- > 0) n = WSIList_getNext(n);
    return static_cast<Filer*>(WSIList_getElement(n));
  }
};

class FilerFile : public ::testing::Test {
 protected:
  // Points the library at a fresh directory for each test. The umask and the environment belong to
  // the whole process, so TearDown must put both back.
  void SetUp() override {
    setenv("PEGASUS_HOME", dir.path().c_str(), 1);
    old_umask = umask(0);  // so the modes seen are the ones the library asks for
  }
  void TearDown() override {
    umask(old_umask);
    unsetenv("PEGASUS_HOME");
    clearBRISMStatus(&status);
  }
  std::string path(const char* suffix) const { return dir.file(std::string("cfilers.dat") + suffix); }
  // Uses lstat so that a symlink counts as present even when its target is missing; nullopt stands
  // for no entry at all.
  std::optional<std::string> contents(const char* suffix) const {
    struct stat sb;
    if (lstat(path(suffix).c_str(), &sb) != 0) return std::nullopt;
    return read_file(path(suffix));
  }
  // Returns only the permission bits, and 0 when there is no such file, so a missing file cannot
  // pass for one with mode 0600.
  mode_t mode(const char* suffix) const {
    struct stat sb;
    return lstat(path(suffix).c_str(), &sb) == 0 ? sb.st_mode & 07777 : 0;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d)) {
      // Drops "." and "..", and with them every other name that starts with a dot.
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }

  wbr_test::TempDir dir;
  wbr_test::MessageCapture cap;
  BRISMStatus status = BRISM_STATUS_INIT;
  mode_t old_umask = 0;
};

TEST_F(FilerFile, ProviderWritesTheExactBytesAndTheReaderTakesThemBack) {
  char* dat = buildFilerDatPath(&status);
  ASSERT_NE(dat, nullptr);
  FILE* f = fopen(dat, "wb");
  // An array and not a pointer to the literal, because basicEncode changes the text in place. The
  // 28 characters give the length prefix 1c000000, low byte first; then 'S', 0x53, becomes 0x53 +
  // 0x1c = 0x6f.
  char line[] = "S1:fe80--1:root:1:443:0:pw:0";
  basicEncode(line);
  writeFilerToDisk(&status, f, line);
  // Closing flushes the stream; before that the bytes might not be in the file that is read back
  // next.
  fclose(f);
  wsifree(dat);
  ASSERT_EQ(status.ok, 1) << status.message;
  // Computed by hand: length 28, every byte plus 28.
  EXPECT_EQ(hex(read_file(path(""))), "1c000000" "6f4d568281544c49494d568e8b8b90564d5650504f564c568c93564c");

  FilerList got;
  getFilersFromDiskFile(&status, got.list);
  ASSERT_EQ(status.ok, 1) << status.message;
  ASSERT_EQ(got.ids(), std::vector<std::string>{"S1"});
  Filer* s1 = got.at(0);
  // Since ':' separates the fields, an IPv6 address is stored with '-' in place of each ':', and
  // the reader turns fe80--1 back into fe80::1.
  EXPECT_STREQ(s1->host, "fe80::1");
  EXPECT_STREQ(s1->user, "root");
  EXPECT_STREQ(s1->password, "pw");
  EXPECT_EQ(s1->transportType, 1);
  EXPECT_EQ(s1->port, 443);
  EXPECT_EQ(s1->serverType, 0);
  EXPECT_EQ(s1->clusterMode, 0);
  ASSERT_NE(s1->connection, nullptr);
  // The connection is built from the restored address, not from the stored form with its dashes.
  EXPECT_STREQ(getIPFromVqServerInfo(s1->connection), "fe80::1");
  EXPECT_TRUE(cap.warnings("Filer Data: ").empty());
}

// Decoding is lenient about the values but strict about the number of fields. A number that does
// not parse becomes 0, one too large stops at INT32_MAX, and the cluster mode is 1 only when the
// last field is exactly "1". In the row with password p:w, the password ends at "p" and the last
// field becomes "w:1", so the cluster mode is 0.
TEST_F(FilerFile, LineFields) {
  struct Row {
    const char* line;
    const char *id, *host, *user, *password;
    int transport, port, server_type, cluster;
  } rows[] = {
      {"S1:h:u:1:443:3:pw:1", "S1", "h", "u", "pw", 1, 443, 3, 1},
      {"S1:h:u:0:80:0:pw:0", "S1", "h", "u", "pw", 0, 80, 0, 0},
      {"S1:h:u:HTTPS:80:0:pw:X", "S1", "h", "u", "pw", 0, 80, 0, 0},
      {"S1:h:u:1:abc:x7:pw:1", "S1", "h", "u", "pw", 1, 0, 0, 1},  // no number: 0, the client's port
      {"S1:2001-db8--1:u:0:80:0:pw:0", "S1", "2001:db8::1", "u", "pw", 0, 80, 0, 0},
      {"S1:array-one:u:0:80:0:pw:0", "S1", "array-one", "u", "pw", 0, 80, 0, 0},  // a name keeps its '-'
      {"::S1::h:u:0:80:0:pw:1", "S1", "h", "u", "pw", 0, 80, 0, 1},  // runs of ':' separate like one
      {"S1:h:u:0:80:0:p:w:1", "S1", "h", "u", "p", 0, 80, 0, 0},     // ':' in the password shifts
      {"S1:h:u:0:80:0:pw:1\n", "S1", "h", "u", "pw", 0, 80, 0, 0},   // field 8 is all the rest
      {"S1:h:u:0:99999999999:0:pw:0", "S1", "h", "u", "pw", 0, INT32_MAX, 0, 0},
  };
  // The rows share one status, which has to stay good throughout: none of these odd lines counts
  // as an error.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    Filer* f = getStringAsFiler(&status, r.line);
    ASSERT_NE(f, nullptr) << status.message;
    EXPECT_STREQ(f->systemId, r.id);
    EXPECT_STREQ(f->host, r.host);
    EXPECT_STREQ(f->user, r.user);
    EXPECT_STREQ(f->password, r.password);
    EXPECT_EQ(f->transportType, r.transport);
    EXPECT_EQ(f->port, r.port);
    EXPECT_EQ(f->serverType, r.server_type);
    EXPECT_EQ(f->clusterMode, r.cluster);
    EXPECT_NE(f->connection, nullptr);
    freeFiler(f);
  }
}

// Fields are taken from left to right and the first missing one decides the message. Because runs
// of ':' count as one separator, ":::" holds no field at all, and "pw:" with nothing behind it
// still lacks the filer type.
TEST_F(FilerFile, MissingFieldsNameTheFirstOne) {
  struct Row {
    const char *line, *message;
  } rows[] = {
      {"", "Unable to decode System ID"},       {":::", "Unable to decode System ID"},
      {"S1", "Unable to decode host name"},     {"S1:h", "Unable to decode user name"},
      {"S1:h:u", "Unable to decode com type"},  {"S1:h:u:0", "Unable to decode port"},
      {"S1:h:u:0:80", "Unable to decode device type"},
      {"S1:h:u:0:80:0", "Unable to decode password"},
      {"S1:h:u:0:80:0:pw", "Unable to decode filer type"},
      {"S1:h:u:0:80:0:pw:", "Unable to decode filer type"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(getStringAsFiler(&status, r.line), nullptr);
    EXPECT_EQ(status.ok, 0);
    EXPECT_STREQ(status.message, r.message);
    // Cleared so that each row starts from a good status and its message is its own.
    clearBRISMStatus(&status);
  }
}

// Scrambling adds the text's length to each byte, so a byte can wrap to zero and end the string
// early. '~' is 126: at length 129 it becomes 255, at length 130 it becomes 256, which is 0 in a
// byte.
TEST_F(FilerFile, ScramblingRoundTripsUpTo129PrintableBytesAndRefusesWhatWouldNotReadBack) {
  // '~' is the highest printable byte: it scrambles to zero first.
  for (size_t n = 1; n <= 129; ++n) {
    std::string text(n, '~');
    // Puts the lowest printable byte among the highest ones, so both ends of the range are tried
    // at each length.
    text[n / 2] = ' ';
    std::string scrambled = text;
    basicEncode(scrambled.data());
    // basicDecode is given no length, so a zero byte inside the scrambled text would make it stop
    // short.
    ASSERT_EQ(strlen(scrambled.c_str()), n) << n;
    basicDecode(scrambled.data());
    ASSERT_EQ(scrambled, text) << n;
  }
  // The fixed parts, "S1:h:u:0:80:0:" with 14 bytes and ":0" with 2, make 16, so the fillers bring
  // the lines to exactly 130 and 1024 bytes. The third line scrambles well but could not be parsed
  // again.
  struct Row {
    const char* name;
    std::string line;
  } rows[] = {
      {"a byte scrambles to zero", "S1:h:u:0:80:0:" + std::string(130 - 16, '~') + ":0"},
      {"1024 bytes", "S1:h:u:0:80:0:" + std::string(1024 - 16, 'p') + ":0"},
      {"seven fields", "S1:h:u:0:80:0:pw"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string scrambled = r.line;
    basicEncode(scrambled.data());
    FILE* f = fopen(path("").c_str(), "wb");
    writeFilerToDisk(&status, f, scrambled.c_str());
    fclose(f);
    EXPECT_STREQ(status.message, "Refusing a Filer string that would not read back");
    // fopen with "wb" emptied the file, so empty contents show that the refusal came before even
    // the length prefix was written.
    EXPECT_EQ(read_file(path("")), "");
    clearBRISMStatus(&status);
  }
}

// The record is 18 bytes long and is followed by a single stray byte. The same file is read with a
// buffer that is too small, then with a large enough one, then at its end.
TEST_F(FilerFile, RecordReaderStaysInItsBuffer) {
  write_file(path(""), filer_record("S1:h:u:0:80:0:pw:0") + "\x05");
  FILE* f = fopen(path("").c_str(), "rb");
  char small[8] = {};
  readFilerFromDisk(&status, f, small, sizeof small);
  EXPECT_STREQ(status.message, "Invalid Filer string length 18");
  // The length is checked before any text is stored, so the small buffer is untouched after the
  // refusal.
  EXPECT_EQ(small[0], 0);
  clearBRISMStatus(&status);
  // The refused read has already consumed the length prefix, so the next one must start again from
  // the first byte.
  rewind(f);
  char buffer[wbr::core::kFilerRecordMax] = {};
  readFilerFromDisk(&status, f, buffer, sizeof buffer);
  basicDecode(buffer);
  EXPECT_STREQ(buffer, "S1:h:u:0:80:0:pw:0");
  // The end of the file is told only by an empty buffer with a good status. Without this the
  // previous record would still be there and hide the result.
  memset(buffer, 0, sizeof buffer);
  readFilerFromDisk(&status, f, buffer, sizeof buffer);  // one stray byte: the end
  EXPECT_EQ(status.ok, 1);
  EXPECT_EQ(buffer[0], 0);
  fclose(f);
}

// Each row sets up the list and its backup, reads once, and checks the ids, the status, the
// messages and the three files left behind. Fewer than four bytes after the last record count as
// the end of the file, while a bad length, a cut text or a missing field counts as corruption.
TEST_F(FilerFile, Recovery) {
  using F = std::optional<std::string>;
  const F none;
  // The prefix is stored low byte first: 0x1388 is 5000. The explicit size 4 keeps the zero bytes,
  // at which a plain literal would end.
  const std::string big = std::string("\x88\x13\0\0", 4) + "0123456789";  // announces 5000 bytes
  // 0x14 is 20, so the reader meets the end of the file after 5 of the 20 bytes; that is no system
  // error, hence "errno: 0" in the expected message.
  const std::string cut = std::string("\x14\0\0\0", 4) + "01234";           // announces 20, holds 5
  const char* kRetry = "Corrupt FILER_FILE, trying backup file.\n";
  const char* kNoBackup = "Failed to rename FILER_BAK to FILER_FILE \n";
  struct Row {
    // The ids show what happens to records read before the corrupt one: with a good backup they
    // are dropped and only the backup's remain, without one they are kept. In the row with both
    // corrupt, the ids come from the backup, and .err still holds the first corrupt file.
    const char* name;
    F dat, back;
    std::vector<std::string> ids;
    // Null means the status ends good. That includes a corrupt file without a backup: it yields
    // the records before the damage and only warnings.
    const char* failure;
    std::vector<std::string> warnings;
    F dat_after, back_after, err_after;
  } rows[] = {
      {"no file", none, none, {}, nullptr, {}, none, none, none},
      {"one stray byte", A + B + "\x01", none, {"A", "B"}, nullptr, {}, A + B + "\x01", none, none},
      {"three stray bytes", A + std::string("\x05\0\0", 3), none, {"A"}, nullptr, {}, A + std::string("\x05\0\0", 3),
       none, none},
      {"a record announcing 5000 bytes, good backup", A + big, C + D, {"C", "D"}, nullptr,
       {"Invalid Filer string length 5000\n", kRetry}, C + D, C + D, A + big},
      {"seven fields, good backup", A + kSevenFields, C, {"C"}, nullptr, {"Unable to decode filer type\n", kRetry}, C,
       C, A + kSevenFields},
      {"an empty record, good backup", A + filer_record(""), C, {"C"}, nullptr, {"Unable to decode System ID\n", kRetry}, C,
       C, A + filer_record("")},
      {"corrupt, no backup", A + kSevenFields, none, {"A"}, nullptr,
       {"Unable to decode filer type\n", kRetry, kNoBackup}, none, none, A + kSevenFields},
      {"cut short, no backup", A + cut, none, {"A"}, nullptr,
       {"Unable to read Filer string, errno: 0\n", kRetry, kNoBackup}, none, none, A + cut},
      {"both corrupt", A + kSevenFields, C + kSevenFields, {"C"}, "Corrupt FILER_FILE AND FILER_BAK\n",
       {"Unable to decode filer type\n", kRetry, "Refusing a Filer string that would not read back\n",
        "Unable to decode filer type\n", kRetry, kNoBackup, "Corrupt FILER_FILE AND FILER_BAK\n"},
       none, none, A + kSevenFields},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The outcome depends on which files exist, so nothing may be left from the row before.
    for (const char* suffix : {"", ".back", ".err"}) unlink(path(suffix).c_str());
    if (r.dat) write_file(path(""), *r.dat);
    if (r.back) write_file(path(".back"), *r.back);
    cap.clear();
    FilerList got;
    getFilersFromDiskFile(&status, got.list);
    EXPECT_EQ(got.ids(), r.ids);
    if (r.failure == nullptr) {
      EXPECT_EQ(status.ok, 1) << status.message;
    } else {
      EXPECT_EQ(status.ok, 0);
      EXPECT_STREQ(status.message, r.failure);
    }
    // The whole list is compared, so a missing, extra or reordered warning fails the row too.
    EXPECT_EQ(cap.warnings("Filer Data: "), r.warnings);
    EXPECT_EQ(contents(""), r.dat_after);
    EXPECT_EQ(contents(".back"), r.back_after);
    EXPECT_EQ(contents(".err"), r.err_after);
    // The list holds passwords that are only scrambled, so a backup still there after the read
    // must be open to its owner alone.
    if (r.back_after && r.back) {
      EXPECT_EQ(mode(".back"), 0600u);
    }
    // No working file may stay behind under another name.
    for (const std::string& n : names()) {
      EXPECT_TRUE(n == "cfilers.dat" || n == "cfilers.dat.back" || n == "cfilers.dat.err") << n;
    }
    clearBRISMStatus(&status);
  }
}

// One decoding failure gives two messages: the status posts its own line with the function's name,
// then the reader posts the bare text as a warning. The retry notice follows, so the order of all
// three is fixed.
TEST_F(FilerFile, RecoveryPostsTheStatusLineThenItsOwn) {
  write_file(path(""), kSevenFields);
  write_file(path(".back"), C);
  FilerList got;
  getFilersFromDiskFile(&status, got.list);
  std::vector<wbr_test::PostedMessage> all = cap.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].source, "BRISMStatus");
  EXPECT_NE(all[0].text.find("getStringAsFiler(): Unable to decode filer type"), std::string::npos) << all[0].text;
  EXPECT_EQ(all[1].text, "Unable to decode filer type\n");
  EXPECT_EQ(all[2].text, "Corrupt FILER_FILE, trying backup file.\n");
  for (const auto& m : all) EXPECT_EQ(m.text.find("pwx"), std::string::npos);  // no password in a message
}

// With no usable copy left, the final failure is posted at the debug level too, and it is the only
// debug message of the whole recovery.
TEST_F(FilerFile, BothCorruptIsAlsoADebugMessage) {
  write_file(path(""), kSevenFields);
  write_file(path(".back"), kSevenFields);
  FilerList got;
  getFilersFromDiskFile(&status, got.list);
  EXPECT_EQ(cap.debug("Filer Data: "), std::vector<std::string>{"Corrupt FILER_FILE AND FILER_BAK\n"});
}

// The target is replaced as a directory entry, not opened for writing. Opening it would follow the
// link and overwrite the victim.
TEST_F(FilerFile, CopyReplacesASymlinkedTargetWithoutWritingThroughIt) {
  write_file(path(""), A + B);
  std::string victim = dir.file("victim");
  write_file(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), path(".back").c_str()), 0);
  copyFilerDat(&status, path("").c_str(), path(".back").c_str());
  EXPECT_EQ(status.ok, 1) << status.message;
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(contents(".back"), A + B);
  struct stat sb;
  // lstat looks at the entry itself; stat would follow a remaining link and report the victim as a
  // regular file.
  ASSERT_EQ(lstat(path(".back").c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  // A missing source copies nothing and reports nothing.
  copyFilerDat(&status, dir.file("absent").c_str(), path(".back").c_str());
  EXPECT_EQ(status.ok, 1);
  EXPECT_EQ(contents(".back"), A + B);
}

// SIGKILL cannot be caught, so no destructor, exit handler or stream flush runs. What the
// directory holds at that moment is what the next reader finds.
void kill_self(const char*, const char*) { raise(SIGKILL); }

// The list changes at the rename and at no other moment. A child killed with the data written but
// not renamed leaves A and B, and one killed just after the rename leaves C and D. A restore ends
// with C and D in both cases, because the next read can complete it.
TEST_F(FilerFile, RewriteKilledBetweenItsStepsLeavesTheOldListOrTheNew) {
  struct Row {
    const char* name;
    const char* point;  // where the child dies; nullptr: it finishes
    bool restore;       // the child restores a corrupt file instead of copying over the list
    std::vector<std::string> ids;
  } rows[] = {
      {"copy, data written", "written", false, {"A", "B"}},
      {"copy, renamed", "renamed", false, {"C", "D"}},
      {"copy, finished", nullptr, false, {"C", "D"}},
      {"restore, data written", "written", true, {"C", "D"}},
      {"restore, renamed", "renamed", true, {"C", "D"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const char* suffix : {"", ".back", ".err"}) unlink(path(suffix).c_str());
    write_file(dir.file("new.dat"), C + D);
    if (r.restore) {
      write_file(path(""), kSevenFields);
      write_file(path(".back"), C + D);
    } else {
      write_file(path(""), A + B);
    }
    std::string points = dir.file("points.txt");
    // The file names the step at which the point fires. For a null point the name "none" is used,
    // which fits no step, so the child runs to its end.
    write_file(points, std::string("testpoint -m ^atomic-file$ -n ") + (r.point ? r.point : "none") + " -e 1 -r 1\n");
    chmod(points.c_str(), 0600);  // files others can write are ignored
    // The environment, the test points and the observer are set in the child only, so the read in
    // the parent below is not killed as well.
    int rc = wbr_test::in_child([&] {
      setenv("QUORIL_TESTPOINTS", points.c_str(), 1);
      testpoint_start("filer_test", 0);
      wbr_testpoint::set_fire_observer(kill_self);
      BRISMStatus st = BRISM_STATUS_INIT;
      if (r.restore) {
        FilerList list;
        getFilersFromDiskFile(&st, list.list);
      } else {
        copyFilerDat(&st, dir.file("new.dat").c_str(), path("").c_str());
      }
      clearBRISMStatus(&st);
    });
    // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137; 0 means it
    // ran to the end. This also proves that the point was reached.
    EXPECT_EQ(rc, r.point ? 128 + SIGKILL : 0);
    // Plays the next start of the program: an ordinary read of whatever the child left, which must
    // succeed with a complete list.
    FilerList got;
    getFilersFromDiskFile(&status, got.list);
    EXPECT_EQ(status.ok, 1) << status.message;
    EXPECT_EQ(got.ids(), r.ids);
    clearBRISMStatus(&status);
  }
}

TEST_F(FilerFile, PathBuilders) {
  struct Builder {
    char* (*fn)(BRISMStatus*);
    const char* suffix;
  } builders[] = {{buildFilerDatPath, "/cfilers.dat"},
                  {buildFilerBackPath, "/cfilers.dat.back"},
                  {buildFilerTmpPath, "/cfilers.dat.tmp"},
                  {buildFilerErrPath, "/cfilers.dat.err"}};
  // Checks the directory and the four file paths against one expected prefix. Each returned text
  // belongs to the caller and is freed with wsifree.
  auto check = [&](const std::string& expected_dir) {
    char* d = buildDatFilePath(&status);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d), expected_dir);
    wsifree(d);
    for (const Builder& b : builders) {
      char* p = b.fn(&status);
      ASSERT_NE(p, nullptr) << b.suffix;
      EXPECT_EQ(std::string(p), expected_dir + b.suffix);
      wsifree(p);
    }
    EXPECT_EQ(status.ok, 1);
  };
  check(dir.path());

  // Without PEGASUS_HOME: the parent of the working directory.
  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the last checks.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  unsetenv("PEGASUS_HOME");
  std::string sub = dir.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_EQ(chdir(sub.c_str()), 0);
  check(dir.path());
  ASSERT_EQ(chdir("/"), 0);
  // The root has no parent, and the directory comes out empty, which makes the list's path
  // "/cfilers.dat" with a single slash.
  check("");
  ASSERT_EQ(chdir(cwd), 0);

  // A path that would be cut names another file: refused.
  setenv("PEGASUS_HOME", ("/" + std::string(4090, 'd')).c_str(), 1);
  // The directory has 4091 characters, and even the shortest name, "/cfilers.dat", adds 12 and
  // makes 4103.
  for (const Builder& b : builders) {
    EXPECT_EQ(b.fn(&status), nullptr) << b.suffix;
    EXPECT_STREQ(status.message, "Filer list path too long");
    clearBRISMStatus(&status);
  }
  // A status already failed: nothing.
  setBRISMStatus(&status, 0, "earlier");
  EXPECT_EQ(buildDatFilePath(&status), nullptr);
  EXPECT_EQ(buildFilerDatPath(&status), nullptr);
  // The first error is kept: the calls neither replace its message nor build a path.
  EXPECT_STREQ(status.message, "earlier");
}

TEST_F(FilerFile, RecordOperations) {
  Filer* a = getStringAsFiler(&status, "Sys1:10.0.0.1:root:1:443:2:secret:1");
  ASSERT_NE(a, nullptr);
  Filer* b = copyFiler(a);
  ASSERT_NE(b, nullptr);
  // Equal texts at different addresses: the copy shares no string with the original, so each can
  // be freed alone.
  for (auto field : {&Filer::systemId, &Filer::host, &Filer::user, &Filer::password}) {
    EXPECT_NE(a->*field, b->*field);
    EXPECT_STREQ(a->*field, b->*field);
  }
  EXPECT_EQ(b->transportType, 1);
  EXPECT_EQ(b->port, 443);
  EXPECT_EQ(b->serverType, 2);
  EXPECT_EQ(b->clusterMode, 1);
  EXPECT_NE(b->connection, nullptr);
  EXPECT_NE(b->connection, a->connection);
  EXPECT_EQ(b->connection->port, 443);
  EXPECT_EQ(copyFiler(nullptr), nullptr);

  // The record owns its texts, so the old one is freed before it is replaced, and the new one
  // comes from wsistrdup to suit freeFiler later.
  wsifree(b->systemId);
  b->systemId = wsistrdup("SYS1");
  // Records are matched by system id alone, ignoring case: Sys1, SYS1 and sys1 are the same filer.
  EXPECT_EQ(areFilersSame(a, b), 1);
  EXPECT_EQ(representsSameFiler(a, "sys1"), 1);
  EXPECT_EQ(representsSameFiler(a, "sys2"), 0);
  EXPECT_EQ(representsSameFiler(a, nullptr), 0);
  wsifree(b->systemId);
  // Without this the freed pointer would be compared below and freed a second time with the
  // record.
  b->systemId = nullptr;
  EXPECT_EQ(areFilersSame(a, b), 0);
  Filer* c = copyFiler(b);  // a missing text stays missing
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->systemId, nullptr);
  // Two missing ids count as equal, while a missing id never matches a present one.
  EXPECT_EQ(areFilersSame(b, c), 1);
  EXPECT_EQ(areFilersSame(a, nullptr), 0);

  WSIList* list = WSIList_new();
  // From here on the list owns all three records, so they must not be freed one by one as well.
  WSIList_append(list, a);
  WSIList_append(list, b);
  WSIList_append(list, c);
  freeFilers(list);  // ASan: texts and connections all freed
  freeFiler(nullptr);
}

// Both calls report through 1 for good and 0 for failed. A missing source is no failure and leaves
// the target null; a missing target is.
TEST(FilerCopies, CopyMemberAndChainedCopies) {
  char* dest = nullptr;
  EXPECT_EQ(copyMember(nullptr, "x"), 0);
  EXPECT_EQ(copyMember(&dest, nullptr), 1);
  EXPECT_EQ(dest, nullptr);
  EXPECT_EQ(copyMember(&dest, "x"), 1);
  EXPECT_STREQ(dest, "x");
  wsifree(dest);

  char *one = nullptr, *two = nullptr;
  int ok = 1;
  copyStringEx(&one, "1", &ok);
  copyStringEx(nullptr, "2", &ok);  // fails: the chain stops here
  copyStringEx(&two, "2", &ok);
  // The flag is passed through the chain, so one check at the end covers all the copies. Those
  // made before the failure stay and still have to be freed.
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(one, "1");
  EXPECT_EQ(two, nullptr);
  // Without a flag there is no way to report a failure, and nothing is copied.
  copyStringEx(&two, "2", nullptr);
  EXPECT_EQ(two, nullptr);
  wsifree(one);
}

}  // namespace
