// A hand-built cache entry for the tests of the cached volume, LUN and
// snapshot readers: records made as the builders make them, and one
// system's tree of them.
#pragma once

#include <string>

#include "devicecontext_internal.h"
#include "inventory/vollun_util.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace vollun_test {

inline VolumeInfo* volume(const char* name, const char* uuid, const char* aggregate, int32_t type, const char* state) {
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup(name);
  v->uuid = wsistrdup(uuid);
  v->containingAggregate = wsistrdup(aggregate);
  v->volumeType = type;
  v->state = wsistrdup(state);
  v->raidStatus = wsistrdup("raid_dp");
  v->online = std::string(state) != "offline";
  v->redundancy = 2;
  v->plexCount = 1;
  v->snapshots = WSIList_new();
  v->plexNames = WSIList_new();
  Status status;
  for (const char* snap : {"hourly.0", "nightly.0"}) {
    const std::string entry = std::string("<s><name>") + snap + "</name><dependency/></s>";
    addOneSnapshot(status, parse(entry).get(), name, v->snapshots);
  }
  return v;
}

inline LunInfo* lun(const char* path, const char* serial, const char* uuid, int32_t mapped, const char* backing) {
  auto* l = static_cast<LunInfo*>(wsicalloc(1, sizeof(LunInfo)));
  l->path = wsistrdup(path);
  l->serialNumber = wsistrdup(serial);
  l->uuid = wsistrdup(uuid);
  l->mapped = mapped;
  l->backingSnapshot = backing != nullptr ? wsistrdup(backing) : nullptr;
  l->redundancy = 2;
  l->plexCount = 1;
  return l;
}

inline IGroupInfo* group(const char* name, std::initializer_list<const char*> mapped) {
  auto* g = static_cast<IGroupInfo*>(wsicalloc(1, sizeof(IGroupInfo)));
  g->name = wsistrdup(name);
  g->type = wsistrdup("iscsi");
  g->osType = wsistrdup("alphaos");
  g->initiators = WSIList_new();
  WSIList_append(g->initiators, wsistrdup("iqn.1992-08.com.example:host1"));
  g->mappedLUNs = WSIList_new();
  for (const char* path : mapped) WSIList_append(g->mappedLUNs, newMappedLUN(path, 0, name));
  return g;
}

// Fills the system's cache entry (the cache must run) with:
//   vol0  flexible, aggr0, online       LUNs lun0 (mapped, backed), lun1
//   vol1  flexible, aggr1, restricted   LUN  lun0 (mapped)
//   VOL2  flexible, aggr0, offline      LUN  lun0 (mapped)
//   trad1 traditional, online
//   a name-only volume "pending" with a LUN, and a name-only LUN of vol0;
//   groups ig1 (mapping vol0/lun0 and vol1/lun0) and ig_nomaps.
// Every volume has the snapshots hourly.0 and nightly.0.
inline void fill_tree(Filer* filer) {
  Status status;
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  ASSERT_NE(entry, nullptr) << status.message();
  FilerDevices* tree = &entry->devices;
  tree->rootVolumeName = wsistrdup("vol0");
  auto add = [&](int kind, const char* id, DeviceNode* owner, void* record) {
    DeviceNode* node = addCompleteDeviceNode(kind, id, owner, record, tree, status);
    EXPECT_NE(node, nullptr) << id;
    return node;
  };
  DeviceNode* vol0 = add(DEVICE_KIND_VOLUME, "vol0", nullptr, volume("vol0", "u0", "aggr0", 1, "online"));
  DeviceNode* vol1 = add(DEVICE_KIND_VOLUME, "vol1", nullptr, volume("vol1", "u1", "aggr1", 1, "restricted"));
  DeviceNode* vol2 = add(DEVICE_KIND_VOLUME, "VOL2", nullptr, volume("VOL2", "u2", "aggr0", 1, "offline"));
  add(DEVICE_KIND_VOLUME, "trad1", nullptr, volume("trad1", "t1", "trad1", 2, "online"));
  DeviceNode* pending = addNamedDeviceNode(DEVICE_KIND_VOLUME, "pending", nullptr, tree, status);
  add(DEVICE_KIND_LUN, "/vol/vol0/lun0", vol0, lun("/vol/vol0/lun0", "SN-0", "L-0", 1, "/vol/vol0/.snapshot/nightly.0"));
  add(DEVICE_KIND_LUN, "/vol/vol0/lun1", vol0, lun("/vol/vol0/lun1", "SN-1", "L-1", 0, "/vol/vol0/.snapshot/x"));
  add(DEVICE_KIND_LUN, "/vol/vol1/lun0", vol1, lun("/vol/vol1/lun0", "SN-2", "L-2", 1, nullptr));
  add(DEVICE_KIND_LUN, "/vol/VOL2/lun0", vol2, lun("/vol/VOL2/lun0", "SN-3", "L-3", 1, nullptr));
  add(DEVICE_KIND_LUN, "/vol/pending/lun0", pending, lun("/vol/pending/lun0", "SN-4", "L-4", 1, nullptr));
  addNamedDeviceNode(DEVICE_KIND_LUN, "/vol/vol0/lun9", vol0, tree, status);
  add(DEVICE_KIND_IGROUP, "ig1", nullptr, group("ig1", {"/vol/vol0/lun0", "/vol/vol1/lun0"}));
  add(DEVICE_KIND_IGROUP, "ig_nomaps", nullptr, group("ig_nomaps", {}));
  FilerCache_releaseEntry(filer);
  EXPECT_TRUE(status.ok()) << status.message();
}

}  // namespace vollun_test
