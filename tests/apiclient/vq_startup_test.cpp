// Client start-up and shutdown; the host's entry points.
#include <gtest/gtest.h>

#include <libxml/parser.h>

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

TEST(VqStartup, ShutdownLeavesTheXmlLibraryUsable) {
  // Other code in the host may still parse after the client stops.
  EXPECT_EQ(wbr_test::in_child([] {
              char buf[64];
              ASSERT_EQ(vq_startup(buf, sizeof buf), 1);
              vq_shutdown();
              xml_global_free();
              const char doc[] = "<a><b>x</b></a>";
              xmlDocPtr d = xmlReadMemory(doc, sizeof doc - 1, "a.xml", nullptr, XML_PARSE_NONET);
              ASSERT_NE(d, nullptr);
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
