// Out of memory in the initiator-group and share readers: every run
// either gives the whole result with an ok status, or no result with a
// failed one; nothing is left half-built and nothing leaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "igroupshare_support.h"
#include "support/alloc_seam.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/kapiblaster.h"
#include "wbembrismi/shareinfo.h"

namespace {

using igs_test::free_share;
using igs_test::free_mapping;
using igs_test::Elem;
using igs_test::passed;
using igs_test::str;
using wbr_test::alloc_each;
using wbr_test::FakeFiler;

TEST(IGroupShareOom, Helpers) {
  long runs = alloc_each([](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    char* user = nullptr;
    char* domain = nullptr;
    parseACLUserName("BUILTIN\\Administrators", &user, &domain, &st);
    if (st.ok) {
      EXPECT_STREQ(user, "Administrators");
      EXPECT_STREQ(domain, "BUILTIN");
    } else {
      EXPECT_STREQ(st.message, "Insufficient memory");
      EXPECT_EQ(user, nullptr);
      EXPECT_EQ(domain, nullptr);
    }
    wsifree(user);
    wsifree(domain);
    clearBRISMStatus(&st);
  });
  EXPECT_GT(runs, 2);

  ShareInfo* share = newShareInfo("data", "/vol/v/data", BRISM_SHARE_CIFS);
  ASSERT_NE(share, nullptr);
  alloc_each([share](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    const unsigned before = WSIList_getLength(share->aclList);
    addACLToShareInfo(share, "alice", "EXAMPLE", "Read", &st);
    EXPECT_EQ(WSIList_getLength(share->aclList), before + (st.ok ? 1u : 0u));
    clearBRISMStatus(&st);
  });
  Filer filer{};
  filer.systemId = const_cast<char*>("7");
  alloc_each([&](bool) {
    char* id = encodeFileShareID(&filer, share);
    if (id != nullptr) {
      EXPECT_STREQ(id, "BRISM:7:cifs:/vol/v/data:(data)");
    }
    wsifree(id);
  });
  freeShareInfo(share);
}

class IGroupShareOomFake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { igs_test::start_client(); }
  void start(const char* mode, int cluster) {
    ff_ = std::make_unique<FakeFiler>(
        wbr_test::model_options(mode, {{"shares", "3"}, {"igroups", "3"}, {"luns", "4"}, {"volumes", "8"}}));
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, cluster);
    ASSERT_NE(filer_->connection(), nullptr);
    devices_.rootVolumeName = root_;
  }
  std::unique_ptr<FakeFiler> ff_;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
  char root_[16] = "filer1_root";
  FilerDevices devices_{};
};

TEST_F(IGroupShareOomFake, SevenModeGroupAndShares) {
  start("7", 0);
  Elem groups = igs_test::fetch(filer_->connection(), "igroup-list-info");
  KAPIResultHolder holder{};
  holder.name = const_cast<char*>("/vol/vol1/lunclone");
  holder.reply = igs_test::fetch(filer_->connection(), "lun-map-list-info", {{"path", holder.name}}).release();
  WSIList* holders = WSIList_new();
  WSIList_append(holders, &holder);
  alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    IGroupInfo* g = getIGroupInfoKAPI(filer_->get(), groups.get(), holders, "ig_linux", &st);
    EXPECT_EQ(g == nullptr, st.ok == 0) << str(st.message);
    if (g != nullptr) {
      // A registry-get that fails leaves the group's own name.
      EXPECT_TRUE(str(g->elementName) == "Linux hosts" || str(g->elementName) == "ig_linux") << g->elementName;
      EXPECT_EQ(WSIList_getLength(g->mappedLUNs), 1u);
    }
    freeIGroup(g);
    clearBRISMStatus(&st);
  });
  freeElement(holder.reply);
  WSIList_free(holders, nullptr);

  alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    WSIList* shares = getShareInfosKAPI(filer_->get(), nullptr, &devices_, &st);
    EXPECT_EQ(shares == nullptr, st.ok == 0) << str(st.message);
    WSIList_free(shares, free_share);
    clearBRISMStatus(&st);
  });
}

TEST_F(IGroupShareOomFake, ClusterModeListings) {
  start("cluster", 1);
  alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    WSIList* groups = getIGroupInfoKAPICMode(filer_->get(), nullptr, &devices_, &st);
    if (st.ok) {
      EXPECT_EQ(WSIList_getLength(groups), 3u);
    }
    freeIGroupInfo(groups);
    clearBRISMStatus(&st);
  });
  alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    WSIList* maps = getMappedLUNInfoKAPICMode(filer_->get(), nullptr, &devices_, &st);
    WSIList_free(maps, free_mapping);
    clearBRISMStatus(&st);
  });
  alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    WSIList* shares = getShareInfosKAPI(filer_->get(), nullptr, &devices_, &st);
    EXPECT_EQ(shares == nullptr, st.ok == 0) << str(st.message);
    WSIList_free(shares, free_share);
    clearBRISMStatus(&st);
  });
}

}  // namespace
