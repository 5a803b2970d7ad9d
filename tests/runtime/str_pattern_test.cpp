/*
 * Checks the text operations that work with regular expressions: splitting, replacing, matching,
 * collecting groups, and matching within a range of characters. Tables drive the checks of
 * splitting, replacing and matching, and the Text and Array holders take the results. NULL
 * arguments and patterns that match empty text are covered along with ordinary input. The last
 * test passes malformed patterns to five of the operations and counts the lines they add to the
 * log.
 */
#include "wbembrismi/str_pattern.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <string>
#include <vector>

#include "support/test_env.h"
#include "text_test_util.h"

using text_test::Array;
using text_test::items;
using text_test::str;
using text_test::Text;
using V = std::vector<std::string>;

namespace {

TEST(StrSplit, Table) {
  // A NULL pattern splits at white space. Empty pieces at either end are dropped but those in the
  // middle stay: "a&&b" gives three pieces, "&a" one and "&" none. A positive limit caps the
  // number of pieces and leaves the rest unsplit in the last one, so limit 2 turns "a:b:c:d" into
  // "a" and "b:c:d"; 0 and -1 mean no limit. Groups in the pattern add no pieces.
  struct Row {
    const char* text;
    const char* pattern;
    int limit;
    V want;
  } rows[] = {
      {" a  b\t", nullptr, 0, {"a", "b"}},
      {"a&&b", "&", 0, {"a", "", "b"}},
      {"a&", "&", 0, {"a"}},
      {"&a", "&", 0, {"a"}},
      {"", "&", 0, {}},
      {"&", "&", 0, {}},
      {"abc", "&", 0, {"abc"}},
      {"a:b:c:d", ":", 2, {"a", "b:c:d"}},
      {"a:b:c:d", ":", 0, {"a", "b", "c", "d"}},
      {"a:b:c:d", ":", -1, {"a", "b", "c", "d"}},
      {"a:b:c:d", ":", 1, {"a:b:c:d"}},
      {"a:b:c:d", ":", 9, {"a", "b", "c", "d"}},
      {"xAyaz", "a", 0, {"x", "y", "z"}},  // case folding
      {"h1,h2 , h3", "[ ]*,[ ]*", 0, {"h1", "h2", "h3"}},
      {"user@host:port", "([@:])", 0, {"user", "host", "port"}},
      // Patterns that match the empty text advance instead of looping.
      {"abc", "x*", 0, {"a", "b", "c"}},
      {"axxb", "x*", 0, {"a", "b"}},
      {"", "x*", 0, {}},
      {"ab", "", 0, {"a", "b"}},
  };
  for (const Row& r : rows) {
    Array a(str_split(r.text, r.pattern, r.limit));
    ASSERT_NE(a.get(), nullptr) << r.text << " / " << str(r.pattern);
    EXPECT_EQ(items(a.get()), r.want) << "\"" << r.text << "\" / " << str(r.pattern) << " / " << r.limit;
  }
  // NULL text gives NULL, while empty text gives an array without items.
  EXPECT_EQ(str_split(nullptr, "&", 0), nullptr);
}

TEST(StrReplace, Table) {
  // A pattern that can match nothing also matches before each remaining character and at the end.
  // In "abxd" with x*, "-a-b" comes from empty matches, the x itself turns into "-", and the empty
  // matches before d and at the end give "-d-".
  struct Row {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* want;
  } rows[] = {
      {"A&AMP;B", "&amp;", "&", "A&B"},
      {"abc", "^a", "x", "abc"},
      {"abc", "c$", "x", "abc"},
      {"a.b.c", "\\.", "::", "a::b::c"},
      {"aaa", "a", "bb", "bbbbbb"},
      {"", "a", "b", ""},
      {"none", "z", "y", "none"},
      {"x1y22", "[0-9]+", "\\1&", "x\\1&y\\1&"},  // replacement is literal
      {"abc", "x*", "-", "-a-b-c-"},
      {"abxd", "x*", "-", "-a-b--d-"},
      {"key", "key", "", ""},
  };
  for (const Row& r : rows) {
    Text t(str_replace(r.text, r.pattern, r.replacement));
    EXPECT_EQ(str(t.get()), r.want) << r.text << " / " << r.pattern;
  }
  EXPECT_EQ(str_replace(nullptr, "a", "b"), nullptr);
  EXPECT_EQ(str_replace("a", nullptr, "b"), nullptr);
  EXPECT_EQ(str_replace("a", "a", nullptr), nullptr);
}

TEST(StrMatch, MatchMatchesAndGetMatches) {
  struct Row {
    // The result is group 1 if it took part in the match, otherwise the whole match. A group that
    // matched nothing gives "", which is different from the NULL for no match.
    const char* text;
    const char* pattern;
    const char* want;  // NULL: no match
  } rows[] = {
      {"key=value", "=(.*)", "value"},
      {"key=value", "=", "="},
      {"key=", "=(.*)", ""},
      {"abc", "(x)|b", "b"},  // group 1 took no part: the whole match
      {"ABC", "b", "B"},
      {"abc", "z", nullptr},
  };
  for (const Row& r : rows) {
    Text t(str_match(r.text, r.pattern));
    EXPECT_EQ(str(t.get()), str(r.want)) << r.text << " / " << r.pattern;
    EXPECT_EQ(str_matches(r.text, r.pattern), r.want != nullptr) << r.text << " / " << r.pattern;
  }
  EXPECT_EQ(str_match(nullptr, "a"), nullptr);
  EXPECT_EQ(str_matches("a", nullptr), 0);

  // Only the first match is collected: "10.1" and its two groups, not the later "2.3".
  Array m(str_get_matches("10.1.2.3", "([0-9]+)\\.([0-9]+)"));
  ASSERT_NE(m.get(), nullptr);
  EXPECT_EQ(items(m.get()), (V{"10.1", "10", "1"}));
  Array stop(str_get_matches("ac", "(a)(b)?(c)"));
  EXPECT_EQ(items(stop.get()), (V{"ac", "a"}));  // ends before the first group without part
  std::string many;
  // 25 groups are asked for, but the array stops at 20 items: the whole match and the first 19
  // groups.
  for (int i = 0; i < 25; ++i) many += "(.)";
  Array cap(str_get_matches("abcdefghijklmnopqrstuvwxyz", many.c_str()));
  ASSERT_NE(cap.get(), nullptr);
  EXPECT_EQ(array_size(cap.get()), 20);
  // No match gives an empty array; NULL is kept for bad arguments, and an empty pattern counts as
  // one.
  Array none(str_get_matches("abc", "z"));
  ASSERT_NE(none.get(), nullptr);
  EXPECT_EQ(array_size(none.get()), 0);
  EXPECT_EQ(str_get_matches(nullptr, "a"), nullptr);
  EXPECT_EQ(str_get_matches("a", nullptr), nullptr);
  EXPECT_EQ(str_get_matches("a", ""), nullptr);
}

TEST(StrMatch, RangeMatcher) {
  regex_t re;
  ASSERT_EQ(regcomp(&re, "def", REG_EXTENDED), 0);
  const char text[] = "abcdef";
  // The end pointer is exclusive and must be respected although the string goes on: the first
  // three characters are "abc", so "def" is out of reach.
  EXPECT_EQ(ca_regexec(&re, text, text + 3), REG_NOMATCH);
  EXPECT_EQ(ca_regexec(&re, text, text + 6), 0);
  EXPECT_EQ(ca_regexec(&re, text + 3, text + 6), 0);
  EXPECT_EQ(ca_regexec(&re, text + 3, text + 5), REG_NOMATCH);
  regfree(&re);
  ASSERT_EQ(regcomp(&re, "^b", REG_EXTENDED), 0);
  EXPECT_EQ(ca_regexec(&re, text + 1, text + 2), 0);  // the range starts a line
  regfree(&re);
}

// Bad patterns give NULL (or 0) and one ERROR line each, never a crash.
TEST(StrPattern, BadPatternsAreLogged) {
  const std::string log = text_test::use_temp_log_dir();
  for (const char* bad : {"(", "[a", "a{2,1}", "\\", "[z-a]", "a**{"}) {
    regex_t probe;
    // The platform's own regcomp() supplies the expected code and message, so the test is not tied
    // to the wording of one C library.
    int code = regcomp(&probe, bad, REG_EXTENDED | REG_ICASE);
    if (code == 0) {
      regfree(&probe);
      continue;  // this platform accepts it
    }
    char msg[256];
    regerror(code, &probe, msg, sizeof msg);
    const std::string line = "ERROR]: [" + std::to_string(getpid());
    const std::string text = "]: regcomp failed: " + std::to_string(code) + ": " + msg + "\n";
    std::string before = wbr_test::read_file(log);
    EXPECT_EQ(str_split("a b", bad, 0), nullptr) << bad;
    EXPECT_EQ(str_replace("a b", bad, "x"), nullptr) << bad;
    EXPECT_EQ(str_match("a b", bad), nullptr) << bad;
    EXPECT_EQ(str_matches("a b", bad), 0) << bad;
    EXPECT_EQ(str_get_matches("a b", bad), nullptr) << bad;
    std::string added = wbr_test::read_file(log).substr(before.size());
    size_t count = 0;
    for (size_t pos = 0; (pos = added.find(text, pos)) != std::string::npos; pos += text.size()) ++count;
    // Five calls, each with one report. The searched text includes the closing line feed, so the
    // message must also end its line.
    EXPECT_EQ(count, 5u) << bad << "\n" << added;
    EXPECT_NE(added.find(line), std::string::npos) << added;
    EXPECT_EQ(added.find("\n\n"), std::string::npos) << "the format's line feed is not doubled";
  }
}

}  // namespace
