// Pieces of the disk, RAID-group, plex and aggregate tests: records made
// by hand, a device tree to hang them in (alone, or in a cache entry of a
// held cache), and the storage hierarchy built from a storage system's
// "aggr-list-info" and "disk-list-info" replies as the 7-mode caching run
// builds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devicecontext_internal.h"
#include "inventory/igroupshare_support.h"
#include "support/cache_harness.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/sysinfo.h"

namespace da_test {

inline DiskInfo* new_disk(const std::string& name, const std::string& state, const std::string& type = "data",
                          uint64_t blocks = 0, uint64_t space = 0, const std::string& disk_type = "SAS") {
  auto* d = static_cast<DiskInfo*>(wsicalloc(1, sizeof(DiskInfo)));
  d->name = wsistrdup(name.c_str());
  d->raidState = wsistrdup(state.c_str());
  d->raidType = wsistrdup(type.c_str());
  d->diskType = wsistrdup(disk_type.c_str());
  d->physicalBlocks = blocks;
  d->physicalSpace = space;
  return d;
}

inline RAIDInfo* new_raid(const std::string& name, uint16_t extent, uint16_t parity, uint64_t total = 0,
                          uint64_t data = 0, uint16_t health = BRISM_HEALTH_OK) {
  auto* r = static_cast<RAIDInfo*>(wsicalloc(1, sizeof(RAIDInfo)));
  *r = RAIDInfo{wsistrdup(name.c_str()), extent, parity, 1, total, data, health};
  return r;
}

inline PlexInfo* new_plex(const std::string& name, const std::vector<uint16_t>& extents, uint16_t parity,
                          uint16_t groups = 1, uint64_t total = 0, uint64_t data = 0,
                          uint16_t health = BRISM_HEALTH_OK) {
  auto* p = static_cast<PlexInfo*>(wsicalloc(1, sizeof(PlexInfo)));
  p->name = wsistrdup(name.c_str());
  p->extentStatuses = WSIList_new();
  for (uint16_t e : extents) addExtentStatusStateUnique(e, p->extentStatuses);
  p->raidGroupNames = WSIList_new();
  p->minimumParityCount = parity;
  p->raidGroupCount = groups;
  p->totalBlocks = total;
  p->dataBlocks = data;
  p->healthState = health;
  return p;
}

// The record's own name, the ID of its node.
inline const char* id_of(int32_t kind, void* record) {
  switch (kind) {
    case DEVICE_KIND_DISK: return static_cast<DiskInfo*>(record)->name;
    case DEVICE_KIND_RAID: return static_cast<RAIDInfo*>(record)->name;
    case DEVICE_KIND_PLEX: return static_cast<PlexInfo*>(record)->name;
    case DEVICE_KIND_AGGREGATE: return static_cast<AggregateInfo*>(record)->name;
    default: return nullptr;
  }
}

// Adds nodes to a device tree; the tree owns what is added.
class TreeBuilder {
 public:
  explicit TreeBuilder(FilerDevices* devices) : devices_(devices) {}
  DeviceNode* add(int32_t kind, void* record, DeviceNode* owner = nullptr) {
    Status st;
    DeviceNode* node = addCompleteDeviceNode(kind, id_of(kind, record), owner, record, devices_, &st);
    EXPECT_NE(node, nullptr) << st.text();
    return node;
  }
  DeviceNode* named(int32_t kind, const std::string& name, DeviceNode* owner = nullptr) {
    Status st;
    DeviceNode* node = addNamedDeviceNode(kind, name.c_str(), owner, devices_, &st);
    EXPECT_NE(node, nullptr) << st.text();
    return node;
  }
  FilerDevices* devices() { return devices_; }

