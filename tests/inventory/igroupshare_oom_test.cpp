// Out of memory in the initiator-group and share readers: every run
// either gives the whole result with an ok status, or no result with a
// failed one; nothing is left half-built and nothing leaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "igroupshare_support.h"
#include "devicecontext_internal.h"
#include "support/alloc_seam.h"
#include "support/cache_harness.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/volumeinfo.h"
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

// The tests put helpers, direct readers and cached readers through alloc_each, which repeats a
// body while allocations are made to fail. Replies, cache records and other input are built before
// the body, so that the failures strike the code under test and not its preparation. Where a body
// uses a status, it begins with a new one and compares it with the result or the list length in
// most cases. Results and status messages are released inside the body, on success and on failure,
// so that a run leaves nothing for the next.
TEST(IGroupShareOom, Helpers) {
  long runs = alloc_each([](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    char* user = nullptr;
    char* domain = nullptr;
    parseACLUserName("BUILTIN\\Administrators", &user, &domain, &st);
    if (st.ok) {
      // The C++ literal holds one backslash. The text before it is the domain and the text after
      // it is the user, though the user comes first in the argument list.
      EXPECT_STREQ(user, "Administrators");
      EXPECT_STREQ(domain, "BUILTIN");
    } else {
      EXPECT_STREQ(st.message, "Insufficient memory");
      // Both outputs must be NULL after a failure, even when one of the two texts had already been
      // copied. A caller never has to deal with a user without a domain.
      EXPECT_EQ(user, nullptr);
      EXPECT_EQ(domain, nullptr);
    }
    wsifree(user);
    wsifree(domain);
    clearBRISMStatus(&st);
  });
  // The split makes two texts, so fewer than three runs would mean that one of those allocations
  // was not tried both failing and passing.
  EXPECT_GT(runs, 2);

  ShareInfo* share = newShareInfo("data", "/vol/v/data", BRISM_SHARE_CIFS);
  ASSERT_NE(share, nullptr);
  alloc_each([share](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    // The share outlives the runs and its list grows with each success, so the length is compared
    // with the one just before the call. A failed add must leave the list as it was.
    const unsigned before = WSIList_getLength(share->aclList);
    addACLToShareInfo(share, "alice", "EXAMPLE", "Read", &st);
    EXPECT_EQ(WSIList_getLength(share->aclList), before + (st.ok ? 1u : 0u));
    clearBRISMStatus(&st);
  });
  Filer filer{};
  // The text is a literal, which works because this Filer is a local record that is not handed to
  // a free function.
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
  // The storage mode differs between the tests, so they call this themselves instead of using
  // SetUp. The mode text and the cluster flag have to agree. The count of 3 igroups is what the
  // cluster-mode listing is later checked against.
  void start(const char* mode, int cluster) {
    ff_ = std::make_unique<FakeFiler>(
        wbr_test::model_options(mode, {{"shares", "3"}, {"igroups", "3"}, {"luns", "4"}, {"volumes", "8"}}));
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, cluster);
    ASSERT_NE(filer_->connection(), nullptr);
    devices_.rootVolumeName = root_;
  }
  // Declared before filer_ so that it is destroyed after it: the connection closes while the fake
  // system still exists.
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
  // The reply is released from its owner because the holder keeps a bare pointer; freeElement
  // below gives it back after the runs.
  holder.reply = igs_test::fetch(filer_->connection(), "lun-map-list-info", {{"path", holder.name}}).release();
  WSIList* holders = WSIList_new();
  WSIList_append(holders, &holder);
  alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    IGroupInfo* g = getIGroupInfoKAPI(filer_->get(), groups.get(), holders, "ig_alpha", &st);
    EXPECT_EQ(g == nullptr, st.ok == 0) << str(st.message);
    if (g != nullptr) {
      // A registry-get that fails leaves the group's own name.
      EXPECT_TRUE(str(g->elementName) == "Alpha hosts" || str(g->elementName) == "ig_alpha") << g->elementName;
      EXPECT_EQ(WSIList_getLength(g->mappedLUNs), 1u);
    }
    freeIGroup(g);
    clearBRISMStatus(&st);
  });
  freeElement(holder.reply);
  // The one element is a local variable, so the list is freed without an element function.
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
    // The group list is judged by the status and not by NULL. It goes to freeIGroupInfo in either
    // case, so a failed run must return something that function accepts.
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

