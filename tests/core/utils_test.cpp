// Identifiers, filters, string and number helpers, file matching and the
// verbose request builder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/test_env.h"
#include "support/vq_ptr.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/vq.h"

namespace {

using wbr_test::Elem;

// Owns a text returned by the library and frees it with wsifree at the end of its scope. Null
// reads as "(null)", so it can be compared like other results. Do not copy an object of this type:
// both copies would free the same pointer.
struct Text {
  explicit Text(char* p) : p(p) {}
  ~Text() { wsifree(p); }
  char* p;
  std::string str() const { return p ? p : "(null)"; }
};

// Copies the texts out, so the result stays valid after the list is freed; freeing the list is
// left to the caller.
std::vector<std::string> Texts(WSIList* l) {
  std::vector<std::string> out;
  for (WSIListNode* n = WSIList_getFirst(l); n; n = WSIList_getNext(n))
    out.push_back(static_cast<const char*>(WSIList_getElement(n)));
  return out;
}

// The identifier joins the prefix, the system id and the name with ':'. If the name, the filer or
// its system id is null, the result is null rather than a shortened text.
TEST(InstanceID, EncodesAndDecodesAroundTheSystemId) {
  char id[] = "S1";
  Filer f{};
  f.systemId = id;
  Text enc(encodeInstanceID(&f, "vol0"));
  EXPECT_EQ(enc.str(), "BRISM:S1:vol0");
  EXPECT_EQ(encodeInstanceID(&f, nullptr), nullptr);
  EXPECT_EQ(encodeInstanceID(nullptr, "x"), nullptr);
  // The empty braces leave systemId null, which is the case tested here.
  Filer none{};
  EXPECT_EQ(encodeInstanceID(&none, "x"), nullptr);

  // A null error marks a row that must decode; the other rows give the exact message, spelling
  // included.
  struct Row { const char* text; const char* id; const char* name; const char* error; };
  const Row rows[] = {
      {"BRISM:S1:vol0", "S1", "vol0", nullptr},
      {"BRISM:S1:a:b", "S1", "a:b", nullptr},
      {"OTHER:S1:x", "S1", "x", nullptr},      // the prefix is not compared
      {":BRISM:S1:x", "S1", "x", nullptr},     // a leading separator is skipped
      {"BRISM:S1::x", "S1", ":x", nullptr},    // all after the id's separator
      {"BRISM::S1", nullptr, nullptr, "Failed to get name from key"},
      {"BRISM:S1", nullptr, nullptr, "Failed to get name from key"},
      {"BRISM:S1:", nullptr, nullptr, "Failed to get name from key"},
      {"BRISM", nullptr, nullptr, "Failed to identify filer ID from key"},
      {":::", nullptr, nullptr, "Failed to indentify prefix from key"},
      {"", nullptr, nullptr, "Failed to indentify prefix from key"},
  };
  for (const Row& r : rows) {
    // The decoder takes a writable char pointer, so each row works on its own copy instead of a
    // literal. The copy stays alive until both results have been compared.
    std::string buf = r.text;
    BRISMStatus s = BRISM_STATUS_INIT;
    _setBRISMStatus(&s, 0, "earlier", "f", "g.c", 1);  // success discards it
    char* got_id = nullptr;
    char* got_name = nullptr;
    decodeInstanceID(&s, buf.data(), &got_id, &got_name);
    if (r.error == nullptr) {
      EXPECT_EQ(s.ok, 1) << r.text;
      EXPECT_EQ(s.message, nullptr) << r.text;
      ASSERT_NE(got_id, nullptr) << r.text;
      EXPECT_STREQ(got_id, r.id) << r.text;
      EXPECT_STREQ(got_name, r.name) << r.text;
    } else {
      EXPECT_EQ(s.ok, 0) << r.text;
      EXPECT_STREQ(s.message, r.error) << r.text;
      // Both results stay null even when the first half was readable: "BRISM:S1" has an id but no
      // name, and the id is not handed out.
      EXPECT_EQ(got_id, nullptr) << r.text;
      EXPECT_EQ(got_name, nullptr) << r.text;
    }
    clearBRISMStatus(&s);
  }
  BRISMStatus s = BRISM_STATUS_INIT;
  // A null text with null result cells counts as success, not as a malformed key.
  decodeInstanceID(&s, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.ok, 1);
}

// The status is read as well as written: a record that has already failed stops the call even for
// a good filer. That is why the last call follows the one with the null filer and comes before the
// clear.
TEST(SystemName, NamesTheFilerOrSaysWhyNot) {
  char id[] = "S1";
  Filer f{};
  f.systemId = id;
  BRISMStatus s = BRISM_STATUS_INIT;
  Text name(encodeSystemNameBRISM(&f, &s));
  EXPECT_EQ(name.str(), "BRISM:S1");
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(encodeSystemNameBRISM(nullptr, &s), nullptr);
  EXPECT_STREQ(s.message, "Filer structure is NULL");
  // Already failed: nothing further.
  EXPECT_EQ(encodeSystemNameBRISM(&f, &s), nullptr);
  clearBRISMStatus(&s);
}

TEST(Filters, CompareWithAndWithoutCase) {
  // The first argument acts as the filter. Null there lets the value pass, while a null value does
  // not pass a filter that is set, even an empty one. cmp_zero tells whether strCompare finds the
  // two equal, which it does for "vol0" and "VOL0".
  struct Row { const char* a; const char* b; int cmp_zero; int filter; int with_case; };
  const Row rows[] = {
      {nullptr, nullptr, 1, 1, 1}, {nullptr, "", 0, 1, 1},  {"", nullptr, 0, 0, 0},
      {"vol0", "VOL0", 1, 1, 0},   {"vol0", "vol0", 1, 1, 1}, {"vol0", "vol1", 0, 0, 0},
  };
  for (const Row& r : rows) {
    std::string name = std::string(r.a ? r.a : "NULL") + " / " + (r.b ? r.b : "NULL");
    EXPECT_EQ(strCompare(r.a, r.b) == 0, r.cmp_zero == 1) << name;
    EXPECT_EQ(passesStringFilter(r.a, r.b), r.filter) << name;
    EXPECT_EQ(passesStringFilterWithCase(r.a, r.b), r.with_case) << name;
  }
  // The table looks at equality alone; this fixes the sign, with null ranking above an empty text.
  EXPECT_EQ(strCompare(nullptr, ""), 1);
  // The property list ends at its null entry. Passing no list at all means no restriction, so
  // "Used" then counts as present.
  const char* props[] = {"Name", "Size", nullptr};
  EXPECT_EQ(isPropertyPresent("size", props), 1);
  EXPECT_EQ(isPropertyPresent("Used", props), 0);
  EXPECT_EQ(isPropertyPresent("Used", nullptr), 1);
}

TEST(Strings, BoundedCopyAndAppend) {
  char buf[4];
  // The return value is the full source length, 6, not the 3 characters copied; a result not below
  // the size tells the caller that the text was cut.
  EXPECT_EQ(strlcpy_safe(buf, "abcdef", sizeof buf), 6u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(strlcpy_safe(buf, "abc", 0), 0u);
  EXPECT_EQ(strlcpy_safe(nullptr, "abc", 4), 0u);

  // ret is the length the joined text would need: "ab" and "xyz" want 5, which with the zero does
  // not fit in 5 bytes, so one letter is dropped. A size of zero or less returns 0 and writes
  // nothing.
  struct Row { const char* dest; const char* src; int size; size_t ret; const char* after; };
  const Row rows[] = {
      {"abcd", "xy", 5, 6, "abcd"},   // full: unchanged
      {"ab", "xy", 5, 4, "abxy"},
      {"ab", "xyz", 5, 5, "abxy"},    // cut to what fits
      {"", "xyz", 1, 3, ""},
      {"abcd", "xy", 0, 0, "abcd"},
      {"abcd", "xy", -3, 0, "abcd"},
  };
  for (const Row& r : rows) {
    // The array is larger than the sizes passed, so text appended beyond the stated size would
    // show up in the comparison instead of overrunning memory.
    char d[16];
    std::strcpy(d, r.dest);
    EXPECT_EQ(strlcat_safe(d, r.src, r.size), r.ret) << r.dest << "+" << r.src << " in " << r.size;
    EXPECT_STREQ(d, r.after) << r.dest << "+" << r.src << " in " << r.size;
  }
  // An unterminated destination is never read past its size.
  char raw[4] = {'a', 'b', 'c', 'd'};
  // The length of the destination is taken as its size, 4, which gives 4 + 2 = 6. No zero is
  // added, so the bytes have to be compared with memcmp.
  EXPECT_EQ(strlcat_safe(raw, "xy", sizeof raw), 6u);
  EXPECT_EQ(std::memcmp(raw, "abcd", 4), 0);
}

TEST(Strings, JoinsTrimsAndBuildsPaths) {
  // Null parts are skipped, and three nulls still give an allocated empty text rather than null.
  EXPECT_EQ(Text(newDelimitedStringCat("a", nullptr, "c")).str(), "ac");
  EXPECT_EQ(Text(newDelimitedStringCat(nullptr, nullptr, nullptr)).str(), "");
  EXPECT_EQ(Text(prependText("/vol/", "v1")).str(), "/vol/v1");
  // A slash is put in front of the path when it has none, and extra ones are kept, so "//q" stays
  // doubled. A null path names the volume itself; a null volume gives no path at all.
  struct Path { const char* volume; const char* path; const char* expected; };
  const Path paths[] = {{"vol1", "/q1", "/vol/vol1/q1"}, {"vol1", "q1", "/vol/vol1/q1"},
                        {"vol1", nullptr, "/vol/vol1"},  {"vol1", "//q", "/vol/vol1//q"},
                        {nullptr, "q", "(null)"}};
  for (const Path& p : paths)
    EXPECT_EQ(Text(makeAbsolutePath(p.volume, p.path)).str(), p.expected) << (p.path ? p.path : "NULL");

  struct Trim { const char* text; const char* expected; };
  const Trim trims[] = {{"  two words \t\n", "two words"}, {"   ", ""}, {"x", "x"}, {"", ""}, {"\fa b\v", "a b"}};
  for (const Trim& t : trims) {
    // Trimming needs a writable buffer; blanks between words are kept.
    std::string buf = t.text;
    EXPECT_STREQ(trimWhitespace(buf.data()), t.expected) << "'" << t.text << "'";
  }
  std::string blanks = "   ";
  // The result points into the caller's buffer, here at its final zero, so it must not be freed on
  // its own.
  EXPECT_EQ(trimWhitespace(blanks.data()), blanks.data() + 3);  // at its end
  EXPECT_EQ(trimWhitespace(nullptr), nullptr);
}

TEST(Numbers, StrToUINT64SafeReadsUnsignedDecimals) {
  // A number too large by itself fails, but overflow from the multiplier wraps: (2^64 - 1) * 2
  // leaves 2^64 - 2, which is UINT64_MAX - 1. A minus sign gives 0 without an error, even with no
  // digits after it.
  struct Row { const char* text; uint64_t multiplier; uint64_t expected; bool fails; };
  const Row rows[] = {
      {"10", 1024, 10240, false},
      {"18446744073709551615", 1, UINT64_MAX, false},
      {"18446744073709551615", 2, UINT64_MAX - 1, false},  // modulo 2^64
      {"-5", 1, 0, false},
      {" -5", 1, 0, false},
      {"-", 1, 0, false},
      {"12abc", 1, 12, false},
      {"abc", 1, 0, true},
      {"", 1, 0, true},
      {nullptr, 1, 0, true},
      {"18446744073709551616", 1, 0, true},
  };
  for (const Row& r : rows) {
    BRISMStatus s = BRISM_STATUS_INIT;
    EXPECT_EQ(strToUINT64Safe(r.text, r.multiplier, &s), r.expected) << (r.text ? r.text : "NULL");
    // The value 0 comes from "-5" as well as from "abc", so the flag is what tells a failure from
    // a result.
    EXPECT_EQ(s.ok == 0, r.fails) << (r.text ? r.text : "NULL");
    if (r.fails) {
      EXPECT_STREQ(s.message, " Failed to format string to UINT64");
    }
    clearBRISMStatus(&s);
  }
}

TEST(ExtentStates, AreKeptOnce) {
  WSIList* l = WSIList_new();
  EXPECT_EQ(addExtentStatusStateUnique(2, l), 1);
  EXPECT_EQ(addExtentStatusStateUnique(7, l), 1);
  // Adding a state that is already there returns 1 as well; the return value means success, not
  // that the list grew.
  EXPECT_EQ(addExtentStatusStateUnique(2, l), 1);
  EXPECT_EQ(WSIList_getLength(l), 2u);
  EXPECT_EQ(*static_cast<uint16_t*>(WSIList_getElement(WSIList_getFirst(l))), 2);
  EXPECT_EQ(addExtentStatusStateUnique(1, nullptr), 0);
  // The list holds separately allocated numbers, so wsifree is passed to release them too.
  WSIList_free(l, wsifree);
}

TEST(Files, MatchSortedAndSkipDots) {
  wbr_test::TempDir dir;
  for (const char* n : {"b.dat", "a.dat", "c.txt"}) wbr_test::write_file(dir.file(n), "x");
  // Takes over the list: it copies the texts and then frees it. The "(none)" entry keeps a null
  // result apart from an empty list.
  auto match = [](WSIList* l) {
    std::vector<std::string> t = l ? Texts(l) : std::vector<std::string>{"(none)"};
    WSIList_free(l, wsifree);
    return t;
  };
  // b.dat was created before a.dat, so the expected order is by name and not by creation.
  EXPECT_EQ(match(getMatchingFilesInDir(dir.path().c_str(), "*.dat")),
            (std::vector<std::string>{dir.file("a.dat"), dir.file("b.dat")}));
  EXPECT_EQ(match(getMatchingFilesInDir(dir.path().c_str(), nullptr)),
            (std::vector<std::string>{dir.file("a.dat"), dir.file("b.dat"), dir.file("c.txt")}));
  // A search that finds nothing gives an empty list, even for a directory that does not exist. An
  // empty pattern or directory name is refused with null.
  EXPECT_EQ(match(getMatchingFiles((dir.path() + "/*.none").c_str())), std::vector<std::string>{});
  EXPECT_EQ(match(getMatchingFiles("/nonexistent-dir/*")), std::vector<std::string>{});
  EXPECT_EQ(match(getMatchingFiles("")), std::vector<std::string>{"(none)"});
  EXPECT_EQ(match(getMatchingFilesInDir("", "*")), std::vector<std::string>{"(none)"});
  // A pattern that does not fit is refused rather than cut.
  std::string longer(600, 'x');
  EXPECT_EQ(match(getMatchingFilesInDir(dir.path().c_str(), longer.c_str())), std::vector<std::string>{"(none)"});
  // "." and ".." themselves are left out (the working directory is the
  // process's: in a child).
  wbr_test::write_file(dir.file(".hidden"), "x");
  EXPECT_EQ(wbr_test::in_child([&] {
              ASSERT_EQ(chdir(dir.path().c_str()), 0);
              // Results keep the form of the pattern: a relative one yields the bare name, without
              // the directory.
              EXPECT_EQ(match(getMatchingFiles(".*")), std::vector<std::string>{".hidden"});
            }),
            0);
}

TEST(VerboseAPI, BuildsTheRequestOrNothing) {
  BRISMStatus s = BRISM_STATUS_INIT;
  // The value becomes a child under the given name, and the flag adds the verbose element after
  // it. Without a value and with the flag at 0, the request is a single empty element.
  Elem e(createVerboseAPI("aggr0", "aggregate", "aggr-list-info", 1, &s));
  ASSERT_NE(e, nullptr);
  char* xml = vq_elem_encode(e.get(), -1, "");
  EXPECT_STREQ(xml, "<aggr-list-info><aggregate>aggr0</aggregate><verbose>true</verbose></aggr-list-info>");
  // Encoded text is released with vq_free, not with the wsifree used for the helpers' own texts.
  vq_free(xml);
  Elem plain(createVerboseAPI(nullptr, "aggregate", "aggr-list-info", 0, &s));
  xml = vq_elem_encode(plain.get(), -1, "");
  EXPECT_STREQ(xml, "<aggr-list-info/>");
  vq_free(xml);
  // A missing child name fails the child; no status, or one failed
  // before, gives nothing.
  Elem bad(createVerboseAPI("v", nullptr, "volume-list-info", 0, &s));
  EXPECT_EQ(bad, nullptr);
  EXPECT_STREQ(s.message, "Failed to add 'Name' parameter");
  EXPECT_EQ(createVerboseAPI(nullptr, nullptr, "volume-list-info", 1, &s), nullptr);
  // The record must be cleared first, as the failure left in it would hide what the last call
  // does.
  clearBRISMStatus(&s);
  EXPECT_EQ(createVerboseAPI(nullptr, nullptr, "volume-list-info", 1, nullptr), nullptr);
  // A null request name gives null but leaves the status good, so callers have to check the
  // pointer as well.
  EXPECT_EQ(createVerboseAPI(nullptr, nullptr, nullptr, 1, &s), nullptr);
  EXPECT_EQ(s.ok, 1);
}

}  // namespace
