// Worker pools for per-object requests. A fan-out hands the items of a list
// reply to detached workers, each with a Filer copy and connection of its
// own; the owner polls the pool every 2 s and asks the continue callback.
// The pool, the queues and their mutexes are shared by the owner and the
// workers and freed by whichever lets go last: a worker still unlocks the
// pool mutex after writing its end state.
#include "wbembrismi/kapiblaster.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "bg_thread_internal.h"
#include "kapiblaster_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/spaceinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsi_thread.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using HolderList = wbr::Owner<WSIList, KAPIBlast_free>;

constexpr int kPollSeconds = 2;
constexpr const char kStopDisabled[] = "KAPI Blaster: Monitor Filer Cache Setting disabled";

// Everything a fan-out shares with its workers.
struct FanOut {
  wbr::Mutex inputMutex;
  wbr::Mutex outputMutex;
  wbr::Mutex poolMutex;
  // The queues store the addresses of the mutexes above, so a FanOut must stay where it was
  // created; make_shared keeps it in place until the last share is gone.
  SyncQueue input{&inputMutex, nullptr};
  SyncQueue output{&outputMutex, nullptr};
  WorkerThreadPool* pool = nullptr;
  ~FanOut();
};

// What one worker gets at its start. The queue and pool pointers lead into the FanOut and are
// valid only while a share of it is held.
struct QueueParam {
  SyncQueue* input;
  SyncQueue* output;
  WorkerThreadPool* pool;
  uint16_t index;
  int32_t workType;
  Filer* filer;                  // owned copy, with its own connection
  std::shared_ptr<FanOut> keep;  // the worker's share of the pool
};

void freeQueueParam(QueueParam* param) noexcept {
  if (param == nullptr) return;
  // Deleting the param also drops its share of the FanOut, unless queueFunction has already moved
  // that share out.
  freeFiler(param->filer);
  delete param;
}

WorkerThreadPool* WorkerThreadPool_create(uint16_t count, KAPIContinueFn continueFn,
                                          wbr::Mutex* mutex) noexcept {
  auto* pool = static_cast<WorkerThreadPool*>(wsicalloc(1, sizeof(WorkerThreadPool)));
  if (pool == nullptr) return nullptr;
  pool->mutex = mutex;
  // The count is cut before it bounds the loops over the slots. Since the pool is zeroed, run
  // starts at 0 and no worker takes an item until WorkerThreadPool_start sets it.
  pool->threadCount = count > KAPIBLAST_MAX_THREADS ? KAPIBLAST_MAX_THREADS : count;
  pool->continueFn = continueFn;
  for (uint16_t i = 0; i < pool->threadCount; ++i) pool->slots[i] = KAPIBLAST_THREAD_ALLOCATED;
  return pool;
}

void WorkerThreadPool_destroy(WorkerThreadPool* pool) noexcept {
  if (pool == nullptr) return;
  wsifree(pool->stopMessage);
  wsifree(pool);
}

FanOut::~FanOut() {
  // After a full run FanOutOver has already set both lists to NULL; they are freed here when it
  // returned early or was left by an exception.
  KAPIBlast_free(input.list);
  KAPIBlast_free(output.list);
  WorkerThreadPool_destroy(pool);
}

// The first stop's message is kept; every stop clears the run flag.
void StopLocked(WorkerThreadPool* pool, const char* message) noexcept {
  // The caller must hold the pool mutex. A stop does not interrupt a request under way: a worker
  // sees the cleared run flag only on its next pass through the loop.
  if (!pool->stop) {
    pool->stop = 1;
    pool->stopMessage = wsistrdup(message);
  }
  pool->run = 0;
}

void WorkerThreadPool_broadcastStop(WorkerThreadPool* pool, const char* message) noexcept {
  wbr::MutexLock l(*pool->mutex);
  StopLocked(pool, message);
}

int WorkerThreadPool_continue(WorkerThreadPool* pool) noexcept {
  wbr::MutexLock l(*pool->mutex);
  return pool->run;
}

