// Mutexes, scoped locks and condition variables over the runtime's thread
// wrappers, annotated for clang's thread-safety analysis.
//
//   wbr::Mutex mu;                    // usable as a static: constant-initialised
//   int n WBR_GUARDED_BY(mu);
//   { wbr::MutexLock l(mu); ++n; }    // unlocked on every exit
//
// Neither Mutex nor CondVar is destroyed by C++ at exit when static: Mutex
// has a trivial destructor, and static condition variables are made on
// first use by their owner. Waits run on the monotonic clock.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "wbembrismi/xthread.h"
#include "wbr/thread_annotations.h"

namespace wbr {

class WBR_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept : m_{PTHREAD_MUTEX_INITIALIZER} {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  // Trivial on purpose: a static lock outlives every thread that may still
  // take it while the process exits.
  ~Mutex() = default;

  void lock() noexcept WBR_ACQUIRE() { xthread_mutex_lock(&m_); }
  void unlock() noexcept WBR_RELEASE() { xthread_mutex_unlock(&m_); }
  bool try_lock() noexcept WBR_TRY_ACQUIRE(true) { return xthread_mutex_trylock(&m_) == 0; }
  // The wrapped handle, for a C interface that wants an xthread mutex.
  xthread_mutex_s* native() noexcept { return &m_; }

 private:
  xthread_mutex_s m_;
};

class WBR_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) noexcept WBR_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() WBR_RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  Mutex& mutex() noexcept { return mu_; }

 private:
  Mutex& mu_;
};

// A scoped lock over a mutex handle of the runtime's C interface (made by
// xthread_mutex_new or embedded in a C record); RMutexLock for recursive
// ones. Unlocked on every exit.
class HandleLock {
 public:
  explicit HandleLock(xthread_mutex_s* m) noexcept : m_(m) { xthread_mutex_lock(m_); }
  ~HandleLock() { xthread_mutex_unlock(m_); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  xthread_mutex_s* m_;
};

class RMutexLock {
 public:
  explicit RMutexLock(xthread_rmutex_s* m) noexcept : m_(m) { xthread_rmutex_lock(m_); }
  ~RMutexLock() { xthread_rmutex_unlock(m_); }
  RMutexLock(const RMutexLock&) = delete;
  RMutexLock& operator=(const RMutexLock&) = delete;

 private:
  xthread_rmutex_s* m_;
};

// Nanoseconds on the monotonic clock.
inline int64_t monotonic_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class CondVar {
 public:
  CondVar() noexcept {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&c_.xc_cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  ~CondVar() { pthread_cond_destroy(&c_.xc_cond); }
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void signal() noexcept { xthread_cond_signal(&c_); }
  void broadcast() noexcept { xthread_cond_broadcast(&c_); }
  // Spurious wake-ups happen: callers wait in a loop on their condition.
  void wait(Mutex& mu) noexcept WBR_REQUIRES(mu) { xthread_cond_wait(&c_, mu.native()); }
  // false when the monotonic deadline (monotonic_ns()) has passed.
  bool wait_until(Mutex& mu, int64_t deadline_ns) noexcept WBR_REQUIRES(mu) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
    return pthread_cond_timedwait(&c_.xc_cond, &mu.native()->xm_mutex, &ts) == 0;
  }
  template <class Pred>
  bool wait_until(Mutex& mu, int64_t deadline_ns, Pred pred) noexcept WBR_REQUIRES(mu) {
    while (!pred()) {
      if (!wait_until(mu, deadline_ns) && !pred()) return false;
    }
    return true;
  }
  xthread_cond_s* native() noexcept { return &c_; }

 private:
  xthread_cond_s c_;
};

}  // namespace wbr
