// Incremental updates of the filer cache: the runners and the exported
// update calls, each a table of callbacks handed to a runner.
#include "deviceupdate_internal.h"

#include "devicecacher_internal.h"
#include "devicecontext_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/shareinfo.h"

namespace update = wbr::core::update;

namespace {

// The update calls accept a missing status record and then work on one of
// their own; their result is 0 when the status is good.
template <class F>
int run_update(BRISMStatus* status, F&& body) noexcept {
  // The substitute record lets the code below test and pass on a status without NULL checks. A
  // status that comes in failed makes the runners return at once, and the result is then 1.
  BRISMStatus own = BRISM_STATUS_INIT;
  if (status == nullptr) status = &own;
  body(status);
  // Must be worked out before the clear, because status may point at own.
  int result = update::good(status) ? 0 : 1;
  clearBRISMStatus(&own);
  return result;
}

// Locks the entry, runs the change on its tree, expires the entry when the
// change failed, releases it, and posts the failure.
template <class F>
void apply_locked(Filer* filer, BRISMStatus* status, F&& change) noexcept {
  if (CachedFiler* entry = FilerCache_lockEntry(filer, status)) {
    change(&entry->devices);
    // A failed change may have left the tree half updated. A last update time of 0 makes isExpired
    // report the entry as expired, so it becomes due for a full refresh. It is set before the
    // release because the entry may only be touched under the cache lock.
    if (!update::good(status)) entry->lastUpdateTime = 0;
    FilerCache_releaseEntry(filer);
  }
}

int slot1(DeviceFetchFn fetch, DeviceApplyFn apply, Filer* filer, const char* name, const void* argument,
          BRISMStatus* status) noexcept {
  return run_update(status, [&](BRISMStatus* s) {
    // Value initialisation leaves the unused callbacks NULL, and each runner checks just the one
    // it needs.
    DeviceUpdateOps ops{};
    ops.fetch = fetch;
    ops.apply = apply;
    performCachedFilerDeviceUpdate(&ops, filer, name, argument, s);
  });
}

int slot1(DeviceApplyFn apply, Filer* filer, const char* name, BRISMStatus* status) noexcept {
  // The name is passed twice, as the runner's name and as the callback's argument. Without a fetch
  // the callback receives NULL for the fetched data.
  return slot1(nullptr, apply, filer, name, name, status);
}

// The 7-mode fetches are set only for a 7-mode Filer record.
DeviceFetchFn fetch_7mode(Filer* filer, DeviceFetchFn fetch) {
  // In cluster mode the apply callback is run with NULL fetched data and must cope with that. The
  // NULL test also keeps cluster_mode from being asked about a missing filer; the runner then
  // returns without touching the status.
  return filer != nullptr && !update::cluster_mode(filer) ? fetch : nullptr;
}

int online(DeviceOnlineFn setter, Filer* filer, const char* name, int32_t value, BRISMStatus* status) noexcept {
  return run_update(status, [&](BRISMStatus* s) {
    // This path has no fetch; the new state arrives as value and is handed to the setter
    // unchanged.
    DeviceUpdateOps ops{};
    ops.online = setter;
    performCachedFilerDeviceOnline(&ops, filer, name, value, s);
  });
}

int slot3(DeviceRenameFn fn, Filer* filer, const char* name, const char* second, BRISMStatus* status) noexcept {
  return run_update(status, [&](BRISMStatus* s) {
    DeviceUpdateOps ops{};
    // What the second string means depends on the callback: a new name, a LUN path or an
    // initiator.
    ops.renameOrMap = fn;
    performCachedFilerDeviceRenameOrMappingUpdate(&ops, filer, name, second, s);
  });
}

// The share calls store the share name in a filter that names none; the
// filter keeps it after the call.
int share_update(DeviceApplyFn apply, Filer* filer, const char* share, ShareInfoFilter* filter,
                 BRISMStatus* status) noexcept {
  // Only the pointer is stored, so the share string must live as long as the filter is used. A
  // name already in the filter wins, because the apply callback gets the filter and not the
  // separate name: with "a" in the filter and "b" as share, it sees "a".
  if (filter != nullptr && filter->shareName == nullptr) filter->shareName = share;
  return slot1(nullptr, apply, filer, share, filter, status);
}

}  // namespace

