// Filer cache entries, settings and locking.
#include "devicecacher_internal.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "devicecontext_internal.h"
#include "time_seam_internal.h"
#include "bg_thread_internal.h"
#include "wbembrismi/wsi_thread.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/wsilist.h"

namespace {

// Keeps one process-wide list of cached storage systems behind one mutex, with the refresh
// settings behind a second and the monitor thread's lifetime behind a third. Callers reach an
// entry by locking the whole list, finding or creating the entry, working on it and then
// unlocking, so a borrowed pointer is good only while that lock is held. New entries start expired
// unless the caller asks for a caching run at once. Initialize must come first, since every lookup
// fails while the list is null; terminate stops the monitor, waits for the threads and takes the
// list away.
constexpr const char kSource[] = "Filer Cache: ";
constexpr const char kNotRunning[] = "Filer Cache: Filer cache is not running";
constexpr const char kNoMemory[] = "Filer Cache: Insufficient memory";
constexpr uint32_t kDefaultRefresh = 300;
constexpr uint16_t kDefaultThreads = 20;

wbr::Mutex gCachedFilersMutex;
WSIList* gCachedFilers WBR_GUARDED_BY(gCachedFilersMutex) = nullptr;
// Taken while the cache lock is held, when an entry is created with immediate caching. Code
// holding this mutex must therefore not take the cache lock, or two threads could deadlock.
wbr::Mutex gCacheSettingsMutex;
CacheSettings gCacheSettings WBR_GUARDED_BY(gCacheSettingsMutex) = {kDefaultRefresh, 0, kDefaultThreads};
wbr::Mutex gMonitorThreadMutex;
std::atomic<uint64_t> gNextEntryId{1};

// A missing record counts as not failed, so callers can test before OwnStatus supplies one.
bool already_failed(const BRISMStatus* status) { return status != nullptr && checkStatus(status); }

// The exported calls accept a missing status record: they then work on one
// of their own and drop it.
class OwnStatus {
 public:
  // Takes the pointer by reference and redirects the caller's own parameter, so it must be
  // constructed before the first use of status and outlive the last one.
  explicit OwnStatus(BRISMStatus*& status) noexcept {
    if (status == nullptr) status = &own_;
  }
  ~OwnStatus() { clearBRISMStatus(&own_); }
  OwnStatus(const OwnStatus&) = delete;
  OwnStatus& operator=(const OwnStatus&) = delete;

 private:
  BRISMStatus own_ = BRISM_STATUS_INIT;
};

CachedFiler* entry_at(WSIList* position) { return static_cast<CachedFiler*>(WSIList_getElement(position)); }

void free_entry(void* entry) noexcept { freeCachedFiler(static_cast<CachedFiler*>(entry)); }

void monitor_thread(void*) noexcept { monitorFilers(); }

// A new zero-filled entry holding a copy of filer.
CachedFiler* prepareCachedFilerStruct(Filer* filer) {
  // The zero fill matters: lastUpdateTime 0 makes the entry expired and online 0 marks it offline
  // until a caching run succeeds.
  auto* entry = static_cast<CachedFiler*>(wsicalloc(1, sizeof(CachedFiler)));
  if (entry == nullptr) return nullptr;
  entry->filer = copyFiler(filer);
  if (entry->filer == nullptr) {
    wsifree(entry);
    return nullptr;
  }
  // Relaxed order is enough because the number only has to be unique. Counting starts at 1, so an
  // id of 0 matches no entry until the counter wraps.
  entry->entryId = gNextEntryId.fetch_add(1, std::memory_order_relaxed);
  return entry;
}

// How long terminate waits for the library's threads: a caching run stops
// at unload after the request in flight, which the request time-out bounds
// (BRISMI_TIMEOUT_SEC, read as the connections read it).
int64_t thread_bound_ms() {
  long long seconds = 120;
  if (const char* text = getenv("BRISMI_TIMEOUT_SEC")) seconds = strtoll(text, nullptr, 10);
  if (seconds < 0) seconds = 0;
  if (seconds > 3600) seconds = 3600;
  // Five seconds are added after clamping: unset gives 125000 ms, 7200 is cut to 3600 and gives
  // 3605000 ms, and text that is not a number reads as 0 and gives 5000 ms.
  return (seconds + 5) * 1000;
}

}  // namespace

