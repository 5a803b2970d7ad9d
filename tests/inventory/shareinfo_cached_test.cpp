// The cached share readers over a hand-built cache entry: every filter
// word in its own way, the local file system a filter names, placeholder
// nodes, and the two fixed placeholder shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicecontext_internal.h"
#include "igroupshare_support.h"
#include "support/cache_harness.h"
#include "support/message_capture.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using igs_test::free_share;
using igs_test::items;
using igs_test::Status;
using igs_test::str;

// Writes a list as "type name" texts in list order: the CIFS share data reads "1 data", and an NFS
// export starts with 2. The list is left as it is, so the caller still frees it.
std::vector<std::string> names(WSIList* shares) {
  std::vector<std::string> out;
  for (ShareInfo* s : items<ShareInfo>(shares)) out.push_back(std::to_string(s->type) + " " + str(s->name));
  return out;
}

// Starts from zeroed memory, so the fields not set here are null or 0, and duplicates its texts so
// that the record owns them. The junction path, "/vol/vol1" for vol1, is needed: newLocalFSInfo
// gives no qtree record without one.
VolumeInfo* volume(const char* name, const char* uuid, int root) {
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup(name);
  v->uuid = wsistrdup(uuid);
  v->junctionPath = wsistrdup(("/vol/" + std::string(name)).c_str());
  v->isRoot = root;
  v->volumeType = BRISM_VOLUME_FLEXIBLE;
  v->online = 1;
  v->state = wsistrdup("online");
  return v;
}

ShareInfo* share(int32_t type, const char* name, const char* path, const char* user = nullptr,
                 const char* domain = nullptr) {
  ShareInfo* s = newShareInfo(name, path, type);
  BRISMStatus st = BRISM_STATUS_INIT;
  if (user != nullptr) addACLToShareInfo(s, user, domain, "Read", &st);
  clearBRISMStatus(&st);
  return s;
}

class SharesCached : public ::testing::Test {
 protected:
  // Builds two volumes: vol1 with its root file system, the qtree q1 and the bare node half, and
  // vol0 with its root file system. Shares hang below the file systems. The entry stays locked
  // while nodes are added and is released before a test reads it.
  void SetUp() override {
    filer_ = wbr_test::NewFiler("sys1", 1, 0);
    Status st;
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), &st);
    ASSERT_NE(entry, nullptr) << st.text();
    FilerDevices* d = &entry->devices;
    VolumeInfo* v1 = volume("vol1", "U1", 0);
    VolumeInfo* v0 = volume("vol0", "U0", 1);
    DeviceNode* n1 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, v1, d, &st);
    DeviceNode* n0 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol0", nullptr, v0, d, &st);
    // The file system records hold copies of the volume, so v1 and v0 belong to their own nodes
    // alone and are not freed twice.
    LocalFSInfo* root1 = newLocalFSInfo(nullptr, v1);
    LocalFSInfo* q1 = newLocalFSInfo("q1", v1);
    LocalFSInfo* root0 = newLocalFSInfo(nullptr, v0);
    DeviceNode* f1 = addCompleteDeviceNode(DEVICE_KIND_LOCALFS, root1->absolutePath, n1, root1, d, &st);
    DeviceNode* fq = addCompleteDeviceNode(DEVICE_KIND_LOCALFS, q1->absolutePath, n1, q1, d, &st);
    DeviceNode* f0 = addCompleteDeviceNode(DEVICE_KIND_LOCALFS, root0->absolutePath, n0, root0, d, &st);
    DeviceNode* half = addNamedDeviceNode(DEVICE_KIND_LOCALFS, "/vol/vol1/half", n1, d, &st);
    auto add = [&](DeviceNode* owner, ShareInfo* s) {
      addCompleteDeviceNode(DEVICE_KIND_SHARE, s->name, owner, s, d, &st);
    };
    // Two of these must stay out of the lists: half_share is a node without a record, and
    // under_half has a record but sits below a file system without one. The names data and Data
    // differ in case alone, and nopath has a null path that a path filter must pass over.
    add(f1, share(BRISM_SHARE_CIFS, "data", "/vol/vol1/data", "alice", "EXAMPLE"));
    add(f1, share(BRISM_SHARE_CIFS, "Data", "/vol/vol1/Data"));
    addNamedDeviceNode(DEVICE_KIND_SHARE, "half_share", f1, d, &st);
    add(fq, share(BRISM_SHARE_CIFS, "q1share", "/vol/vol1/q1"));
    add(f1, share(BRISM_SHARE_NFS, "/vol/vol1", "/vol/vol1"));
    add(f0, share(BRISM_SHARE_CIFS, "ETC$", "/etc", "everyone"));
    add(f0, share(BRISM_SHARE_CIFS, "nopath", nullptr));
    add(half, share(BRISM_SHARE_CIFS, "under_half", "/vol/vol1/half"));
    FilerCache_releaseEntry(filer_.get());
    ASSERT_TRUE(st.ok()) << st.text();
  }
  // Declared before filer_, so the cache is up before SetUp runs and is destroyed after the filer.
  wbr_test::HeldCache cache_;
  wbr_test::FilerPtr filer_;
};