bool IsStopped(int32_t state) noexcept {
  return state == KAPIBLAST_THREAD_START_FAILED || state == KAPIBLAST_THREAD_STOPPED_ON_ERROR ||
         state == KAPIBLAST_THREAD_FINISHED;
}

// Needs the pool mutex. With unstartedStopped a slot still at ALLOCATED counts as ended, which a
// failed start requires. If the second of three threads fails to start, the slots end as FINISHED,
// START_FAILED and ALLOCATED; without the flag the third would be waited for without end. A pool
// with no threads counts as stopped at once.
bool AllStoppedLocked(const WorkerThreadPool* pool, bool unstartedStopped) noexcept {
  for (uint16_t i = 0; i < pool->threadCount; ++i) {
    int32_t s = pool->slots[i];
    if (!IsStopped(s) && !(unstartedStopped && s == KAPIBLAST_THREAD_ALLOCATED)) return false;
  }
  return true;
}

void FreeLocalFS(WSIList* list, void (*freeFn)(LocalFSInfo*)) noexcept {
  if (list == nullptr) return;
  // The elements go first because the walk needs the list nodes. Without a free function the
  // elements are left alone and only the list is freed.
  if (freeFn != nullptr)
    for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
      freeFn(static_cast<LocalFSInfo*>(WSIList_getElement(n)));
  WSIList_free(list, nullptr);
}

// Connection failures read as an unreachable storage system, like 113.
bool IsUnreachable(int errnum) noexcept {
  switch (errnum) {
    case 113:    // no route to host
    case 110:    // timed out
    case 111:    // refused
    case 13011:  // transmission
    case 13055:  // XTQ connect
    case 60:     // reply timed out
      return true;
    default:
      return false;
  }
}

// An element named after the API with one text child.
vq_elem* createAPICall(const char* api, const char* child, const char* value) noexcept {
  ElemPtr e(createElement(api));
  // When the child cannot be added the owner frees the half-made element, and the NULL result
  // makes Ask report a request that was not built.
  if (!e || addStringElement(e.get(), child, value) == nullptr) return nullptr;
  return e.release();
}

// The fields are read in order: built tells whether there was a request at all, reply whether
// anything came back, passed whether the server accepted it. The error number is filled only for a
// reply that did not pass.
struct Answer {
  bool built = false;
  ElemPtr reply;  // NULL with built: the client gave no reply
  bool passed = false;
  int errnum = 0;
};

Answer Ask(VqServerInfo* connection, vq_elem* request) noexcept {
  Answer a;
  // Takes over the request and frees it after the call, so callers can pass a freshly built
  // element straight in.
  ElemPtr req(request);
  if (!req) return a;
  a.built = true;
  a.reply.reset(_invokeServerElement(connection, req.get(), __FILE__, __LINE__));
  if (a.reply) {
    a.passed = checkResultStatus(a.reply.get()) == 1;
    if (!a.passed) a.errnum = getResultErrorNum(a.reply.get());
  }
  return a;
}

Answer Ask(VqServerInfo* connection, const char* api, const char* child, const char* value) noexcept {
  return Ask(connection, createAPICall(api, child, value));
}

// Outcome of a request whose failure keeps the item (types 2, 4, 5).
int KeepReply(Answer& a, KAPIResultHolder* h, bool skipOn13040) noexcept {
  if (!a.built) return kOutcomeNotBuilt;
  if (!a.reply) return kOutcomeUnexpected;
  if (a.passed) {
    freeElement(h->reply);
    h->reply = a.reply.release();
    return kOutcomeDone;
  }
  // Three kinds of refusal part here: an unreachable system stops the whole fan-out, 13040 drops
  // the item where the caller allows it, and any other error keeps the holder without a new reply,
  // so a search by name still finds it.
  if (IsUnreachable(a.errnum)) return kOutcomeUnreachable;
  if (a.errnum == 13040 && skipOn13040) return kOutcomeSkip;
  return kOutcomeDone;
}