 private:
  using Status = igs_test::Status;
  FilerDevices* devices_;
};

// A device tree of the test's own.
class Tree : public TreeBuilder {
 public:
  Tree() : TreeBuilder(&tree_) {
    igs_test::Status st;
    setFilerDeviceListsToDefaults(&tree_, &st);
    EXPECT_TRUE(st.ok()) << st.text();
  }
  ~Tree() { clearFilerDevices(&tree_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

 private:
  FilerDevices tree_{};
};

// A held cache (nothing is dispatched) with one entry whose tree and facts
// the test fills between lock() and release(). The core's waits (the
// cache's stop) run on the test clock.
class CachedSystem {
 public:
  explicit CachedSystem(int cluster = 0) : filer_(wbr_test::NewFiler("sys1", 1, cluster)) {}
  Filer* filer() { return filer_.get(); }
  CachedFiler* lock() {
    igs_test::Status st;
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), &st);
    EXPECT_NE(entry, nullptr) << st.text();
    return entry;
  }
  void release() { FilerCache_releaseEntry(filer_.get()); }
  // Runs fill(builder, entry) on the locked entry.
  template <class F>
  void fill(F&& fn) {
    CachedFiler* entry = lock();
    if (entry == nullptr) return;
    TreeBuilder builder(&entry->devices);
    fn(builder, *entry);
    release();
  }
  // The model text of the entry's system information.
  void set_model(const char* model) {
    fill([&](TreeBuilder&, CachedFiler& e) {
      wsifree(e.filerData.sysInfo->model);
      e.filerData.sysInfo->model = model != nullptr ? wsistrdup(model) : nullptr;
    });
  }

 private:
  struct TestClock {
    TestClock() { wbr::core::time_seam::install(0); }
  } clock_;
  wbr_test::HeldCache cache_;
  wbr_test::FilerPtr filer_;
};

// The storage hierarchy of the two replies, as the 7-mode build makes it:
// name-only nodes from the aggregate list, the disk records in them (the
// rest as top-level disks), then the RAID groups, plexes and aggregates
// rolled up bottom-up. A missing disk stays a placeholder.
inline void build_hierarchy(FilerDevices* tree, vq_elem* aggregates, vq_elem* disks, BRISMStatus* status) {
  TreeBuilder b(tree);
  auto each = [](vq_elem* parent, const char* list, auto&& fn) {
    wbr::Owner<vq_iterator, releaseIterator> it(createIterator(getChildElement(parent, list)));
    while (vq_elem* child = getNextElement(it.get())) fn(child);
  };
  each(aggregates, "aggregates", [&](vq_elem* a) {
    DeviceNode* an = b.named(DEVICE_KIND_AGGREGATE, getStringElement(a, "name"));
    each(a, "plexes", [&](vq_elem* p) {
      DeviceNode* pn = b.named(DEVICE_KIND_PLEX, getStringElement(p, "name"), an);
      each(p, "raid-groups", [&](vq_elem* r) {
        DeviceNode* rn = b.named(DEVICE_KIND_RAID, getStringElement(r, "name"), pn);
        each(r, "disks", [&](vq_elem* d) { b.named(DEVICE_KIND_DISK, getStringElement(d, "name"), rn); });
      });
    });
  });
  WSIList* records = WSIList_new();
  getDiskInfoKAPI(disks, nullptr, records, status);
  for (WSIListNode* n = WSIList_getFirst(records); n != nullptr; n = WSIList_getNext(n)) {
    auto* disk = static_cast<DiskInfo*>(WSIList_getElement(n));
    if (DeviceNode* node = findDeviceNodeByID(disk->name, tree->lists[DEVICE_KIND_DISK]))
      resetDeviceNodeData(node, DEVICE_KIND_DISK, disk->name, disk);
    else
      b.add(DEVICE_KIND_DISK, disk);
  }
  WSIList_free(records, nullptr);
  auto fill = [&](int32_t kind, auto&& make) {
    DeviceNodeList* list = tree->lists[kind];
    for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) {
      DeviceNode* node = DeviceNodeList_getElement(p);
      void* record = make(node);
      ASSERT_NE(record, nullptr) << node->ID;
      resetDeviceNodeData(node, kind, id_of(kind, record), record);
    }
  };
  fill(DEVICE_KIND_RAID, [&](DeviceNode* n) { return getRAIDInfoKAPI(n->ID, n->children, status); });
  fill(DEVICE_KIND_PLEX, [&](DeviceNode* n) { return getPlexInfoKAPI(n->ID, n->children, status); });
  fill(DEVICE_KIND_AGGREGATE,
       [&](DeviceNode* n) { return getAggregateInfoKAPI(aggregates, n->ID, n->children, status); });
}

}  // namespace da_test
