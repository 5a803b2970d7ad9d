// Client start-up and shutdown; the host's entry points.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_env.h"
#include "wbembrismi/vq.h"

namespace {

TEST(VqStartup, StartsOnceStopsAndStartsAgain) {
  // In a child: the in-use flag is process-wide.
  EXPECT_EQ(wbr_test::in_child([] {
              char buf[64];
              errno = 0;
              EXPECT_EQ(vq_startup(nullptr, 10), 0);
              EXPECT_EQ(errno, EINVAL);
              EXPECT_EQ(vq_is_started(), 0);

              vq_shutdown();  // not started: nothing happens
              EXPECT_EQ(vq_is_started(), 0);

              std::memset(buf, 'Z', sizeof buf);
              EXPECT_EQ(vq_startup(buf, sizeof buf), 1);
              EXPECT_EQ(vq_is_started(), 1);
              EXPECT_EQ(buf[0], 'Z');  // nothing written on success
              EXPECT_EQ(vq_startup(buf, sizeof buf), 0);
              EXPECT_STREQ(buf, "vq_startup failed: already in use");
              std::memset(buf, 'Z', sizeof buf);
              EXPECT_EQ(vq_startup_without_qorladmin(buf, 10), 0);
              EXPECT_STREQ(buf, "vq_startu");
              EXPECT_EQ(buf[10], 'Z');
              EXPECT_EQ(vq_startup(buf, 0), 0);  // size 0 writes nothing
              EXPECT_EQ(vq_is_started(), 1);

              vq_shutdown();
              EXPECT_EQ(vq_is_started(), 0);
              EXPECT_EQ(vq_startup_without_qorladmin(buf, sizeof buf), 1);
              EXPECT_EQ(vq_is_started(), 1);
              vq_shutdown();
            }),
            0);
}

// A host's own reader of "host:" addresses, registered with the XML
// library; the library's global clean-up would drop it.
constexpr char kHostDoc[] = "<a><b>x</b></a>";
int HostMatch(const char *uri) { return std::strncmp(uri, "host:", 5) == 0; }
void *HostOpen(const char *) { return new size_t(0); }
int HostRead(void *ctx, char *buffer, int len) {
  size_t *at = static_cast<size_t *>(ctx);
  size_t n = std::min(static_cast<size_t>(len), sizeof kHostDoc - 1 - *at);
  std::memcpy(buffer, kHostDoc + *at, n);
  *at += n;
  return static_cast<int>(n);
}
int HostClose(void *ctx) {
  delete static_cast<size_t *>(ctx);
  return 0;
}

TEST(VqStartup, ShutdownLeavesTheXmlLibraryUsable) {
  // Other code in the host may still parse after the client stops, with
  // what it registered with the XML library.
  EXPECT_EQ(wbr_test::in_child([] {
              xmlInitParser();
              ASSERT_GE(xmlRegisterInputCallbacks(HostMatch, HostOpen, HostRead, HostClose), 0);
              char buf[64];
              ASSERT_EQ(vq_startup(buf, sizeof buf), 1);
              vq_shutdown();
              xml_global_free();
              vq_xml_global_free();
              xmlDocPtr d = xmlReadMemory(kHostDoc, sizeof kHostDoc - 1, "a.xml", nullptr, XML_PARSE_NONET);
              ASSERT_NE(d, nullptr);
              xmlFreeDoc(d);
              d = xmlReadFile("host:doc", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR);
              ASSERT_NE(d, nullptr);  // the host's reader is still there
              EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(d)->name), "a");
              xmlFreeDoc(d);
            }),
            0);
}

TEST(VqStartup, VerboseXmlStateCallsAnnounceThemselves) {
  testing::internal::CaptureStderr();
  vq_xml_global_init();
  vq_xml_global_free();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "xml_global_init called\nxml_global_free called\n");
}

TEST(VqStartup, AppFiniStopsTheClient) {
  EXPECT_EQ(wbr_test::in_child([] {
              char buf[64];
              app_init();
              EXPECT_EQ(vq_is_started(), 0);  // app_init starts nothing
              ASSERT_EQ(vq_startup(buf, sizeof buf), 1);
              app_fini();
              EXPECT_EQ(vq_is_started(), 0);
            }),
            0);
}

}  // namespace
