// Out of memory in both XML readers: a failed allocation never yields a
// partial tree that reads as a good parse, and nothing leaks (ASan).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alloc_seam.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_xml.h"

namespace {

// Mixes an escaped attribute, text on both sides of a CDATA section and a 3000-byte text, so that
// allocations for each of them can be made to fail.
const std::string kReply =
    "<quoril version=\"1.3\"><results status=\"failed\" reason=\"no &amp; such\" errno=\"13040\">"
    "<a>one <![CDATA[<two>]]> three</a><b k=\"v\">" + std::string(3000, 'x') + "</b></results></quoril>";
const std::string kRequest =
    "<system-cli><args><arg><![CDATA[a<b]]></arg><arg k=\"1 &amp; 2\">" + std::string(3000, 'y') +
    "</arg></args></system-cli>";

std::string Compact(vq_elem *e) {
  char *text = vq_elem_encode(e, -1, "");
  std::string s = text != nullptr ? text : "<encode failed>";
  vq_free(text);
  return s;
}

// Builds the reference while no allocation fails. The context owns the tree whose root is in stack
// slot 0, so the text is taken before the release.
std::string ReplyTree() {
  xml_parse_ctx *ctx = xml_create();
  xml_parse_string(kReply.c_str(), ctx);
  EXPECT_EQ(ctx->error, nullptr);
  std::string s = Compact(ctx->elemStack[0].elem);
  xml_release(ctx);
  return s;
}

// Checks one parse made while allocations fail: either a failure the
// caller sees, or the whole tree.
void CheckReplyParse(const std::string &expected) {
  xml_parse_ctx *ctx = xml_create();
  // No context is itself a failure the caller sees. This return skips the disarm below, which is
  // why the loop over n disarms again after each call.
  if (ctx == nullptr) return;
  xml_parse_string(kReply.c_str(), ctx);
  // Built while allocations still fail, so that reporting the error is put to the test too; NULL
  // is an accepted answer here.
  vq_elem *failure = ctx->error != nullptr ? vq_parse_error(ctx) : nullptr;
  // The checks below allocate as well, so the injected failures must be off before they run.
  wbr_test::alloc_disarm();
  if (ctx->error == nullptr) {
    EXPECT_EQ(Compact(ctx->elemStack[0].elem), expected);
  } else if (failure != nullptr) {
    EXPECT_EQ(vq_results_status(failure), 0);
    // 13001 belongs to the parse error; the reply's own text carries 13040, so a half-read reply
    // cannot pass for a failure the server reported.
    EXPECT_EQ(vq_results_errno(failure), 13001);
  }
  vq_elem_free(failure);
  xml_release(ctx);
}

TEST(XmlOom, ReplyParseFailsVisiblyAtEveryAllocation) {
  const std::string expected = ReplyTree();
  long runs = wbr_test::alloc_each([&](bool) { CheckReplyParse(expected); });
  // Guards against a sweep that hardly reached any allocation and so proved nothing.
  EXPECT_GT(runs, 10);
}

TEST(XmlOom, ReplyParseFailsVisiblyWhenMemoryRunsOut) {
  // From the nth allocation on nothing succeeds: not even the message.
  const std::string expected = ReplyTree();
  for (long n = 0; n < 60; ++n) {
    wbr_test::alloc_fail_from(n);
    CheckReplyParse(expected);
    wbr_test::alloc_disarm();
  }
}

TEST(XmlOom, ParseErrorFallsBackToAShortReason) {
  xml_parse_ctx *ctx = xml_create();
  // The unclosed element sets the error while memory is still available, so the sweep covers only
  // the building of the failure result.
  xml_parse_string("<a>", ctx);
  ASSERT_NE(ctx->error, nullptr);
  wbr_test::alloc_each([&](bool) {
    vq_elem *failure = vq_parse_error(ctx);
    wbr_test::alloc_disarm();
    if (failure != nullptr) {
      EXPECT_EQ(vq_results_errno(failure), 13001);
      std::string reason = vq_results_reason(failure);
      // Which reason appears depends on the allocation that failed, but the number must stay 13001
      // in each case.
      EXPECT_TRUE(reason.rfind("Parsing error in results: ", 0) == 0 || reason == "Memory allocation failure" ||
                  reason == "Unknown")
          << reason;
    }
    vq_elem_free(failure);
  });
  xml_release(ctx);
}

TEST(XmlOom, RawRequestIsWholeOrNull) {
  vq_elem *good = vq_kapi_get_elem_from_raw_xmlinput(kRequest.c_str());
  ASSERT_NE(good, nullptr);
  const std::string expected = Compact(good);
  vq_elem_free(good);
  long runs = wbr_test::alloc_each([&](bool) {
    errno = 0;
    vq_elem *root = vq_kapi_get_elem_from_raw_xmlinput(kRequest.c_str());
    // Saved at once, because the disarm and the checks may change errno.
    int error_number = errno;
    wbr_test::alloc_disarm();
    if (root == nullptr) {
      // Either number will do; a NULL that leaves errno at 0 would fail here.
      EXPECT_TRUE(error_number == ENOMEM || error_number == EINVAL) << error_number;
    } else {
      EXPECT_EQ(Compact(root), expected);
    }
    vq_elem_free(root);
  });
  EXPECT_GT(runs, 10);
}

}  // namespace
