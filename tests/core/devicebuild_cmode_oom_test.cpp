// Out of memory in each level of the cluster-mode build, over a small
// model: whatever allocation fails, the level either succeeds with the
// tree a run without the failure gives, or fails with a text; the tree
// stays whole (every visible node the complete node of its kind, keyed
// by its record, listed in its owner's children), frees cleanly, and no
// record is lost or freed twice (ASan).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devicebuild_internal.h"
#include "devicebuild_support.h"
#include "devicecontext_internal.h"
#include "support/alloc_seam.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

int Always(BRISMStatus*) { return 1; }

// Visible nodes per kind, snapshots of every volume, mappings of every
// group: what a level must leave as a run without the failure does.
std::map<std::string, uint64_t> Shape(FilerDevices& tree) {
  std::map<std::string, uint64_t> shape;
  for (int kind = 0; kind < DEVICE_KIND_COUNT; ++kind) {
    for (DeviceNode* n : build_test::Nodes(tree.lists[kind])) {
      ++shape["kind " + std::to_string(kind)];
      if (kind == DEVICE_KIND_VOLUME) {
        auto* v = static_cast<VolumeInfo*>(n->data);
        shape["snapshots"] += WSIList_getLength(v->snapshots);
        shape["available " + std::string(v->name)] = v->sizeAvailable;
      }
      if (kind == DEVICE_KIND_IGROUP) shape["mappings"] += WSIList_getLength(static_cast<IGroupInfo*>(n->data)->mappedLUNs);
    }
  }
  return shape;
}

struct Level {
  const char* name;
  // The tree the level starts from, made without the seam.
  std::function<void(FilerDevices&)> prepare;
  std::function<void(Filer*, FilerDevices&, BRISMStatus*)> run;
  // One volume's local file systems that cannot be read are only warned
  // about: that level may end with fewer, never with a broken tree.
  bool may_drop = false;
};

