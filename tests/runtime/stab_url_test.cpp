// URL form against Python's urllib.parse, and settings files on disk.
#include "wbembrismi/stab_url.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_env.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"

using wbr_test::read_file;
using wbr_test::TempDir;
using wbr_test::write_file;

namespace {

// One call of the encoder or decoder on a fresh buffer.
std::string convert(char* (*fn)(const char*, char**, size_t*), const char* text) {
  // A null pointer with capacity 0 makes the converter allocate. The result is copied before the
  // free because it may lie in that buffer. A NULL result becomes "(null)", so a test that expects
  // "" also proves that the converter did not return NULL.
  char* buf = nullptr;
  size_t cap = 0;
  const char* r = fn(text, &buf, &cap);
  std::string s = r ? r : "(null)";
  free(buf);
  return s;
}
std::string encode(const char* text) { return convert(stab_encode_url, text); }
std::string decode(const char* text) { return convert(stab_decode_url, text); }

// The unsigned loop variable matters: with a signed char, a byte such as 0xe9 would give a
// negative index. Here it gives d[14] and d[9], "e9".
std::string hex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
  return out;
}

// Python's quote_plus / unquote_plus of each input, one per line.
std::vector<std::string> python_url(const char* function, const std::vector<std::string>& inputs) {
  // Inputs travel as hex, so tabs, line feeds and percent signs survive a file that is read line
  // by line. The function argument is a Python expression over s that is pasted into print().
  // Inputs must be ASCII, because the script decodes them as such. An empty input makes an empty
  // line and still prints one, which keeps results and inputs in step.
  TempDir dir;
  std::string in;
  for (const auto& s : inputs) in += hex(s) + "\n";
  write_file(dir.file("in"), in);
  std::string program = std::string("import sys, urllib.parse as u\n") +
                        "for line in open(sys.argv[1]):\n"
                        "    s = bytes.fromhex(line.strip()).decode(\"ascii\")\n"
                        "    print(" + function + ")\n";
  write_file(dir.file("ref.py"), program);
  int status = 0;
  std::istringstream out(wbr_test::run_command(
      std::string(WBR_PYTHON) + " " + dir.file("ref.py") + " " + dir.file("in"), &status));
  // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. The callers
  // compare the number of lines with the number of inputs before they index the result.
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(out, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> random_ascii(int count, const std::string& alphabet, uint32_t seed) {
  // A fixed seed and plain remainders give the same texts on each run; the standard's
  // distributions may differ between libraries. Lengths run from 0 to 23, and a character repeated
  // in the alphabet is drawn more often.
  std::mt19937 gen(seed);
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) {
    std::string s;
    size_t n = gen() % 24;
    for (size_t k = 0; k < n; ++k) s += alphabet[gen() % alphabet.size()];
    v.push_back(s);
  }
  return v;
}

std::string printable_ascii() {
  std::string a;
  // 0x20 up to and including 0x7e: 95 characters, without DEL.
  for (int c = 0x20; c < 0x7f; ++c) a += static_cast<char>(c);
  return a;
}

}  // namespace

TEST(UrlForm, Examples) {
  EXPECT_EQ(encode("a b&c=d/e'f"), "a+b%26c%3Dd%2Fe%27f");
  EXPECT_EQ(decode("a+b%26c%3Dd%2Fe%27f"), "a b&c=d/e'f");
  // Lower-case hex digits count, so %41%4a gives AJ. An escape without two hex digits stays as it
  // was written: %zz here, and the cut-off ones in the next two checks.
  EXPECT_EQ(decode("%41%4a+%zz"), "AJ %zz");
  EXPECT_EQ(decode("100%"), "100%");
  EXPECT_EQ(decode("%4"), "%4");
  // NULL input gives empty text, not NULL, which convert() would have shown as "(null)".
  EXPECT_EQ(encode(nullptr), "");
  EXPECT_EQ(decode(nullptr), "");
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("\xc3\xa9\xff"), "\xc3\xa9\xff");  // high bytes stand for themselves
  EXPECT_EQ(encode("#%+\t\n"), "%23%25%2B%09%0A");
}

