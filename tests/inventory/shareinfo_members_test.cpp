// Which cluster-mode shares enter the device tree, and the access-entry
// user filter.
#include <gtest/gtest.h>

#include <string>

#include "igroupshare_support.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using igs_test::Status;
using igs_test::str;

TEST(ShareMembership, ClusterShareFilter) {
  Filer seven{}, cluster{};
  cluster.clusterMode = 1;
  VolumeInfo data{}, root{};
  data.junctionPath = const_cast<char*>("/vol/data");
  root.isRoot = 1;
  root.junctionPath = const_cast<char*>("/");
  struct Row {
    const char* name;
    Filer* filer;
    VolumeInfo* volume;
    const char* path;
    int passes;
  };
  const Row rows[] = {
      {"below the junction", &cluster, &data, "/vol/data/q1", 1},
      {"at the junction", &cluster, &data, "/vol/data", 0},
      {"at /", &cluster, &data, "/", 0},
      {"on the root volume", &cluster, &root, "/vol/data/q1", 0},
      {"without a path", &cluster, &data, nullptr, 1},
      {"7-mode: all pass", &seven, &root, "/", 1},
      {"no volume", &cluster, nullptr, "/vol/data/q1", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ShareInfo* share = newShareInfo("s", r.path, BRISM_SHARE_CIFS);
    EXPECT_EQ(passesCModeShareFilter(r.filer, share, r.volume), r.passes);
    freeShareInfo(share);
  }
  EXPECT_EQ(passesCModeShareFilter(&cluster, nullptr, &data), 0);
  EXPECT_EQ(passesCModeShareFilter(nullptr, nullptr, &data), 0);
}

TEST(ShareMembership, UserFilter) {
  EXPECT_EQ(areUsernamesEqual("Alice", "EXAMPLE", "alice", "example"), 1);
  EXPECT_EQ(areUsernamesEqual("alice", nullptr, "alice", nullptr), 1);
  EXPECT_EQ(areUsernamesEqual("alice", nullptr, "alice", "EXAMPLE"), 0);
  EXPECT_EQ(areUsernamesEqual(nullptr, "D", nullptr, "d"), 1);
  EXPECT_EQ(areUsernamesEqual(nullptr, nullptr, "alice", nullptr), 0);

  ShareInfo* share = newShareInfo("s", "/p", BRISM_SHARE_CIFS);
  Status st;
  addACLToShareInfo(share, "alice", "EXAMPLE", "Read", &st);
  addACLToShareInfo(share, "everyone", nullptr, "Read", &st);
  struct Row {
    const char* user;
    const char* domain;
    int passes;
  };
  const Row rows[] = {{nullptr, nullptr, 1},          {"ALICE", "example", 1}, {"alice", nullptr, 0},
                      {"Everyone", nullptr, 1},       {"everyone", "EXAMPLE", 0}, {nullptr, "EXAMPLE", 0},
                      {"bob", "EXAMPLE", 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(str(r.user) + "/" + str(r.domain));
    EXPECT_EQ(sharePassesUsernameFilter(share, r.user, r.domain), r.passes);
  }
  freeShareInfo(share);
}

}  // namespace
