// Out of memory while opening connections and walking replies: an HTTPS
// connection is verified or not made at all; a walk gives all texts or
// fails with nothing set; nothing leaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/alloc_seam.h"
#include "support/vq_ptr.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/wsilist.h"

namespace {

// A run may end without a connection, but one that is returned must have both checks on and both
// CA settings in place.
TEST(InvokeOom, HttpsConnectionIsVerifiedOrNotMade) {
  setenv("BRISMI_CA_FILE", "/nonexistent/ca.pem", 1);
  setenv("BRISMI_CA_DIR", "/nonexistent", 1);
  // The value "0" would switch verification off, so an inherited setting must not reach this test.
  unsetenv("BRISMI_TLS_VERIFY");
  bool made = false;
  wbr_test::alloc_each([&](bool) {
    wbr_test::Server conn(_createServerInfo("filer1", "root", "pw", 0, 1, 443, __FILE__, __LINE__));
    if (!conn) return;
    made = true;
    EXPECT_EQ(vq_server_is_server_cert_verification_enabled(conn.get()), 1);
    EXPECT_EQ(vq_server_is_hostname_verification_enabled(conn.get()), 1);
    ASSERT_NE(conn->cert, nullptr);
    ASSERT_NE(conn->cert->ca_file, nullptr);
    EXPECT_STREQ(conn->cert->ca_file, "/nonexistent/ca.pem");
    ASSERT_NE(conn->cert->ca_dir, nullptr);
    EXPECT_STREQ(conn->cert->ca_dir, "/nonexistent");
  });
  // Without this the test would also pass if no run ever made a connection.
  EXPECT_TRUE(made);
}

// In a failed run the list pointer must still be null, so there is nothing to release. In a good
// run all three names are there and the caller frees them.
TEST(InvokeOom, ProcessElementsGivesAllOrNothing) {
  wbr_test::Elem root(getElemFromRawXMLInput(
      "<results status=\"passed\"><vols><v><name>a</name></v><v><name>b</name></v><v><name>c</name></v></vols>"
      "</results>"));
  ASSERT_NE(root, nullptr);
  const char* path[] = {"vols", nullptr};
  bool done = false;
  wbr_test::alloc_each([&](bool) {
    WSIList* out = nullptr;
    if (processElements(root.get(), path, "name", &out) == 0) {
      EXPECT_EQ(out, nullptr);
      return;
    }
    done = true;
    EXPECT_EQ(WSIList_getLength(out), 3u);
    freeProcessElements(out);
  });
  // At least one run must have gone through to the full list.
  EXPECT_TRUE(done);
}

}  // namespace
