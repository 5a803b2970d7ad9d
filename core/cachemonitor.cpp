// Monitor thread, caching threads and the cache-ready signal.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "bg_thread_internal.h"
#include "wbembrismi/wsi_thread.h"
#include "devicecacher_internal.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/wsilist.h"

namespace {

constexpr const char kSource[] = "Filer Cache: ";
constexpr uint32_t kFallbackRefresh = 300;
constexpr int kPollSeconds = 5;
constexpr int kPollBoundSeconds = 180;
constexpr int kSleepSeconds = 60;

constexpr const char kReadyName[] = "/PegasusBRISMsharedMemory";

// ---- The load gate: the monitor's first pass waits for the filer list ----

wbr::Mutex gLoadMutex;
bool gLoading WBR_GUARDED_BY(gLoadMutex) = false;

// In static storage and never destroyed: a thread may outlive the exit,
// and nothing is left on the heap when the library is unloaded.
wbr::CondVar& load_cv() {
  alignas(wbr::CondVar) static unsigned char storage[sizeof(wbr::CondVar)];
  static wbr::CondVar* cv = new (storage) wbr::CondVar;
  return *cv;
}

void wait_for_load() {
  wbr::MutexLock lock(gLoadMutex);
  while (gLoading) load_cv().wait(gLoadMutex);
}

std::atomic<const char*> gReadyName{nullptr};

CachedFiler* entry_at(WSIList* position) { return static_cast<CachedFiler*>(WSIList_getElement(position)); }

// ---- Caching threads ----

struct CachingJob {
  Filer* filer;
  uint64_t entryId;
};

void caching_thread(void* arg) noexcept {
  CachingJob job = *static_cast<CachingJob*>(arg);
  wsifree(arg);
  cacheOneFilerFn(job.filer, job.entryId);
}

// A failed start gives the copy back and clears the in-progress flag, so a
// later pass tries again.
void dispatch(Filer* copy, uint64_t entryId) {
  auto* job = static_cast<CachingJob*>(wsicalloc(1, sizeof(CachingJob)));
  if (job != nullptr) {
    job->filer = copy;
    job->entryId = entryId;
    if (wbr::core::bg::start(caching_thread, job) == 0) return;
    wsifree(job);
  }
  freeFiler(copy);
  BRISMStatus status = BRISM_STATUS_INIT;
  if (WSIList* p = lockCachedFilerPositionByHandle(entryId, &status)) {
    entry_at(p)->updateInProgress = 0;
    unlockCachedFilers();
  }
  clearBRISMStatus(&status);
}

void post_host_line(const char* format, Filer* filer) {
  char line[127];  // the line is cut to 126 characters
  snprintf(line, sizeof line, format, filer->host != nullptr ? filer->host : "");
  postDebugMessage(kSource, line);
}

}  // namespace

namespace wbr_cache {

void begin_load() noexcept {
  wbr::MutexLock lock(gLoadMutex);
  gLoading = true;
}

void end_load() noexcept {
  wbr::MutexLock lock(gLoadMutex);
  gLoading = false;
  load_cv().broadcast();
}

const char* ready_signal_name() noexcept {
  const char* name = gReadyName.load();
  return name != nullptr ? name : kReadyName;
}

void set_ready_signal_name(const char* name) noexcept { gReadyName.store(name); }

}  // namespace wbr_cache

extern "C" {

int monitorFilers(void) noexcept {
  wbr::MutexLock monitor(wbr_cache::monitor_lock());
  wait_for_load();
  BRISMStatus status = BRISM_STATUS_INIT;
  // A shutdown before the first pass ends the loop at once.
  int update = getCacheSettingUpdate(&status);
  clearBRISMStatus(&status);
  int polled = 0;
  bool told = false;
  while (update) {
    uint32_t refresh = getCacheSettingDuration(&status);
    if (checkStatus(&status)) {
      refresh = kFallbackRefresh;
      clearBRISMStatus(&status);
    }
    uint64_t entryId = 0;
    Filer* copy = notifyFirstExpiredCachedFiler(&refresh, &entryId, &status);
    if (!checkStatus(&status)) {
      if (copy != nullptr) {
        dispatch(copy, entryId);
      } else {
        // Polling does not look at the update flag; an unload ends it.
        while (!told && !wbr::core::bg::unloading()) {
          if ((areAllFilersCached(&status) && !checkStatus(&status)) || polled > kPollBoundSeconds) {
            tellPegasusCacheReady(&status);
            told = true;
          }
          waitSeconds(kPollSeconds);
          polled += kPollSeconds;
        }
        waitSeconds(kSleepSeconds);
      }
    }
    clearBRISMStatus(&status);
    update = getCacheSettingUpdate(&status);
    if (checkStatus(&status)) update = 0;
    clearBRISMStatus(&status);
  }
  return 0;
}

Filer* notifyFirstExpiredCachedFiler(uint32_t* refreshSeconds, uint64_t* entryId, BRISMStatus* status) noexcept {
  WSIList* list = lockCachedFilers(status);
  if (list == nullptr) return nullptr;
  const time_t now = static_cast<time_t>(wbr::core::clock_seconds());
  Filer* copy = nullptr;
  for (WSIList* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p)) {
    CachedFiler* entry = entry_at(p);
    if (entry->updateInProgress || !isExpired(entry, *refreshSeconds, now)) continue;
    copy = copyFiler(entry->filer);
    if (copy == nullptr) {
      setBRISMStatus(status, 0, "Insufficient memory");
    } else {
      entry->updateInProgress = 1;
      *entryId = entry->entryId;
    }
    break;
  }
  unlockCachedFilers();
  return copy;
}

