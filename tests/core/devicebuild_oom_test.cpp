// Out of memory in the 7-mode build's levels, from one bulk fetch of a
// small model: whatever fails, the tree stays whole (every visible node a
// placeholder or a complete node of its kind, linked to its owner), frees
// cleanly, and no record is lost or freed twice (ASan).
#include <gtest/gtest.h>

#include <cstring>

#include "devicebuild_internal.h"
#include "devicecontext_internal.h"
#include "support/alloc_seam.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

int Always(BRISMStatus*) { return 1; }

// The text of a complete node's record that keys it.
const char* KeyOf(const DeviceNode* n) {
  switch (n->type) {
    case DEVICE_KIND_DISK: return static_cast<DiskInfo*>(n->data)->name;
    case DEVICE_KIND_RAID: return static_cast<RAIDInfo*>(n->data)->name;
    case DEVICE_KIND_PLEX: return static_cast<PlexInfo*>(n->data)->name;
    case DEVICE_KIND_AGGREGATE: return static_cast<AggregateInfo*>(n->data)->name;
    case DEVICE_KIND_VOLUME: return static_cast<VolumeInfo*>(n->data)->name;
    case DEVICE_KIND_LOCALFS: return static_cast<LocalFSInfo*>(n->data)->absolutePath;
    case DEVICE_KIND_LUN: return static_cast<LunInfo*>(n->data)->path;
    case DEVICE_KIND_IGROUP: return static_cast<IGroupInfo*>(n->data)->name;
    case DEVICE_KIND_SHARE: return static_cast<ShareInfo*>(n->data)->name;
    default: return nullptr;
  }
}

// Every visible node holds its name only, or the record of its kind with
// the ID taken from it; listed kinds sit in their owner's children.
void ExpectWhole(FilerDevices& tree) {
  for (int kind = 0; kind < DEVICE_KIND_COUNT; ++kind) {
    DeviceNodeList* list = tree.lists[kind];
    for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) {
      DeviceNode* n = DeviceNodeList_getElement(p);
      ASSERT_NE(n->context, nullptr);
      EXPECT_EQ(n->context->kind, kind);
      ASSERT_TRUE(n->type == kind || n->type == DEVICE_NODE_NAMED) << n->type;
      ASSERT_NE(n->ID, nullptr);
      EXPECT_EQ(n->data != nullptr, n->type == kind) << n->ID;
      if (n->type == kind) {
        EXPECT_EQ(n->ID, KeyOf(n)) << "the ID points into the record";
      }
      if (n->owner != nullptr && n->context->listedInOwner) {
        bool listed = false;
        for (WSIList* c = DeviceNodeList_getFirst(n->owner->children); c != nullptr;
             c = DeviceNodeList_getNext(n->owner->children, c))
          listed = listed || DeviceNodeList_getElement(c) == n;
        EXPECT_TRUE(listed) << n->ID;
      }
    }
  }
}

TEST(DeviceBuild7Oom, EveryLevelLeavesAWholeTree) {
  wbr::core::time_seam::install(0);
  wbr_test::FakeFiler ff(wbr_test::model_options(
      "7", {{"aggregates", "1"}, {"raid_groups", "1"}, {"raid_disks", "3"}, {"spares", "1"}, {"broken", "0"},
            {"volumes", "3"}, {"luns", "2"}, {"igroups", "2"}, {"snapshots", "1"}, {"qtrees", "0"}, {"shares", "2"}}));
  auto filer = wbr_test::NewFiler("sys7", ff.http_port());
  BRISMStatus s = BRISM_STATUS_INIT;
  wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo> bulk(newFilerKAPIStackInfo(filer.get(), filer->connection, 4, Always, &s));
  ASSERT_TRUE(bulk) << (s.message ? s.message : "");
  long runs = wbr_test::alloc_each([&](bool) {
    BRISMStatus status = BRISM_STATUS_INIT;
    FilerDevices tree{};
    setFilerDeviceListsToDefaults(&tree, &status);
    buildIGroupTree(bulk.get(), &tree, &status);
    addIGroupDevices(filer.get(), bulk.get(), &tree, &status);
    buildAggregateTree(bulk.get(), &tree, &status);
    addAggregateDevices(bulk.get(), &tree, &status);
    buildVolumeLevel(filer.get(), bulk.get(), &tree, &status);
    buildLUNLevel(bulk.get(), &tree, &status);
    buildDirLevel(filer.get(), &tree, Always, &status);
    tree.rootVolumeName = wsistrdup(bulk->rootVolumeName);
    buildShareTree(filer.get(), &tree, nullptr, &status);
    const bool fired = wbr_test::alloc_failed();
    wbr_test::alloc_disarm();
    ExpectWhole(tree);
    if (!fired) {
      // The last run goes through: every level was reached.
      EXPECT_EQ(DeviceNodeList_getLength(tree.lists[DEVICE_KIND_IGROUP]), 2u);
      EXPECT_GT(DeviceNodeList_getLength(tree.lists[DEVICE_KIND_SHARE]), 0u);
    }
    clearFilerDevices(&tree);
    clearBRISMStatus(&status);
  });
  EXPECT_GT(runs, 100);
  wbr::core::time_seam::uninstall();
}

}  // namespace
