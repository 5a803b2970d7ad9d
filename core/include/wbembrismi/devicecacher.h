/* The filer cache: one entry per storage system, all under one lock.

   An entry (CachedFiler) holds its own Filer copy, the system facts and
   the device tree (devicecontext.h).  Providers read an entry between
   FilerCache_lockEntry, which takes the cache lock and returns the entry,
   and FilerCache_releaseEntry, which must follow every lockEntry that
   returned an entry, on every path.  The lock is not recursive: nothing
   that holds it may call lockEntry again, directly or through a cached
   reader.  Nothing of an entry may be kept after the release: readers copy
   what they return.

   Failures go into the caller's status record (brism_status.h) and are
   posted as warnings.  A call whose status has already failed does
   nothing.  The int results of addEntry, deleteEntry and invalidateEntry
   are 0 when the status is good; callers test the status.

   The library starts the cache when it is loaded (a monitor thread that
   refreshes every entry whose refresh period has passed, one caching
   thread per refresh) and stops it when unloaded; the exported lifecycle
   calls are for hosts that manage it themselves. */
#ifndef WBEMBRISMI_DEVICECACHER_H
#define WBEMBRISMI_DEVICECACHER_H

#include <stdint.h>
#include <time.h>

#include "wbembrismi/devicecontext.h"
#include "wbembrismi/export.h"
#include "wbembrismi/kapiblaster.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VqServerInfo VqServerInfo;

/* One cache entry. */
typedef struct CachedFiler {
  Filer *filer;             /* owned copy with its own connection */
  int32_t online;           /* 1 after a successful caching run */
  int32_t updateInProgress; /* 1 while a caching thread works on it */
  int32_t cachedOnce;       /* 1 once a caching thread has succeeded */
  FilerSpecificData filerData;
  FilerDevices devices;
  time_t cachingStartTime;
  time_t cachingEndTime;
  time_t lastUpdateTime;    /* 0: expired */
  uint64_t entryId;         /* internal: tells entries of one system apart */
} CachedFiler;

/* Returns the system's entry (identified by its system id, ignoring case)
   with the cache lock held, making an uncached, expired entry at the front
   of the list for a system the cache does not know; NULL with the lock
   free on failure ("Filer Cache: Filer cache is not running", "Filer
   Cache: Insufficient memory"). */