int WorkLUN(VqServerInfo* c, KAPIResultHolder* h) noexcept {
  // The reservation request decides the item's fate: a refusal drops the LUN from the results, or
  // stops the fan-out if the system cannot be reached. Only after it passes are the two further
  // requests sent.
  Answer a = Ask(c, "lun-get-space-reservation-info", "path", h->name);
  if (!a.built) return kOutcomeNotBuilt;
  if (!a.reply) return kOutcomeUnexpected;
  if (!a.passed) return IsUnreachable(a.errnum) ? kOutcomeUnreachable : kOutcomeSkip;
  h->value = getBoolElement(a.reply.get(), "is-enabled", 0);
  // The serial number and size are extras: their failures leave the fields.
  Answer serial = Ask(c, "lun-get-serial-number", "path", h->name);
  if (serial.passed) {
    const char* s = getStringElement(serial.reply.get(), "serial-number");
    if (s == nullptr) s = "UNKNOWN";
    size_t n = std::strlen(s);
    // Leaves room for the terminator: a serial number of exactly KAPIBLAST_SERIAL_SIZE characters
    // loses its last one.
    if (n > KAPIBLAST_SERIAL_SIZE - 1) n = KAPIBLAST_SERIAL_SIZE - 1;
    std::memcpy(h->serialNumber, s, n);
    h->serialNumber[n] = '\0';
  }
  Answer size = Ask(c, "lun-get-occupied-size", "path", h->name);
  if (size.passed) h->occupiedSize = getInt64Element(size.reply.get(), "occupied-size", 0);
  return kOutcomeDone;
}

int WorkVolumeSnapshots(VqServerInfo* c, KAPIResultHolder* h) noexcept {
  Answer a = Ask(c, "snapshot-list-info", "volume", h->name);
  return KeepReply(a, h, true);
}

int WorkVolumeReserve(VqServerInfo* c, KAPIResultHolder* h) noexcept {
  Answer a = Ask(c, "snapshot-get-reserve", "volume", h->name);
  if (!a.built) return kOutcomeNotBuilt;
  if (!a.reply) return kOutcomeUnexpected;
  if (a.passed) {
    h->value = getIntElement(a.reply.get(), "percent-reserved", 0);
  } else {
    // Errors other than these two count as a reserve of 0 percent and the work goes on. The
    // snapshot request below then gives the final outcome, so an item dropped there loses its
    // percentage as well.
    if (IsUnreachable(a.errnum)) return kOutcomeUnreachable;
    if (a.errnum == 13040) return kOutcomeSkip;
    h->value = 0;
  }
  return WorkVolumeSnapshots(c, h);
}

int WorkLocalFS(Filer* filer, KAPIResultHolder* h) noexcept {
  // The local status keeps a failure to this one volume: it is posted as a warning and the holder
  // goes to the output with a NULL localFS, while the fan-out carries on.
  BRISMStatus st = BRISM_STATUS_INIT;
  WSIList* fs = getLocalFSInfoKAPI(filer, h->volume, nullptr, &st);
  if (checkStatus(&st)) {
    if (st.message != nullptr) postWarningMessage("KAPI Blaster: ", st.message);
    FreeLocalFS(fs, h->freeLocalFS);
  } else {
    h->localFS = fs;
  }
  clearBRISMStatus(&st);
  return kOutcomeDone;
}

int WorkRawReserve(Filer* filer, VqServerInfo* c, KAPIResultHolder* h) noexcept {
  BRISMStatus st = BRISM_STATUS_INIT;
  vq_elem* req = prepareRAWVolumeReserveInfoAPI(filer, h->name, &st);
  clearBRISMStatus(&st);
  // A request that cannot be made is the out-of-memory failure of every
  // other work type: it stops the fan-out rather than keeping zero counters.
  Answer a = Ask(c, req);
  return KeepReply(a, h, false);
}