TEST(UrlForm, EncodingAgreesWithPythonQuotePlus) {
  std::vector<std::string> inputs;
  // Starts at 1 because a zero byte would end the C string.
  for (int c = 1; c < 0x80; ++c) inputs.emplace_back(1, static_cast<char>(c));
  auto more = random_ascii(300, printable_ascii() + "\t\r\n", 7);
  inputs.insert(inputs.end(), more.begin(), more.end());
  // The safe list names the characters that the encoder leaves alone although quote_plus would
  // escape them by default. The apostrophe is not among them and becomes %27.
  auto want = python_url("u.quote_plus(s, safe=\"!()*\")", inputs);
  ASSERT_EQ(want.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string got = encode(inputs[i].c_str());
    EXPECT_EQ(got, want[i]) << hex(inputs[i]);
    EXPECT_EQ(decode(got.c_str()), inputs[i]);
  }
}

// In the Python expression, plus signs are replaced before the unquoting. The other way round, a
// plus decoded from %2B would turn into a space as well.
TEST(UrlForm, DecodingAgreesWithPythonUnquotePlus) {
  // Encoded-looking texts with valid, invalid and cut-off escapes (%00 would
  // end the text, so those are left out).
  auto inputs = random_ascii(400, "aZ9+%%%2047fF7eg!~*", 11);
  // Short cut-off cases that the random texts might miss. In "%%41" the first percent sign stays
  // and the rest decodes, giving "%A".
  inputs.push_back("%");
  inputs.push_back("%%41");
  inputs.push_back("abc%7");
  // unquote_plus as bytes, so that escapes of high bytes compare too.
  auto want = python_url("u.unquote_to_bytes(s.replace(\"+\", \" \")).hex()", inputs);
  ASSERT_EQ(want.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].find("%00") != std::string::npos) continue;
    EXPECT_EQ(hex(decode(inputs[i].c_str())), want[i]) << inputs[i];
  }
}

TEST(UrlForm, BuffersGrowAcrossCalls) {
  char* buf = nullptr;
  size_t cap = 0;
  std::string big(5000, '&');
  ASSERT_NE(stab_encode_url("x", &buf, &cap), nullptr);
  // The pair still holds the small result for "x", so this call has to enlarge an existing buffer.
  // Each & becomes three characters, 5000 * 3 = 15000, and the terminator makes 15001.
  ASSERT_NE(stab_encode_url(big.c_str(), &buf, &cap), nullptr);
  EXPECT_EQ(strlen(buf), 15000u);
  EXPECT_GE(cap, 15001u);
  // The decoder takes over the same pair and replaces the longer text, so one free at the end is
  // enough.
  EXPECT_STREQ(stab_decode_url("%26%26", &buf, &cap), "&&");
  free(buf);
}

TEST(UrlForm, TablesEncodeAndDecode) {
  stab* t = stab_new("k", "v", "x", "1 2", nullptr);
  char* text = stab_encode(t);
  ASSERT_NE(text, nullptr);
  // Pairs in the table's iteration order.
  std::string want;
  // The expected text is built by walking the table, because the order of the pairs is up to the
  // hash. The check after it accepts both orders but pins the exact escapes.
  hash_iter it;
  for (const char* k = stab_first(t, &it); k; k = stab_next(t, &it))
    want += (want.empty() ? "" : "&") + encode(k) + "=" + encode(stab_get(t, k));
  EXPECT_EQ(std::string(text), want);
  EXPECT_TRUE(want == "k=v&x=1+2" || want == "x=1+2&k=v") << want;

  stab* back = stab_new(nullptr);
  stab_decode(back, text);
  EXPECT_EQ(stab_size(back), 2);
  EXPECT_STREQ(stab_get(back, "x"), "1 2");
  free(text);
  stab_delete(back);
  stab_delete(t);

  stab* empty = stab_new(nullptr);
  // An empty table encodes to NULL rather than to empty text, so callers must test the result
  // before they use it.
  EXPECT_EQ(stab_encode(empty), nullptr);
  stab_decode(empty, "a=1&&b=2&flag&=e&c=x=y");
  // Five entries: a, b, flag, the empty key and c. A piece without "=" becomes a flag with the
  // value 1, and only the first "=" splits, so c keeps "x=y".
  EXPECT_EQ(stab_size(empty), 5);
  EXPECT_STREQ(stab_get(empty, "a"), "1");
  EXPECT_STREQ(stab_get(empty, "b"), "2");
  EXPECT_STREQ(stab_get(empty, "flag"), "1");
  EXPECT_STREQ(stab_get_def(empty, "", nullptr), "e");  // "&&" then "=e": the empty key
  EXPECT_STREQ(stab_get(empty, "c"), "x=y");
  stab_delete(empty);
}

