// Out of memory in server handles and URL parsing: every failed
// allocation gives the documented result and leaves the handle as it was.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/alloc_seam.h"
#include "wbembrismi/http.h"
#include "wbembrismi/vq_server.h"

namespace {

using wbr_test::alloc_each;
using wbr_test::alloc_failed;

TEST(VqServerOom, OpenFailsCleanly) {
  long runs = alloc_each([](bool) {
    errno = 0;
    VqServerInfo *s = vq_server_open("10.0.0.5", 1, 3);
    if (alloc_failed()) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(errno, ENOMEM);
    } else {
      ASSERT_NE(s, nullptr);
    }
    if (s != nullptr) vq_server_close(s);
  });
  EXPECT_GT(runs, 1);
}

TEST(VqServerOom, SettersKeepTheOldValues) {
  VqServerInfo *s = vq_server_open("10.0.0.5", 1, 3);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(vq_server_set_admin_user(s, "root", "secret"), 1);
  alloc_each([s](bool) {
    errno = 0;
    int rc = vq_server_set_admin_user(s, "other", "pw2");
    if (alloc_failed()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(errno, ENOMEM);
      EXPECT_STREQ(s->admin_user, "root");
      EXPECT_STREQ(s->password, "secret");
    } else {
      EXPECT_EQ(rc, 1);
      vq_server_set_admin_user(s, "root", "secret");
    }
  });
  // Style 4 cannot make its certificate options: the style stays.
  wbr_test::alloc_fail_after(0);
  errno = 0;
  vq_server_set_style(s, VQ_STYLE_CERTIFICATE);
  wbr_test::alloc_disarm();
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(vq_server_get_style(s), VQ_STYLE_LOGIN_PASSWORD);
  EXPECT_EQ(s->cert, nullptr);
  // Options that cannot be copied: the type is not stored.
  int32_t words[2] = {1, 2};
  wbr_test::alloc_fail_after(0);
  errno = 0;
  EXPECT_EQ(vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_XTQ, words), 0);
  wbr_test::alloc_disarm();
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_HTTP);
  EXPECT_EQ(s->transport_options, nullptr);
  vq_server_close(s);
}

TEST(HttpOom, ParseUrlReportsOutOfMemory) {
  wbr_test::alloc_fail_after(0);
  http_url u;
  EXPECT_EQ(http_parse_url("http://h/x", &u), -12);
  wbr_test::alloc_disarm();
  http_free_url(&u);
}

}  // namespace
