/*
 * Checks the general text utilities: growing buffers, joining, editing, quoting, code set
 * conversion and time formatting. Tables hold the results that can be worked out by hand, while
 * quoting, conversion and local times are also compared with dash, Perl, Python and iconv.
 * Allocated results go into a Text holder or back to the pool. Functions with a "changed" output
 * return the input pointer when there was nothing to do, so only changed results may be freed. The
 * time tests switch the TZ of the whole process, and their fixture puts it back.
 */
#include "wbembrismi/str.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "text_test_util.h"

using text_test::Text;
using text_test::str;
using wbr_test::read_file;
using wbr_test::run_command;
using wbr_test::TempDir;
using wbr_test::write_file;

namespace {

// Texts that exercise every quoting rule.
const std::vector<std::string> kAwkward = {
    "",
    "plain",
    "it's",
    "''",
    "a\\b",
    "\\'",
    "x'\\'y\\\\",
    "$(echo hi) `id` $HOME ; | & > <",
    "two\nlines",
    "tab\there",
    "comma, and \"quotes\"",
    "\"",
    "cr\rhere",
    "trailing\\",
    "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
};

// Texts are compared as hex so that line feeds and control characters inside them cannot upset the
// line-by-line comparison with other programs. The unsigned loop variable keeps the index positive
// for bytes above 0x7f.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// The quoted text when changed, else a copy of the input (checking that an
// unchanged result is the very same pointer).
std::string quoted(char* (*fn)(const char*, int*), const std::string& in) {
  int changed = -1;
  char* r = fn(in.c_str(), &changed);
  EXPECT_NE(r, nullptr) << in;
  // A std::string must not be built from NULL, and ASSERT cannot be used in a function that
  // returns a value.
  if (r == nullptr) return "";
  std::string out(r);
  if (changed) {
    EXPECT_NE(r, in.c_str());
    pool_free(pool_default(), r);
  } else {
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(r, in.c_str()) << "unchanged text must come back as the same pointer";
  }
  return out;
}

TEST(StrBuffer, SprintfAndAppendGrowByDoubling) {
  Text t(str_sprintf("%s=%d", "x", 5));
  EXPECT_STREQ(t.get(), "x=5");

  char* buf = nullptr;
  size_t cap = 0;
  ASSERT_NE(str_append(&buf, &cap, "ab"), nullptr);
  // The first append takes 4097 bytes even for two characters, so short appends that follow need
  // no new allocation.
  EXPECT_EQ(cap, 4097u);
  ASSERT_NE(str_append(&buf, &cap, "%s", "cd"), nullptr);
  EXPECT_STREQ(buf, "abcd");
  pool_free(pool_default(), buf);

  buf = nullptr;
  cap = 0;
  std::string big(10000, 'z');
  ASSERT_NE(str_append(&buf, &cap, "%s", big.c_str()), nullptr);
  // 10000 characters and the terminator need 10001 bytes, for which 8194 is still too small.
  EXPECT_EQ(cap, 16388u);  // 4097 -> 8194 -> 16388
  EXPECT_EQ(std::string(buf), big);
  pool_free(pool_default(), buf);

  Text s(str_sprintf("%s", big.c_str()));
  EXPECT_EQ(std::string(s.get()), big);
}

TEST(StrBuffer, EnsureSizesAndKeepsText) {
  char* buf = nullptr;
  size_t cap = 0;
  ASSERT_NE(str_ensure(&buf, &cap, 10), nullptr);
  // str_ensure() counts characters and adds one byte for the terminator. A new buffer starts as
  // valid empty text.
  EXPECT_EQ(cap, 11u);
  EXPECT_STREQ(buf, "");
  char* before = buf;
  // A smaller request neither moves nor shrinks the buffer.
  EXPECT_EQ(str_ensure(&buf, &cap, 5), before);
  EXPECT_EQ(cap, 11u);
  ASSERT_NE(str_append(&buf, &cap, "hello"), nullptr);
  // "hello" would fit into the 11 bytes, but an append raises the buffer to its own minimum of
  // 4097. str_ensure() below does not double; it takes exactly 5000 + 1.
  EXPECT_EQ(cap, 4097u);
  ASSERT_NE(str_ensure(&buf, &cap, 5000), nullptr);
  EXPECT_EQ(cap, 5001u);
  EXPECT_STREQ(buf, "hello");
  pool_free(pool_default(), buf);
}

TEST(StrBuffer, AppendLenWritesAtOffset) {
  char* buf = nullptr;
  size_t cap = 0;
  // The returned length is the offset for the next call, so the text need not be scanned for its
  // end each time.
  size_t off = str_append_len(&buf, &cap, 0, "%s", "abc");
  EXPECT_EQ(off, 3u);
  off = str_append_len(&buf, &cap, off, "%d", 42);
  EXPECT_EQ(off, 5u);
  EXPECT_STREQ(buf, "abc42");
  // Writing at an earlier offset cuts off what followed: "abc42" keeps its "a", gets the X and
  // ends there.
  EXPECT_EQ(str_append_len(&buf, &cap, 1, "X"), 2u);
  EXPECT_STREQ(buf, "aX");
  // Growth keeps what lies before the offset.
  std::string big(9000, 'q');
  EXPECT_EQ(str_append_len(&buf, &cap, 2, "%s", big.c_str()), 9002u);
  EXPECT_EQ(std::string(buf), "aX" + big);
  pool_free(pool_default(), buf);
}

TEST(StrBuffer, FormatterErrorFreesAndResets) {
  // A wide character that the C locale cannot represent makes the
  // formatter fail; that must end the call, not grow the buffer forever.
  const wchar_t bad[] = {static_cast<wchar_t>(0x263a), 0};
  char* buf = nullptr;
  size_t cap = 0;
  ASSERT_NE(str_append(&buf, &cap, "keep"), nullptr);
  // The failure also discards the "keep" already in the buffer. A caller must not hold on to the
  // old pointer, because the buffer has been freed and the pair reset.
  EXPECT_EQ(str_append(&buf, &cap, "%ls", bad), nullptr);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(cap, 0u);
  EXPECT_EQ(str_sprintf("%ls", bad), nullptr);
  ASSERT_NE(str_append(&buf, &cap, "x"), nullptr);
  EXPECT_EQ(str_append_len(&buf, &cap, 1, "%ls", bad), 0u);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(cap, 0u);
}

TEST(StrConcat, CatVcatJoin) {
  // The list needs a terminator of pointer type, because the callee reads its arguments as char
  // pointers until it meets NULL.
  Text a(str_cat("ab", "", "cd", "e", static_cast<char*>(nullptr)));
  EXPECT_STREQ(a.get(), "abcde");
  Text one(str_cat("", static_cast<char*>(nullptr)));
  EXPECT_STREQ(one.get(), "");

  std::string long_piece(100, 'x');
  const char* parts[] = {"one", "-", long_piece.c_str(), "two", nullptr};
  Text v(str_vcat(parts));
  EXPECT_EQ(str(v.get()), "one-" + long_piece + "two");
  const char* empty[] = {nullptr};
  Text ve(str_vcat(empty));
  // A list without pieces gives empty text, not NULL.
  EXPECT_STREQ(ve.get(), "");

  text_test::Array arr(array_new(pool_default_free));
  Text j0(str_join(arr.get(), ", "));
  EXPECT_STREQ(j0.get(), "");
  // str_asprintf hands its text to the array.
  char* item = str_asprintf(arr.get(), "%s%d", "a", 1);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item, "a1");
  Text j1(str_join(arr.get(), ", "));
  EXPECT_STREQ(j1.get(), "a1");
  str_asprintf(arr.get(), "b");
  str_asprintf(arr.get(), "%s", "");
  str_asprintf(arr.get(), "c");
  Text j2(str_join(arr.get(), ", "));
  // An empty item still gets its separators, hence the two commas around nothing.
  EXPECT_STREQ(j2.get(), "a1, b, , c");
  Text j3(str_join(arr.get(), ""));
  EXPECT_STREQ(j3.get(), "a1bc");
  Text plain(str_asprintf(nullptr, "%d", 7));
  EXPECT_STREQ(plain.get(), "7");
}