namespace wbr::core::update {

DeviceNode* find(FilerDevices* tree, int kind, const char* id) noexcept {
  // The kind indexes the array unchecked and must be a valid device kind. The result may be a
  // placeholder; use find_complete before reading the record.
  return findDeviceNodeByID(id, tree->lists[kind]);
}

DeviceNode* find_complete(FilerDevices* tree, int kind, const char* id) noexcept {
  DeviceNode* node = find(tree, kind, id);
  // A placeholder has the named type, so comparing the type with the kind rejects it and makes it
  // right to cast data to that kind's record.
  return node != nullptr && node->type == kind && node->data != nullptr ? node : nullptr;
}

void hide(DeviceNode* node) noexcept {
  if (node == nullptr) return;
  // Hiding overwrites owner and context, and without them the node could no longer be removed from
  // its owner's children list.
  orphanDeviceNode(node);
  hideDeviceNode(node);
}

void fail(BRISMStatus* status, const char* text) noexcept { setBRISMStatus(status, 0, text); }

}  // namespace wbr::core::update

extern "C" {

// ---- Runners ----

void performCachedFilerDeviceUpdate(const DeviceUpdateOps* ops, Filer* filer, const char* name,
                                    const void* argument, BRISMStatus* status) noexcept {
  if (ops == nullptr || ops->apply == nullptr || filer == nullptr || !update::good(status)) return;
  FilerKAPIInfo* fetched = nullptr;
  // The fetch runs before the cache lock is taken, so other users of the cache are not held up
  // while the data is collected.
  if (ops->fetch != nullptr) fetched = ops->fetch(filer, filer->connection, name, status);
  // After a failed fetch the tree is not touched, and the entry keeps its last update time instead
  // of being expired.
  if (update::good(status))
    apply_locked(filer, status, [&](FilerDevices* tree) { ops->apply(filer, fetched, argument, tree, status); });
  // Reached whether or not the apply ran. The callback must not leave pointers into the fetched
  // data in the tree.
  freeFilerKAPIInfo(fetched);
  // Logged once the entry has been released, so the cache lock is not held while messages are
  // posted.
  logCacheError(status);
}

void performCachedFilerDeviceOnline(const DeviceUpdateOps* ops, Filer* filer, const char* name, int32_t value,
                                    BRISMStatus* status) noexcept {
  if (ops == nullptr || ops->online == nullptr || filer == nullptr || !update::good(status)) return;
  // There is nothing to fetch or free here, so the whole update happens under the lock. The setter
  // does not get the filer, only the name, the value and the tree.
  apply_locked(filer, status, [&](FilerDevices* tree) { ops->online(name, value, tree, status); });
  logCacheError(status);
}

void performCachedFilerDeviceRenameOrMappingUpdate(const DeviceUpdateOps* ops, Filer* filer, const char* name,
                                                   const char* second, BRISMStatus* status) noexcept {
  if (ops == nullptr || ops->renameOrMap == nullptr || filer == nullptr || !update::good(status)) return;
  // Same course as the online runner, but the callback also receives the filer and two strings.
  apply_locked(filer, status, [&](FilerDevices* tree) { ops->renameOrMap(filer, name, second, tree, status); });
  logCacheError(status);
}

// ---- LUNs ----

int FilerCache_deleteLUN(Filer* filer, const char* path, BRISMStatus* status) noexcept {
  // Removing needs no data from the filer, so the delete calls set no fetch in either mode.
  return slot1(deleteLUNDevice, filer, path, status);
}
int FilerCache_addLUN(Filer* filer, const char* path, BRISMStatus* status) noexcept {
  // The path is given twice: first for the fetch, then as the argument that the apply callback
  // uses to place the LUN.
  return slot1(fetch_7mode(filer, newFilerKAPILUNStackInfo), addLUNDevice, filer, path, path, status);
}
int FilerCache_modifyLUN(Filer* filer, const char* path, BRISMStatus* status) noexcept {
  return slot1(fetch_7mode(filer, newFilerKAPILUNStackInfo), modifyLUNDevice, filer, path, path, status);
}
int FilerCache_updateLUNMappingState(Filer* filer, const char* path, BRISMStatus* status) noexcept {
  // Uses the plain LUN fetch where add and modify use the stack fetch.
  return slot1(fetch_7mode(filer, newFilerKAPILUNInfo), modifyLUNMapping, filer, path, path, status);
}
int FilerCache_onlineLUN(Filer* filer, const char* path, int32_t value, BRISMStatus* status) noexcept {
  return online(onlineLUNDevice, filer, path, value, status);
}

// ---- Volumes ----

int FilerCache_deleteVolume(Filer* filer, const char* volume, BRISMStatus* status) noexcept {
  return slot1(deleteVolumeDevice, filer, volume, status);
}
int FilerCache_modifyVolume(Filer* filer, const char* volume, BRISMStatus* status) noexcept {
  // The same fetch serves adding and modifying; only the apply callback differs.
  return slot1(fetch_7mode(filer, newFilerKAPIVolumeStackInfo), modifyVolumeDevice, filer, volume, volume,
               status);
}
int FilerCache_addVolume(Filer* filer, const char* volume, BRISMStatus* status) noexcept {
  return slot1(fetch_7mode(filer, newFilerKAPIVolumeStackInfo), addVolumeDevice, filer, volume, volume,
               status);
}
int FilerCache_onlineVolume(Filer* filer, const char* volume, int32_t value, BRISMStatus* status) noexcept {
  return online(onlineVolumeDevice, filer, volume, value, status);
}

// ---- Aggregates and disks ----

int FilerCache_deleteAggregate(Filer* filer, const char* aggregate, BRISMStatus* status) noexcept {
  return slot1(deleteAggregateDevice, filer, aggregate, status);
}
// The aggregate fetch is set in both modes.
int FilerCache_modifyAggregate(Filer* filer, const char* aggregate, BRISMStatus* status) noexcept {
  return slot1(newFilerKAPIAggregateStackInfo, modifyAggregateDevice, filer, aggregate, aggregate, status);
}
int FilerCache_addAggregate(Filer* filer, const char* aggregate, BRISMStatus* status) noexcept {
  return slot1(newFilerKAPIAggregateStackInfo, addNewAggregateDevice, filer, aggregate, aggregate, status);
}
int FilerCache_onlineAggregate(Filer* filer, const char* aggregate, int32_t value, BRISMStatus* status) noexcept {
  return online(onlineAggregateDevice, filer, aggregate, value, status);
}
int FilerCache_renameAggregate(Filer* filer, const char* name, const char* newName, BRISMStatus* status) noexcept {
  // The new name travels as the second string of the rename runner, and nothing is fetched.
  return slot3(renameAggregateDevice, filer, name, newName, status);
}
int FilerCache_changeDiskState(Filer* filer, const char* disk, const char* state, BRISMStatus* status) noexcept {
  // This callback takes two strings and no filer, which fits none of the runner tables. The body
  // therefore repeats what a runner does: check the filer and status, apply under the lock, log
  // afterwards.
  return run_update(status, [&](BRISMStatus* s) {
    if (filer == nullptr || !update::good(s)) return;
    apply_locked(filer, s, [&](FilerDevices* tree) { changeDiskDeviceState(disk, state, tree, s); });
    logCacheError(s);
  });
}

// ---- Shares and local file systems ----

int FilerCache_addShare(Filer* filer, const char* share, ShareInfoFilter* filter, BRISMStatus* status) noexcept {
  return share_update(addShareDevice, filer, share, filter, status);
}
int FilerCache_updateShare(Filer* filer, const char* share, ShareInfoFilter* filter,
                           BRISMStatus* status) noexcept {
  return share_update(updateShareDevice, filer, share, filter, status);
}
int FilerCache_deleteShare(Filer* filer, const char* share, ShareInfoFilter* /*ignored*/,
                           BRISMStatus* status) noexcept {
  // The share name itself is the callback's argument here, unlike the add and update calls, which
  // pass the filter.
  return slot1(deleteShareDevice, filer, share, status);
}
void FilerCache_addDir(Filer* filer, const char* volume, const char* directory, BRISMStatus* status) noexcept {
  // The result of run_update is dropped, so a caller that passes no status learns of a failure
  // only from the log.
  run_update(status, [&](BRISMStatus* s) {
    if (filer == nullptr || !update::good(s)) return;
    char* path = makeAbsolutePath(volume, directory);
    if (path == nullptr) {
      setBRISMStatusMemory(s);
      // Logged here because the runner, which would otherwise do it, is not reached.
      logCacheError(s);
      return;
    }
    // The nested call gets s, which is never NULL, so its failure lands in the same record and its
    // return value can be ignored.
    slot1(nullptr, addDirDevice, filer, path, path, s);
    // The path is released as soon as the update returns, so addDirDevice must copy whatever part
    // of it the tree keeps.
    wsifree(path);
  });
}
int FilerCache_deleteDir(Filer* filer, const char* path, BRISMStatus* status) noexcept {
  // Takes the finished path, while FilerCache_addDir builds it from volume and directory.
  return slot1(deleteDirDevice, filer, path, status);
}

// ---- Quotas ----

int FilerCache_addQuota(Filer* filer, const char* path, BRISMStatus* status) noexcept {
  // Quota updates set no fetch in either mode, so their callbacks receive just the path or target
  // and the tree to work on.
  return slot1(addQuotaDevice, filer, path, status);
}
int FilerCache_modifyQuota(Filer* filer, const char* target, BRISMStatus* status) noexcept {
  return slot1(modifyQuotaDevice, filer, target, status);
}
int FilerCache_deleteQuota(Filer* filer, const char* target, BRISMStatus* status) noexcept {
  return slot1(deleteQuotaDevice, filer, target, status);
}

// ---- Initiator groups ----

int FilerCache_addIGroup(Filer* filer, const char* group, BRISMStatus* status) noexcept {
  return slot1(fetch_7mode(filer, newFilerKAPIIGroupStackInfo), addIGroupDevice, filer, group, group, status);
}
int FilerCache_deleteIGroup(Filer* filer, const char* group, BRISMStatus* status) noexcept {
  return slot1(deleteIGroupDevice, filer, group, status);
}
int FilerCache_addMappedLUNToIGroup(Filer* filer, const char* group, const char* path,
                                    BRISMStatus* status) noexcept {
  // The group is the name to look up and the LUN path the second string; swapping them would still
  // compile.
  return slot3(addLUNToIGroup, filer, group, path, status);
}
int FilerCache_removeMappedLUNFromIGroup(Filer* filer, const char* group, const char* path,
                                         BRISMStatus* status) noexcept {
  return slot3(removeLUNFromIGroup, filer, group, path, status);
}
int FilerCache_addInitiatorToIGroup(Filer* filer, const char* group, const char* initiator,
                                    BRISMStatus* status) noexcept {
  return slot3(addInitToIGroup, filer, group, initiator, status);
}
int FilerCache_removeInitiatorFromIGroup(Filer* filer, const char* group, const char* initiator,
                                         BRISMStatus* status) noexcept {
  return slot3(removeInitFromIGroup, filer, group, initiator, status);
}
int FilerCache_renameIGroup(Filer* filer, const char* group, const char* newName, BRISMStatus* status) noexcept {
  // Changes the tree under the lock like the other two-string calls; if the callback fails, the
  // entry is expired.
  return slot3(renameIGroupName, filer, group, newName, status);
}

}  // extern "C"
