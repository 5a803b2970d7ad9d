// The cached readers of volumes, LUNs and snapshots over a hand-built
// cache entry, and the backing-snapshot deletion that starts from the
// cache and ends at the fake storage system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/vollun_tree.h"
#include "support/cache_harness.h"
#include "support/message_capture.h"
#include "time_seam_internal.h"

namespace {

using records_test::expect_fields;
using records_test::fields;
using vollun_test::items;
using vollun_test::lun;
using vollun_test::Status;
using VolumeList = vollun_test::Own<WSIList, freeVolumeInfo>;
using LunList = vollun_test::Own<WSIList, freeLunInfo>;
using SnapshotList = vollun_test::Own<WSIList, freeSnapshotInfoList>;
namespace seam = wbr::core::time_seam;

// The hand-built entry of vollun_tree.h in a cache of the test's own.
class Cached : public vollun_test::FakeSuite {
 protected:
  // The order matters: the cache must exist before fill_tree puts the entry into it, and the mode
  // is set to 0 first because the rows below rely on 7-mode rules, such as finding a group by name
  // ignoring case.
  void SetUp() override {
    FakeSuite::SetUp();
    seam::install(0);  // the cache's stop waits through the test clock
    cache_ = std::make_unique<wbr_test::HeldCache>();
    filer_->clusterMode = 0;
    vollun_test::fill_tree(filer_.get());
  }
  // The cache goes first, while the test clock is still installed, because stopping it waits on
  // that clock. A test that has already dropped the cache is fine here: resetting an empty pointer
  // does nothing.
  void TearDown() override {
    cache_.reset();
    seam::uninstall();
  }
  std::unique_ptr<wbr_test::HeldCache> cache_;
};

// Names are copied into strings in list order, so the result outlives the list and the expected
// vectors check order as well as content. A record without a name must not get here, since a
// string cannot be built from null.
std::vector<std::string> volume_names(WSIList* list) {
  std::vector<std::string> out;
  for (VolumeInfo* v : items<VolumeInfo>(list)) out.push_back(v->name);
  return out;
}

std::vector<std::string> lun_paths(WSIList* list) {
  std::vector<std::string> out;
  for (LunInfo* l : items<LunInfo>(list)) out.push_back(l->path);
  return out;
}

// Filters narrow together: a record must pass each one that is set, as the last row shows, where
// trad1 matches by name but not by type and the result is empty with an ok status.
TEST_F(Cached, VolumeFilters) {
  // A null text filter leaves that property unchecked, so a row sets just the filters it is about.
  struct Row {
    const char* name;
    const char *uuid, *volume, *aggregate;
    int type;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"any type", nullptr, nullptr, nullptr, BRISM_VOLUME_ANY, {"vol0", "vol1", "VOL2", "trad1"}},
      {"flexible", nullptr, nullptr, nullptr, BRISM_VOLUME_FLEXIBLE, {"vol0", "vol1", "VOL2"}},
      {"traditional", nullptr, nullptr, nullptr, BRISM_VOLUME_TRADITIONAL, {"trad1"}},
      {"name ignoring case", nullptr, "vol2", nullptr, BRISM_VOLUME_ANY, {"VOL2"}},
      {"uuid ignoring case", "U1", nullptr, nullptr, BRISM_VOLUME_ANY, {"vol1"}},
      {"aggregate ignoring case", nullptr, nullptr, "AGGR0", BRISM_VOLUME_ANY, {"vol0", "VOL2"}},
      {"name and type that disagree", nullptr, "trad1", nullptr, BRISM_VOLUME_FLEXIBLE, {}},
  };
  for (const Row& row : rows) {
    // Made anew for each row, so the warnings counted below belong to one call.
    wbr_test::MessageCapture capture;
    VolumeList list(WSIList_new());
    Status status;
    getVolumeInfo(status, filer_.get(), row.uuid, row.volume, row.aggregate, row.type, 1, list.get());
    EXPECT_TRUE(status.ok()) << row.name << ": " << status.message();
    EXPECT_EQ(volume_names(list.get()), row.expected) << row.name;
    // Comparing with a one-element vector checks both the text and the count. Narrow filters warn
    // too: the row that matches only vol1 still expects the warning.
    EXPECT_EQ(capture.warnings("VolumeInfo:"), std::vector<std::string>{"One or more nodes not populated correctly."})
        << row.name << ": one warning per call";
  }
}