TEST_F(SharesCached, FilterWords) {
  const std::vector<std::string> all = {"1 data", "1 Data", "1 q1share", "2 /vol/vol1", "1 ETC$", "1 nopath"};
  struct Row {
    const char* name;
    // A pointer to member lets a row say which filter field it sets; the other words stay null
    // from the zeroed filter.
    const char* ShareInfoFilter::*word;  // NULL: none
    const char* value;
    int32_t type;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"no words", nullptr, nullptr, BRISM_SHARE_ANY, all},
      {"CIFS only", nullptr, nullptr, BRISM_SHARE_CIFS, {"1 data", "1 Data", "1 q1share", "1 ETC$", "1 nopath"}},
      {"NFS only", nullptr, nullptr, BRISM_SHARE_NFS, {"2 /vol/vol1"}},
      {"other type values drop none", nullptr, nullptr, 7, all},
      {"share name counts case", &ShareInfoFilter::shareName, "data", BRISM_SHARE_ANY, {"1 data"}},
      {"path", &ShareInfoFilter::path, "/vol/vol1/q1", BRISM_SHARE_ANY, {"1 q1share"}},
      {"path counts case", &ShareInfoFilter::path, "/VOL/vol1/q1", BRISM_SHARE_ANY, {}},
      {"volume uuid", &ShareInfoFilter::volumeUUID, "U0", BRISM_SHARE_ANY, {"1 ETC$", "1 nopath"}},
      {"volume uuid counts case", &ShareInfoFilter::volumeUUID, "u0", BRISM_SHARE_ANY, {}},
      {"user without domain", &ShareInfoFilter::aclUser, "EVERYONE", BRISM_SHARE_ANY, {"1 ETC$"}},
      {"the root file system: every file system of its volume", &ShareInfoFilter::localFSName, "U1:",
       BRISM_SHARE_ANY, {"1 data", "1 Data", "1 q1share", "2 /vol/vol1"}},
      {"a qtree file system: only its own", &ShareInfoFilter::localFSName, "U1:q1", BRISM_SHARE_ANY, {"1 q1share"}},
      {"an unknown file system", &ShareInfoFilter::localFSName, "U9:", BRISM_SHARE_ANY, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ShareInfoFilter f{};
    f.type = r.type;
    if (r.word != nullptr) f.*r.word = r.value;
    wbr_test::MessageCapture cap;
    Status st;
    WSIList* shares = getShareInfo(filer_.get(), &f, &st);
    ASSERT_NE(shares, nullptr) << st.text();
    EXPECT_EQ(names(shares), r.want);
    WSIList_free(shares, free_share);
    // One warning for the placeholders of a walk; no walk without the file system.
    const bool walked = r.word != &ShareInfoFilter::localFSName || !r.want.empty();
    // "U9:" names no known file system, so nothing is walked and no warning comes. "/VOL/vol1/q1"
    // lists nothing either, but there the shares are walked and rejected, so the warning about
    // placeholders still appears.
    EXPECT_EQ(cap.warnings("ShareInfo:").size(), walked ? 1u : 0u);
  }
  // User and domain together, compared ignoring case.
  ShareInfoFilter f{};
  f.type = BRISM_SHARE_ANY;
  f.aclUser = "Alice";
  f.aclDomain = "example";
  Status st;
  WSIList* shares = getShareInfo(filer_.get(), &f, &st);
  EXPECT_EQ(names(shares), std::vector<std::string>{"1 data"});
  ASSERT_EQ(WSIList_getLength(items<ShareInfo>(shares)[0]->aclList), 1u);  // a deep copy with its entries
  WSIList_free(shares, free_share);
}

TEST_F(SharesCached, FindAndPlaceholders) {
  ShareInfoFilter f{};
  f.type = BRISM_SHARE_ANY;
  f.path = "/etc";
  Status st;
  ShareInfo* etc = findShareInfo(filer_.get(), &f, &st);
  ASSERT_NE(etc, nullptr) << st.text();
  EXPECT_EQ(str(etc->name), "ETC$");
  freeShareInfo(etc);
  f.path = "/nowhere";
  // Finding no match is not an error: the result is null and the status still passes.
  EXPECT_EQ(findShareInfo(filer_.get(), &f, &st), nullptr);
  EXPECT_TRUE(st.ok());

  struct Row {
    int32_t type;
    std::vector<std::string> want;
  };
  const Row rows[] = {{BRISM_SHARE_ANY, {"1 static", "2 /"}}, {BRISM_SHARE_CIFS, {"1 static"}},
                      {BRISM_SHARE_NFS, {"2 /"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    ShareInfoFilter p{};
    p.type = r.type;
    // This flag replaces the cached shares with two fixed ones. The type still chooses between
    // them, while the share name has no effect.
    p.placeholder = 1;
    p.shareName = "ignored";
    WSIList* shares = getShareInfo(filer_.get(), &p, &st);
    EXPECT_EQ(names(shares), r.want);
    for (ShareInfo* s : items<ShareInfo>(shares)) {
      EXPECT_EQ(str(s->path), "/");
      EXPECT_TRUE(WSIList_isEmpty(s->aclList));
    }
    WSIList_free(shares, free_share);
  }
  EXPECT_EQ(getShareInfo(nullptr, nullptr, &st), nullptr);
  EXPECT_TRUE(st.ok());
}

// No HeldCache exists here, so the reader finds no running cache and reports an error. A null
// filer also gives null, but with a passing status, so a caller must look at the status to tell
// the two apart.
TEST(SharesCachedStopped, NoCacheNoList) {
  auto filer = wbr_test::NewFiler("sys1", 1, 0);
  Status st;
  EXPECT_EQ(getShareInfo(filer.get(), nullptr, &st), nullptr);
  EXPECT_FALSE(st.ok());
}

}  // namespace
