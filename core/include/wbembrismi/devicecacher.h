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

#ifdef __cplusplus
}
#endif

#endif
