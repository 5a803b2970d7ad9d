// Every allocation of the text utilities failing in turn: each run gives
// the out-of-memory result, leaks nothing (ASan) and reports where the
// reports are named.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/alloc_seam.h"
#include "support/test_env.h"
#include "text_test_util.h"
#include "wbembrismi/base64.h"
#include "wbembrismi/str.h"
#include "wbembrismi/str_pattern.h"
#include "wbembrismi/xml_entity.h"

using text_test::items;
using text_test::str;
using wbr_test::alloc_disarm;
using wbr_test::alloc_each;
using wbr_test::alloc_fail_after;
using wbr_test::alloc_failed;

namespace {

// These overloads let each() serve both result types. Texts go back to the default pool and arrays
// to array_delete(), and shown() turns either into a value that can be compared.
void free_result(char* r) { pool_free(pool_default(), r); }
std::string shown(char* r) { return r; }
void free_result(array* a) { array_delete(a); }
std::vector<std::string> shown(array* a) { return items(a); }

// Runs make() with each allocation failing in turn: the result is either
// NULL (only when the failure fired) or the expected one.
template <typename R, typename W>
void each(const char* what, const std::function<R*()>& make, const W& want) {
  long runs = alloc_each([&](bool) {
    R* r = make();
    // The flag is read first, then the failure is disarmed, so that the allocations of the
    // comparison and the clean-up below cannot be the ones that fail.
    bool fired = alloc_failed();
    alloc_disarm();
    if (r == nullptr) {
      EXPECT_TRUE(fired) << what;
    } else {
      EXPECT_EQ(shown(r), want) << what;
      free_result(r);
    }
  });
  // A make() that reached no watched allocation would pass without testing anything, so more than
  // one run is required.
  EXPECT_GT(runs, 1) << what << ": no allocation seen";
}

void each_text(const char* what, const std::function<char*()>& make, const std::string& want) {
  // The result type is named here because it cannot be deduced from a lambda; the wrapper's
  // parameter does the conversion to std::function.
  each<char>(what, make, want);
}
void each_array(const char* what, const std::function<array*()>& make, const std::vector<std::string>& want) {
  each<array>(what, make, want);
}

class TextOom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { log_ = text_test::use_temp_log_dir(); }
  // What the application log gained while fn ran.
  static std::string logged(const std::function<void()>& fn) {
    // Works by length: whatever follows the old text is new. The log may only grow while fn runs,
    // since substr() throws if the file has become shorter than before.
    std::string before = wbr_test::read_file(log_);
    fn();
    return wbr_test::read_file(log_).substr(before.size());
  }
  static std::string log_;
};
std::string TextOom::log_;

TEST_F(TextOom, EveryOperation) {
  // Longer than the 4097 bytes a buffer starts with, so building the text takes several growth
  // steps, and each of them gets its turn to fail.
  std::string big(9000, 'b');
  each_text("str_sprintf", [&] { return str_sprintf("%s|%d", big.c_str(), 1); }, big + "|1");
  each_text("str_cat", [] { return str_cat("a", "b", "c", static_cast<char*>(nullptr)); }, "abc");
  const char* parts[] = {"0123456789", "0123456789", "0123456789", "0123456789", nullptr};
  each_text("str_vcat", [&] { return str_vcat(parts); }, std::string(parts[0]) + parts[0] + parts[0] + parts[0]);
  each_text("str_tolower", [] { return str_tolower("AbC"); }, "abc");
  each_text("str_truncate", [] { return str_truncate("abcdefgh", 5); }, "ab...");
  // The inputs of the three quoting calls must need quoting. Unchanged text comes back as the
  // input pointer itself, and each() would then hand a string literal to pool_free().
  int changed;
  each_text("str_quote_sh", [&] { return str_quote_sh("'", &changed); }, "'\"'\"'");
  each_text("str_quote_perl", [&] { return str_quote_perl("\\'", &changed); }, "\\\\\\'");
  each_text("str_quote_csv", [&] { return str_quote_csv("a\"b", &changed); }, "\"a\"\"b\"");
  // Each 0xe9 byte becomes two bytes in UTF-8, so 100 bytes in give 200 out.
  each_text("str_codeset_to_utf8", [] { return str_codeset_to_utf8("ISO-8859-1", std::string(100, '\xe9').c_str()); },
            [] {
              std::string s;
              for (int i = 0; i < 100; ++i) s += "\xc3\xa9";
              return s;
            }());
  each_text("str_ftime_utc", [] { return str_ftime_utc("%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", 0); },
            "1970197019701970197019701970197019701970");
  each_text("xml_encode", [] { return xml_encode("<&>"); }, "&lt;&amp;&gt;");
  // One pass only: "&amp;lt;" becomes "&lt;" and is not decoded again. Entity names ignore case,
  // as &APOS; shows.
  each_text("xml_decode", [] { return xml_decode("&lt;&amp;lt;&APOS;"); }, "<&lt;'");
  each_text("str_replace", [] { return str_replace("a-b-c", "-", "+++"); }, "a+++b+++c");
  each_text("str_match", [] { return str_match("k=v", "=(.*)"); }, "v");
  each_text("base64_encode", [] { return base64_encode("foobar"); }, "Zm9vYmFy");
  each_text("base64_decode", [] { return base64_decode("Zm9vYmFy"); }, "foobar");
  each_array("str_split", [] { return str_split("a b c d", nullptr, 0); }, {"a", "b", "c", "d"});
  each_array("str_get_matches", [] { return str_get_matches("10.1", "([0-9]+)\\.([0-9]+)"); },
             {"10.1", "10", "1"});
  each_text("str_join", [] {
    // The array itself and both items can fail here as well. The array owns its items, so deleting
    // it on the way out releases whatever had been added before the failure.
    array* a = array_new(pool_default_free);
    if (a == nullptr) return static_cast<char*>(nullptr);
    char* r = nullptr;
    if (str_asprintf(a, "x") && str_asprintf(a, "y")) r = str_join(a, "/");
    array_delete(a);
    return r;
  }, "x/y");
}