extern "C" {

// ---- Locking ----

WSIList* lockCachedFilers(BRISMStatus* status) noexcept WBR_NO_THREAD_SAFETY_ANALYSIS {
  // On success the mutex stays held and the caller must call unlockCachedFilers; on a NULL return
  // it has already been released and must not be unlocked again.
  gCachedFilersMutex.lock();
  if (gCachedFilers == nullptr) {
    gCachedFilersMutex.unlock();
    setBRISMStatus(status, 0, kNotRunning);
    return nullptr;
  }
  return gCachedFilers;
}

void unlockCachedFilers(void) noexcept WBR_NO_THREAD_SAFETY_ANALYSIS { gCachedFilersMutex.unlock(); }

void logCacheError(BRISMStatus* status) noexcept {
  if (status != nullptr && checkStatus(status) && status->message != nullptr)
    postWarningMessage(kSource, status->message);
}

// Compares with areFilersSame, not by pointer, because entries hold copies. For the cache's own
// list the caller must hold the cache lock throughout the search and the use of the position.
WSIList* findExistingCachedFilerPosition(Filer* filer, WSIList* list) noexcept {
  for (WSIList* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p))
    if (areFilersSame(entry_at(p)->filer, filer)) return p;
  return nullptr;
}

// Lets a run that worked without the lock find its entry again by id, since the entry may have
// been deleted meanwhile. A deleted and re-added system gets a new id and does not match. The lock
// is held on return only when a position is returned.
WSIList* lockCachedFilerPositionByHandle(uint64_t entryId, BRISMStatus* status) noexcept {
  WSIList* list = lockCachedFilers(status);
  if (list == nullptr) return nullptr;
  for (WSIList* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p))
    if (entry_at(p)->entryId == entryId) return p;
  unlockCachedFilers();
  setBRISMStatus(status, 0, "Filer Cache: Filer was removed from cache during update");
  return nullptr;
}

// ---- Entries ----

int isExpired(const CachedFiler* entry, uint32_t refreshSeconds, time_t now) noexcept {
  if (entry == nullptr || entry->lastUpdateTime == 0) return 1;
  // The comparison is strict: with a refresh of 300, an entry 300 seconds old is still current and
  // one 301 seconds old is expired. A clock set back gives a negative age, which counts as
  // current.
  return difftime(now, entry->lastUpdateTime) > static_cast<double>(refreshSeconds) ? 1 : 0;
}

void freeCachedFiler(CachedFiler* entry) noexcept {
  if (entry == nullptr) return;
  freeFiler(entry->filer);
  // These two are members embedded in the entry, so their contents are cleared here and their
  // storage goes with the entry itself.
  clearFilerSpecificData(&entry->filerData);
  clearFilerDevices(&entry->devices);
  wsifree(entry);
}

CachedFiler* createCachedFilerEntry(Filer* filer, int cacheNow, BRISMStatus* status) noexcept {
  CachedFiler* entry = prepareCachedFilerStruct(filer);
  if (entry == nullptr) {
    setBRISMStatus(status, 0, kNoMemory);
    return nullptr;
  }
  setFilerSpecificDataToDefaults(entry->filer, &entry->filerData, status);
  setFilerDeviceListsToDefaults(&entry->devices, status);
  // Checked once for both default steps; a status that had already failed on entry would also end
  // here.
  if (checkStatus(status)) {
    freeCachedFiler(entry);
    return nullptr;
  }
  if (!cacheNow) return entry;  // online 0, last update 0: expired

  if (!isFilerReachable(filer)) {
    // An unreachable system is not a failure: the entry is kept with online 0 and stamped now, so
    // it does not count as expired until the refresh time has passed.
    entry->lastUpdateTime = static_cast<time_t>(wbr::core::clock_seconds());
    return entry;
  }
  // A separate record keeps trouble with the settings from failing the caching run.
  BRISMStatus settings = BRISM_STATUS_INIT;
  uint16_t threads = getCacheSettingThreads(&settings);
  if (checkStatus(&settings)) threads = kDefaultThreads;
  clearBRISMStatus(&settings);
  entry->cachingStartTime = static_cast<time_t>(wbr::core::clock_seconds());
  // getCacheSettingUpdate is the continue callback, so clearing the update flag at shutdown is
  // what the run sees as its signal to stop.
  cacheEntireFiler(filer, threads, getCacheSettingUpdate, &entry->filerData, &entry->devices, status);
  entry->cachingEndTime = static_cast<time_t>(wbr::core::clock_seconds());
  if (checkStatus(status)) {
    freeCachedFiler(entry);
    return nullptr;
  }
  entry->lastUpdateTime = static_cast<time_t>(wbr::core::clock_seconds());
  entry->online = 1;
  return entry;
}

