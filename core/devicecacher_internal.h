// The filer cache's internals: settings, the cache list and its lock, the
// monitor and caching threads, the caching run and the ready signal.
//
// Lock order: monitor lock, cache lock, a worker pool's mutex, settings
// lock. The cache lock is not recursive: nothing under it may call
// FilerCache_lockEntry or a cached reader, and nothing inside a caching run
// takes it.
#pragma once

#include <stdint.h>
#include <time.h>

#include "wbembrismi/devicecacher.h"
#include "wbr/lock.h"

extern "C" {

typedef struct CacheSettings {
  uint32_t refreshSeconds;
  int32_t update;      // 1 while the cache refreshes its entries
  uint16_t maxThreads; // worker limit of a caching run's fan-outs
} CacheSettings;

// The settings readers of the threads: 0 with the status failed when the
// settings cannot be read. getCacheSettingUpdate is the continue callback
// of a caching run's worker pools.
int getCacheSettingUpdate(BRISMStatus *status) noexcept;
uint16_t getCacheSettingThreads(BRISMStatus *status) noexcept;
uint32_t getCacheSettingDuration(BRISMStatus *status) noexcept;

// A new entry with its own Filer copy and the defaults. cacheNow 0:
// uncached and expired; 1: probed and, when reachable, cached with the
// caller's filer (its connection). NULL with the status failed when the
// entry cannot be made or the caching run failed.
CachedFiler *createCachedFilerEntry(Filer *filer, int cacheNow, BRISMStatus *status) noexcept;
void freeCachedFiler(CachedFiler *entry) noexcept;
// Expired: never updated (0), or more than refreshSeconds ago. NULL counts
// as expired.
int isExpired(const CachedFiler *entry, uint32_t refreshSeconds, time_t now) noexcept;
// Posts a failed status's text again as a warning of "Filer Cache: ".
void logCacheError(BRISMStatus *status) noexcept;

// Takes the cache lock and returns the list; NULL with the lock free and
// the status failed when the cache is not running.
WSIList *lockCachedFilers(BRISMStatus *status) noexcept;
void unlockCachedFilers(void) noexcept;
// The first entry of the system (system id ignoring case), or NULL.
WSIList *findExistingCachedFilerPosition(Filer *filer, WSIList *list) noexcept;
// The position of the entry with this id, with the cache lock held; NULL
// with the lock free and "Filer Cache: Filer was removed from cache during
// update" (or the lock's own failure) in the status.
WSIList *lockCachedFilerPositionByHandle(uint64_t entryId, BRISMStatus *status) noexcept;

// ---- Monitor and caching threads ----

// Body of the monitor thread.
int monitorFilers(void) noexcept;
// The first expired entry not in progress, marked in progress: returns a
// Filer copy for its caching thread and the entry's id; NULL when nothing
// is expired.
Filer *notifyFirstExpiredCachedFiler(uint32_t *refreshSeconds, uint64_t *entryId, BRISMStatus *status) noexcept;
// 1 when every entry has been cached once (an empty list too); 1 with the
// status failed when the cache is not running.
int areAllFilersCached(BRISMStatus *status) noexcept;
// Body of a caching thread: owns and frees filer.
int cacheOneFilerFn(Filer *filer, uint64_t entryId) noexcept;
// 1 when "system-get-version" passes on the filer's connection.
int isFilerReachable(Filer *filer) noexcept;
void cacheEntireFiler(Filer *filer, uint16_t threads, KAPIContinueFn cont, FilerSpecificData *facts,
                      FilerDevices *tree, BRISMStatus *status) noexcept;
// Puts newEntry in the place of the entry it was dispatched for and moves
// it to the end; frees it when that entry is gone.
void swapCachedFilers(uint64_t entryId, CachedFiler *newEntry, BRISMStatus *status) noexcept;
// Online 0, in progress 0, last update now; facts and tree kept.
void markFilerOffline(uint64_t entryId) noexcept;
// The cache-ready handshake over the shared-memory object.
void tellPegasusCacheReady(BRISMStatus *status) noexcept;

// The system facts of a caching run into facts (replaced whole).
void cacheFilerOnlyData(Filer *filer, VqServerInfo *connection, FilerSpecificData *facts,
                        BRISMStatus *status) noexcept;

}  // extern "C"

namespace wbr_cache {

// Held by the monitor thread for its whole loop.
wbr::Mutex &monitor_lock() noexcept;

// The load sequence holds the monitor's first pass until the filer list is
// in the cache (also when the load failed).
void begin_load() noexcept;
void end_load() noexcept;

// Name of the ready signal's shared-memory object; tests use their own.
const char *ready_signal_name() noexcept;
void set_ready_signal_name(const char *name) noexcept;  // NULL: the real name

}  // namespace wbr_cache
