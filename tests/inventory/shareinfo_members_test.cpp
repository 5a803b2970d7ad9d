// Where shares belong: the membership test of both modes, the cluster-mode
// share filter, and the access-entry user filter.
#include <gtest/gtest.h>

#include <string>

#include "igroupshare_support.h"
#include "support/cache_harness.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using igs_test::Status;
using igs_test::str;

// A local file system of a volume (a qtree when given), the volume with
// its junction path.
LocalFSInfo* fs_of(const char* volume, const char* junction, const char* qtree = nullptr) {
  // The volume record lives on this stack frame, so the file system that is returned must not
  // point back into it; the tests go on using that record after v is gone. The casts are there
  // only because the fields are plain char pointers.
  VolumeInfo v{};
  v.name = const_cast<char*>(volume);
  v.uuid = const_cast<char*>("uuid");
  v.junctionPath = const_cast<char*>(junction);
  // A null qtree asks for the record of the volume itself rather than of a qtree in it.
  LocalFSInfo* fs = newLocalFSInfo(qtree, &v);
  if (fs != nullptr && junction != nullptr && qtree == nullptr) {
    // Mounted where the volume is: the root record's own junction path.
    wsifree(fs->junctionPath);
    // The field is released with wsifree, here and again in ClusterModeJunctions, so it has to
    // hold a heap copy and not the caller's literal.
    fs->junctionPath = wsistrdup(junction);
  }
  return fs;
}

