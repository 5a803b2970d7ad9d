// The cluster-mode device-tree build: no bulk fetch and no storage
// hierarchy; each level is read with its own paged requests and every one
// must succeed, so that a partial tree is never cached.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devicebuild_internal.h"
#include "devicebuild_steps_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

using namespace wbr::core::build;

// Records grouped by their volume's name folded to lower case, each group
// in list order. A level then finds a volume's records without walking the
// whole list once per volume (tens of thousands of each), and places them
// exactly as that walk would.
using Groups = std::unordered_map<std::string, std::vector<WSIListNode *>>;

std::string folded(const char *text) {
  std::string s(text);
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The named record of a visible volume node, or NULL.
VolumeInfo *named_volume(DeviceNode *node) {
  if (!complete(node, DEVICE_KIND_VOLUME)) return nullptr;
  auto *volume = static_cast<VolumeInfo *>(node->data);
  return volume->name != nullptr ? volume : nullptr;
}

// The group of the volume, taken out of groups; empty when it has none.
std::vector<WSIListNode *> take_group(Groups &groups, const char *volume) {
  std::vector<WSIListNode *> nodes;
  auto it = groups.find(folded(volume));
  if (it != groups.end()) {
    nodes.swap(it->second);
    groups.erase(it);
  }
  return nodes;
}

// Runs a level's body; memory the standard library could not get fails
// the level. Records are never in flight when the body allocates.
template <class F>
void guarded(BRISMStatus *status, F &&body) {
  if (!wbr::no_throw_void(body) && good(status)) setBRISMStatus(status, 0, kNoMemory);
}

// A reader's list is usable: made, and read with the status good. A list
// that could not be made is out of memory even when the reader said nothing.
bool read_ok(const WSIList *list, BRISMStatus *status) {
  if (list == nullptr && good(status)) setBRISMStatus(status, 0, kNoMemory);
  return list != nullptr && good(status);
}

bool no_limit(const char *text) { return text == nullptr || strcasecmp(text, "-") == 0; }

// A shared quota tree's remaining limit comes off its volume's available
// size, never below 0. False when a size cannot be read.
bool lower_available(VolumeInfo *volume, const QuotaInfo *quota, FilerDevices *tree, BRISMStatus *status) {
  if (no_limit(quota->diskLimit) || no_limit(quota->diskUsed) || !existsShareForQuota(quota, tree)) return true;
  const uint64_t limit = strToUINT64Safe(quota->diskLimit, 1024, status);
  const uint64_t used = strToUINT64Safe(quota->diskUsed, 1024, status);
  if (!good(status)) return false;
  if (used < limit) {
    const uint64_t rest = limit - used;
    volume->sizeAvailable = rest < volume->sizeAvailable ? volume->sizeAvailable - rest : 0;
  }
  return true;
}

}  // namespace

extern "C" {

int cacheFilerDevicesCMode(Filer *filer, VqServerInfo *connection, uint16_t /*threads*/, KAPIContinueFn cont,
                           FilerDevices *tree, BRISMStatus *status) noexcept {
  if (!good(status)) return 1;
  if (filer == nullptr || tree == nullptr) {
    setBRISMStatus(status, 0, kNoMemory);
    return 1;
  }
  // The only optional read: its failure was posted when set.
  wsifree(tree->iscsiNodeName);
  tree->iscsiNodeName = getISCSINodeNameKAPI(status, connection);
  clearBRISMStatus(status);

  wsifree(tree->rootVolumeName);
  tree->rootVolumeName = getRootVolumeNameKAPI(connection, status);
  if (tree->rootVolumeName == nullptr && good(status)) setBRISMStatus(status, 0, kNoMemory);

  // Shares before quotas: the available-size rule looks for the shares.
  buildVolumeCacheCMode(filer, connection, cont, nullptr, tree, 0, nullptr, status);
  buildSnapshotTreeCMode(filer, tree, nullptr, status);
  buildDirLevel(filer, tree, cont, status);
  buildShareTree(filer, tree, nullptr, status);
  buildQuotaTree(filer, tree, nullptr, status);
  buildLUNLevelCMode(filer, tree, nullptr, status);
  buildIGroupTreeCMode(filer, tree, nullptr, status);
  return good(status) ? 0 : 1;
}

void buildVolumeCacheCMode(Filer *filer, VqServerInfo *connection, KAPIContinueFn /*cont*/, const char *name,
                           FilerDevices *tree, int rebuild, DeviceNode *node, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  RecordList<VolumeInfo, freeVolume> volumes;
  if (volumes.list == nullptr) {
    setBRISMStatus(status, 0, kNoMemory);
    return;
  }
  getVolumeIterKAPICMode(filer, connection, name, volumes.list, status);
  if (!rebuild) {
    add_all(volumes, DEVICE_KIND_VOLUME, nullptr, tree, status, [](VolumeInfo *v) { return v->name; });
    return;
  }
  while (node != nullptr && good(status)) {
    VolumeInfo *volume = volumes.take();
    if (volume == nullptr) return;
    // The volume read carries no snapshots: keep the cached ones, or a
    // resize would empty the volume's snapshot list until the next run.
    auto *old = static_cast<VolumeInfo *>(node->data);
    if (old != nullptr && (volume->snapshots == nullptr || WSIList_isEmpty(volume->snapshots)))
      std::swap(volume->snapshots, old->snapshots);
    resetDeviceNodeData(node, DEVICE_KIND_VOLUME, volume->name, volume);
  }
}

void buildSnapshotTreeCMode(Filer *filer, FilerDevices *tree, const char *name, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  RecordList<SnapshotInfo, freeSnapshotInfo> snapshots(getSnapshotInfoKAPICMode(filer, name, nullptr, status));
  if (!read_ok(snapshots.list, status)) return;
  bool done = false;
  each_node(kind_list(tree, DEVICE_KIND_VOLUME), status, [&](DeviceNode *node) {
    VolumeInfo *volume = named_volume(node);
    if (done || volume == nullptr) return;
    WSIList *taken = removeSnapshotsFromList(snapshots.list, volume->name, volume->uuid, status);
    if (!good(status)) {
      freeSnapshotInfoList(taken);
      return;
    }
    if (volume->snapshots == nullptr)
      volume->snapshots = taken;
    else
      WSIList_merge(volume->snapshots, taken);
    done = name != nullptr && std::strcmp(name, volume->name) == 0;
  });
}

int existsShareForQuota(const QuotaInfo *quota, FilerDevices *tree) noexcept {
  if (quota == nullptr || quota->quotaTarget == nullptr || tree == nullptr) return 0;
  DeviceNodeList *shares = kind_list(tree, DEVICE_KIND_SHARE);
  for (WSIList *p = DeviceNodeList_getFirst(shares); p != nullptr; p = DeviceNodeList_getNext(shares, p)) {
    DeviceNode *node = node_at(p);
    if (!complete(node, DEVICE_KIND_SHARE)) continue;
    const char *path = static_cast<ShareInfo *>(node->data)->path;
    if (path != nullptr && strcasecmp(path, quota->quotaTarget) == 0) return 1;
  }
  return 0;
}

void buildQuotaTree(Filer *filer, FilerDevices *tree, const char *path, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  RecordList<QuotaInfo, freeQuotaInfo> quotas(getQuotaInfosKAPI(filer, path, tree, status));
  if (quotas.list == nullptr || !good(status)) return;
  guarded(status, [&] {
    Groups groups;
    for (WSIListNode *n = WSIList_getFirst(quotas.list); n != nullptr; n = WSIList_getNext(n)) {
      auto *quota = static_cast<QuotaInfo *>(WSIList_getElement(n));
      if (quota != nullptr && quota->volume != nullptr) groups[folded(quota->volume)].push_back(n);
    }
    each_node(kind_list(tree, DEVICE_KIND_VOLUME), status, [&](DeviceNode *node) {
      VolumeInfo *volume = named_volume(node);
      if (volume == nullptr) return;
      for (WSIListNode *n : take_group(groups, volume->name)) {
        if (!good(status)) return;
        auto *quota = static_cast<QuotaInfo *>(WSIList_removeIter(&n));
        if (addCompleteDeviceNode(DEVICE_KIND_QUOTA, quota->quotaTarget, node, quota, tree, status) == nullptr) {
          freeQuotaInfo(quota);
          return;
        }
        if (!lower_available(volume, quota, tree, status)) return;
      }
    });
  });
  // Quotas of volumes not in the tree go with the list.
}

void buildLUNLevelCMode(Filer *filer, FilerDevices *tree, const char *path, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  RecordList<LunInfo, freeLun> luns(getLunInfoKAPICMode(filer, path, tree, status));
  if (!read_ok(luns.list, status)) return;
  guarded(status, [&] {
    Groups groups;
    for (WSIListNode *n = WSIList_getFirst(luns.list); n != nullptr; n = WSIList_getNext(n)) {
      auto *lun = static_cast<LunInfo *>(WSIList_getElement(n));
      char *volume = nullptr;
      if (lun == nullptr) continue;
      if (!decodeVolDirName(lun->path, &volume, nullptr)) {
        setBRISMStatus(status, 0, kNoMemory);
        return;
      }
      wbr::CText owned(volume);
      if (volume != nullptr) groups[folded(volume)].push_back(n);  // else not under "/vol/": not cached
    }
    bool done = false;
    each_node(kind_list(tree, DEVICE_KIND_VOLUME), status, [&](DeviceNode *node) {
      VolumeInfo *volume = named_volume(node);
      if (done || volume == nullptr) return;
      for (WSIListNode *n : take_group(groups, volume->name)) {
        if (!good(status)) return;
        auto *lun = static_cast<LunInfo *>(WSIList_removeIter(&n));
        addVolumeInfoToLUNCMode(volume, lun, status);
        if (!good(status) ||
            addCompleteDeviceNode(DEVICE_KIND_LUN, lun->path, node, lun, tree, status) == nullptr) {
          freeLun(lun);
          return;
        }
        if (path != nullptr) {
          done = true;
          return;
        }
      }
    });
  });
  // LUNs of volumes not in the tree go with the list.
}

const char *toKeyMappedLUN(void *mapping) noexcept {
  return mapping != nullptr ? static_cast<MappedLUN *>(mapping)->igroupName : nullptr;
}

void buildIGroupTreeCMode(Filer *filer, FilerDevices *tree, const char *name, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  RecordList<IGroupInfo, freeIGroup> groups(getIGroupInfoKAPICMode(filer, name, tree, status));
  if (!read_ok(groups.list, status)) return;
  // Every mapping of the system, also for one named group.
  RecordList<MappedLUN, freeMappedLUN> mappings(getMappedLUNInfoKAPICMode(filer, nullptr, tree, status));
  if (!read_ok(mappings.list, status)) return;
  while (good(status)) {
    IGroupInfo *group = groups.take();
    if (group == nullptr) return;
    WSIList *own = detachMatchedObjectsFromList(mappings.list, group->name, toKeyMappedLUN,
                                                free_as<MappedLUN, freeMappedLUN>);
    if (own == nullptr) {
      setBRISMStatus(status, 0, "Insufficient memory");
      freeIGroup(group);
      return;
    }
    WSIList_free(group->mappedLUNs, free_as<MappedLUN, freeMappedLUN>);
    group->mappedLUNs = own;
    if (addCompleteDeviceNode(DEVICE_KIND_IGROUP, group->name, nullptr, group, tree, status) == nullptr)
      freeIGroup(group);
  }
}

}  // extern "C"