// Returns with the cache lock held when it finds or creates an entry, and the caller must then
// call FilerCache_releaseEntry. On NULL the lock is not held.
CachedFiler* FilerCache_lockEntry(Filer* filer, BRISMStatus* status) noexcept WBR_NO_THREAD_SAFETY_ANALYSIS {
  if (filer == nullptr || already_failed(status)) return nullptr;
  OwnStatus own(status);
  WSIList* list = lockCachedFilers(status);
  if (list == nullptr) {
    logCacheError(status);
    return nullptr;
  }
  if (WSIList* p = findExistingCachedFilerPosition(filer, list)) return entry_at(p);
  CachedFiler* entry = createCachedFilerEntry(filer, 0, status);
  // The list takes ownership only when the prepend succeeds; otherwise the entry is still ours to
  // free.
  if (entry != nullptr && !WSIList_prepend(list, entry)) {
    freeCachedFiler(entry);
    entry = nullptr;
    setBRISMStatus(status, 0, kNoMemory);
  }
  if (entry == nullptr) {
    unlockCachedFilers();
    logCacheError(status);
  }
  return entry;
}

// The argument is ignored, as one lock covers the whole cache and not a single entry.
void FilerCache_releaseEntry(Filer* /*filer*/) noexcept { unlockCachedFilers(); }

FilerSpecificData* FilerCache_getFilerSpecificData(CachedFiler* entry) noexcept {
  return entry != nullptr ? &entry->filerData : nullptr;
}

// The result points into the entry and is borrowed: use it before the lock is released.
DeviceNodeList* FilerCache_getCurrentDevices(int kind, CachedFiler* entry) noexcept {
  if (entry == nullptr || kind < 0 || kind >= DEVICE_KIND_COUNT) return nullptr;
  return entry->devices.lists[kind];
}

// Adding a system that is already cached succeeds and leaves its entry unchanged, even with
// cacheNow 1.
int FilerCache_addEntry(Filer* filer, int cacheNow, BRISMStatus* status) noexcept {
  if (filer == nullptr || already_failed(status)) return 1;
  OwnStatus own(status);
  WSIList* list = lockCachedFilers(status);
  if (list != nullptr) {
    if (findExistingCachedFilerPosition(filer, list) == nullptr) {
      // With cacheNow 1 the whole caching run happens under the cache lock.
      CachedFiler* entry = createCachedFilerEntry(filer, cacheNow, status);
      if (entry != nullptr && !WSIList_prepend(list, entry)) {
        freeCachedFiler(entry);
        setBRISMStatus(status, 0, kNoMemory);
      }
    }
    unlockCachedFilers();
  }
  logCacheError(status);
  return checkStatus(status) ? 1 : 0;
}

int FilerCache_deleteEntry(Filer* filer, BRISMStatus* status) noexcept {
  if (filer == nullptr || already_failed(status)) return 1;
  OwnStatus own(status);
  WSIList* list = lockCachedFilers(status);
  if (list == nullptr) {
    logCacheError(status);
    return 1;
  }
  // Removal and freeing both happen under the lock, so no other lock holder can still be using the
  // entry. A system that is not cached also returns 0.
  if (WSIList* p = findExistingCachedFilerPosition(filer, list)) freeCachedFiler(static_cast<CachedFiler*>(WSIList_removeIter(&p)));
  unlockCachedFilers();
  return 0;
}

int FilerCache_invalidateEntry(Filer* filer, BRISMStatus* status) noexcept {
  if (filer == nullptr || already_failed(status)) return 1;
  OwnStatus own(status);
  WSIList* list = lockCachedFilers(status);
  if (list == nullptr) {
    logCacheError(status);
    return 1;
  }
  if (WSIList* p = findExistingCachedFilerPosition(filer, list)) {
    // Zero makes isExpired return 1 whatever the refresh duration; the data stays in place
    // meanwhile.
    entry_at(p)->lastUpdateTime = 0;
    WSIList_moveToFirst(p);
  }
  unlockCachedFilers();
  return 0;
}

void rebuildCacheFromFile(void) noexcept {
  BRISMStatus status = BRISM_STATUS_INIT;
  WSIList* filers = WSIList_new();
  if (filers == nullptr) return;
  getFilersFromDiskFile(&status, filers);
  // Stops at the first failure, keeping the entries added so far. The entries hold copies, so the
  // list that was read can be freed afterwards.
  for (WSIList* p = WSIList_getFirst(filers); p != nullptr && !checkStatus(&status); p = WSIList_getNext(p))
    FilerCache_addEntry(static_cast<Filer*>(WSIList_getElement(p)), 0, &status);
  freeFilers(filers);
  clearBRISMStatus(&status);  // nobody to report to at load
}

// ---- Settings ----

