// Out of memory in the 7-mode build's levels, from one bulk fetch of a
// small model: whatever fails, the tree stays whole (every visible node a
// placeholder or a complete node of its kind, linked to its owner), frees
// cleanly, and no record is lost or freed twice (ASan).
#include <gtest/gtest.h>

#include <cstring>

#include "devicebuild_internal.h"
#include "devicebuild_support.h"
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
    build_test::ExpectWhole(tree, true);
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