TEST(UrlForm, TrimEndsAtAStopCharacter) {
  // The text is cut to max characters and then back to just after the last stop. With max 12,
  // "one+two%20th" goes back to "one+two%20"; with max 9, "one+two%2" ends in half an escape, so
  // the cut falls after the plus. Text that fits in max is kept whole, and without a stop in range
  // nothing is left. A stop counts in its encoded form too: %26 for "&".
  struct Case {
    const char* text;
    size_t max;
    const char* stops;
    const char* want;
  } cases[] = {
      {"one+two%20three", 12, nullptr, "one+two%20"},
      {"one+two%20three", 9, nullptr, "one+"},  // a cut escape is not one
      {"one+two%20three", 15, nullptr, "one+two%20three"},
      {"one+two%20three", 100, "", "one+two%20three"},
      {"abcdef", 3, nullptr, ""},
      {"a%0Ab%09cd", 9, nullptr, "a%0Ab%09"},
      {"k=v&k2=v2", 7, "&", "k=v&"},
      {"k=v%26k2", 7, "&", "k=v%26"},
      {"x%00yz", 4, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own writable copy, since the function takes a char* and the table holds
    // literals.
    std::string buf = c.text;
    EXPECT_STREQ(stab_trim_encoded_url(buf.data(), c.max, c.stops), c.want)
        << c.text << " " << c.max;
  }
  EXPECT_EQ(stab_trim_encoded_url(nullptr, 0, nullptr), nullptr);
}

namespace {

class Settings : public wbr_test::LogCapture {
 protected:
  stab* read_ok(const std::string& name, const char* d = nullptr) {
    // Both outputs start as the bogus address 1, so the checks show that stab_read() sets them
    // even when it has no table or message to give. A NULL directory here means the temporary one,
    // so tests of a NULL directory must call stab_read() directly. The caller owns the returned
    // table.
    stab* t = reinterpret_cast<stab*>(1);
    char* msg = reinterpret_cast<char*>(1);
    EXPECT_EQ(stab_read(&t, d ? d : dir.path().c_str(), name.c_str(), &msg), 1);
    EXPECT_EQ(msg, nullptr);
    return t;
  }
};

}  // namespace

TEST_F(Settings, ReadsLinesCommentsAndFlags) {
  write_file(dir.file("s.conf"),
             "a=1&b=x%20y # comment\n"
             "# a whole comment line\n"
             "\n"
             "A=2\n"
             "debug\n"
             "bad=%zz%4&pct=100%25\n"
             "last=no-line-feed");
  stab* t = read_ok("s.conf");
  ASSERT_NE(t, nullptr);
  // Keys ignore case, so the later line A=2 replaces the value of a.
  EXPECT_STREQ(stab_get(t, "a"), "2");
  EXPECT_STREQ(stab_key(t, "A"), "a");  // the first spelling stays
  // The comment begins at the "#", and the blank before it belongs to the value.
  EXPECT_STREQ(stab_get(t, "b"), "x y ");
  EXPECT_STREQ(stab_get(t, "debug"), "1");
  EXPECT_STREQ(stab_get(t, "bad"), "%zz%4");
  EXPECT_STREQ(stab_get(t, "pct"), "100%");
  EXPECT_STREQ(stab_get(t, "last"), "no-line-feed");
  // Six entries: a, b, debug, bad, pct and last. Neither the comment line nor the empty line adds
  // one.
  EXPECT_EQ(stab_size(t), 6);
  stab_delete(t);
}

TEST_F(Settings, CarriageReturnsStayInTheValues) {
  // Only the line feed ends a line; a written file never holds a raw CR.
  write_file(dir.file("crlf.conf"), "a=1\r\nb=2\r\n");
  stab* t = read_ok("crlf.conf");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(stab_get(t, "a"), "1\r");
  EXPECT_STREQ(stab_get(t, "b"), "2\r");
  stab_delete(t);
}

TEST_F(Settings, MissingAndEmptyFilesGiveNoTable) {
  // A missing file counts as success: read_ok() expects the result 1 and no message, and only the
  // NULL table tells the caller that nothing was there.
  EXPECT_EQ(read_ok("missing.conf"), nullptr);
  write_file(dir.file("empty.conf"), "");
  EXPECT_EQ(read_ok("empty.conf"), nullptr);
  // Only comments: a table without entries.
  write_file(dir.file("comments.conf"), "# nothing\n");
  stab* t = read_ok("comments.conf");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(stab_size(t), 0);
  stab_delete(t);
}

TEST_F(Settings, UnreadableFileIsAFailure) {
  // A directory opens, but reading it fails: no table that passes for the
  // whole settings.
  ASSERT_EQ(mkdir(dir.file("d.conf").c_str(), 0755), 0);
  // Starts as a bogus address, to show that a failure also resets the table pointer to NULL.
  stab* t = reinterpret_cast<stab*>(1);
  char* msg = nullptr;
  EXPECT_EQ(stab_read(&t, dir.path().c_str(), "d.conf", &msg), 0);
  EXPECT_EQ(t, nullptr);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "Failed to read d.conf: Is a directory\n");
  free(msg);
}