#ifndef NDEBUG
TEST(StrConcatDeathTest, JoinAssertsItsArguments) {
  // The threadsafe style starts the test program afresh for the child instead of going on from a
  // bare fork. These checks need assert(), so they are left out when NDEBUG is set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  text_test::Array arr(array_new(nullptr));
  EXPECT_DEATH(str_join(nullptr, ","), "0 != array");
  EXPECT_DEATH(str_join(arr.get(), nullptr), "0 != separator");
}
#endif

TEST(StrConcat, PsprintfRegistersWithPool) {
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  char* t = str_psprintf(p, "%s-%d", "owned", 3);
  EXPECT_STREQ(t, "owned-3");
  // The text is now one entry of the pool and must not be freed by hand. A NULL pool leaves it to
  // the caller.
  EXPECT_EQ(pool_size(p), 1);
  pool_delete(p);  // frees t (ASan reports a leak otherwise)
  Text u(str_psprintf(nullptr, "free %s", "me"));
  EXPECT_STREQ(u.get(), "free me");
}

TEST(StrTests, PrefixSuffixCount) {
  // An affix longer than the text must give 0, as "log" against ".log" does; an empty affix fits.
  // The functions with "case" in their name ignore case, the other two do not.
  struct Row {
    int (*fn)(const char*, const char*);
    const char* text;
    const char* affix;
    int want;
  } rows[] = {
      {strsuffix, "a.log", ".log", 1},   {strsuffix, "log", ".log", 0},    {strsuffix, "a.LOG", ".log", 0},
      {strcasesuffix, "a.LOG", ".log", 1}, {strcasesuffix, "g", ".log", 0}, {strsuffix, "x", "", 1},
      {strprefix, "abc", "ab", 1},       {strprefix, "abc", "aB", 0},      {strprefix, "ab", "abc", 0},
      {strcaseprefix, "Abc", "aB", 1},   {strcaseprefix, "A", "ab", 0},    {strprefix, "abc", "", 1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.fn(r.text, r.affix), r.want) << r.text << " / " << r.affix;
  EXPECT_EQ(str_count("a,b,,c", ','), 3);
  EXPECT_EQ(str_count("", ','), 0);
  EXPECT_EQ(str_count("abc", 'z'), 0);
}

TEST(StrEdits, CaseChopChompTrimStrip) {
  Text lo(str_tolower("MiXeD 123"));
  EXPECT_STREQ(lo.get(), "mixed 123");
  Text up(str_toupper("MiXeD 123"));
  EXPECT_STREQ(up.get(), "MIXED 123");
  Text empty(str_tolower(""));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_STREQ(empty.get(), "");
  EXPECT_EQ(str_toupper(nullptr), nullptr);

  // These functions edit in place, so the samples are arrays; writing to a literal is undefined.
  char chop[] = "abc";
  EXPECT_EQ(str_chop(chop), 'c');
  EXPECT_STREQ(chop, "ab");
  char none[] = "";
  EXPECT_EQ(str_chop(none), 0);
  EXPECT_EQ(str_chop(nullptr), 0);

  char chomp[] = "a\r\n\n";
  // The whole run of trailing CR and LF goes, not just one line end: three characters here.
  EXPECT_EQ(str_chomp(chomp), 3);
  EXPECT_STREQ(chomp, "a");
  char inner[] = "a\nb";
  EXPECT_EQ(str_chomp(inner), 0);

  char cr[] = "\ra\r\nb\r";
  str_strip_carriage_returns(cr);
  EXPECT_STREQ(cr, "a\nb");
  str_strip_carriage_returns(nullptr);

  char trim[] = "  x\t";
  char* t = str_trim(trim);
  // The result points into the caller's buffer, past the leading blanks. It is not a separate
  // allocation, and for heap text the original pointer is the one to free.
  EXPECT_EQ(t, trim + 2);
  EXPECT_STREQ(t, "x");
  char blanks[] = " \t\n\v\f\r";
  EXPECT_STREQ(str_trim(blanks), "");
  char e[] = "";
  EXPECT_EQ(str_trim(e), e);
  EXPECT_EQ(str_trim(nullptr), nullptr);
}

TEST(StrEdits, TruncateAndTrimDecimals) {
  // The limit includes the three dots: 8 keeps five characters and adds "...". A limit of 3 leaves
  // only the dots, and below 3 there is no room for them, so the text stays whole. Each result is
  // a new copy, even an unchanged one.
  struct {
    const char* text;
    size_t n;
    const char* want;
  } trunc[] = {{"abcdefghij", 8, "abcde..."}, {"abcdefghij", 2, "abcdefghij"}, {"abcdefghij", 10, "abcdefghij"},
               {"abcdefghij", 3, "..."},      {"", 5, ""}};
  for (const auto& r : trunc) {
    Text t(str_truncate(r.text, r.n));
    EXPECT_STREQ(t.get(), r.want) << r.text << " " << r.n;
    EXPECT_NE(t.get(), r.text);
  }

  // Keeps n characters after the first dot, and the dot itself even for n = 0, so "3.14159"
  // becomes "3.". Text without a dot or with few enough decimals comes back as the same pointer.
  struct {
    const char* text;
    size_t n;
    const char* want;
    int changed;
  } dec[] = {{"3.14159", 2, "3.14", 1}, {"3.14159", 0, "3.", 1}, {"42", 2, "42", 0},
             {"3.14", 2, "3.14", 0},    {"1.2.3", 1, "1.2", 1},  {".5", 0, ".", 1}};
  for (const auto& r : dec) {
    int changed = -1;
    char* t = str_trim_decimals(r.text, r.n, &changed);
    EXPECT_STREQ(t, r.want) << r.text;
    EXPECT_EQ(changed, r.changed) << r.text;
    if (changed) pool_free(pool_default(), t);
    else EXPECT_EQ(t, r.text);
  }
}

TEST(StrQuote, SpecExamplesAndSamePointer) {
  // The shell and Perl forms leave the enclosing single quotes to the caller. For the shell, an
  // apostrophe closes the quotes, stands in double quotes and opens them again. The CSV form adds
  // its own quotes when a comma, quote or line break needs them, and doubles the quotes inside.
  struct {
    char* (*fn)(const char*, int*);
    const char* in;
    const char* want;
  } rows[] = {
      {str_quote_sh, "it's", "it'\"'\"'s"},
      {str_quote_sh, "plain", "plain"},
      {str_quote_perl, "a\\b'c", "a\\\\b\\'c"},
      {str_quote_perl, "only'quote", "only\\'quote"},
      {str_quote_perl, "only\\slash", "only\\\\slash"},
      {str_quote_xls, "a\tb\t", "a b "},
      {str_quote_xml, "a<b>&\"c", "a&lt;b>&\"c"},
      {str_quote_csv, "a,b", "\"a,b\""},
      {str_quote_csv, "say \"hi\"", "\"say \"\"hi\"\"\""},
      {str_quote_csv, "abc", "abc"},
      {str_quote_csv, "a\nb", "\"a\nb\""},
      {str_quote_csv, "a\rb", "\"a\rb\""},
  };
  for (const auto& r : rows) EXPECT_EQ(quoted(r.fn, r.in), r.want) << r.in;
  int changed = -1;
  EXPECT_EQ(str_quote_sh(nullptr, &changed), nullptr);
  EXPECT_EQ(changed, 0);
  // The output may be NULL. Nothing changes in "x", so the result is the literal itself and must
  // not be freed.
  EXPECT_EQ(str_quote_xls("x", nullptr), std::string("x"));
}

// The shell, Perl and Python's csv module read the quoted texts back.
TEST(StrQuote, ReadBackByDashPerlAndPythonCsv) {
  TempDir dir;
  std::string sh, pl, csv, expect_hex;
  for (const std::string& s : kAwkward) {
    // The script adds the outer single quotes here and in the Perl line. In the CSV file each text
    // fills two columns, so a badly quoted comma or line break shows up as a wrong column count or
    // as unequal fields.
    sh += "printf '%s\\n' '" + quoted(str_quote_sh, s) + "' | od -An -tx1 | tr -d ' \\n'; echo\n";
    pl += "print unpack('H*', '" + quoted(str_quote_perl, s) + "'), \"\\n\";\n";
    csv += quoted(str_quote_csv, s) + "," + quoted(str_quote_csv, s) + "\n";
    expect_hex += hex(s) + "\n";
  }
  write_file(dir.file("q.sh"), sh);
  write_file(dir.file("q.pl"), pl);
  write_file(dir.file("q.csv"), csv);
  int status = -1;

  // printf adds a line feed after each text: strip it from dash's bytes.
  std::string from_dash = run_command("dash " + dir.file("q.sh"), &status);
  EXPECT_EQ(status, 0);
  std::string dash_hex;
  for (size_t pos = 0; pos < from_dash.size();) {
    size_t nl = from_dash.find('\n', pos);
    std::string line = from_dash.substr(pos, nl - pos);
    // Drops the last two hex digits, the 0a of that line feed: "plain" arrives as 706c61696e0a.
    dash_hex += line.substr(0, line.size() - 2) + "\n";
    pos = nl + 1;
  }
  EXPECT_EQ(dash_hex, expect_hex);

  EXPECT_EQ(run_command("perl " + dir.file("q.pl"), &status), expect_hex);
  EXPECT_EQ(status, 0);

  // newline='' keeps CR and LF inside quoted fields as they are, and latin-1 maps each byte to one
  // character and back, so the UTF-8 sample passes through unharmed.
  write_file(dir.file("readcsv.py"),
             "import csv, sys\n"
             "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
             "    for row in csv.reader(f):\n"
             "        assert len(row) == 2 and row[0] == row[1], row\n"
             "        print(row[0].encode('latin-1').hex())\n");
  EXPECT_EQ(run_command(std::string(WBR_PYTHON) + " " + dir.file("readcsv.py") + " " + dir.file("q.csv"), &status),
            expect_hex);
  EXPECT_EQ(status, 0);
}

std::string iconv_ref(const std::string& from, const std::string& to, const std::string& in, int* status) {
  TempDir dir;
  write_file(dir.file("in"), in);
  // The error output is dropped because some callers expect the conversion to fail; they look at
  // the status.
  return run_command("iconv -f " + from + " -t " + to + " " + dir.file("in") + " 2>/dev/null", status);
}

TEST(StrCodeset, AgreesWithIconvProgram) {
  std::string latin1;
  // All bytes but zero, which would end the C string. ISO-8859-1 gives each of them a character,
  // so the way back must restore the input exactly.
  for (int c = 1; c < 256; ++c) latin1 += static_cast<char>(c);
  std::string big_latin1(20000, '\xe9');  // doubles in size: many growths
  int status = -1;
  for (const std::string& in : {latin1, big_latin1, std::string("ascii only")}) {
    std::string want = iconv_ref("ISO-8859-1", "UTF-8", in, &status);
    ASSERT_EQ(status, 0);
    Text utf8(str_codeset_to_utf8("ISO-8859-1", in.c_str()));
    ASSERT_NE(utf8.get(), nullptr);
    EXPECT_EQ(std::string(utf8.get()), want);
    Text back(str_utf8_to_codeset("ISO-8859-1", utf8.get()));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(std::string(back.get()), in);
  }
  // A stateful code set ends with its return to the initial shift state.
  std::string jp = "\xe6\x97\xa5\xe6\x9c\xac abc";
  std::string want = iconv_ref("UTF-8", "ISO-2022-JP", jp, &status);
  ASSERT_EQ(status, 0);
  Text j(str_utf8_to_codeset("ISO-2022-JP", jp.c_str()));
  ASSERT_NE(j.get(), nullptr);
  EXPECT_EQ(hex(j.get()), hex(want));
  Text jback(str_codeset_to_utf8("ISO-2022-JP", j.get()));
  EXPECT_EQ(str(jback.get()), jp);
}

TEST(StrCodeset, FailuresAndSameCodeSet) {
  int status = -1;
  // A byte that UTF-8 never uses, a sequence cut off after its first byte, and a first byte
  // followed by one that cannot continue it. The iconv program must reject them too, and the
  // result is NULL, not the part converted so far.
  for (const char* bad : {"\xff", "ok \xc3", "\xc3\x28"}) {
    iconv_ref("UTF-8", "ISO-8859-1", bad, &status);
    EXPECT_NE(status, 0) << hex(bad);
    EXPECT_EQ(str_utf8_to_codeset("ISO-8859-1", bad), nullptr) << hex(bad);
  }
  // Not representable in the target code set.
  EXPECT_EQ(str_utf8_to_codeset("ISO-8859-1", "\xe2\x82\xac"), nullptr);
  EXPECT_EQ(str_codeset_to_utf8("NO-SUCH-CODESET", "abc"), nullptr);
  // Equal names: a plain copy, so even invalid bytes come back unchanged.
  Text same(str_codeset_to_utf8("UTF-8", "\xff raw"));
  ASSERT_NE(same.get(), nullptr);
  EXPECT_STREQ(same.get(), "\xff raw");
  Text empty(str_codeset_to_utf8("ISO-8859-1", ""));
  EXPECT_STREQ(empty.get(), "");
  // The C locale's code set is ASCII.
  Text local(str_local_to_utf8("plain"));
  EXPECT_STREQ(local.get(), "plain");
  Text to_local(str_utf8_to_local("plain"));
  EXPECT_STREQ(to_local.get(), "plain");
  EXPECT_EQ(str_utf8_to_local("caf\xc3\xa9"), nullptr);
}

class StrTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Remembers whether TZ was set at all, since an empty TZ is not the same as none. The value is
    // copied because setenv() may invalidate the pointer from getenv().
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void use_tz(const char* tz) {
    setenv("TZ", tz, 1);
    // localtime_r() need not look at a changed TZ by itself; tzset() makes the C library read it
    // again.
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(StrTime, FixedZones) {
  // The Berlin rows around the spring change are one second apart, yet the local hour jumps from 1
  // to 3. In the New York row 01:00 occurs twice that night, and 06:00 UTC is the second time,
  // already in EST.
  struct {
    const char* tz;
    int64_t t;
    const char* want;
  } rows[] = {
      {"UTC", 0, "1970-01-01 00:00:00 UTC"},
      {"UTC", 1719835200, "2024-07-01 12:00:00 UTC"},
      {"Europe/Berlin", 1719835200, "2024-07-01 14:00:00 CEST +0200"},
      {"Europe/Berlin", 1704110400, "2024-01-01 13:00:00 CET +0100"},
      // Last second before and first after the spring change (2024-03-31 01:00 UTC).
      {"Europe/Berlin", 1711846799, "2024-03-31 01:59:59 CET +0100"},
      {"Europe/Berlin", 1711846800, "2024-03-31 03:00:00 CEST +0200"},
      {"America/New_York", 1730613600, "2024-11-03 01:00:00 EST -0500"},
  };
  for (const auto& r : rows) {
    use_tz(r.tz);
    const char* fmt = std::string(r.tz) == "UTC" ? "%Y-%m-%d %H:%M:%S %Z" : "%Y-%m-%d %H:%M:%S %Z %z";
    Text t(str_ftime(fmt, r.t));
    EXPECT_EQ(str(t.get()), r.want) << r.tz << " " << r.t;
    Text u(str_ftime_utc("%H:%M:%S", r.t));
    struct tm tm;
    time_t tt = static_cast<time_t>(r.t);
    // gmtime_r() takes no notice of TZ, so this also shows that the UTC form is unaffected by the
    // zone set above.
    gmtime_r(&tt, &tm);
    char want[16];
    strftime(want, sizeof want, "%H:%M:%S", &tm);
    EXPECT_EQ(str(u.get()), want);
  }
}

TEST_F(StrTime, AgreesWithPython) {
  use_tz("Europe/Berlin");
  std::mt19937 rng(7);
  std::string times;
  std::vector<int64_t> ts;
  // Values below 2000000000 fit into 32 bits and reach from 1970 into 2033, which covers both
  // summer and winter time. The fixed seed repeats the same times on each run.
  for (int i = 0; i < 40; ++i) ts.push_back(static_cast<int64_t>(rng() % 2000000000u));
  for (int64_t t : ts) times += std::to_string(t) + " ";
  const char* fmt = "%a %d %b %Y %H:%M:%S %Z %j";
  TempDir dir;
  write_file(dir.file("t.py"),
             "import sys, time\n"
             "for t in sys.argv[2:]:\n"
             "    print(time.strftime(sys.argv[1], time.localtime(int(t))))\n");
  int status = -1;
  std::string want = run_command(std::string("TZ=Europe/Berlin ") + WBR_PYTHON + " " + dir.file("t.py") +
                                     " '" + fmt + "' " + times,
                                 &status);
  ASSERT_EQ(status, 0);
  std::string got;
  for (int64_t t : ts) {
    Text s(str_ftime(fmt, t));
    got += str(s.get()) + "\n";
  }
  EXPECT_EQ(got, want);
}

TEST_F(StrTime, GrowthEmptyResultsAndRange) {
  use_tz("UTC");
  std::string fmt;
  for (int i = 0; i < 50; ++i) fmt += "%Y-%m-%d ";  // 550 characters: several growths
  Text t(str_ftime(fmt.c_str(), 86400));
  ASSERT_NE(t.get(), nullptr);
  // Eleven characters for each of the 50 repeats. 86400 seconds are one day, hence January 2nd.
  EXPECT_EQ(std::string(t.get()).size(), 550u);
  EXPECT_EQ(std::string(t.get()).substr(0, 11), "1970-01-02 ");
  // strftime() returns 0 both for a buffer that is too small and for an empty result. Taking the
  // second for the first would make the buffer grow without end, so the empty format needs its own
  // check.
  Text e(str_ftime("", 0));
  ASSERT_NE(e.get(), nullptr);
  EXPECT_STREQ(e.get(), "");
  // The year of this time does not fit into struct tm, so the time cannot be broken down and the
  // result is NULL.
  EXPECT_EQ(str_ftime_utc("%Y", INT64_MAX), nullptr);
  EXPECT_EQ(str_ftime(nullptr, 0), nullptr);
}

}  // namespace
