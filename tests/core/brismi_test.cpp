// The API client's start through the library entry, and the log callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/message_capture.h"
#include "support/test_env.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/vq.h"

namespace {

// The started flag lives for the process: each case runs in a child.
class StartBRISMI : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUORIL_DIR", dir.path().c_str(), 1); }
  wbr_test::TempDir dir;
};

TEST_F(StartBRISMI, StartsTheClientOnceAndNeverAgain) {
  EXPECT_EQ(wbr_test::in_child([] {
              char buf[128] = "";
              EXPECT_EQ(startBRISMI(buf, sizeof buf), 1);
              EXPECT_EQ(vq_is_started(), 1);
              // The flag stays set: later calls answer 1 without the client,
              // also after an explicit terminate.
              EXPECT_EQ(wbembrismi_terminate(), 0);
              EXPECT_EQ(vq_is_started(), 0);
              EXPECT_EQ(startBRISMI(buf, sizeof buf), 1);
              EXPECT_EQ(vq_is_started(), 0);
            }),
            0);
}

TEST_F(StartBRISMI, AFailedStartLeavesTheMessageAndIsTriedAgain) {
  EXPECT_EQ(wbr_test::in_child([] {
              char buf[128] = "";
              ASSERT_EQ(vq_startup(buf, sizeof buf), 1);
              buf[0] = '\0';
              EXPECT_EQ(startBRISMI(buf, sizeof buf), 0);
              EXPECT_STREQ(buf, VQ_STARTUP_IN_USE);
              vq_shutdown();
              EXPECT_EQ(startBRISMI(buf, sizeof buf), 1);
              EXPECT_EQ(vq_is_started(), 1);
              wbembrismi_initialize();
              EXPECT_EQ(vq_is_started(), 1);
            }),
            0);
}

TEST(MessageFuncs, PostsReachTheirOwnChannelUntilSilenced) {
  postDebugMessage("wbembrismi", "before any callback");  // dropped, no crash
  {
    wbr_test::MessageCapture cap;
    postDebugMessage("wbembrismi", "d1");
    postWarningMessage("Filer Cache: ", "w1");
    ASSERT_EQ(cap.all().size(), 2u);
    EXPECT_FALSE(cap.all()[0].warning);
    EXPECT_EQ(cap.all()[0].source, "wbembrismi");
    EXPECT_EQ(cap.all()[0].text, "d1");
    EXPECT_TRUE(cap.all()[1].warning);
    EXPECT_EQ(cap.all()[1].source, "Filer Cache: ");
    EXPECT_EQ(cap.all()[1].text, "w1");
    setMessageFuncs(nullptr, nullptr);
    postDebugMessage("wbembrismi", "d2");
    postWarningMessage("wbembrismi", "w2");
    EXPECT_EQ(cap.all().size(), 2u);
  }
}

}  // namespace
