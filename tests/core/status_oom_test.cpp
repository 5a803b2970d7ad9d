// Out of memory while a failed reply becomes a status message: the record
// is always failed, and its message is the full text, the fixed fallback,
// or none at all (when even that copy failed); nothing leaks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/alloc_seam.h"
#include "support/vq_ptr.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"

namespace {

TEST(StatusOom, SetErrorFallsBackToTheFixedText) {
  VqServerInfo* conn = vq_server_open("filer1", 1, 3);
  ASSERT_NE(conn, nullptr);
  const std::string full = "Filer return: busy - With storage system filer1.";
  const std::string fallback = "Filer return: <No error message returned>";
  // The client's own text when decoding the reason ran out of memory.
  const std::string undecoded = "Filer return: Can't decode error message. - With storage system filer1.";
  const std::string unknown = "Filer return: Unknown - With storage system filer1.";
  std::set<std::string> seen;
  wbr_test::alloc_each([&](bool) {
    wbr_test::Elem reply(vq_results_new("failed", "busy", 13114));
    if (!reply) return;
    BRISMStatus s = BRISM_STATUS_INIT;
    setErrorBRISMI(&s, reply.get(), conn);
    EXPECT_EQ(s.ok, 0);
    std::string m = s.message ? s.message : "(none)";
    EXPECT_TRUE(m == full || m == fallback || m == undecoded || m == unknown || m == "(none)") << m;
    seen.insert(m);
    clearBRISMStatus(&s);
  });
  EXPECT_TRUE(seen.count(full));
  EXPECT_TRUE(seen.count(fallback));
  EXPECT_TRUE(seen.count("(none)"));
  vq_server_close(conn);
}

}  // namespace

namespace {

int g_posts = 0;
void count_post(const char*, const char*) { ++g_posts; }

// A message that cannot be copied leaves the flag as given, no message,
// and no warning: a copy failure must not turn an ok setting into a
// failure, nor a failure into ok.
TEST(StatusOom, LostMessageCopyKeepsTheGivenFlag) {
  setMessageFuncs(nullptr, count_post);
  for (uint16_t ok : {uint16_t{0}, uint16_t{1}}) {
    BRISMStatus s = {static_cast<uint16_t>(ok ? 0 : 1), nullptr};
    g_posts = 0;
    wbr_test::alloc_fail_after(0);
    _setBRISMStatus(&s, ok, "lost", "fn", "f.c", 7);
    const bool fired = wbr_test::alloc_failed();
    wbr_test::alloc_disarm();
    ASSERT_TRUE(fired) << "ok " << ok;
    EXPECT_EQ(s.ok, ok);
    EXPECT_EQ(s.message, nullptr) << "ok " << ok;
    EXPECT_EQ(g_posts, 0) << "ok " << ok;
    clearBRISMStatus(&s);
  }
  setMessageFuncs(nullptr, nullptr);
}

}  // namespace