int DoWork(QueueParam* p, KAPIResultHolder* h) noexcept {
  // Requests go through the connection of the worker's own Filer copy, so workers do not share
  // one.
  VqServerInfo* c = p->filer->connection;
  switch (p->workType) {
    case kWorkVolumeReserve:
      return WorkVolumeReserve(c, h);
    case kWorkVolumeSnapshots:
      return WorkVolumeSnapshots(c, h);
    case kWorkLocalFS:
      return WorkLocalFS(p->filer, h);
    case kWorkLUNMaps: {
      Answer a = Ask(c, "lun-map-list-info", "path", h->name);
      return KeepReply(a, h, false);
    }
    case kWorkRawReserve:
      return WorkRawReserve(p->filer, c, h);
    // LUN work is the default, so a work type without a case of its own is also treated as a LUN.
    default:
      return WorkLUN(c, h);
  }
}

const char* StopText(int outcome) noexcept {
  switch (outcome) {
    case kOutcomeNotBuilt:
      return "KAPI Blaster: Generating KAPI request failed";
    case kOutcomeUnreachable:
      return "KAPI Blaster: Filer no longer reachable";
    default:
      return "KAPI Blaster: Unexpected KAPI return";
  }
}

void queueFunction(void* arg) noexcept {
  auto* p = static_cast<QueueParam*>(arg);
  // The share is moved to the stack because the param is deleted before the last use of the pool.
  // The pool pointer and index are copied for the same reason.
  std::shared_ptr<FanOut> keep = std::move(p->keep);
  WorkerThreadPool* pool = p->pool;
  uint16_t index = p->index;
  // Waits for the starter, which holds the pool mutex until all are started.
  WorkerThreadPool_setThreadStatus(pool, index, KAPIBLAST_THREAD_RUNNING);
  int32_t end = KAPIBLAST_THREAD_FINISHED;
  // The run flag is tested before an item is taken, so after a stop the items not yet started stay
  // in the input queue. An empty queue is the normal end.
  while (WorkerThreadPool_continue(pool)) {
    KAPIResultHolder* h = SyncQueue_pop(p->input);
    if (h == nullptr) break;
    int outcome = DoWork(p, h);
    if (outcome == kOutcomeDone) {
      // On success the holder belongs to the output queue and must not be touched again; on
      // failure it is still the worker's to free.
      if (SyncQueue_push(p->output, h)) continue;
      freeKAPIResultHolder(h);
      WorkerThreadPool_broadcastStop(pool, "KAPI Blaster: Insufficient memory");
      end = KAPIBLAST_THREAD_STOPPED_ON_ERROR;
      break;
    }
    // A skipped item vanishes from the results and the worker takes the next one. The other
    // outcomes stop the pool for all workers.
    freeKAPIResultHolder(h);
    if (outcome == kOutcomeSkip) continue;
    WorkerThreadPool_broadcastStop(pool, StopText(outcome));
    end = KAPIBLAST_THREAD_STOPPED_ON_ERROR;
    break;
  }
  // Freed before the end state is posted: the owner may return as soon as the last slot has ended,
  // and by then this worker's Filer copy and connection are gone.
  freeQueueParam(p);
  WorkerThreadPool_setThreadStatus(pool, index, end);
}  // `keep` goes last: it may free the pool and its mutex