TEST_F(TextOom, FailedGrowthResetsTheBuffer) {
  char* buf = nullptr;
  size_t cap = 0;
  ASSERT_NE(str_append(&buf, &cap, "abc"), nullptr);
  // 0 makes the very next allocation fail. The buffer has 4097 bytes after the first append, so
  // asking for 100000 cannot be met without one.
  alloc_fail_after(0);
  EXPECT_EQ(str_ensure(&buf, &cap, 100000), nullptr);
  alloc_disarm();
  EXPECT_EQ(buf, nullptr);  // the old text is freed, not leaked
  EXPECT_EQ(cap, 0u);
  // The pair is usable again from scratch.
  ASSERT_NE(str_append(&buf, &cap, "x"), nullptr);
  EXPECT_STREQ(buf, "x");

  // 5000 characters do not fit into 4097 bytes either, so the append has to grow the buffer and
  // meets the failure.
  std::string big(5000, 'y');
  std::string added = logged([&] {
    alloc_fail_after(0);
    EXPECT_EQ(str_append(&buf, &cap, "%s", big.c_str()), nullptr);
    alloc_disarm();
  });
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(cap, 0u);
  EXPECT_NE(added.find("Error: Unable to allocate memory for str_vappend realloc."), std::string::npos) << added;

  ASSERT_NE(str_append(&buf, &cap, "x"), nullptr);
  alloc_fail_after(0);
  // A failure is reported as length 0, and the text before the offset is lost with the buffer.
  EXPECT_EQ(str_append_len(&buf, &cap, 1, "%s", big.c_str()), 0u);
  alloc_disarm();
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(cap, 0u);
}

TEST_F(TextOom, NamedReports) {
  // Starts at -1 to show that a failed call sets it to 0. Callers free the result only when it is
  // set, so it must not claim a new text.
  int changed = -1;
  std::string added = logged([&] {
    alloc_fail_after(0);
    EXPECT_EQ(str_quote_perl("a\\b", &changed), nullptr);
    alloc_disarm();
  });
  EXPECT_EQ(changed, 0);
  EXPECT_NE(added.find("Error: Unable to allocate memory for escape single quotes."), std::string::npos) << added;

  added = logged([&] {
    alloc_fail_after(1);  // the doubling succeeds, the enclosing fails
    EXPECT_EQ(str_quote_csv("a\"b", &changed), nullptr);
    alloc_disarm();
  });
  EXPECT_EQ(changed, 0);
  EXPECT_NE(added.find("Error: Unable to allocate memory for str_quote_csv: escaped string."), std::string::npos)
      << added;

  added = logged([&] {
    alloc_fail_after(0);
    EXPECT_EQ(xml_decode("&lt;"), nullptr);
    alloc_disarm();
  });
  EXPECT_NE(added.find("Error: Unable to allocate memory for wr_api_xml_decode."), std::string::npos) << added;
}

}  // namespace
