// Incremental updates of a cache entry: the update calls of devicecacher.h
// fill a DeviceUpdateOps table and hand it to a runner, which fetches
// outside the cache lock, applies the change to the entry's tree under it,
// and expires the entry when the apply fails.
//
// Every apply runs with the cache lock held and sends its requests (when it
// sends any) on the calling Filer's own connection; nothing here may take
// the cache lock again, so only parsers and unlocked readers are called.
// An apply does nothing when the status has already failed; afterwards the
// status is its outcome.
#pragma once

#include <stdint.h>

#include "devicecontext_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/kapi.h"

typedef struct ShareInfoFilter ShareInfoFilter;
typedef struct VolumeInfo VolumeInfo;
typedef struct LunInfo LunInfo;

extern "C" {

typedef FilerKAPIInfo *(*DeviceFetchFn)(Filer *filer, VqServerInfo *connection, const char *name,
                                       BRISMStatus *status);
// argument: the object's name, or the caller's filter record.
typedef void (*DeviceApplyFn)(Filer *filer, FilerKAPIInfo *fetched, const void *argument, FilerDevices *tree,
                              BRISMStatus *status);
typedef void (*DeviceOnlineFn)(const char *name, int32_t value, FilerDevices *tree, BRISMStatus *status);
typedef void (*DeviceRenameFn)(Filer *filer, const char *name, const char *second, FilerDevices *tree,
                               BRISMStatus *status);

// The callbacks of one update call; unset slots are NULL.
typedef struct DeviceUpdateOps {
  DeviceFetchFn fetch;
  DeviceApplyFn apply;
  DeviceOnlineFn online;
  DeviceRenameFn renameOrMap;
} DeviceUpdateOps;

// ---- Runners ----

// fetch (no lock), then apply under the cache lock; a failed apply expires
// the entry, a failed fetch leaves it untouched. Failures are posted.
void performCachedFilerDeviceUpdate(const DeviceUpdateOps *ops, Filer *filer, const char *name,
                                    const void *argument, BRISMStatus *status) noexcept;
void performCachedFilerDeviceOnline(const DeviceUpdateOps *ops, Filer *filer, const char *name, int32_t value,
                                    BRISMStatus *status) noexcept;
void performCachedFilerDeviceRenameOrMappingUpdate(const DeviceUpdateOps *ops, Filer *filer, const char *name,
                                                   const char *second, BRISMStatus *status) noexcept;

// ---- Node refresh from fetched 7-mode data ----

// Replaces the record of a LUN (6), volume (4) or aggregate (3) node by
// one read from the fetched replies; nothing without a node or data.
void modifyNodeDataKAPI(DeviceNode *node, FilerKAPIInfo *fetched, int32_t kind, BRISMStatus *status) noexcept;
VolumeInfo *getOneVolumeInfoKAPI(FilerKAPIInfo *fetched, const char *name, DeviceNode *aggregate,
                                 BRISMStatus *status) noexcept;
LunInfo *getOneLUNInfoKAPI(FilerKAPIInfo *fetched, const char *path, DeviceNode *volume,
                           BRISMStatus *status) noexcept;

// ---- Applies (slot 1: the argument is a name unless said otherwise) ----

void deleteLUNDevice(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void addLUNDevice(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void modifyLUNDevice(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void modifyLUNMapping(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void deleteVolumeDevice(Filer *, FilerKAPIInfo *, const void *volume, FilerDevices *, BRISMStatus *) noexcept;
void modifyVolumeDevice(Filer *, FilerKAPIInfo *, const void *volume, FilerDevices *, BRISMStatus *) noexcept;
void addVolumeDevice(Filer *, FilerKAPIInfo *, const void *volume, FilerDevices *, BRISMStatus *) noexcept;
void deleteAggregateDevice(Filer *, FilerKAPIInfo *, const void *aggregate, FilerDevices *,
                           BRISMStatus *) noexcept;
void modifyAggregateDevice(Filer *, FilerKAPIInfo *, const void *aggregate, FilerDevices *,
                           BRISMStatus *) noexcept;
void addNewAggregateDevice(Filer *, FilerKAPIInfo *, const void *aggregate, FilerDevices *,
                           BRISMStatus *) noexcept;
// argument: the ShareInfoFilter.
void addShareDevice(Filer *, FilerKAPIInfo *, const void *filter, FilerDevices *, BRISMStatus *) noexcept;
void updateShareDevice(Filer *, FilerKAPIInfo *, const void *filter, FilerDevices *, BRISMStatus *) noexcept;
void deleteShareDevice(Filer *, FilerKAPIInfo *, const void *share, FilerDevices *, BRISMStatus *) noexcept;
// argument: the absolute path "/vol/VOLUME[/DIR]".
void addDirDevice(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void deleteDirDevice(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void addQuotaDevice(Filer *, FilerKAPIInfo *, const void *path, FilerDevices *, BRISMStatus *) noexcept;
void modifyQuotaDevice(Filer *, FilerKAPIInfo *, const void *target, FilerDevices *, BRISMStatus *) noexcept;
void deleteQuotaDevice(Filer *, FilerKAPIInfo *, const void *target, FilerDevices *, BRISMStatus *) noexcept;
void addIGroupDevice(Filer *, FilerKAPIInfo *, const void *group, FilerDevices *, BRISMStatus *) noexcept;
void deleteIGroupDevice(Filer *, FilerKAPIInfo *, const void *group, FilerDevices *, BRISMStatus *) noexcept;

// ---- Online setters (slot 2) ----

void onlineLUNDevice(const char *path, int32_t value, FilerDevices *, BRISMStatus *) noexcept;
void onlineVolumeDevice(const char *volume, int32_t value, FilerDevices *, BRISMStatus *) noexcept;
void onlineAggregateDevice(const char *aggregate, int32_t value, FilerDevices *, BRISMStatus *) noexcept;

// ---- Renames and mapping updaters (slot 3) ----

void renameAggregateDevice(Filer *, const char *name, const char *newName, FilerDevices *,
                           BRISMStatus *) noexcept;
void renameIGroupName(Filer *, const char *group, const char *newName, FilerDevices *, BRISMStatus *) noexcept;
void addLUNToIGroup(Filer *, const char *group, const char *path, FilerDevices *, BRISMStatus *) noexcept;
void removeLUNFromIGroup(Filer *, const char *group, const char *path, FilerDevices *, BRISMStatus *) noexcept;
void addInitToIGroup(Filer *, const char *group, const char *initiator, FilerDevices *, BRISMStatus *) noexcept;
void removeInitFromIGroup(Filer *, const char *group, const char *initiator, FilerDevices *,
                          BRISMStatus *) noexcept;

// The disk-state change (no runner: the update call locks the entry).
void changeDiskDeviceState(const char *disk, const char *state, FilerDevices *, BRISMStatus *) noexcept;

}  // extern "C"

namespace wbr::core::update {

inline bool good(const BRISMStatus *status) { return checkStatus(status) == 0; }
inline bool cluster_mode(const Filer *filer) { return filer->clusterMode != 0; }
inline const char *as_name(const void *argument) { return static_cast<const char *>(argument); }

// The first visible node of the kind with that ID (ignoring case), or NULL.
DeviceNode *find(FilerDevices *tree, int kind, const char *id) noexcept;
// The same, only when it holds its record: the applies that change a
// record in place take a name-only placeholder for not found.
DeviceNode *find_complete(FilerDevices *tree, int kind, const char *id) noexcept;
// Orphans the node and hides it with its subtree.
void hide(DeviceNode *node) noexcept;
void fail(BRISMStatus *status, const char *text) noexcept;

// Cluster mode, on the live tree: the volume node's record read again
// ("volume-get-iter"; its children stay), and the LUNs of one path (NULL:
// all) placed under their volumes.
void rebuild_volume(Filer *filer, FilerDevices *tree, DeviceNode *volume, BRISMStatus *status) noexcept;
void place_luns(Filer *filer, FilerDevices *tree, const char *path, BRISMStatus *status) noexcept;
// Cluster mode: the quota nodes of one quota path; the initiator groups of
// one name (NULL: all) with their mappings.
void add_quotas(Filer *filer, FilerDevices *tree, const char *path, BRISMStatus *status) noexcept;
void add_igroups(Filer *filer, FilerDevices *tree, const char *name, BRISMStatus *status) noexcept;
// Both modes: the shares the filter names, each under the first local file
// system that holds it.
void place_shares(Filer *filer, FilerDevices *tree, const ShareInfoFilter *filter, BRISMStatus *status) noexcept;

}  // namespace wbr::core::update