// Starts the workers with the pool mutex held, so that none works before
// all are started. On a failure the started ones are told to stop.
void WorkerThreadPool_start(const std::shared_ptr<FanOut>& fan, Filer* filer, int32_t workType,
                            BRISMStatus* status) noexcept {
  WorkerThreadPool* pool = fan->pool;
  {
    wbr::MutexLock l(*pool->mutex);
    for (uint16_t i = 0; i < pool->threadCount && !checkStatus(status); ++i) {
      auto* p = new (std::nothrow) QueueParam{&fan->input, &fan->output, pool, i, workType, nullptr, fan};
      if (p != nullptr) p->filer = copyFiler(filer);
      if (p == nullptr || p->filer == nullptr) {
        // The slot stays at ALLOCATED because no thread was launched for it; the wait below counts
        // that as stopped.
        freeQueueParam(p);
        setBRISMStatusMemory(status);
        break;
      }
      pool->slots[i] = KAPIBLAST_THREAD_STARTING;
      if (wbr::core::bg::start(&queueFunction, p) != 0) {
        // No thread took the param, so it is freed here together with the Filer copy and the share
        // it holds.
        freeQueueParam(p);
        pool->slots[i] = KAPIBLAST_THREAD_START_FAILED;
        setBRISMStatus(status, 0, "KAPI Blaster: WorkerThreadPool thread start failed");
        break;
      }
    }
    // Set while the mutex is still held, so the first thing a started worker can read is the final
    // decision. With 0 it goes straight to its end state without taking an item.
    pool->run = checkStatus(status) ? 0 : 1;
  }
  if (!checkStatus(status)) return;
  for (;;) {
    {
      // The lock covers only the look at the slots. Sleeping with it held would keep the workers
      // from posting the states this loop waits for.
      wbr::MutexLock l(*pool->mutex);
      if (AllStoppedLocked(pool, true)) return;
    }
    waitSeconds(kPollSeconds);
  }
}

// 1 when the status ends failed.
int WorkerThreadPool_waitForCompletion(WorkerThreadPool* pool, BRISMStatus* status) noexcept {
  while (!checkStatus(status)) {
    {
      wbr::MutexLock l(*pool->mutex);
      if (AllStoppedLocked(pool, false)) {
        // Any stop makes the whole fan-out fail, even if some items were finished. Without one the
        // status is set to 1, success.
        if (pool->stop)
          setBRISMStatus(status, 0, pool->stopMessage);
        else
          setBRISMStatus(status, 1, nullptr);
        break;
      }
      if (pool->continueFn != nullptr) {
        BRISMStatus asked = BRISM_STATUS_INIT;
        // The callback runs with the pool mutex held, so workers wait at their next state change
        // or run check until it returns. Both an error and a 0 stop the pool, but the loop goes on
        // until the workers have ended.
        int go = pool->continueFn(&asked);
        if (checkStatus(&asked))
          StopLocked(pool, asked.message);
        else if (go == 0)
          StopLocked(pool, kStopDisabled);
        clearBRISMStatus(&asked);
      }
    }
    waitSeconds(kPollSeconds);
  }
  return checkStatus(status);
}

void TraceNames(WSIList* list, std::vector<std::string>* out) {
  if (out == nullptr) return;
  // Growing the vector can throw; getAdditionalData catches that and turns it into a memory
  // failure.
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
    out->emplace_back(static_cast<KAPIResultHolder*>(WSIList_getElement(n))->name);
}

void Trace(KAPIFanOutTrace* trace, const FanOut& fan) {
  if (trace == nullptr) return;
  if (fan.pool != nullptr) {
    trace->threadCount = fan.pool->threadCount;
    std::memcpy(trace->slots, fan.pool->slots, sizeof trace->slots);
  }
  // Must run before the lists are handed out or freed. The names under `left` are the items no
  // worker took.
  TraceNames(fan.output.list, trace->done);
  TraceNames(fan.input.list, trace->left);
}

