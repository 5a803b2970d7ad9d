// The 7-mode device-tree build of a caching run from the bulk fetch. Only
// the fetch is essential: a later level's failure ends the build there, and
// the tree built so far (unfilled names included) is kept.
#include "devicebuild_internal.h"

#include "bg_thread_internal.h"
#include "devicecontext_internal.h"
#include "devicebuild_steps_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

using namespace wbr::core::build;
using Iter = wbr::Owner<vq_iterator, releaseIterator>;

// The children of a list element, each named by its nameTag text, as
// placeholders of the kind under owner; nested(child, node) goes on below
// each one. A child without a name fails with noName.
template <class Nested>
void name_children(vq_elem *list, const char *nameTag, int kind, DeviceNode *owner, FilerDevices *tree,
                   const char *noName, const char *noIterator, BRISMStatus *status, Nested &&nested) {
  Iter it(createIterator(list));
  if (!it) {
    setBRISMStatus(status, 0, noIterator);
    return;
  }
  while (good(status)) {
    vq_elem *child = getNextElement(it.get());
    if (child == nullptr) return;
    const char *name = getStringElement(child, nameTag);
    if (name == nullptr) {
      setBRISMStatus(status, 0, noName);
      return;
    }
    DeviceNode *node = addNamedDeviceNode(kind, name, owner, tree, status);
    if (node != nullptr) nested(child, node);
  }
}

// The child list that a level below needs; noList when it is missing.
vq_elem *required_list(vq_elem *entry, const char *tag, const char *noList, BRISMStatus *status) {
  vq_elem *list = getChildElement(entry, tag);
  if (list == nullptr) setBRISMStatus(status, 0, noList);
  return list;
}

// Fills every visible node of the kind that holds only its name with the
// record roll_up(node) makes from what is below it. No record leaves the
// placeholder; with noRecord it also fails the level, replacing the
// reader's own text.
template <class T, class RollUp>
void fill_level(FilerDevices *tree, int kind, const char *noRecord, BRISMStatus *status, RollUp &&roll_up) {
  each_node(kind_list(tree, kind), status, [&](DeviceNode *node) {
    if (node->type != DEVICE_NODE_NAMED) return;
    T *record = roll_up(node);
    if (record != nullptr)
      resetDeviceNodeData(node, kind, record->name, record);
    else if (noRecord != nullptr)
      setBRISMStatus(status, 0, noRecord);
  });
}

// The 7-mode build after the bulk fetch. Each level after the iSCSI steps
// runs only while the status is good; once the library unloads no further
// level is started.
void build_from_bulk(Filer *filer, VqServerInfo *connection, FilerKAPIInfo *bulk, FilerDevices *tree,
                     KAPIContinueFn cont, BRISMStatus *status) {
  // Optional steps: their failures were posted when set.
  buildIGroupTree(bulk, tree, status);
  if (good(status)) addIGroupDevices(filer, bulk, tree, status);
  clearBRISMStatus(status);
  wsifree(tree->iscsiNodeName);
  tree->iscsiNodeName = getISCSINodeNameKAPI(status, connection);
  clearBRISMStatus(status);
  tree->iscsiNodeState = getNodeState(status, filer);
  clearBRISMStatus(status);

  auto level = [&](auto &&step) {
    if (good(status) && !wbr::core::bg::unloading()) step();
  };
  level([&] { buildAggregateTree(bulk, tree, status); });
  level([&] { addAggregateDevices(bulk, tree, status); });
  level([&] { buildVolumeLevel(filer, bulk, tree, status); });
  level([&] { buildLUNLevel(bulk, tree, status); });
  // Whatever happened to the levels before: the share placement needs it.
  wsifree(tree->rootVolumeName);
  tree->rootVolumeName = yankRootVolumeFromKAPIInfo(bulk);
  level([&] { buildDirLevel(filer, tree, cont, status); });
  level([&] { buildShareTree(filer, tree, nullptr, status); });
  // The levels after a failure are missing; what was built stays cached.
  clearBRISMStatus(status);
}

}  // namespace