TEST_F(Cached, VolumeCopiesAreTheCallers) {
  Status status;
  VolumeInfo* first = findVolume(filer_.get(), nullptr, "vol0", BRISM_VOLUME_ANY, status);
  ASSERT_NE(first, nullptr);
  // The copy is deep enough to carry the snapshot list. Indexes start at 0, so snapshots[1] is the
  // second of vol0's two snapshots.
  expect_fields(fields(first), {{"name", "vol0"}, {"uuid", "u0"}, {"snapshots", "2"}, {"snapshots[1].name", "nightly.0"}},
                "vol0");
  freeVolume(first);  // the cache keeps its own
  // The second lookup is the real check: had the first call handed out the cache's own record,
  // this one would run into freed memory.
  first = findVolume(filer_.get(), nullptr, "vol0", BRISM_VOLUME_ANY, status);
  ASSERT_NE(first, nullptr);
  freeVolume(first);
  // Not finding a volume is no failure: the result is null and the status stays ok, so a caller
  // needs the status to tell absence from an error.
  EXPECT_EQ(findVolume(filer_.get(), nullptr, "nothing", BRISM_VOLUME_ANY, status), nullptr);
  EXPECT_TRUE(status.ok());
}

// A type filter that excludes the volume gives the same 0 as a volume that is not online: vol0 is
// flexible, so asking for u0 as traditional finds nothing, and the status is still ok.
TEST_F(Cached, OnlineMeansTheStateOnlineExactly) {
  Status status;
  EXPECT_EQ(isVolumeOnline(filer_.get(), "u0", BRISM_VOLUME_ANY, status), 1);
  EXPECT_EQ(isVolumeOnline(filer_.get(), "u1", BRISM_VOLUME_ANY, status), 0) << "restricted";
  EXPECT_EQ(isVolumeOnline(filer_.get(), "u0", BRISM_VOLUME_TRADITIONAL, status), 0);
  EXPECT_TRUE(status.ok());
}

TEST_F(Cached, RootVolumeName) {
  {
    Status status;
    // The name is the caller's copy and is released with wsifree, here by the owner at the end of
    // the block.
    wbr::Owner<char, wsifree> name(getRootVolumeName(status, filer_.get()));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name.get(), "vol0");
  }
  Status status;
  // The entry is changed only between lock and release, and released before the reader is called.
  CachedFiler* entry = FilerCache_lockEntry(filer_.get(), status);
  ASSERT_NE(entry, nullptr);
  wsifree(entry->devices.rootVolumeName);
  // Cleared after the free so that neither the reader nor the later destruction of the entry
  // touches the old pointer.
  entry->devices.rootVolumeName = nullptr;
  FilerCache_releaseEntry(filer_.get());
  // With no name in the entry the reader reports a failure instead of returning null with an ok
  // status.
  EXPECT_EQ(getRootVolumeName(status, filer_.get()), nullptr);
  EXPECT_EQ(status.message(), "Insufficient memory");
}