WSIList* FanOutOver(Filer* filer, uint16_t workerLimit, KAPIContinueFn continueFn, int32_t workType,
                    vq_elem* reply, const char* nameTag, const char* listTag, HolderList preset,
                    BRISMStatus* status, KAPIFanOutTrace* trace) {
  auto fan = std::make_shared<FanOut>();
  fan->output.list = WSIList_new();
  if (fan->output.list == nullptr) {
    setBRISMStatusMemory(status);  // a NULL result must not read as success
    return nullptr;
  }
  // A preset list replaces the one made from the reply, in which case the reply and both tags are
  // not used. The FanOut owns the input list from here on.
  fan->input.list = preset ? preset.release() : generateKAPIResultList(reply, nameTag, listTag, status);
  if (fan->input.list == nullptr) return nullptr;
  // A limit of 0 would start nobody and drop every item unreported.
  uint16_t limit = workerLimit == 0 ? 1 : workerLimit;
  fan->pool = WorkerThreadPool_create(selectNumberOfThreads(WSIList_getLength(fan->input.list), limit),
                                      continueFn, &fan->poolMutex);
  if (fan->pool == nullptr) {
    setBRISMStatus(status, 0, "KAPI Blaster: WorkerThreadPool creation failed");
    return nullptr;
  }
  WorkerThreadPool_start(fan, filer, workType, status);
  if (!checkStatus(status)) WorkerThreadPool_waitForCompletion(fan->pool, status);
  // Every worker has stopped: the lists are the owner's again.
  wbr::MutexLock l(fan->poolMutex);
  Trace(trace, *fan);
  WSIList* out = nullptr;
  // Results leave only on success; after a failure the finished holders are freed as well. The
  // lock taken above waits for a worker that has written its end state but not yet unlocked, and
  // being declared after `fan` it is released before the owner's share is dropped.
  if (!checkStatus(status)) std::swap(out, fan->output.list);
  KAPIBlast_free(std::exchange(fan->output.list, nullptr));
  // Leaves NULL behind, so a worker that drops the last share later finds no list to free.
  KAPIBlast_free(std::exchange(fan->input.list, nullptr));
  return out;
}

}  // namespace

WSIList* getAdditionalData(Filer* filer, uint16_t workerLimit, KAPIContinueFn continueFn,
                           int32_t workType, vq_elem* reply, const char* nameTag, const char* listTag,
                           WSIList* preset, BRISMStatus* status, KAPIFanOutTrace* trace) noexcept {
  // The preset list is taken over before the status test, so it is freed on the early return too
  // and callers need no cleanup of their own.
  HolderList owned(preset);
  if (checkStatus(status)) return nullptr;
  WSIList* out = nullptr;
  if (!wbr::no_throw_void([&] {
        out = FanOutOver(filer, workerLimit, continueFn, workType, reply, nameTag, listTag,
                         std::move(owned), status, trace);
      }))
    setBRISMStatusMemory(status);
  return out;
}