TEST_F(Settings, NoDescriptorLeftIsAFailureNotAMissingFile) {
  write_file(dir.file("s.conf"), "a=1\n");
  // Runs in a child because closing descriptors and lowering the limit would upset the tests that
  // follow.
  EXPECT_EQ(wbr_test::in_child([&] {
              struct rlimit old;
              ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
              // With 3 and above closed and the limit at 3, the next descriptor would be number 3,
              // which is no longer allowed, so the open fails although the file exists. The hard
              // limit stays as it was, which lets the old soft limit come back afterwards.
              for (int fd = 3; fd < 1024; ++fd) close(fd);
              struct rlimit lim = {3, old.rlim_max};
              ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
              stab* t = nullptr;
              char* msg = nullptr;
              int rc = stab_read(&t, dir.path().c_str(), "s.conf", &msg);
              ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
              EXPECT_EQ(rc, 0);
              EXPECT_EQ(t, nullptr);
              ASSERT_NE(msg, nullptr);
              EXPECT_EQ(std::string(msg),
                        "Failed to open " + dir.file("s.conf") + " for reading.\n");
              free(msg);
            }),
            0);
}

TEST_F(Settings, PathOfTheFile) {
  write_file(dir.file("p.conf"), "where=plain\n");
  std::string slash = dir.path() + "/";
  stab* t = read_ok("p.conf", slash.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(stab_get(t, "where"), "plain");
  stab_delete(t);

  // A directory ending in a backslash gets no "/" added.
  write_file(dir.file("sub\\p.conf"), "where=backslash\n");
  // A backslash is an ordinary character in a POSIX file name, so the file "sub\p.conf" lies
  // directly in the temporary directory. There is no directory "sub\", so the read succeeds only
  // if no slash is put between the two parts.
  std::string bs = dir.path() + "/sub\\";
  t = read_ok("p.conf", bs.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(stab_get(t, "where"), "backslash");
  stab_delete(t);

  // No directory: the file name below "/".
  std::string rel = dir.path().substr(1) + "/p.conf";
  // The leading slash was taken off the path, so putting "/" before it names the same p.conf
  // again. The calls also show that the message pointer may be NULL.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    stab* r = nullptr;
    EXPECT_EQ(stab_read(&r, none, rel.c_str(), nullptr), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(stab_get(r, "where"), "plain");
    stab_delete(r);
  }
}

TEST_F(Settings, WriteThenRead) {
  // Values that would break the line format if written raw: "#" would start a comment, and "&" and
  // "=" would split the pair.
  stab* t = stab_new("k", "v", "x", "1 2", "hash", "#not a comment", "Mixed", "a&b=c", nullptr);
  char* msg = reinterpret_cast<char*>(1);
  ASSERT_EQ(stab_write(t, dir.path().c_str(), "w.conf", &msg), 1);
  EXPECT_EQ(msg, nullptr);
  char* encoded = stab_encode(t);
  EXPECT_EQ(read_file(dir.file("w.conf")), std::string(encoded) + "\n");
  free(encoded);

  stab* back = read_ok("w.conf");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(stab_size(back), 4);
  hash_iter it;
  for (const char* k = stab_first(t, &it); k; k = stab_next(t, &it))
    EXPECT_STREQ(stab_get(back, k), stab_get(t, k)) << k;
  stab_delete(back);
  stab_delete(t);
}

TEST_F(Settings, EmptyTableLeavesTheFileAlone) {
  write_file(dir.file("keep.conf"), "old=1\n");
  stab* empty = stab_new(nullptr);
  // Writing nothing succeeds without touching the disk: an existing file keeps its text, and a
  // missing one is not created.
  EXPECT_EQ(stab_write(empty, dir.path().c_str(), "keep.conf", nullptr), 1);
  EXPECT_EQ(stab_write(nullptr, dir.path().c_str(), "keep.conf", nullptr), 1);
  EXPECT_EQ(stab_write(empty, dir.path().c_str(), "never.conf", nullptr), 1);
  EXPECT_EQ(read_file(dir.file("keep.conf")), "old=1\n");
  EXPECT_NE(access(dir.file("never.conf").c_str(), F_OK), 0);
  stab_delete(empty);
}

TEST_F(Settings, FailedWritesAreReported) {
  stab* t = stab_new("k", "v", nullptr);
  // The write itself fails, as on a full disk (past the file-size limit):
  // the old file stays.
  char* msg = nullptr;
  write_file(dir.file("full.conf"), "old=1\n");
  EXPECT_EQ(wbr_test::in_child([&] {
              // Without this the kernel would end the child with SIGXFSZ; when the signal is
              // ignored, the write fails with EFBIG. The limit of 1 byte is too small for "k=v"
              // and its line feed.
              signal(SIGXFSZ, SIG_IGN);
              struct rlimit lim = {1, RLIM_INFINITY};
              ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
              char* m = nullptr;
              EXPECT_EQ(stab_write(t, dir.path().c_str(), "full.conf", &m), 0);
              ASSERT_NE(m, nullptr);
              EXPECT_EQ(std::string(m), "Failed to write " + dir.file("full.conf") + ": File too large\n");
              free(m);
            }),
            0);
  // The old text must survive a failed write, so the target may not be emptied before the new text
  // is complete.
  EXPECT_EQ(read_file(dir.file("full.conf")), "old=1\n");

  // The file cannot be opened.
  EXPECT_EQ(stab_write(t, dir.file("no-such-dir").c_str(), "s.conf", &msg), 0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(std::string(msg), "Failed to open " + dir.file("no-such-dir/s.conf") + " for writing.\n");
  free(msg);
  // Without a message pointer, the failure still shows in the return value.
  EXPECT_EQ(stab_write(t, dir.file("no-such-dir").c_str(), "s.conf", nullptr), 0);

  if (geteuid() != 0) {  // root writes into read-only directories
    std::string ro = dir.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    EXPECT_EQ(stab_write(t, ro.c_str(), "s.conf", &msg), 0);
    EXPECT_NE(msg, nullptr);
    free(msg);
    chmod(ro.c_str(), 0755);
  }
  stab_delete(t);
}

TEST(SettingsDeath, WriteNeedsAFileName) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#else
  stab* t = stab_new("k", "v", nullptr);
  // The expected text is a regular expression matched against what the dying child prints, hence
  // the escaped star.
  EXPECT_DEATH(stab_write(t, "/tmp", "", nullptr), "0 != file && 0 != \\*file");
  EXPECT_DEATH(stab_write(t, "/tmp", nullptr, nullptr), "0 != file && 0 != \\*file");
  stab_delete(t);
#endif
}