namespace {

// The cached readers copy whole records or fail: no group or share is
// left out quietly.
TEST(IGroupShareOomCached, ReadersCopyWholeOrFail) {
  wbr_test::HeldCache cache;
  auto filer = wbr_test::NewFiler("sys1", 1, 0);
  BRISMStatus st = BRISM_STATUS_INIT;
  // The entry stays locked while its device tree is filled and has to be released before the
  // readers are called on the same filer.
  CachedFiler* entry = FilerCache_lockEntry(filer.get(), &st);
  ASSERT_NE(entry, nullptr);
  FilerDevices* d = &entry->devices;
  for (const char* name : {"ig_a", "ig_b"}) {
    auto* g = static_cast<IGroupInfo*>(wsicalloc(1, sizeof(IGroupInfo)));
    g->name = wsistrdup(name);
    g->type = wsistrdup("iscsi");
    g->osType = wsistrdup("alphaos");
    g->initiators = WSIList_new();
    WSIList_append(g->initiators, wsistrdup("iqn.x"));
    g->mappedLUNs = WSIList_new();
    WSIList_append(g->mappedLUNs, newMappedLUN("/vol/v/l", 1, name));
    // The node takes over the record, which is why this test does not free g itself.
    addCompleteDeviceNode(DEVICE_KIND_IGROUP, name, nullptr, g, d, &st);
  }
  VolumeInfo* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup("vol1");
  v->uuid = wsistrdup("U1");
  // The nodes are added from the top down, because a child needs its parent's node: the volume for
  // the file system, and the file system for the shares.
  DeviceNode* vn = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, v, d, &st);
  LocalFSInfo* fs = newLocalFSInfo(nullptr, v);
  DeviceNode* fn = addCompleteDeviceNode(DEVICE_KIND_LOCALFS, fs->absolutePath, vn, fs, d, &st);
  for (const char* name : {"s1", "s2"}) {
    ShareInfo* s = newShareInfo(name, "/vol/vol1/s", BRISM_SHARE_CIFS);
    addACLToShareInfo(s, "alice", "EXAMPLE", "Read", &st);
    addCompleteDeviceNode(DEVICE_KIND_SHARE, name, fn, s, d, &st);
  }
  FilerCache_releaseEntry(filer.get());
  // One status collects the outcome of the setup calls. Without this check a half-filled tree
  // could make the counts below fail for the wrong reason.
  ASSERT_NE(st.ok, 0);

  alloc_each([&](bool) {
    BRISMStatus s = BRISM_STATUS_INIT;
    WSIList* groups = getIGroupInfo(filer.get(), nullptr, &s);
    EXPECT_EQ(groups == nullptr, s.ok == 0);
    if (groups != nullptr) {
      // The exact count catches a reader that drops the record it could not copy and still reports
      // success.
      EXPECT_EQ(WSIList_getLength(groups), 2u);
    }
    freeIGroupInfo(groups);
    clearBRISMStatus(&s);
  });
  alloc_each([&](bool) {
    BRISMStatus s = BRISM_STATUS_INIT;
    WSIList* shares = getShareInfo(filer.get(), nullptr, &s);
    EXPECT_EQ(shares == nullptr, s.ok == 0);
    if (shares != nullptr) {
      EXPECT_EQ(WSIList_getLength(shares), 2u);
    }
    WSIList_free(shares, free_share);
    clearBRISMStatus(&s);
  });
}

}  // namespace