TEST_F(Cached, LunFilters) {
  struct Row {
    const char* name;
    LunInfoFilter filter;
    std::vector<std::string> expected;
  };
  // Starts from a zeroed filter, in which null texts and zero switches filter nothing, then
  // applies the row's own settings. The filter only points at its texts, which works because the
  // rows use string literals.
  auto f = [](auto set) {
    LunInfoFilter filter{};
    set(filter);
    return filter;
  };
  // Redundancy and plex count each have a separate switch, so a value of 0 is not mistaken for "no
  // filter". LUN paths and volume names compare by case here, while the volume reader above
  // ignores case in names.
  const Row rows[] = {
      // vol1 is restricted but online; VOL2 is offline; the pending volume is a placeholder.
      {"no filter", {}, {"/vol/vol0/lun0", "/vol/vol0/lun1", "/vol/vol1/lun0"}},
      {"mapped only", f([](auto& x) { x.mappedOnly = 1; }), {"/vol/vol0/lun0", "/vol/vol1/lun0"}},
      {"path exactly", f([](auto& x) { x.path = "/vol/vol0/lun1"; }), {"/vol/vol0/lun1"}},
      {"path in another case", f([](auto& x) { x.path = "/vol/vol0/LUN1"; }), {}},
      {"serial number", f([](auto& x) { x.serialNumber = "SN-2"; }), {"/vol/vol1/lun0"}},
      {"uuid ignoring case", f([](auto& x) { x.uuid = "l-1"; }), {"/vol/vol0/lun1"}},
      {"volume name exactly", f([](auto& x) { x.volumeName = "vol0"; }), {"/vol/vol0/lun0", "/vol/vol0/lun1"}},
      {"volume name in another case", f([](auto& x) { x.volumeName = "VOL0"; }), {}},
      {"volume uuid", f([](auto& x) { x.volumeUUID = "u1"; }), {"/vol/vol1/lun0"}},
      {"with a backing snapshot", f([](auto& x) { x.withBackingSnapshotOnly = 1; }),
       {"/vol/vol0/lun0", "/vol/vol0/lun1"}},
      {"redundancy", f([](auto& x) { x.redundancyFilterOn = 1; x.redundancy = 3; }), {}},
      {"plex count", f([](auto& x) { x.plexCountFilterOn = 1; x.plexCount = 1; }),
       {"/vol/vol0/lun0", "/vol/vol0/lun1", "/vol/vol1/lun0"}},
      {"an offline volume's LUN", f([](auto& x) { x.path = "/vol/VOL2/lun0"; }), {}},
  };
  for (const Row& row : rows) {
    wbr_test::MessageCapture capture;
    Status status;
    // Unlike getVolumeInfo, which fills the caller's list, this returns a new one. No match gives
    // an empty list, not null, and null is kept for failure.
    LunList list(getLunInfo(status, filer_.get(), &row.filter));
    ASSERT_NE(list, nullptr) << row.name;
    EXPECT_TRUE(status.ok()) << row.name << ": " << status.message();
    EXPECT_EQ(lun_paths(list.get()), row.expected) << row.name;
    // A walk that ends at its first LUN may not reach the placeholders.
    EXPECT_LE(capture.warnings("LunInfo:").size(), 1u) << row.name << ": one warning per call";
  }
  // With no filter the walk goes through the whole tree and must meet the placeholders, so exactly
  // one warning is required here, not at most one as above.
  wbr_test::MessageCapture capture;
  Status status;
  LunList all(getLunInfo(status, filer_.get(), nullptr));
  EXPECT_EQ(capture.warnings("LunInfo:"), std::vector<std::string>{"One or more nodes not populated correctly."});
  // Without a filter the first LUN in tree order is taken. It is a single record outside any list,
  // so it is freed with freeLun.
  LunInfo* found = findLunInfo(status, filer_.get(), nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->path, "/vol/vol0/lun0");
  freeLun(found);
}

TEST_F(Cached, EachMappingOfTheGroupAdmitsOneLun) {
  struct Row {
    const char* group;
    std::vector<std::string> expected;
  };
  // vol0's lun1 is missing from the first two rows because ig1 has no mapping for it. A group
  // without mappings and an unknown group both give an empty list and an ok status.
  const Row rows[] = {
      {"ig1", {"/vol/vol0/lun0", "/vol/vol1/lun0"}},
      {"IG1", {"/vol/vol0/lun0", "/vol/vol1/lun0"}},  // a 7-mode group is found by name ignoring case
      {"ig_nomaps", {}},
      {"no_such_group", {}},
  };
  for (const Row& row : rows) {
    LunInfoFilter filter{};
    filter.igroup = row.group;
    Status status;
    LunList list(getLunInfo(status, filer_.get(), &filter));
    EXPECT_TRUE(status.ok()) << row.group << ": " << status.message();
    EXPECT_EQ(lun_paths(list.get()), row.expected) << row.group;
  }
  // A second LUN at a mapped path: the one mapping admits the first only.
  {
    Status status;
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), status);
    ASSERT_NE(entry, nullptr);
    // The volume node is looked up by its identifier to serve as the parent of the added LUN.
    DeviceNode* vol0 = findDeviceNodeByID("vol0", entry->devices.lists[DEVICE_KIND_VOLUME]);
    addCompleteDeviceNode(DEVICE_KIND_LUN, "/vol/vol0/lun0", vol0, lun("/vol/vol0/lun0", "SN-9", "L-9", 1, nullptr),
                          &entry->devices, status);
    FilerCache_releaseEntry(filer_.get());
    // Checked after the release, because a failing ASSERT leaves the test at once and would
    // otherwise leave the entry locked.
    ASSERT_TRUE(status.ok()) << status.message();
  }
  LunInfoFilter filter{};
  filter.igroup = "ig1";
  Status status;
  LunList list(getLunInfo(status, filer_.get(), &filter));
  // Serial numbers are compared because both LUNs share one path. ig1 maps two paths: the first is
  // used up by SN-0, so SN-9 gets nothing, and the second admits SN-2.
  std::vector<std::string> serials;
  for (LunInfo* l : items<LunInfo>(list.get())) serials.push_back(l->serialNumber);
  EXPECT_EQ(serials, (std::vector<std::string>{"SN-0", "SN-2"}));
}