extern "C" {

int cacheFilerDevices(Filer *filer, VqServerInfo *connection, uint16_t threads, KAPIContinueFn cont,
                      FilerDevices *tree, BRISMStatus *status) noexcept {
  if (!good(status)) return 1;
  if (filer == nullptr || tree == nullptr) {
    setBRISMStatus(status, 0, kNoMemory);
    return 1;
  }
  if (filer->clusterMode) return cacheFilerDevicesCMode(filer, connection, threads, cont, tree, status);

  wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo> bulk(newFilerKAPIStackInfo(filer, connection, threads, cont, status));
  if (!bulk) {
    if (good(status)) setBRISMStatus(status, 0, kNoMemory);
    clearFilerDevices(tree);
    return 1;
  }
  build_from_bulk(filer, connection, bulk.get(), tree, cont, status);
  return 0;
}

// ---- Initiator groups ----

void buildIGroupTree(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (bulk == nullptr || !good(status)) return;
  vq_elem *groups = getChildElement(bulk->igroups.reply, "initiator-groups");
  if (groups != nullptr) addIGroupTree(groups, tree, status);
}

void addIGroupTree(vq_elem *groups, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  name_children(groups, "initiator-group-name", DEVICE_KIND_IGROUP, nullptr, tree,
                "Device Proccessor: Failed to get igroup name", "Device Proccessor: Failed to iterate igroups",
                status, [](vq_elem *, DeviceNode *) {});
}

void addIGroupDevices(Filer *filer, FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (bulk == nullptr || tree == nullptr || !good(status)) return;
  fill_level<IGroupInfo>(tree, DEVICE_KIND_IGROUP,
                         "Device Proccessor: Failed to locate igroup while building device tree", status,
                         [&](DeviceNode *node) {
                           return getIGroupInfoKAPI(filer, bulk->igroups.reply, bulk->igroupFanOut, node->ID, status);
                         });
}

// ---- The storage hierarchy ----

void buildAggregateTree(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (bulk == nullptr || !good(status)) return;
  vq_elem *aggregates = getChildElement(bulk->aggregates.reply, "aggregates");
  if (aggregates != nullptr) addAggregateTree(aggregates, tree, status);
}

void addAggregateTree(vq_elem *aggregates, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  name_children(aggregates, "name", DEVICE_KIND_AGGREGATE, nullptr, tree,
                "Device Proccessor: Failed to identify Aggregate name",
                "Device Proccessor: Failed to iterate aggregates", status, [&](vq_elem *entry, DeviceNode *node) {
                  vq_elem *plexes =
                      required_list(entry, "plexes", "Device Proccessor: Failed to identify aggregate plexes", status);
                  if (plexes != nullptr) addPlexTree(plexes, node, tree, status);
                });
}

void addPlexTree(vq_elem *plexes, DeviceNode *aggregate, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  name_children(plexes, "name", DEVICE_KIND_PLEX, aggregate, tree, "Device Proccessor: Failed to identify plex name",
                "Device Proccessor: Failed to iterate plexes", status, [&](vq_elem *entry, DeviceNode *node) {
                  vq_elem *groups =
                      required_list(entry, "raid-groups", "Device Proccessor: Failed to identify RAID groups", status);
                  if (groups != nullptr) addRAIDTree(groups, node, tree, status);
                });
}

void addRAIDTree(vq_elem *raidGroups, DeviceNode *plex, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  name_children(raidGroups, "name", DEVICE_KIND_RAID, plex, tree, "Device Proccessor: Failed to identify raid name",
                "Device Proccessor: Failed to iterate raids", status, [&](vq_elem *entry, DeviceNode *node) {
                  vq_elem *disks =
                      required_list(entry, "disks", "Device Proccessor: Failed to identify RAID Disks", status);
                  if (disks != nullptr) addDiskTree(disks, node, tree, status);
                });
}

void addDiskTree(vq_elem *disks, DeviceNode *raidGroup, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  // The disk level reports with the RAID level's texts.
  name_children(disks, "name", DEVICE_KIND_DISK, raidGroup, tree, "Device Proccessor: Failed to identify raid name",
                "Device Proccessor: Failed to iterate raids", status, [](vq_elem *, DeviceNode *) {});
}

void addAggregateDevices(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (bulk == nullptr || tree == nullptr || !good(status)) return;
  // Bottom-up: each level's record is rolled up from the records below it.
  {
    RecordList<DiskInfo, freeDisk> disks;
    if (disks.list == nullptr) {
      setBRISMStatus(status, 0, kNoMemory);
      return;
    }
    getDiskInfoKAPI(bulk->disks.reply, nullptr, disks.list, status);
    while (good(status)) {
      DiskInfo *disk = disks.take();
      if (disk == nullptr) break;
      DeviceNode *named = findDeviceNodeByID(disk->name, kind_list(tree, DEVICE_KIND_DISK));
      if (named != nullptr) {
        resetDeviceNodeData(named, DEVICE_KIND_DISK, disk->name, disk);
      } else if (addCompleteDeviceNode(DEVICE_KIND_DISK, disk->name, nullptr, disk, tree, status) == nullptr) {
        freeDisk(disk);  // a spare or broken disk, in no RAID group
      }
    }
  }
  fill_level<RAIDInfo>(tree, DEVICE_KIND_RAID, nullptr, status,
                       [&](DeviceNode *node) { return getRAIDInfoKAPI(node->ID, node->children, status); });
  fill_level<PlexInfo>(tree, DEVICE_KIND_PLEX, nullptr, status,
                       [&](DeviceNode *node) { return getPlexInfoKAPI(node->ID, node->children, status); });
  fill_level<AggregateInfo>(
      tree, DEVICE_KIND_AGGREGATE, "Device Proccessor: Failed to locate aggregate while building device tree",
      status, [&](DeviceNode *node) {
        return getAggregateInfoKAPI(bulk->aggregates.reply, node->ID, node->children, status);
      });
}

// ---- Volumes and LUNs ----

void buildVolumeLevel(Filer * /*filer*/, FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (bulk == nullptr || tree == nullptr || !good(status)) return;
  each_node(kind_list(tree, DEVICE_KIND_AGGREGATE), status, [&](DeviceNode *aggregate) {
    if (!complete(aggregate, DEVICE_KIND_AGGREGATE)) return;
    RecordList<VolumeInfo, freeVolume> volumes;
    if (volumes.list == nullptr) {
      setBRISMStatus(status, 0, kNoMemory);
      return;
    }
    getVolumeInfoKAPI(bulk, nullptr, aggregate, volumes.list, status);
    // Owned by the aggregate, not listed in its children.
    add_all(volumes, DEVICE_KIND_VOLUME, aggregate, tree, status, [](VolumeInfo *v) { return v->name; });
  });
}

void buildLUNLevel(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept {
  if (bulk == nullptr || tree == nullptr || !good(status)) return;
  each_node(kind_list(tree, DEVICE_KIND_VOLUME), status, [&](DeviceNode *volume) {
    if (!complete(volume, DEVICE_KIND_VOLUME)) return;
    RecordList<LunInfo, freeLun> luns;
    if (luns.list == nullptr) {
      setBRISMStatus(status, 0, kNoMemory);
      return;
    }
    getLunInfoKAPI(bulk, nullptr, volume, luns.list, status);
    add_all(luns, DEVICE_KIND_LUN, volume, tree, status, [](LunInfo *l) { return l->path; });
  });
}

}  // extern "C"
