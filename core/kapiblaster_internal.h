// Worker pools: the internal parts, for the bulk fetch, the device-tree
// builds and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wbembrismi/kapiblaster.h"
#include "wbr/lock.h"

// Work types of a fan-out (any other value counts as kWorkLUN).
enum KAPIWorkType : int32_t {
  kWorkLUN = 0,             // reservation, serial number, occupied size
  kWorkVolumeReserve = 1,   // snapshot reserve, then kWorkVolumeSnapshots
  kWorkVolumeSnapshots = 2, // "snapshot-list-info"
  kWorkLocalFS = 3,         // local file systems of a volume node
  kWorkLUNMaps = 4,         // "lun-map-list-info"
  kWorkRawReserve = 5,      // raw reserve counters of a volume
};

// Outcome of one item.
enum KAPIOutcome : int {
  kOutcomeDone = 0,
  kOutcomeNotBuilt = 1,
  kOutcomeUnreachable = 2,
  kOutcomeSkip = 3,
  kOutcomeUnexpected = 4,
};

struct WorkerThreadPool {
  wbr::Mutex* mutex;  // the fan-out's pool mutex (borrowed)
  uint16_t threadCount;
  KAPIContinueFn continueFn;
  int32_t run;
  int32_t slots[KAPIBLAST_MAX_THREADS];
  int32_t stop;
  char* stopMessage;  // the first stop's message (owned)
};

extern "C" {

// A list of holders behind a mutex; both borrowed.
typedef struct SyncQueue {
  wbr::Mutex* mutex;
  WSIList* list;
} SyncQueue;

// 1 appended, 0 out of memory.
int SyncQueue_push(SyncQueue* queue, KAPIResultHolder* holder) noexcept;
// The first holder, removed; NULL when empty.
KAPIResultHolder* SyncQueue_pop(SyncQueue* queue) noexcept;

// New zero-filled holder with a copy of name; NULL when out of memory.
KAPIResultHolder* newKAPIResultHolder(const char* name) noexcept;
// Frees name, reply, local file systems and the holder (never the volume).
void freeKAPIResultHolder(KAPIResultHolder* holder) noexcept;

// Holders named by the list's children's nameTag texts; NULL on failure.
WSIList* generateKAPIResultList(vq_elem* reply, const char* nameTag, const char* listTag,
                                BRISMStatus* status) noexcept;
uint16_t selectNumberOfThreads(unsigned int items, uint16_t setting) noexcept;

}  // extern "C"

// What a fan-out did, for tests: filled just before the lists are freed.
struct KAPIFanOutTrace {
  uint16_t threadCount = 0;
  int32_t slots[KAPIBLAST_MAX_THREADS] = {};
  // Names of the holders in the output list and of those never taken.
  std::vector<std::string>* done = nullptr;
  std::vector<std::string>* left = nullptr;
};

// One fan-out over the list reply's entries (or over preset holders, which
// it takes over). The output list, or NULL with the failure in status.
WSIList* getAdditionalData(Filer* filer, uint16_t workerLimit, KAPIContinueFn continueFn,
                           int32_t workType, vq_elem* reply, const char* nameTag,
                           const char* listTag, WSIList* preset, BRISMStatus* status,
                           KAPIFanOutTrace* trace = nullptr) noexcept;