TEST_F(Cached, SnapshotsOfOnlineVolumesOnly) {
  {
    Status status;
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), status);
    ASSERT_NE(entry, nullptr) << status.message();
    addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol3", nullptr, vollun_test::volume("vol3", "u3", "aggr0", 1, "Online"),
                          &entry->devices, status);
    FilerCache_releaseEntry(filer_.get());
    ASSERT_TRUE(status.ok()) << status.message();
  }
  struct Row {
    const char* volume;
    std::vector<std::string> expected;  // volume/snapshot
  };
  // The null row gives four entries, two snapshots from each of the two online volumes. Volumes in
  // another state are passed over without a failure.
  const Row rows[] = {
      {nullptr, {"vol0/hourly.0", "vol0/nightly.0", "trad1/hourly.0", "trad1/nightly.0"}},
      {"vol0", {"vol0/hourly.0", "vol0/nightly.0"}},
      {"vol1", {}},  // restricted
      {"vol2", {}},  // offline
      {"vol3", {}},  // "Online": the state must read "online" exactly
  };
  for (const Row& row : rows) {
    SnapshotList list(WSIList_new());
    Status status;
    getSnapshotInfo(status, filer_.get(), row.volume, list.get());
    EXPECT_TRUE(status.ok()) << status.message();
    std::vector<std::string> got;
    // The volume is part of the text because snapshot names repeat across volumes: vol0 and trad1
    // both have hourly.0.
    for (SnapshotInfo* s : items<SnapshotInfo>(list.get())) got.push_back(std::string(s->volume) + "/" + s->name);
    EXPECT_EQ(got, row.expected) << (row.volume != nullptr ? row.volume : "every volume");
  }
  cache_.reset();  // no cache: the volumes cannot be read
  SnapshotList list(WSIList_new());
  Status status;
  getSnapshotInfo(status, filer_.get(), nullptr, list.get());
  EXPECT_EQ(status.message(), "SnapshotInfo:Failed to get the volumes list");
}

TEST_F(Cached, BackingSnapshotDeletion) {
  struct Row {
    const char* path;
    const char* failure;  // nullptr: ok
    const char* sent;     // volume/snapshot sent, nullptr: nothing
  };
  // The mapping is checked before the snapshot path is taken apart. vol0's lun1 has a backing
  // snapshot but is unmapped, so it ends quietly; vol1's lun0 is mapped and gets as far as the
  // missing path, which is a failure.
  const Row rows[] = {
      {"/vol/vol0/lun0", nullptr, "vol0/nightly.0"},
      {"/vol/vol0/lun1", nullptr, nullptr},           // not mapped
      {"/vol/vol0/LUN0", nullptr, nullptr},           // the path compares exactly
      {"/vol/vol1/lun0", "Failed to extract leading '/'", nullptr},  // no backing snapshot
  };
  for (const Row& row : rows) {
    // Emptied for each row, so that the count below covers only the requests of this one deletion.
    ff_->clear_log();
    Status status;
    deleteBackingSnapshot(filer_.get(), row.path, status);
    EXPECT_EQ(status.message(), row.failure != nullptr ? row.failure : "") << row.path;
    auto sent = ff_->requests("snapshot-delete");
    // An ASSERT, not an EXPECT, because sent[0] is read next and must exist.
    ASSERT_EQ(sent.size(), row.sent != nullptr ? 1u : 0u) << row.path;
    if (row.sent != nullptr) {
      EXPECT_EQ(sent[0].arg("volume") + "/" + sent[0].arg("snapshot"), row.sent) << row.path;
    }
  }
}

}  // namespace