// In cluster mode a share belongs to a file system when the junction path equals the share path or
// is a prefix of it that ends at a slash. The volume name plays no part: the rows all use "vol1"
// and differ only in the two paths.
TEST(ShareMembership, ClusterModeJunctions) {
  Filer filer{};
  filer.clusterMode = 1;
  struct Row {
    const char* share_path;  // NULL: a share without path
    const char* mount;       // NULL: a file system without junction path
    int in;
  };
  // With mount "/vol1", "/vol1/dir" is inside, but "/vol10" and "/vol1dir/x" share only the
  // leading characters and are outside. Mount "/" takes the share at "/" alone, not "/dir". A
  // share without a path is in whatever file system it is asked about, while a file system without
  // a junction path takes no share that has one.
  const Row rows[] = {
      {"/vol1", "/vol1", 1},       {"/vol1/dir", "/vol1", 1}, {"/vol10", "/vol1", 0},
      {"/vol1dir/x", "/vol1", 0},  {"/", "/", 1},             {"/dir", "/", 0},
      {nullptr, "/vol1", 1},       {nullptr, nullptr, 1},     {"/vol1", nullptr, 0},
      {"/vol", "/vol1", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(str(r.share_path) + " in " + str(r.mount));
    ShareInfo* share = newShareInfo("s", r.share_path, BRISM_SHARE_CIFS);
    // The "/x" junction is a placeholder that is swapped below for the row's own mount, which may
    // be null; fs_of could not tell that case from a 7-mode volume.
    LocalFSInfo* fs = fs_of("vol1", "/x");
    wsifree(fs->junctionPath);
    fs->junctionPath = r.mount != nullptr ? wsistrdup(r.mount) : nullptr;
    Status st;
    EXPECT_EQ(isShareInFileSystem(share, fs, &filer, "root", &st), r.in);
    // Being outside the file system is an ordinary answer of 0 and must leave the status ok.
    EXPECT_TRUE(st.ok());
    freeLocalFSInfo(fs);
    freeShareInfo(share);
  }
}

// The zeroed filer has clusterMode 0, so membership comes from the share path alone: the component
// after "/vol/" names the volume, and a path outside "/vol/" belongs to the root volume, passed
// below as "vol0".
TEST(ShareMembership, SevenModeVolumes) {
  Filer filer{};
  struct Row {
    const char* share_path;
    const char* volume;  // of the file system
    int in;
    const char* failure;
  };
  // "/vol//vol1/x" still yields "vol1", since repeated slashes count as one. "/volume/x" does not
  // start with the whole component "vol" and so falls to the root volume. Volume names are
  // compared with case. A null path is in no file system here, the reverse of cluster mode.
  // "/vol/" promises a volume name but has none, which is a failure and not just a 0.
  const Row rows[] = {
      {"/vol/vol1/q1/dir", "vol1", 1, nullptr},
      {"/vol/vol1", "vol1", 1, nullptr},
      {"/vol//vol1/x", "vol1", 1, nullptr},
      {"/vol/vol10/x", "vol1", 0, nullptr},
      {"/vol/VOL1/x", "vol1", 0, nullptr},
      {"/etc", "vol0", 1, nullptr},  // the root volume's
      {"/", "vol0", 1, nullptr},
      {"/etc", "vol1", 0, nullptr},
      {"/volume/x", "vol0", 1, nullptr},
      {nullptr, "vol0", 0, nullptr},
      {"/vol/", "vol0", 0, "Invalid mount format"},
      {"/vol//", "vol0", 0, "Invalid mount format"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(str(r.share_path) + " in " + r.volume);
    ShareInfo* share = newShareInfo("s", r.share_path, BRISM_SHARE_CIFS);
    LocalFSInfo* fs = fs_of(r.volume, nullptr);
    Status st;
    EXPECT_EQ(isShareInFileSystem(share, fs, &filer, "vol0", &st), r.in);
    // Rows without a failure have a null text here, so this also checks that the status stayed
    // empty.
    EXPECT_EQ(st.text(), str(r.failure));
    EXPECT_EQ(str(share->path), str(r.share_path));  // the split works on a copy
    freeLocalFSInfo(fs);
    freeShareInfo(share);
  }
}

// Passing null for the root volume name makes the membership test look it up in the device cache.
// The same share and file systems go through three states: cache without the name, cache with it,
// and no cache.
TEST(ShareMembership, RootVolumeFromTheCache) {
  ShareInfo* etc = newShareInfo("ETC$", "/etc", BRISM_SHARE_CIFS);
  LocalFSInfo* vol0 = fs_of("vol0", nullptr);
  LocalFSInfo* vol1 = fs_of("vol1", nullptr);
  {
    // The cache exists only inside this block; the calls after the closing brace run without one.
    wbr_test::HeldCache cache;
    auto filer = wbr_test::NewFiler("sys1", 1, 0);
    Status st;
    // No root volume name cached yet: no file system takes the share.
    EXPECT_EQ(isShareInFileSystem(etc, vol0, filer.get(), nullptr, &st), 0);
    // The name is written under the entry's lock, and the entry is released before the next
    // membership calls, which have to read the cache themselves.
    CachedFiler* entry = FilerCache_lockEntry(filer.get(), &st);
    ASSERT_NE(entry, nullptr) << st.text();
    // A heap copy, because the string stays in the cache entry and nothing in this test frees it.
    entry->devices.rootVolumeName = wsistrdup("vol0");
    FilerCache_releaseEntry(filer.get());
    EXPECT_EQ(isShareInFileSystem(etc, vol0, filer.get(), nullptr, &st), 1);
    EXPECT_EQ(isShareInFileSystem(etc, vol1, filer.get(), nullptr, &st), 0);
    EXPECT_TRUE(st.ok()) << st.text();
  }
  // No cache at all.
  auto filer = wbr_test::NewFiler("sys1", 1, 0);
  Status st;
  // A missing cache is treated like an unknown root volume: the answer is 0 and no error is
  // raised.
  EXPECT_EQ(isShareInFileSystem(etc, vol0, filer.get(), nullptr, &st), 0);
  EXPECT_TRUE(st.ok());
  freeLocalFSInfo(vol0);
  freeLocalFSInfo(vol1);
  freeShareInfo(etc);
}

// For a cluster, a share passes when a volume is given that is not the root volume and the share
// path is neither the volume's junction path nor "/". In 7-mode the filter lets the share through
// without looking at the volume.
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
  // The root volume row uses "/vol/data/q1", which passes on the data volume, so only isRoot can
  // turn it down. The 7-mode row combines the root volume with "/", two grounds for refusal on a
  // cluster, and still passes.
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
  // A null share fails, unlike a share that merely has no path.
  EXPECT_EQ(passesCModeShareFilter(&cluster, nullptr, &data), 0);
  EXPECT_EQ(passesCModeShareFilter(nullptr, nullptr, &data), 0);
}

// User and domain are compared without regard to case, and null equals only null. A missing domain
// is therefore not a wildcard: "alice" without a domain differs from "alice" in "EXAMPLE".
TEST(ShareMembership, UserFilter) {
  EXPECT_EQ(areUsernamesEqual("Alice", "EXAMPLE", "alice", "example"), 1);
  EXPECT_EQ(areUsernamesEqual("alice", nullptr, "alice", nullptr), 1);
  EXPECT_EQ(areUsernamesEqual("alice", nullptr, "alice", "EXAMPLE"), 0);
  EXPECT_EQ(areUsernamesEqual(nullptr, "D", nullptr, "d"), 1);
  EXPECT_EQ(areUsernamesEqual(nullptr, nullptr, "alice", nullptr), 0);

  ShareInfo* share = newShareInfo("s", "/p", BRISM_SHARE_CIFS);
  Status st;
  // The access word must be one that addACLToShareInfo knows, or no entry would be added and the
  // filter would have nothing to match.
  addACLToShareInfo(share, "alice", "EXAMPLE", "Read", &st);
  addACLToShareInfo(share, "everyone", nullptr, "Read", &st);
  struct Row {
    const char* user;
    const char* domain;
    int passes;
  };
  // No user and no domain means no filter, so the share passes. Otherwise a single entry has to
  // match in both parts: "everyone" with "EXAMPLE" fails although each half occurs in some entry,
  // and a domain without a user fails because no entry lacks a user name.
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