uint32_t FilerCache_getCacheRefresh(void) noexcept {
  const char* text = getenv("CACHE_REFRESH_SEC");
  if (text == nullptr) return kDefaultRefresh;
  long long value = strtoll(text, nullptr, 10);  // atol's reading, without its overflow
  // Out-of-range values fall back to the default and are not clamped: 299 and 86401 both give 300,
  // as does text that is not a number.
  return value >= 300 && value <= 86400 ? static_cast<uint32_t>(value) : kDefaultRefresh;
}

int getCacheSettingUpdate(BRISMStatus* /*status*/) noexcept {
  wbr::MutexLock lock(gCacheSettingsMutex);
  return gCacheSettings.update;
}

uint16_t getCacheSettingThreads(BRISMStatus* /*status*/) noexcept {
  wbr::MutexLock lock(gCacheSettingsMutex);
  return gCacheSettings.maxThreads;
}

uint32_t getCacheSettingDuration(BRISMStatus* /*status*/) noexcept {
  wbr::MutexLock lock(gCacheSettingsMutex);
  return gCacheSettings.refreshSeconds;
}

int FilerCache_isCacheRunning(BRISMStatus* status) noexcept { return getCacheSettingUpdate(status); }

uint32_t FilerCache_getCacheSettingDuration(void) noexcept { return getCacheSettingDuration(nullptr); }

void FilerCache_setCacheSettingDuration(uint32_t seconds) noexcept {
  wbr::MutexLock lock(gCacheSettingsMutex);
  gCacheSettings.refreshSeconds = seconds;
}

uint16_t FilerCache_getCacheSettingNumThreads(void) noexcept { return getCacheSettingThreads(nullptr); }

void FilerCache_setCacheSettingNumThreads(uint16_t threads) noexcept {
  wbr::MutexLock lock(gCacheSettingsMutex);
  // No worker at all would make every fan-out succeed with nothing read.
  gCacheSettings.maxThreads = threads == 0 ? 1 : threads;
}

// ---- Lifecycle ----

void FilerCache_initialize(void) noexcept {
  {
    wbr::MutexLock lock(gCachedFilersMutex);
    if (gCachedFilers != nullptr) return;  // running already
    // The list must exist before the monitor starts, because lockCachedFilers reports the cache as
    // not running while it is null.
    gCachedFilers = WSIList_new();
    if (gCachedFilers == nullptr) return;
  }
  uint32_t refresh = FilerCache_getCacheRefresh();
  {
    wbr::MutexLock lock(gCacheSettingsMutex);
    gCacheSettings.refreshSeconds = refresh;
  }
  char line[96];
  snprintf(line, sizeof line, "Setting the Cache Refresh Duration to %lu seconds.\n",
           static_cast<unsigned long>(refresh));
  postDebugMessage(kSource, line);
  {
    wbr::MutexLock lock(gCacheSettingsMutex);
    // Set before the thread starts, so the monitor cannot read 0 and take it for a shutdown.
    gCacheSettings.update = 1;
  }
  wbr::core::bg::start(monitor_thread, nullptr);
}

void FilerCache_shutdownKAPIUpdating(BRISMStatus* /*status*/) noexcept {
  {
    wbr::MutexLock lock(gCacheSettingsMutex);
    // Must come before the wait on the monitor's mutex below, and the settings lock is released
    // first because the monitor may need it to read the flag.
    gCacheSettings.update = 0;
  }
  wbr_cache::end_load();  // a monitor still waiting for the list stops waiting
  // The monitor holds its lock for its whole loop: taking it waits for the end.
  wbr::MutexLock monitor(gMonitorThreadMutex);
  waitSeconds(1);
}

void FilerCache_terminate(void) noexcept {
  BRISMStatus status = BRISM_STATUS_INIT;
  FilerCache_shutdownKAPIUpdating(&status);
  clearBRISMStatus(&status);
  // Caching and worker threads are detached: wait for them within a bound,
  // and leave the entries unfreed when some are still running.
  bool idle = wbr::core::bg::wait_for_all(thread_bound_ms());
  WSIList* list;
  {
    wbr::MutexLock lock(gCachedFilersMutex);
    list = gCachedFilers;
    // Later lookups now fail with the not-running message, and a new FilerCache_initialize can
    // create a fresh list.
    gCachedFilers = nullptr;
    if (idle) WSIList_free(list, free_entry);
  }
}

}  // extern "C"

namespace wbr_cache {

// Hands out the mutex that FilerCache_shutdownKAPIUpdating waits on; a monitor that did not hold
// it for its whole loop would not be waited for there.
wbr::Mutex& monitor_lock() noexcept { return gMonitorThreadMutex; }

}  // namespace wbr_cache