extern "C" {

// Returns the result of the append. On 0 the queue has not taken the holder and the caller still
// owns it.
int SyncQueue_push(SyncQueue* queue, KAPIResultHolder* holder) noexcept {
  wbr::MutexLock l(*queue->mutex);
  return WSIList_append(queue->list, holder);
}

KAPIResultHolder* SyncQueue_pop(SyncQueue* queue) noexcept {
  wbr::MutexLock l(*queue->mutex);
  // Takes from the front and hands ownership to the caller. Workers append results as they finish,
  // so the output order need not match the input order and results are looked up by name.
  WSIListNode* first = WSIList_getFirst(queue->list);
  if (first == nullptr) return nullptr;
  return static_cast<KAPIResultHolder*>(WSIList_removeIter(&first));
}

KAPIResultHolder* newKAPIResultHolder(const char* name) noexcept {
  // Zeroed, so a result that was not fetched reads as an empty serial number, 0 or NULL.
  auto* h = static_cast<KAPIResultHolder*>(wsicalloc(1, sizeof(KAPIResultHolder)));
  if (h == nullptr) return nullptr;
  h->name = wsistrdup(name);
  if (h->name == nullptr) {
    wsifree(h);
    return nullptr;
  }
  return h;
}

void freeKAPIResultHolder(KAPIResultHolder* holder) noexcept {
  if (holder == nullptr) return;
  // The volume pointer is left out because the holder only borrows it from the device node.
  wsifree(holder->name);
  freeElement(holder->reply);
  FreeLocalFS(holder->localFS, holder->freeLocalFS);
  wsifree(holder);
}

WSIList* generateKAPIResultList(vq_elem* reply, const char* nameTag, const char* listTag,
                                BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  HolderList list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // A reply without the list element is a failure here, while an element without items gives an
  // empty list. The fetches in kapi.cpp therefore test for the element first.
  vq_elem* items = getChildElement(reply, listTag);
  if (items == nullptr) {
    setBRISMStatus(status, 0, "KAPI Blaster: Failed to identify element array tag ");
    return nullptr;
  }
  wbr::Owner<vq_iterator, releaseIterator> it(createIterator(items));
  if (!it) {
    setBRISMStatus(status, 0, "KAPI Blaster: Iterator creation failed");
    return nullptr;
  }
  for (vq_elem* e = getNextElement(it.get()); e != nullptr; e = getNextElement(it.get())) {
    KAPIResultHolder* h = newKAPIResultHolder(getStringElement(e, nameTag));
    if (h == nullptr || !WSIList_append(list.get(), h)) {
      // A holder that was not appended belongs to nobody else and is freed by hand; the ones
      // already in the list go with its owner.
      freeKAPIResultHolder(h);
      setBRISMStatusMemory(status);
      return nullptr;
    }
  }
  return list.release();
}

uint16_t selectNumberOfThreads(unsigned int items, uint16_t setting) noexcept {
  // One thread per item up to the setting: 3 items with a setting of 10 give 3 threads, 50 items
  // give 10, and 0 items give 0, which ends as an empty successful result. The cast loses nothing
  // because items is no larger than a 16-bit value there.
  return items <= setting ? static_cast<uint16_t>(items) : setting;
}

void WorkerThreadPool_setThreadStatus(WorkerThreadPool* pool, uint16_t index, int32_t state) noexcept {
  if (pool == nullptr) return;
  wbr::MutexLock l(*pool->mutex);
  // The mutex is already held, so this calls StopLocked and not the broadcast function, which
  // would lock it again.
  if (index >= pool->threadCount)
    StopLocked(pool, "KAPI Blaster: Failed to set thread status - index out of range");
  else
    pool->slots[index] = state;
}

WSIList* KAPIBlast_LUNData(Filer* filer, vq_elem* lunReply, uint16_t workerLimit,
                           KAPIContinueFn continueFn, BRISMStatus* status) noexcept {
  return getAdditionalData(filer, workerLimit, continueFn, kWorkLUN, lunReply, "path", "luns", nullptr,
                           status);
}

WSIList* KAPIBlast_IGroupData(Filer* filer, vq_elem* lunReply, uint16_t workerLimit,
                              KAPIContinueFn continueFn, BRISMStatus* status) noexcept {
  return getAdditionalData(filer, workerLimit, continueFn, kWorkLUNMaps, lunReply, "path", "luns",
                           nullptr, status);
}

WSIList* KAPIBlast_RAWVolumeReserveData(Filer* filer, vq_elem* volumeReply, uint16_t workerLimit,
                                        KAPIContinueFn continueFn, BRISMStatus* status) noexcept {
  return getAdditionalData(filer, workerLimit, continueFn, kWorkRawReserve, volumeReply, "name",
                           "volumes", nullptr, status);
}

}  // extern "C"

namespace {

// One holder per visible volume node with a named record; placeholders and
// hidden nodes are passed over (one of them must not drop every holder).
WSIList* newKAPIResultHolderWithVols(DeviceNodeList* nodes, BRISMStatus* status) noexcept {
  HolderList list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  for (WSIList* pos = DeviceNodeList_getFirst(nodes); pos != nullptr;
       pos = DeviceNodeList_getNext(nodes, pos)) {
    DeviceNode* node = DeviceNodeList_getElement(pos);
    if (node == nullptr || node->type != DEVICE_KIND_VOLUME || node->data == nullptr) continue;
    auto* vol = static_cast<VolumeInfo*>(node->data);
    if (vol->name == nullptr) continue;
    KAPIResultHolder* h = newKAPIResultHolder(vol->name);
    if (h == nullptr || !WSIList_append(list.get(), h)) {
      freeKAPIResultHolder(h);
      setBRISMStatusMemory(status);
      return nullptr;
    }
    // The volume is borrowed, so the node list has to stay alive while the workers read it. The
    // free function is set along with it; without it the elements of the file system list would
    // not be freed.
    h->volume = vol;
    h->freeLocalFS = &freeLocalFSInfo;
  }
  return list.release();
}

}  // namespace