int areAllFilersCached(BRISMStatus* status) noexcept {
  WSIList* list = lockCachedFilers(status);
  if (list == nullptr) return 1;
  int all = 1;
  for (WSIList* p = WSIList_getFirst(list); p != nullptr && all; p = WSIList_getNext(p))
    all = entry_at(p)->cachedOnce ? 1 : 0;
  unlockCachedFilers();
  return all;
}

int cacheOneFilerFn(Filer* filer, uint64_t entryId) noexcept {
  BRISMStatus status = BRISM_STATUS_INIT;
  CachedFiler* entry = createCachedFilerEntry(filer, 1, &status);
  if (!checkStatus(&status) && entry != nullptr && entry->online) {
    entry->cachedOnce = 1;
    swapCachedFilers(entryId, entry, &status);
  } else {
    markFilerOffline(entryId);
    freeCachedFiler(entry);
  }
  freeFiler(filer);
  clearBRISMStatus(&status);
  return 0;
}

int isFilerReachable(Filer* filer) noexcept {
  if (filer == nullptr) return 0;
  vq_elem* request = _createElement("system-get-version", __FILE__, __LINE__);
  if (request == nullptr) return 0;
  vq_elem* reply = _invokeServerElement(filer->connection, request, __FILE__, __LINE__);
  freeElement(request);
  const int reachable = reply != nullptr && checkResultStatus(reply) ? 1 : 0;
  if (!reachable) {
    BRISMStatus status = BRISM_STATUS_INIT;
    setErrorBRISMI(&status, reply, filer->connection);  // posts the reason
    clearBRISMStatus(&status);
  }
  freeElement(reply);
  return reachable;
}

void cacheEntireFiler(Filer* filer, uint16_t threads, KAPIContinueFn cont, FilerSpecificData* facts,
                      FilerDevices* tree, BRISMStatus* status) noexcept {
  if (filer == nullptr) return;
  post_host_line("Caching the Storage System : %s", filer);
  cacheFilerFromKAPI(filer, filer->connection, threads, cont, facts, tree, status);
  post_host_line(checkStatus(status) ? "Failed to cache the Storage System : %s"
                                     : "Successfully cached the Storage System : %s",
                 filer);
}

void swapCachedFilers(uint64_t entryId, CachedFiler* newEntry, BRISMStatus* status) noexcept {
  WSIList* p = lockCachedFilerPositionByHandle(entryId, status);
  if (p == nullptr) {
    freeCachedFiler(newEntry);
    return;
  }
  CachedFiler* old = entry_at(p);
  p->data = newEntry;  // in place: no allocation that could lose the entry
  WSIList_moveToLast(p);
  unlockCachedFilers();
  freeCachedFiler(old);  // unreachable now
}

void markFilerOffline(uint64_t entryId) noexcept {
  BRISMStatus status = BRISM_STATUS_INIT;
  if (WSIList* p = lockCachedFilerPositionByHandle(entryId, &status)) {
    CachedFiler* entry = entry_at(p);
    entry->lastUpdateTime = static_cast<time_t>(wbr::core::clock_seconds());
    entry->online = 0;
    entry->updateInProgress = 0;
    unlockCachedFilers();
  }
  clearBRISMStatus(&status);
}

void tellPegasusCacheReady(BRISMStatus* status) noexcept {
  char text[96];
  const int fd = shm_open(wbr_cache::ready_signal_name(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) {
    snprintf(text, sizeof text, "Filer Cache: Could not open file mapping object: %d", errno);
    setBRISMStatus(status, 0, text);
    return;
  }
  const int truncated = ftruncate(fd, 4) == 0 ? 0 : errno;
  struct stat st {};
  const bool stat_ok = fstat(fd, &st) == 0;
  if (stat_ok && st.st_uid != geteuid()) {
    // Another user's object: neither read nor write it.
    setBRISMStatus(status, 0, "Filer Cache: Failed to synchronize with cimserver");
    close(fd);
    return;
  }
  void* map = MAP_FAILED;
  int map_errno = truncated != 0 ? truncated : EINVAL;
  // A mapping of an object shorter than 4 bytes would fault when touched.
  if (stat_ok && st.st_size >= 4) {
    map = mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) map_errno = errno;
  } else if (!stat_ok) {
    map_errno = errno;
  }
  if (map == MAP_FAILED) {
    snprintf(text, sizeof text, "Filer Cache: Could not map view of file: %d", map_errno);
    setBRISMStatus(status, 0, text);
    close(fd);
    return;
  }
  // The CIM server reads the word from another process.
  auto* word = static_cast<volatile int32_t*>(map);
  if (*word == 1) {
    *word = 2;
    if (*word != 2) setBRISMStatus(status, 0, "Filer Cache: Failed to set ready message to true");
  } else {
    setBRISMStatus(status, 0, "Filer Cache: Failed to synchronize with cimserver");
  }
  close(fd);  // the mapping stays for the life of the process
}

}  // extern "C"
