// The device-tree builds of a caching run: the 7-mode build from the bulk
// fetch, the cluster-mode build (devicebuild_cmode.cpp), and the two levels
// both share: local file systems and shares.
//
// Every builder works on a tree that only its caller can reach (a caching
// run's new entry) or under the cache lock the caller holds (a synchronous
// add, the incremental updates), so none takes a lock, and nothing they call
// may take the cache lock. A builder does nothing when the status has
// already failed; afterwards the status is the outcome.
#pragma once

#include <stdint.h>

#include "wbembrismi/devicecontext.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/kapiblaster.h"

typedef struct ShareInfoFilter ShareInfoFilter;

extern "C" {

// The whole tree of the system, chosen by the Filer record's cluster-mode
// flag. threads is the worker limit of the fan-outs, cont their continue
// callback. 0 on success, non-zero with the status failed. A 7-mode build
// fails only when its bulk fetch fails (the tree is then cleared); a later
// level's failure is cleared and the tree built so far is kept.
int cacheFilerDevices(Filer *filer, VqServerInfo *connection, uint16_t threads, KAPIContinueFn cont,
                      FilerDevices *tree, BRISMStatus *status) noexcept;
// A cluster-mode build fails at any level's failure but the iSCSI node
// name's; the tree is left as it stands, for the caller to drop. threads
// is not used.
int cacheFilerDevicesCMode(Filer *filer, VqServerInfo *connection, uint16_t threads, KAPIContinueFn cont,
                           FilerDevices *tree, BRISMStatus *status) noexcept;

// ---- 7-mode levels, from the bulk fetch ----

// Initiator groups: placeholders named from "igroup-list-info", then filled.
void buildIGroupTree(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept;
void addIGroupTree(vq_elem *groups, FilerDevices *tree, BRISMStatus *status) noexcept;
void addIGroupDevices(Filer *filer, FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept;

// Aggregates > plexes > RAID groups > disks named from "aggr-list-info",
// then filled bottom-up (disks, RAID groups, plexes, aggregates).
void buildAggregateTree(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept;
void addAggregateTree(vq_elem *aggregates, FilerDevices *tree, BRISMStatus *status) noexcept;
void addPlexTree(vq_elem *plexes, DeviceNode *aggregate, FilerDevices *tree, BRISMStatus *status) noexcept;
void addRAIDTree(vq_elem *raidGroups, DeviceNode *plex, FilerDevices *tree, BRISMStatus *status) noexcept;
void addDiskTree(vq_elem *disks, DeviceNode *raidGroup, FilerDevices *tree, BRISMStatus *status) noexcept;
void addAggregateDevices(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept;

// Volumes owned by their aggregates; LUNs in their volumes' children.
void buildVolumeLevel(Filer *filer, FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept;
void buildLUNLevel(FilerKAPIInfo *bulk, FilerDevices *tree, BRISMStatus *status) noexcept;

// ---- Cluster-mode levels, each read with its paged requests ----
// With a name or path they serve the incremental updates, which run them
// on the live tree under the cache lock.

typedef struct QuotaInfo QuotaInfo;

// Volumes at the top level (all, or the one named); with rebuild 1 the
// records replace the data of node instead (owner and children stay).
// cont is not used.
void buildVolumeCacheCMode(Filer *filer, VqServerInfo *connection, KAPIContinueFn cont, const char *name,
                           FilerDevices *tree, int rebuild, DeviceNode *node, BRISMStatus *status) noexcept;
// Snapshots appended to their volume records (all volumes, or up to the
// one named).
void buildSnapshotTreeCMode(Filer *filer, FilerDevices *tree, const char *name, BRISMStatus *status) noexcept;
// Quota nodes in their volumes' children (all, or one quota path); a
// shared quota tree lowers its volume's available size by what is left of
// its limit. With no path the quotas are first switched on or resized.
void buildQuotaTree(Filer *filer, FilerDevices *tree, const char *path, BRISMStatus *status) noexcept;
// 1 when a visible share node's path equals the quota target ignoring case.
int existsShareForQuota(const QuotaInfo *quota, FilerDevices *tree) noexcept;
// LUN nodes in the children of the volume their path names (all, or the
// one with that path); LUNs of no cached volume are dropped.
void buildLUNLevelCMode(Filer *filer, FilerDevices *tree, const char *path, BRISMStatus *status) noexcept;
// Initiator groups at the top level (all, or the one named), each with
// its mappings (an empty list when it has none).
void buildIGroupTreeCMode(Filer *filer, FilerDevices *tree, const char *name, BRISMStatus *status) noexcept;
// Key of a MappedLUN: its group's name (NULL for NULL).
const char *toKeyMappedLUN(void *mapping) noexcept;

// ---- Levels of both modes ----

// Local file systems of every named volume node, read by a fan-out of at
// most 10 workers, in their volumes' children. A fan-out that fails leaves
// the status failed and builds none.
void buildDirLevel(Filer *filer, FilerDevices *tree, KAPIContinueFn cont, BRISMStatus *status) noexcept;
// Shares read from the storage system (only those the filter names, NULL:
// all), each placed under the first local file system that holds it;
// shares that fit none are dropped. Uses the tree's root volume name, so it
// never reaches for the cache.
void buildShareTree(Filer *filer, FilerDevices *tree, const ShareInfoFilter *filter,
                    BRISMStatus *status) noexcept;

// Key of a fan-out holder: its object name (NULL for NULL).
const char *toKeyVolumeData(void *holder) noexcept;

}  // extern "C"