TEST(DeviceBuildCOom, EveryLevelLeavesAWholeTree) {
  wbr::core::time_seam::install(0);
  wbr_test::FakeFiler ff(wbr_test::model_options(
      "cluster", {{"volumes", "7"}, {"luns", "3"}, {"igroups", "2"}, {"snapshots", "1"}, {"qtrees", "2"},
                  {"shares", "4"}, {"quotas", "2"}}));
  auto filer = wbr_test::NewFiler("sysc", ff.http_port(), 1);

  // A whole tree to take the levels' inputs from.
  FilerDevices whole{};
  BRISMStatus s = BRISM_STATUS_INIT;
  setFilerDeviceListsToDefaults(&whole, &s);
  ASSERT_EQ(cacheFilerDevicesCMode(filer.get(), filer->connection, 4, Always, &whole, &s), 0)
      << (s.message ? s.message : "");
  ASSERT_GT(DeviceNodeList_getLength(whole.lists[DEVICE_KIND_QUOTA]), 0u);
  ASSERT_GT(DeviceNodeList_getLength(whole.lists[DEVICE_KIND_SHARE]), 0u);

  // The volumes as the volume level makes them (no snapshots yet), each
  // with its shares under one file system.
  auto volumes = [&](FilerDevices& tree, bool shares) {
    BRISMStatus st = BRISM_STATUS_INIT;
    tree.rootVolumeName = wsistrdup(whole.rootVolumeName);
    DeviceNodeList* list = whole.lists[DEVICE_KIND_VOLUME];
    for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) {
      DeviceNode* from = DeviceNodeList_getElement(p);
      VolumeInfo* v = copyVolumeInfo(static_cast<VolumeInfo*>(from->data));
      freeSnapshotInfoList(v->snapshots);
      v->snapshots = WSIList_new();
      DeviceNode* node = addCompleteDeviceNode(DEVICE_KIND_VOLUME, v->name, nullptr, v, &tree, &st);
      if (!shares) continue;
      DeviceNode* dir = nullptr;
      for (WSIList* c = DeviceNodeList_getFirst(from->children); c != nullptr;
           c = DeviceNodeList_getNext(from->children, c)) {
        DeviceNode* fs = DeviceNodeList_getElement(c);
        for (WSIList* x = DeviceNodeList_getFirst(fs->children); x != nullptr;
             x = DeviceNodeList_getNext(fs->children, x)) {
          if (dir == nullptr) {
            LocalFSInfo* copy = copyLocalFSInfo(static_cast<LocalFSInfo*>(fs->data));
            dir = addCompleteDeviceNode(DEVICE_KIND_LOCALFS, copy->absolutePath, node, copy, &tree, &st);
          }
          ShareInfo* share = copyShareInfo(static_cast<ShareInfo*>(DeviceNodeList_getElement(x)->data));
          addCompleteDeviceNode(DEVICE_KIND_SHARE, share->name, dir, share, &tree, &st);
        }
      }
    }
    ASSERT_EQ(checkStatus(&st), 0);
  };
  const std::vector<Level> levels = {
      {"volumes", [](FilerDevices&) {},
       [](Filer* f, FilerDevices& t, BRISMStatus* st) {
         buildVolumeCacheCMode(f, f->connection, Always, nullptr, &t, 0, nullptr, st);
       }},
      {"one volume rebuilt", [&](FilerDevices& t) { volumes(t, false); },
       [](Filer* f, FilerDevices& t, BRISMStatus* st) {
         DeviceNode* node = findDeviceNodeByID("vol1", t.lists[DEVICE_KIND_VOLUME]);
         buildVolumeCacheCMode(f, f->connection, Always, "vol1", &t, 1, node, st);
       }},
      {"snapshots", [&](FilerDevices& t) { volumes(t, false); },
       [](Filer* f, FilerDevices& t, BRISMStatus* st) { buildSnapshotTreeCMode(f, &t, nullptr, st); }},
      {"local file systems", [&](FilerDevices& t) { volumes(t, false); },
       [](Filer* f, FilerDevices& t, BRISMStatus* st) { buildDirLevel(f, &t, Always, st); }, true},
      {"quotas", [&](FilerDevices& t) { volumes(t, true); },
       [](Filer* f, FilerDevices& t, BRISMStatus* st) { buildQuotaTree(f, &t, nullptr, st); }},
      {"LUNs", [&](FilerDevices& t) { volumes(t, false); },
       [](Filer* f, FilerDevices& t, BRISMStatus* st) { buildLUNLevelCMode(f, &t, nullptr, st); }},
      {"initiator groups", [&](FilerDevices& t) { volumes(t, false); },
       [](Filer* f, FilerDevices& t, BRISMStatus* st) { buildIGroupTreeCMode(f, &t, nullptr, st); }},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.name);
    std::map<std::string, uint64_t> expected;
    long runs = 0;
    for (long n = -1;; ++n, ++runs) {
      FilerDevices tree{};
      BRISMStatus st = BRISM_STATUS_INIT;
      setFilerDeviceListsToDefaults(&tree, &st);
      level.prepare(tree);
      if (n >= 0) wbr_test::alloc_fail_after(n);
      wbr_test::alloc_count_new(true);  // the levels group records in standard containers
      level.run(filer.get(), tree, &st);
      wbr_test::alloc_count_new(false);
      const bool fired = wbr_test::alloc_failed();
      wbr_test::alloc_disarm();
      build_test::ExpectWhole(tree, false);
      if (n < 0) {
        ASSERT_EQ(checkStatus(&st), 0) << (st.message ? st.message : "");
        expected = Shape(tree);
      } else if (checkStatus(&st) != 0) {
        EXPECT_NE(st.message, nullptr);
      } else if (!level.may_drop) {
        EXPECT_EQ(Shape(tree), expected) << "allocation " << n << " failed quietly";
      }
      clearFilerDevices(&tree);
      clearBRISMStatus(&st);
      if (n >= 0 && !fired) break;
    }
    EXPECT_GT(runs, 10);
  }
  clearFilerDevices(&whole);
  wbr::core::time_seam::uninstall();
}

}  // namespace
