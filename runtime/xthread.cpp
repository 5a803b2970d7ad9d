// POSIX thread wrappers: handles on the default pool, uniform results.
#include <assert.h>
#include <errno.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/xthread.h"
#include "xthread_internal.h"

namespace {

// Wraps pthread objects in handles taken from the default pool, which the matching delete, detach
// or successful join gives back. The mutex attribute sets are shared by all threads and built
// once, on first need; a flag tells whether they may be used. Creators return null on failure,
// while most operations reduce pthread error codes to 0 or 1. Shutting down through xthread_atexit
// clears the flag, after which the creators that check it fail.
pthread_once_t xthread_init_once = PTHREAD_ONCE_INIT;
// Read from every thread that makes a mutex; cleared by xthread_atexit.
std::atomic<int> xthread_init_okay{0};
pthread_mutexattr_t xthread_normal_mutexattr;
pthread_mutexattr_t xthread_recursive_mutexattr;

// The flag is set only after all four steps succeed. An early return leaves it at 0 for good,
// since the once control does not run this again.
void xthread_one_time_init() {
  if (pthread_mutexattr_init(&xthread_normal_mutexattr) != 0) return;
  if (pthread_mutexattr_init(&xthread_recursive_mutexattr) != 0) return;
  if (pthread_mutexattr_settype(&xthread_normal_mutexattr, PTHREAD_MUTEX_NORMAL) != 0) return;
  if (pthread_mutexattr_settype(&xthread_recursive_mutexattr, PTHREAD_MUTEX_RECURSIVE) != 0) return;
  // Pairs with the acquire load in xthread_init, so a thread that sees 1 also sees the finished
  // attribute sets.
  xthread_init_okay.store(1, std::memory_order_release);
}

// The creators that need the attribute sets log the same line on failure.
bool xthread_init_or_log() {
  if (wbr::xthread_init()) return true;
  qorl_log(LOG_ERR, "xthread_init failed\n");
  return false;
}

template <typename T>
T* new_handle(const char* type_name) {
  // No constructor runs on this memory, so T must be a plain struct whose fields the caller fills
  // in.
  T* h = static_cast<T*>(pool_alloc(pool_default(), sizeof(T), __FILE__, __LINE__));
  if (h == nullptr) qorl_log_no_memory(type_name);
  return h;
}

void free_handle(void* h) { pool_free(pool_default(), h); }

}  // namespace

