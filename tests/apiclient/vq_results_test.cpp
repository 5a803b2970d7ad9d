// Results elements, the transport-code map and the failure reason texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "support/vq_ptr.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_results.h"

namespace {

using wbr_test::Elem;

// Checks results elements in two forms: the stored attributes, where markup characters are
// entity-encoded, and the accessors, which give back status, number and decoded reason. Encoded
// and ErrorString wrap the C calls so that whole texts can be compared as std::string; Encoded
// also frees the encoder's buffer. The later tests need no element and run tables of transport
// codes through the number map and the text formatter.
std::string Encoded(vq_elem *e) {
  char *text = vq_elem_encode(e, -1, "");
  std::string s = text != nullptr ? text : "(null)";
  vq_free(text);
  return s;
}

TEST(VqResults, FailedReasonIsStoredEncodedAndReadDecoded) {
  Elem r(vq_results_new("failed", "a<b", 13001));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(vq_elem_get_name(r.get()), "results");
  EXPECT_STREQ(vq_attr_get(r.get(), "reason"), "a&lt;b");
  EXPECT_STREQ(vq_attr_get(r.get(), "errno"), "13001");
  EXPECT_EQ(vq_results_status(r.get()), 0);
  EXPECT_EQ(vq_results_errno(r.get()), 13001);
  EXPECT_STREQ(vq_results_reason(r.get()), "a<b");
  EXPECT_STREQ(vq_results_reason(r.get()), "a<b");
  // The attributes come out in the string table's order.
  EXPECT_EQ(Encoded(r.get()), "<results reason=\"a&lt;b\" errno=\"13001\" status=\"failed\"/>");
}

TEST(VqResults, ReasonIsDecodedOnlyOnce) {
  // A reason whose text is entity-like must not lose a level per call.
  Elem r(vq_results_new("failed", "use &lt; for <", 5));
  // The attribute holds "use &amp;lt; for &lt;", so one decoding gives the argument back. Decoding
  // that result again would give "use < for <".
  EXPECT_STREQ(vq_results_reason(r.get()), "use &lt; for <");
  EXPECT_STREQ(vq_results_reason(r.get()), "use &lt; for <");
  EXPECT_STREQ(vq_results_reason(r.get()), "use &lt; for <");
  // A new reason is read afresh.
  vq_results_set_failed(r.get(), 7, "x&y");
  EXPECT_STREQ(vq_results_reason(r.get()), "x&y");
  EXPECT_EQ(vq_results_errno(r.get()), 7);
  // This bypasses the results functions, so the value must already be encoded. The name matches
  // without regard to case: the encoding below still has a single, lower-case reason. The next
  // read must not return the earlier decoded "x&y".
  ASSERT_EQ(vq_attr_set(r.get(), "Reason", "p&amp;q"), 1);
  EXPECT_STREQ(vq_results_reason(r.get()), "p&q");
  // The element still encodes to its stored (encoded) form.
  EXPECT_EQ(Encoded(r.get()), "<results reason=\"p&amp;q\" errno=\"7\" status=\"failed\"/>");
}

TEST(VqResults, PassedWithoutReasonOrNumber) {
  Elem r(vq_results_new("passed", nullptr, -1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Encoded(r.get()), "<results status=\"passed\"/>");
  EXPECT_EQ(vq_results_status(r.get()), 1);
  // A number of -1 leaves the attribute out, and a missing attribute reads as -1. Zero is a real
  // number and is kept, as the next element shows.
  EXPECT_EQ(vq_results_errno(r.get()), -1);
  EXPECT_EQ(vq_results_reason(r.get()), nullptr);
  Elem zero(vq_results_new("passed", nullptr, 0));
  EXPECT_EQ(vq_results_errno(zero.get()), 0);
}

TEST(VqResults, StatusIsComparedExactly) {
  // Only the exact text "passed" gives status 1. A change of case, a trailing blank or an empty
  // text counts as failed, and a failed element without a reason reads "Unknown" instead of null.
  for (const char *status : {"Passed", "PASSED", "passed ", "", "failed"}) {
    SCOPED_TRACE(status);
    Elem r(vq_results_new(status, nullptr, -1));
    EXPECT_EQ(vq_results_status(r.get()), 0);
    EXPECT_STREQ(vq_results_reason(r.get()), "Unknown");
  }
  Elem bare(vq_elem_new("results"));  // no attributes at all
  EXPECT_EQ(vq_results_status(bare.get()), 0);
  EXPECT_EQ(vq_results_errno(bare.get()), -1);
  EXPECT_STREQ(vq_results_reason(bare.get()), "Unknown");
  Elem empty(vq_results_new("failed", "", 3));
  EXPECT_STREQ(vq_results_reason(empty.get()), "Unknown");
}

TEST(VqResults, SetFailedDropsChildrenAndKeepsAnEarlierReason) {
  Elem r(vq_results_new("passed", nullptr, -1));
  vq_child_add_string(r.get(), "volume", "vol0");
  vq_elem *list = vq_child_add(r.get(), vq_elem_new("list"));
  vq_child_add_int(list, "n", 1);
  vq_results_set_failed(r.get(), 13011, "first\nline");
  EXPECT_EQ(vq_elem_has_children(r.get()), 0);
  EXPECT_EQ(vq_elem_child(r.get(), "volume"), nullptr);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  EXPECT_EQ(vq_results_errno(r.get()), 13011);
  EXPECT_STREQ(vq_results_reason(r.get()), "first\nline");
  // A null reason replaces only the number, 13011 by 60, and leaves the reason text alone.
  vq_results_set_failed(r.get(), 60, nullptr);
  EXPECT_EQ(vq_results_errno(r.get()), 60);
  EXPECT_STREQ(vq_results_reason(r.get()), "first\nline");
  // More children can be added afterwards.
  EXPECT_NE(vq_child_add_int(r.get(), "n", 2), nullptr);
}

TEST(VqResults, EncodeLfFormEncodesLineFeeds) {
  Elem r(vq_results_new("passed", nullptr, -1));
  // The line feed is the only difference between the two forms. XML parsers turn a literal line
  // feed in an attribute value into a space, while a character reference survives.
  vq_results_set_failed_encode_lf(r.get(), 1, "a\n<b>");
  EXPECT_STREQ(vq_attr_get(r.get(), "reason"), "a&#xA;&lt;b&gt;");
  Elem plain(vq_results_new("passed", nullptr, -1));
  vq_results_set_failed(plain.get(), 1, "a\n<b>");
  EXPECT_STREQ(vq_attr_get(plain.get(), "reason"), "a\n&lt;b&gt;");
}

TEST(VqResults, ArgumentErrors) {
  errno = 0;
  EXPECT_EQ(vq_results_new(nullptr, "x", 1), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  vq_results_set_failed(nullptr, 1, "x");
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  vq_results_set_failed_encode_lf(nullptr, 1, "x");
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_results_status(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  // A null element gives 0, not the -1 of an element without a number, so only errno tells it from
  // a stored 0.
  EXPECT_EQ(vq_results_errno(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_results_reason(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqResults, TransportCodesMapToApiNumbers) {
  // Codes with no number of their own fall back to 13011, even 200, 0 and -1. The mapped codes are
  // not one range: 556 to 558 fall back between 555 and 559.
  const struct {
    int code, api;
  } rows[] = {{401, 13002}, {407, 13002}, {551, 13922}, {552, 13922}, {553, 13922}, {554, 13055},
              {555, 13055}, {559, 13057}, {560, 13057}, {561, 13057}, {564, 13057}, {500, 13011},
              {556, 13011}, {557, 13011}, {558, 13011}, {562, 13011}, {563, 13011}, {565, 13011},
              {404, 13011}, {200, 13011}, {0, 13011},   {-1, 13011}};
  for (const auto &r : rows) EXPECT_EQ(vq_transport_errcode_to_api_errcode(r.code), r.api) << r.code;
}

std::string ErrorString(int code, int transport, int detail) {
  char buf[300];
  int n = vq_error_string(code, transport, detail, buf, sizeof buf);
  // The call returns the length of the full text, so this holds only while the text fits in 299
  // characters plus the terminator.
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  return buf;
}

TEST(VqResults, ErrorStringForms) {
  // The transport picks the prefix: 0 and 1 give "HTTP POST", 2 "XTQ" and 3 "XTQ-S". A detail
  // other than 0 follows a known text in parentheses, as in "(111)"; a code without a text prints
  // its number and drops the detail, as with 302 and 9.
  const struct {
    int code, transport, detail;
    const char *text;
  } rows[] = {
      {503, 0, 0, "HTTP POST - Service unavailable"},
      {554, 2, 111, "XTQ - Can't connect to host (111)"},
      {302, 0, 0, "HTTP POST - failed, status code = 302"},
      {302, 0, 9, "HTTP POST - failed, status code = 302"},
      {401, 1, 0, "HTTP POST - Authorization failed"},
      {555, 3, 0, "XTQ-S - Can't connect using 'hostequiv' (no permission, must be root)"},
      {565, 2, -4, "XTQ - Server unexpectedly dropped the connection for this request (-4)"},
      {204, 0, 0, "HTTP POST - No content"},
      {414, 0, 0, "HTTP POST - Request-URI too long"},
      {505, 0, 0, "HTTP POST - HTTP version not supported"},
      {556, 2, 0, "XTQ - Can't decode the embedded 'Content-length' value from the reply"},
      {564, 2, 0, "XTQ - Call succeeded, but reply was consumed by debugging code"},
      {566, 2, 0, "XTQ - failed, status code = 566"},
  };
  for (const auto &r : rows) EXPECT_EQ(ErrorString(r.code, r.transport, r.detail), r.text) << r.code;
}

TEST(VqResults, ErrorString500ReadsTheCallersErrno) {
  // The text for 500 depends on errno at the time of the call, so nothing that may change errno
  // can come between this line and the next.
  errno = ETIMEDOUT;
  EXPECT_EQ(ErrorString(500, 0, 0), "HTTP POST - Timed out");
  errno = ECONNRESET;
  EXPECT_EQ(ErrorString(500, 0, 0), "HTTP POST - Unable to send the API request(err=" +
                                        std::to_string(ECONNRESET) + ").");
  EXPECT_EQ(errno, ECONNRESET);  // left as it was
  errno = 0;
  EXPECT_EQ(ErrorString(500, 2, 3), "XTQ - Unable to send the API request(err=0). (3)");
}

TEST(VqResults, ErrorStringIsCutToTheBufferAndReportsTheFullLength) {
  const std::string full = "HTTP POST - Service unavailable";
  char buf[10];
  std::memset(buf, 'Z', sizeof buf);
  // The full text has 31 characters. Ten bytes hold the first nine, "HTTP POST", and the
  // terminator, yet 31 is returned. A null buffer of size 0 can therefore be used to measure the
  // text.
  EXPECT_EQ(vq_error_string(503, 0, 0, buf, sizeof buf), static_cast<int>(full.size()));
  EXPECT_STREQ(buf, full.substr(0, 9).c_str());
  EXPECT_EQ(vq_error_string(503, 0, 0, nullptr, 0), static_cast<int>(full.size()));
  buf[0] = 'Z';
  EXPECT_EQ(vq_error_string(503, 0, 0, buf, 1), static_cast<int>(full.size()));
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace
