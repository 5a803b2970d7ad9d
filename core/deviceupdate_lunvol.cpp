// Incremental updates of LUNs and volumes. 7-mode nodes are refreshed from
// the fetched stack (or a stack fetched under the lock); cluster-mode
// volumes are read again and LUNs placed again by the level builders.
#include "deviceupdate_internal.h"

#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

using namespace wbr::core::update;

constexpr const char kNoVolumeInPath[] = "Device Proccessor: Could not retrieve Volume name from Lun path";
// The cluster-mode helpers below report a missing node as "not found in the cache"; the plain "not
// found" texts come from the other lookups and from the online setters.
constexpr const char kLUNNotFound[] = "Device Proccessor: LUN not found";
constexpr const char kLUNNotCached[] = "Device Proccessor: LUN not found in the cache";
constexpr const char kVolumeNotFound[] = "Device Proccessor: Volume not found";
constexpr const char kVolumeNotCached[] = "Device Proccessor: Volume not found in the cache";

// The volume a LUN path names (a new text), or NULL with the status failed.
wbr::CText volume_of(const char* path, BRISMStatus* status) {
  wbr::CText volume(getVolumeNameFromLUNPath(path, status));
  // Callers test only the returned text, so a null result has to arrive together with a failed
  // status.
  if (!volume) fail(status, kNoVolumeInPath);
  return volume;
}

// Cluster mode: hides the cached LUN of the path; false with "LUN not
// found in the cache" when there is none.
bool hide_cached_lun(FilerDevices* tree, const char* path, BRISMStatus* status) {
  // A node that has only its name is accepted here too: it is being hidden, so its record is not
  // needed.
  DeviceNode* lun = find(tree, DEVICE_KIND_LUN, path);
  if (lun == nullptr) fail(status, kLUNNotCached);
  hide(lun);
  return lun != nullptr;
}

// Cluster mode: the named volume's record read again.
void rebuild_named_volume(Filer* filer, FilerDevices* tree, const char* name, BRISMStatus* status) {
  // find rather than find_complete, since the record is about to be read again and a name-only
  // node can receive it.
  DeviceNode* volume = find(tree, DEVICE_KIND_VOLUME, name);
  if (volume == nullptr) return fail(status, kVolumeNotCached);
  rebuild_volume(filer, tree, volume, status);
}

// A 7-mode volume node and the aggregate above it, refreshed in that order.
void refresh_volume_stack(DeviceNode* volume, FilerKAPIInfo* fetched, BRISMStatus* status) {
  if (volume == nullptr) return;
  // The aggregate goes first because the volume is then read with its owner node already
  // refreshed. A volume without an owner skips this step. If the aggregate fails, the next call
  // sees the failed status and leaves the volume's record as it was.
  modifyNodeDataKAPI(volume->owner, fetched, DEVICE_KIND_AGGREGATE, status);
  modifyNodeDataKAPI(volume, fetched, DEVICE_KIND_VOLUME, status);
}

// 7-mode: the volume's stack fetched now, with the lock held.
void refetch_volume_stack(Filer* filer, DeviceNode* volume, BRISMStatus* status) {
  if (volume == nullptr || !good(status)) return;
  // The request goes out on the Filer's own connection while the lock is held, for applies that
  // learn only from the tree which volume they affect. The replies are freed on return, after the
  // new records have been read from them.
  wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo> stack(
      newFilerKAPIVolumeStackInfo(filer, filer->connection, volume->ID, status));
  if (stack) refresh_volume_stack(volume, stack.get(), status);
}

// The first record of a temporary list filled by read; the rest is freed.
template <class T, void (*FreeList)(WSIList*), class Read>
T* first_read(BRISMStatus* status, Read&& read) {
  // The owner frees the list on every return, including records read before a failure.
  wbr::Owner<WSIList, FreeList> list(WSIList_new());
  if (!list) {
    fail(status, "Device Proccessor: Insufficient memory");
    return nullptr;
  }
  read(list.get());
  if (!good(status)) return nullptr;
  // Removing the element from the list hands its ownership to the caller; left in, it would be
  // freed with the list when this function returns.
  return static_cast<T*>(WSIList_remove(list.get(), WSIList_getFirstElement(list.get(), 0, nullptr)));
}

}  // namespace

extern "C" {

// ---- Node refresh ----

VolumeInfo* getOneVolumeInfoKAPI(FilerKAPIInfo* fetched, const char* name, DeviceNode* aggregate,
                                 BRISMStatus* status) noexcept {
  auto* volume = first_read<VolumeInfo, freeVolumeInfo>(
      status, [&](WSIList* list) { getVolumeInfoKAPI(fetched, name, aggregate, list, status); });
  // Null with a good status means the read worked but matched nothing. Null with a failed status
  // already has its cause recorded, so no second failure is added.
  if (volume == nullptr && good(status)) fail(status, "Device Proccessor: Requested Volume does not exist in KAPI result");
  return volume;
}

LunInfo* getOneLUNInfoKAPI(FilerKAPIInfo* fetched, const char* path, DeviceNode* volume,
                           BRISMStatus* status) noexcept {
  // The caller owns the returned record; modifyNodeDataKAPI passes it on to the node.
  auto* lun = first_read<LunInfo, freeLunInfo>(
      status, [&](WSIList* list) { getLunInfoKAPI(fetched, path, volume, list, status); });
  if (lun == nullptr && good(status)) fail(status, "Device Proccessor: Requested LUN does not exist in KAPI result");
  return lun;
}

// Doing nothing on a failed status lets callers chain several refreshes and check only the final
// outcome. The node's current ID is the search key, and the new record's own name or path becomes
// the ID. The old record is replaced only once a new one has been read, so a failed read leaves
// the node unchanged.
void modifyNodeDataKAPI(DeviceNode* node, FilerKAPIInfo* fetched, int32_t kind, BRISMStatus* status) noexcept {
  if (node == nullptr || fetched == nullptr || !good(status)) return;
  switch (kind) {
    case DEVICE_KIND_LUN:
      if (LunInfo* lun = getOneLUNInfoKAPI(fetched, node->ID, node->owner, status))
        resetDeviceNodeData(node, kind, lun->path, lun);
      return;
    case DEVICE_KIND_VOLUME:
      if (VolumeInfo* volume = getOneVolumeInfoKAPI(fetched, node->ID, node->owner, status))
        resetDeviceNodeData(node, kind, volume->name, volume);
      return;
    case DEVICE_KIND_AGGREGATE:
      // Aggregates are read with the node's children, where LUNs and volumes are read with the
      // owner.
      if (AggregateInfo* aggregate = getAggregateInfoKAPI(fetched->aggregates.reply, node->ID, node->children, status))
        resetDeviceNodeData(node, kind, aggregate->name, aggregate);
      else
        fail(status, "Device Proccessor: Failed to locate aggregate while updating cache");
      return;
    default:
      fail(status, "Device Proccessor: Attempt to updated unsupported device type");
  }
}

// ---- LUNs ----

void deleteLUNDevice(Filer* filer, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                     BRISMStatus* status) noexcept {
  const char* path = as_name(argument);
  if (!good(status)) return;
  if (cluster_mode(filer)) {
    wbr::CText volumeName = volume_of(path, status);
    // The volume name is extracted before anything is hidden, so a path without one fails with the
    // tree unchanged.
    if (volumeName && hide_cached_lun(tree, path, status)) rebuild_named_volume(filer, tree, volumeName.get(), status);
    return;
  }
  DeviceNode* lun = find(tree, DEVICE_KIND_LUN, path);
  if (lun == nullptr) return fail(status, kLUNNotFound);
  // The owner must be taken before hide, which orphans the node; afterwards the volume to refresh
  // could no longer be reached from the LUN.
  DeviceNode* volume = lun->owner;
  hide(lun);
  refetch_volume_stack(filer, volume, status);
}

void modifyLUNDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                     BRISMStatus* status) noexcept {
  const char* path = as_name(argument);
  if (!good(status)) return;
  // In 7-mode the name itself is not used further, but a path that names no volume still fails
  // here before any node changes.
  wbr::CText volumeName = volume_of(path, status);
  if (!volumeName) return;
  if (cluster_mode(filer)) {
    // The LUN is replaced, not edited: the old node is hidden first so that the newly placed one
    // does not appear beside it. The volume is read last, and only if placing succeeded.
    if (!hide_cached_lun(tree, path, status)) return;
    place_luns(filer, tree, path, status);
    if (good(status)) rebuild_named_volume(filer, tree, volumeName.get(), status);
    return;
  }
  DeviceNode* lun = find(tree, DEVICE_KIND_LUN, path);
  if (lun == nullptr) return fail(status, kLUNNotFound);
  // Refreshes run from the top down: for "/vol/v1/a", first the aggregate above v1, then v1, then
  // the LUN, whose record is read with v1's node as its owner.
  refresh_volume_stack(lun->owner, fetched, status);
  modifyNodeDataKAPI(lun, fetched, DEVICE_KIND_LUN, status);
}

void addLUNDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                  BRISMStatus* status) noexcept {
  const char* path = as_name(argument);
  if (!good(status)) return;
  wbr::CText volumeName = volume_of(path, status);
  if (!volumeName) return;
  // A LUN already cached (a caching run may have seen it first) is
  // refreshed, never listed twice.
  DeviceNode* existing = find(tree, DEVICE_KIND_LUN, path);
  if (cluster_mode(filer)) {
    // The volume comes first because this fails when it is not cached, and the existing LUN is
    // then still visible.
    rebuild_named_volume(filer, tree, volumeName.get(), status);
    if (!good(status)) return;
    hide(existing);
    place_luns(filer, tree, path, status);
    return;
  }
  DeviceNode* volume = find(tree, DEVICE_KIND_VOLUME, volumeName.get());
  if (volume == nullptr) return fail(status, "Device Proccessor: Failed to find LUN volume");
  if (existing != nullptr) return modifyLUNDevice(filer, fetched, path, tree, status);
  // The node starts with only its name and owner, which modifyNodeDataKAPI needs to look up the
  // record.
  DeviceNode* lun = addNamedDeviceNode(DEVICE_KIND_LUN, path, volume, tree, status);
  if (lun == nullptr) return;
  refresh_volume_stack(volume, fetched, status);
  modifyNodeDataKAPI(lun, fetched, DEVICE_KIND_LUN, status);
  // A failed refresh would otherwise leave a visible LUN without its record.
  if (!good(status)) hide(lun);
}

void modifyLUNMapping(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                      BRISMStatus* status) noexcept {
  const char* path = as_name(argument);
  if (!good(status)) return;
  if (cluster_mode(filer)) {
    // Unlike modifyLUNDevice, a mapping change leaves the volume and aggregate records alone in
    // both modes.
    if (hide_cached_lun(tree, path, status)) place_luns(filer, tree, path, status);
    return;
  }
  DeviceNode* lun = find(tree, DEVICE_KIND_LUN, path);
  if (lun == nullptr) return fail(status, kLUNNotFound);
  modifyNodeDataKAPI(lun, fetched, DEVICE_KIND_LUN, status);
}

void onlineLUNDevice(const char* path, int32_t value, FilerDevices* tree, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* lun = find_complete(tree, DEVICE_KIND_LUN, path);
  if (lun == nullptr) return fail(status, kLUNNotFound);
  // The value is stored as given, whereas onlineVolumeDevice reduces it to 0 or 1.
  static_cast<LunInfo*>(lun->data)->online = value;
}

// ---- Volumes ----

void deleteVolumeDevice(Filer* filer, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                        BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* volume = find(tree, DEVICE_KIND_VOLUME, as_name(argument));
  if (volume == nullptr) return fail(status, kVolumeNotFound);
  // Read before hide orphans the volume. The LUNs and other nodes below it are hidden with it, so
  // only the aggregate's record is left to refresh.
  DeviceNode* aggregate = volume->owner;
  hide(volume);
  if (aggregate == nullptr) return;
  wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo> fetched(
      newFilerKAPIAggregateInfo(filer, filer->connection, aggregate->ID, status));
  if (fetched) modifyNodeDataKAPI(aggregate, fetched.get(), DEVICE_KIND_AGGREGATE, status);
}

void modifyVolumeDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                        BRISMStatus* status) noexcept {
  if (!good(status)) return;
  const char* name = as_name(argument);
  if (cluster_mode(filer)) return rebuild_named_volume(filer, tree, name, status);
  DeviceNode* volume = find(tree, DEVICE_KIND_VOLUME, name);
  if (volume == nullptr) return fail(status, kVolumeNotFound);
  refresh_volume_stack(volume, fetched, status);
}

void addVolumeDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                     BRISMStatus* status) noexcept {
  if (!good(status)) return;
  const char* name = as_name(argument);
  if (find(tree, DEVICE_KIND_VOLUME, name) != nullptr) return modifyVolumeDevice(filer, fetched, name, tree, status);
  DeviceNode* aggregate = nullptr;
  // The argument names only the volume; its aggregate is known from the fetched replies. Without
  // replies or that name, the add fails before a node is created.
  if (fetched != nullptr && fetched->aggregates.entryName != nullptr)
    aggregate = find(tree, DEVICE_KIND_AGGREGATE, fetched->aggregates.entryName);
  if (aggregate == nullptr) return fail(status, "Device Proccessor: Volume Aggregate not found");
  DeviceNode* volume = addNamedDeviceNode(DEVICE_KIND_VOLUME, name, aggregate, tree, status);
  if (volume == nullptr) return;
  refresh_volume_stack(volume, fetched, status);
  if (good(status)) {
    // The volume's root directory gets a node as well. addDirDevice expects an absolute path, so
    // volume "v1" is passed as "/vol/v1".
    wbr::CText root(makeAbsolutePath(name, nullptr));
    if (root)
      addDirDevice(filer, fetched, root.get(), tree, status);
    else
      setBRISMStatusMemory(status);
  }
  // This also covers a failed root directory: hiding the volume takes its subtree along. The
  // aggregate keeps its refreshed record.
  if (!good(status)) hide(volume);
}

void onlineVolumeDevice(const char* name, int32_t value, FilerDevices* tree, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* volume = find_complete(tree, DEVICE_KIND_VOLUME, name);
  if (volume == nullptr) return fail(status, kVolumeNotFound);
  // Any nonzero value counts as online, so 2 and -1 are both stored as 1.
  static_cast<VolumeInfo*>(volume->data)->online = value != 0 ? 1 : 0;
}

}  // extern "C"