namespace wbr {

int xthread_init() noexcept {
  xthread_once(&xthread_init_once, xthread_one_time_init);
  return xthread_init_okay.load(std::memory_order_acquire);
}

// Sets up a mutex in storage the caller owns, and itself takes no pool memory and writes no log
// line.
int xthread_mutex_setup(xthread_mutex_s* mutex) noexcept {
  // The normal kind is the POSIX default, so a failed set-up still leaves a
  // usable lock for the pools.
  const pthread_mutexattr_t* attr = xthread_init() ? &xthread_normal_mutexattr : nullptr;
  return pthread_mutex_init(&mutex->xm_mutex, attr) == 0 ? 0 : 1;
}

timespec xthread_deadline(timespec now, uint32_t timeout_ms) noexcept {
  timespec t;
  t.tv_sec = now.tv_sec + static_cast<time_t>(timeout_ms / 1000);
  t.tv_nsec = now.tv_nsec + static_cast<long>(timeout_ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough. From 5.9 s with 1250 ms, the sum
  // is 6 s and 1150000000 ns, which becomes 7.15 s.
  if (t.tv_nsec > 999999999L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

}  // namespace wbr

extern "C" {

int xthread_once(pthread_once_t* once, void (*func)(void)) noexcept {
  assert(0 != once && 0 != func);
  return pthread_once(once, func);
}

// This is the kernel's thread id, not the pthread_t held in a handle.
unsigned long xthread_id(void) noexcept { return static_cast<unsigned long>(gettid()); }

xthread_mutex_s* xthread_mutex_new(void) noexcept {
  if (!xthread_init_or_log()) return nullptr;
  xthread_mutex_s* mutex = new_handle<xthread_mutex_s>("xthread_mutex_s");
  if (mutex == nullptr) return nullptr;
  if (pthread_mutex_init(&mutex->xm_mutex, &xthread_normal_mutexattr) != 0) {
    free_handle(mutex);
    return nullptr;
  }
  return mutex;
}

void xthread_mutex_delete(xthread_mutex_s* mutex) noexcept {
  assert(0 != mutex);
  pthread_mutex_destroy(&mutex->xm_mutex);
  free_handle(mutex);
}

// The mutex is of the normal kind: a thread that locks it again while holding it blocks itself.
int xthread_mutex_lock(xthread_mutex_s* mutex) noexcept {
  assert(0 != mutex);
  return pthread_mutex_lock(&mutex->xm_mutex) == 0 ? 0 : 1;
}

// A result of 1 covers a mutex that is already held as well as a real error.
int xthread_mutex_trylock(xthread_mutex_s* mutex) noexcept {
  assert(0 != mutex);
  return pthread_mutex_trylock(&mutex->xm_mutex) == 0 ? 0 : 1;
}

int xthread_mutex_unlock(xthread_mutex_s* mutex) noexcept {
  assert(0 != mutex);
  // Passes on the pthread error code, so a failure need not be 1 as it is for locking.
  return pthread_mutex_unlock(&mutex->xm_mutex);
}

xthread_rmutex_s* xthread_rmutex_new(void) noexcept {
  if (!xthread_init_or_log()) return nullptr;
  xthread_rmutex_s* rmutex = new_handle<xthread_rmutex_s>("xthread_rmutex_s");
  if (rmutex == nullptr) return nullptr;
  if (pthread_mutex_init(&rmutex->xr_mutex, &xthread_recursive_mutexattr) != 0) {
    free_handle(rmutex);
    return nullptr;
  }
  return rmutex;
}

void xthread_rmutex_delete(xthread_rmutex_s* rmutex) noexcept {
  assert(0 != rmutex);
  pthread_mutex_destroy(&rmutex->xr_mutex);
  free_handle(rmutex);
}

// The owner may lock again, but must unlock as many times before another thread can get in.
int xthread_rmutex_lock(xthread_rmutex_s* rmutex) noexcept {
  assert(0 != rmutex);
  return pthread_mutex_lock(&rmutex->xr_mutex) == 0 ? 0 : 1;
}

int xthread_rmutex_trylock(xthread_rmutex_s* rmutex) noexcept {
  assert(0 != rmutex);
  return pthread_mutex_trylock(&rmutex->xr_mutex) == 0 ? 0 : 1;
}

int xthread_rmutex_unlock(xthread_rmutex_s* rmutex) noexcept {
  assert(0 != rmutex);
  return pthread_mutex_unlock(&rmutex->xr_mutex);
}

// The handle must go to either xthread_detach or a successful xthread_join, once, and is invalid
// afterwards. The new thread may already be running when this returns.
xthread_s* xthread_create(xthread_start_fn func, void* arg) noexcept {
  assert(0 != func);
  xthread_s* thread = new_handle<xthread_s>("xthread_s");
  if (thread == nullptr) return nullptr;
  int rc = pthread_create(&thread->xt_thread, nullptr, func, arg);
  if (rc != 0) {
    qorl_log(LOG_ERR, "failed to create thread (%d)", rc);
    free_handle(thread);
    return nullptr;
  }
  return thread;
}

void xthread_detach(xthread_s* thread) noexcept {
  assert(0 != thread);
  pthread_detach(thread->xt_thread);
  free_handle(thread);
}

int xthread_join(xthread_s* thread, void** result) noexcept {
  assert(0 != thread);
  // After a failed join the handle is not freed and still belongs to the caller.
  if (pthread_join(thread->xt_thread, result) != 0) return 1;
  free_handle(thread);
  return 0;
}

// Allocates a new handle at each call, separate from the one xthread_create returned for the same
// thread.
xthread_s* xthread_self(void) noexcept {
  xthread_s* thread = new_handle<xthread_s>("xthread_s");
  if (thread == nullptr) return nullptr;
  thread->xt_thread = pthread_self();
  return thread;
}

xthread_cond_s* xthread_cond_new(void) noexcept {
  xthread_cond_s* cv = new_handle<xthread_cond_s>("xthread_cond_s");
  if (cv == nullptr) return nullptr;
  // Monotonic, so that a change of the wall clock stretches no time-out.
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc == 0) {
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(&cv->xc_cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (rc != 0) {
    qorl_log(LOG_ERR, "failed to create condition variable (%d)", rc);
    free_handle(cv);
    return nullptr;
  }
  return cv;
}

void xthread_cond_delete(xthread_cond_s* cv) noexcept {
  assert(0 != cv);
  pthread_cond_destroy(&cv->xc_cond);
  free_handle(cv);
}

// The caller must hold the mutex. Wake-ups can be spurious, so the awaited condition has to be
// checked again in a loop.
int xthread_cond_wait(xthread_cond_s* cv, xthread_mutex_s* mutex) noexcept {
  assert(0 != cv && 0 != mutex);
  return pthread_cond_wait(&cv->xc_cond, &mutex->xm_mutex) == 0 ? 0 : 1;
}

// Returns 0 when woken, 2 on time-out and 1 on error. The time-out is relative to this call, so
// waiting again after a spurious wake-up starts the full period afresh.
int xthread_cond_timedwait(xthread_cond_s* cv, xthread_mutex_s* mutex, uint32_t timeout_ms) noexcept {
  assert(0 != cv && 0 != mutex);
  timespec now;
  // Must be the same clock that xthread_cond_new sets on the condition variable, or the deadline
  // would be measured against the wrong time.
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec deadline = wbr::xthread_deadline(now, timeout_ms);
  int rc = pthread_cond_timedwait(&cv->xc_cond, &mutex->xm_mutex, &deadline);
  if (rc == 0) return 0;
  return rc == ETIMEDOUT ? 2 : 1;
}

int xthread_cond_signal(xthread_cond_s* cv) noexcept {
  assert(0 != cv);
  return pthread_cond_signal(&cv->xc_cond);
}

int xthread_cond_broadcast(xthread_cond_s* cv) noexcept {
  assert(0 != cv);
  return pthread_cond_broadcast(&cv->xc_cond);
}

// The destructor may be null. Otherwise it runs at thread exit on that thread's value, if the
// value is not null.
xthread_local_s* xthread_local_new(xthread_local_destructor_fn destructor) noexcept {
  if (!xthread_init_or_log()) return nullptr;
  xthread_local_s* key = new_handle<xthread_local_s>("xthread_local_s");
  if (key == nullptr) return nullptr;
  key->xl_destructor = destructor;
  if (pthread_key_create(&key->xl_key, destructor) != 0) {
    free_handle(key);
    return nullptr;
  }
  return key;
}

void xthread_local_delete(xthread_local_s* key) noexcept {
  assert(0 != key);
  // Runs no destructors, so values that threads still hold under the key must be freed by other
  // means.
  pthread_key_delete(key->xl_key);
  free_handle(key);
}

int xthread_local_set(xthread_local_s* key, void* value) noexcept {
  assert(0 != key);
  return pthread_setspecific(key->xl_key, value) == 0 ? 0 : 1;
}

// Null if this thread has not set a value.
void* xthread_local_get(xthread_local_s* key) noexcept {
  assert(0 != key);
  return pthread_getspecific(key->xl_key);
}

void xthread_atexit(void) noexcept {
  // Run the set-up first if it never ran, so that it cannot run later and
  // bring the destroyed sets back.
  wbr::xthread_init();
  // The exchange lets only one caller destroy the sets, even if several arrive together. Mutexes
  // already made from them keep working.
  if (xthread_init_okay.exchange(0, std::memory_order_acq_rel) == 1) {
    pthread_mutexattr_destroy(&xthread_normal_mutexattr);
    pthread_mutexattr_destroy(&xthread_recursive_mutexattr);
  }
}

}  // extern "C"