WBEMBRISMI_EXPORT CachedFiler *FilerCache_lockEntry(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Releases the cache lock; filer is not used. */
WBEMBRISMI_EXPORT void FilerCache_releaseEntry(Filer *filer) WBEMBRISMI_NOEXCEPT;
/* Plain accessors of a locked entry; valid until the release.  A kind
   outside 0 to 9 gives NULL. */
WBEMBRISMI_EXPORT FilerSpecificData *FilerCache_getFilerSpecificData(CachedFiler *entry) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT DeviceNodeList *FilerCache_getCurrentDevices(int kind,
                                                               CachedFiler *entry) WBEMBRISMI_NOEXCEPT;

/* Adds an entry for a system the cache does not know (an existing entry is
   left alone).  cacheNow 0: uncached and expired; 1: the whole caching run
   happens here, with the cache lock held. */
WBEMBRISMI_EXPORT int FilerCache_addEntry(Filer *filer, int cacheNow, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Removes and frees the system's entry; nothing when there is none.  A
   caching thread still working on it drops its result. */
WBEMBRISMI_EXPORT int FilerCache_deleteEntry(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Expires the entry and moves it to the front, so it is refreshed next. */
WBEMBRISMI_EXPORT int FilerCache_invalidateEntry(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Adds every system of the filer-list file, uncached and expired, in file
   order (each at the front). */
WBEMBRISMI_EXPORT void rebuildCacheFromFile(void) WBEMBRISMI_NOEXCEPT;

/* CACHE_REFRESH_SEC when it lies from 300 to 86400, else 300. */
WBEMBRISMI_EXPORT uint32_t FilerCache_getCacheRefresh(void) WBEMBRISMI_NOEXCEPT;
/* The update flag: 1 from FilerCache_initialize until the cache stops. */
WBEMBRISMI_EXPORT int FilerCache_isCacheRunning(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The refresh period in seconds; the setter takes any value. */
WBEMBRISMI_EXPORT uint32_t FilerCache_getCacheSettingDuration(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void FilerCache_setCacheSettingDuration(uint32_t seconds) WBEMBRISMI_NOEXCEPT;
/* The worker-thread limit of a caching run's fan-outs (20 at start; 0 is
   stored as 1). */
WBEMBRISMI_EXPORT uint16_t FilerCache_getCacheSettingNumThreads(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void FilerCache_setCacheSettingNumThreads(uint16_t threads) WBEMBRISMI_NOEXCEPT;

/* Starts the cache: the empty list, the refresh period from the
   environment, the update flag on, the monitor thread. */
WBEMBRISMI_EXPORT void FilerCache_initialize(void) WBEMBRISMI_NOEXCEPT;
/* Turns the update flag off and waits for the monitor thread to stop. */
WBEMBRISMI_EXPORT void FilerCache_shutdownKAPIUpdating(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Stops the cache and frees every entry.  Entries are left unfreed when
   library threads are still running after a bounded wait. */
WBEMBRISMI_EXPORT void FilerCache_terminate(void) WBEMBRISMI_NOEXCEPT;

/* One caching run into facts and tree over the given connection (the
   Filer's own): the system facts, then the device tree.  threads is the
   worker limit of the fan-outs, cont their continue callback. */
WBEMBRISMI_EXPORT void cacheFilerFromKAPI(Filer *filer, VqServerInfo *connection, uint16_t threads,
                                          KAPIContinueFn cont, FilerSpecificData *facts,
                                          FilerDevices *tree, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Incremental updates ----

   After a provider (or the library) has changed a storage system, these
   bring the system's entry up to date for that one object instead of
   waiting for the next caching run.  Some read the object first, without
   the cache lock (7-mode: the object and what it stands on); all then
   change the entry's tree under the cache lock, and some send further
   requests while holding it, on the Filer's own connection: do not use
   that connection from another thread meanwhile.  They take the cache lock
   themselves: never call them while holding an entry.

   The outcome is the status record (NULL: one of their own): a failed
   read leaves the entry untouched; a failed change expires the entry, so
   the whole system is cached again at the monitor's next pass.  Failures
   are also posted as warnings of "Filer Cache: ".  The int results are 0
   when the status is good.  Names are compared ignoring case; mapped LUN
   paths and initiators inside a group exactly.  Adding a LUN, volume or
   aggregate that is already cached refreshes it.  Cluster-mode volumes
   are read again whole ("volume-get-iter"), and a volume added in cluster
   mode is not found ("Device Proccessor: Volume Aggregate not found"): it
   comes with the next caching. */

typedef struct ShareInfoFilter ShareInfoFilter;

/* path: "/vol/VOLUME/..." */
WBEMBRISMI_EXPORT int FilerCache_deleteLUN(Filer *filer, const char *path, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_addLUN(Filer *filer, const char *path, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_modifyLUN(Filer *filer, const char *path, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_updateLUNMappingState(Filer *filer, const char *path,
                                                      BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Stores value as given in the cached LUN's online field. */
WBEMBRISMI_EXPORT int FilerCache_onlineLUN(Filer *filer, const char *path, int32_t value,
                                          BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Deleting a volume drops its LUNs, local file systems, quotas and shares. */
WBEMBRISMI_EXPORT int FilerCache_deleteVolume(Filer *filer, const char *volume,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_modifyVolume(Filer *filer, const char *volume,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_addVolume(Filer *filer, const char *volume, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* online becomes 1 for any non-zero value, else 0. */
WBEMBRISMI_EXPORT int FilerCache_onlineVolume(Filer *filer, const char *volume, int32_t value,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Deleting an aggregate drops its volumes (with all they hold), plexes,
   RAID groups and disks.  A new aggregate has no plexes until the next
   caching. */
WBEMBRISMI_EXPORT int FilerCache_deleteAggregate(Filer *filer, const char *aggregate,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_modifyAggregate(Filer *filer, const char *aggregate,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_addAggregate(Filer *filer, const char *aggregate,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* online takes the value's low byte. */
WBEMBRISMI_EXPORT int FilerCache_onlineAggregate(Filer *filer, const char *aggregate, int32_t value,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The volumes keep the old name as their containing aggregate. */
WBEMBRISMI_EXPORT int FilerCache_renameAggregate(Filer *filer, const char *name, const char *newName,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The disk's raid-state becomes a copy of state; what was rolled up from it
   stays. */
WBEMBRISMI_EXPORT int FilerCache_changeDiskState(Filer *filer, const char *disk, const char *state,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* The shares the filter names (NULL: nothing is done), each under the
   first cached local file system that holds it; a filter without a share
   name gets share (a borrowed pointer it keeps after the call).  No
   duplicate check.  updateShare drops the cached share first and never
   fails. */
WBEMBRISMI_EXPORT int FilerCache_addShare(Filer *filer, const char *share, ShareInfoFilter *filter,
                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_updateShare(Filer *filer, const char *share, ShareInfoFilter *filter,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* ignored is not read; no share of that name is no failure. */
WBEMBRISMI_EXPORT int FilerCache_deleteShare(Filer *filer, const char *share, ShareInfoFilter *ignored,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The local file system "/vol/VOLUME[/DIRECTORY]"; nothing for a volume
   that is not cached (or a NULL volume), nor for one already cached. */
WBEMBRISMI_EXPORT void FilerCache_addDir(Filer *filer, const char *volume, const char *directory,
                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Drops the local file system of that path and its shares, if cached. */
WBEMBRISMI_EXPORT int FilerCache_deleteDir(Filer *filer, const char *path, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Cluster mode: the quota report lines of that path (7-mode has none);
   no quotas are switched on or resized.  deleteQuota gives the whole disk
   limit back to the volume's available size; no quota of that target is
   no failure.  modifyQuota reads it again and never fails. */
WBEMBRISMI_EXPORT int FilerCache_addQuota(Filer *filer, const char *path, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_modifyQuota(Filer *filer, const char *target,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_deleteQuota(Filer *filer, const char *target,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* A new group is read with its initiators (7-mode: without its mapped
   LUNs; cluster mode: with them).  A mapped LUN is added once (LUN id -1);
   an initiator as often as it is added.  Removing one that is not there is
   no failure, from an empty list is.  A 7-mode rename changes only the
   group's element name (it is still found by its name). */
WBEMBRISMI_EXPORT int FilerCache_addIGroup(Filer *filer, const char *group, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_deleteIGroup(Filer *filer, const char *group,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_addMappedLUNToIGroup(Filer *filer, const char *group, const char *path,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_removeMappedLUNFromIGroup(Filer *filer, const char *group, const char *path,
                                                          BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_addInitiatorToIGroup(Filer *filer, const char *group, const char *initiator,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_removeInitiatorFromIGroup(Filer *filer, const char *group,
                                                          const char *initiator,
                                                          BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int FilerCache_renameIGroup(Filer *filer, const char *group, const char *newName,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