extern "C" {

WSIList* KAPIBlast_volumeData(Filer* filer, vq_elem* volumeReply, DeviceNodeList* volumeNodes,
                              uint16_t workerLimit, KAPIContinueFn continueFn,
                              BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  // Given nodes, the fan-out collects local file system data and ignores the volume reply.
  // Otherwise it works from the names in the reply.
  if (volumeNodes != nullptr) {
    WSIList* holders = newKAPIResultHolderWithVols(volumeNodes, status);
    if (holders == nullptr) return nullptr;
    return getAdditionalData(filer, workerLimit, continueFn, kWorkLocalFS, nullptr, "name", "volumes",
                             holders, status);
  }
  // If the list already has the reserve percentage, only snapshots are requested. The holder's
  // percentage then stays 0, so the real figure has to be read from the volume entry.
  int32_t type = areRequiredVolumeTagsPresent(volumeReply) ? kWorkVolumeSnapshots : kWorkVolumeReserve;
  return getAdditionalData(filer, workerLimit, continueFn, type, volumeReply, "name", "volumes",
                           nullptr, status);
}

int areRequiredLUNTagsPresent(vq_elem* reply) noexcept {
  // Only the first LUN is inspected and stands for the whole list. One missing tag out of the
  // three, or a list without entries, gives 0.
  vq_elem* first = getChildElement(getChildElement(reply, "luns"), "lun-info");
  return first != nullptr && getChildElement(first, "serial-number") != nullptr &&
                 getChildElement(first, "size-used") != nullptr &&
                 getChildElement(first, "is-space-reservation-enabled") != nullptr
             ? 1
             : 0;
}

int areRequiredVolumeTagsPresent(vq_elem* reply) noexcept {
  // Judged by the first volume alone; a list without volumes gives 0.
  vq_elem* first = getChildElement(getChildElement(reply, "volumes"), "volume-info");
  return first != nullptr && getChildElement(first, "snapshot-percent-reserved") != nullptr ? 1 : 0;
}

KAPIResultHolder* KAPIBlast_findResultByName(const char* name, WSIList* holders) noexcept {
  // A linear search that returns the first match. NULL also covers an item the workers skipped,
  // and the getters below accept that NULL, so the result can be passed on unchecked.
  for (WSIListNode* n = WSIList_getFirst(holders); n != nullptr; n = WSIList_getNext(n)) {
    auto* h = static_cast<KAPIResultHolder*>(WSIList_getElement(n));
    if (h != nullptr && strCompare(name, h->name) == 0) return h;
  }
  return nullptr;
}

const char* KAPIBlast_getLUNSerialNumber(KAPIResultHolder* h) noexcept {
  // Points into the holder, so the text is gone once the holder is freed. It is empty if the
  // serial number request did not pass.
  return h != nullptr ? h->serialNumber : nullptr;
}
uint64_t KAPIBlast_getLUNOccupiedSize(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->occupiedSize : 0;
}
int KAPIBlast_getReservationInfoEnabled(KAPIResultHolder* h) noexcept {
  // The same field holds a flag after LUN work and a percentage after volume reserve work, so the
  // getter must match the kind of fan-out that made the list.
  return h != nullptr ? h->value : 0;
}
int KAPIBlast_getVolumePercentReserved(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->value : 0;
}
vq_elem* KAPIBlast_getVolumeSnapshots(KAPIResultHolder* h) noexcept {
  // The reply stays owned by the holder. NULL means there is no holder, or that the server refused
  // the request but the item was kept.
  return h != nullptr ? h->reply : nullptr;
}

void KAPIBlast_free(WSIList* holders) noexcept {
  // Frees the holders along with the list, including their replies and file system data, so
  // elements borrowed from them must not be used afterwards.
  WSIList_free(holders, [](void* h) { freeKAPIResultHolder(static_cast<KAPIResultHolder*>(h)); });
}

}  // extern "C"
