// Thread wrappers, waitSeconds with the core's clock and its test seam, and
// the counted background threads.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "bg_thread_internal.h"
#include "time_seam_internal.h"
#include "wbembrismi/wsi_thread.h"
#include "wbr/lock.h"

namespace {

// Made on first use and never destroyed: a detached thread may still use
// it while the process exits. Tag tells instances of one type apart.
template <class T, class Tag>
T& immortal() noexcept {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* p = new (storage) T;
  return *p;
}

wbr::Mutex g_wait_mu;  // waitSeconds sleeps on it; never held by a caller
struct WaitTag;
wbr::CondVar& wait_cv() noexcept { return immortal<wbr::CondVar, WaitTag>(); }
std::atomic<bool> g_unloading{false};

std::atomic<int64_t> g_offset_ms{0};  // virtual time a test clock added

struct TestClock {
  std::atomic<double> scale{0};
  wbr::Mutex mu;
  std::vector<int> waits WBR_GUARDED_BY(mu);
};
std::atomic<TestClock*> g_clock{nullptr};
TestClock* clock_storage() noexcept { return &immortal<TestClock, TestClock>(); }

wbr::Mutex g_bg_mu;
int g_bg_running WBR_GUARDED_BY(g_bg_mu) = 0;
struct BgTag;
wbr::CondVar& bg_cv() noexcept { return immortal<wbr::CondVar, BgTag>(); }

// Early wake-ups wait again; only the unload ends a wait before its time.
void pause_ms(int64_t ms) noexcept {
  wbr::MutexLock l(g_wait_mu);
  int64_t deadline = wbr::monotonic_ns() + ms * 1000000;
  while (!g_unloading.load(std::memory_order_acquire) && wait_cv().wait_until(g_wait_mu, deadline)) {
  }
}

struct BgJob {
  wbr::core::bg::Fn fn;
  void* arg;
  pthread_t self;
  BgJob* next;  // in the list of finished threads
};

// Threads that have done their work but may still be running the last
// instructions of the library's code on their way out: the unloaded code
// must outlive them, so they are joined (by the next start and by
// wait_for_all) rather than merely counted.
BgJob* g_bg_done WBR_GUARDED_BY(g_bg_mu) = nullptr;

void* bg_trampoline(void* p) noexcept {
  auto* job = static_cast<BgJob*>(p);
  job->self = pthread_self();
  job->fn(job->arg);
  wbr::MutexLock l(g_bg_mu);
  --g_bg_running;
  job->next = g_bg_done;
  g_bg_done = job;
  bg_cv().broadcast();
  return nullptr;
}

// Joins every finished thread; each has left its work, so the wait is for
// its exit alone.
void join_finished() noexcept {
  BgJob* done;
  {
    wbr::MutexLock l(g_bg_mu);
    done = g_bg_done;
    g_bg_done = nullptr;
  }
  while (done != nullptr) {
    BgJob* next = done->next;
    pthread_join(done->self, nullptr);
    std::free(done);
    done = next;
  }
}

}  // namespace

namespace wbr::core {

int64_t clock_ms() noexcept { return wbr::monotonic_ns() / 1000000 + g_offset_ms.load(std::memory_order_relaxed); }

namespace time_seam {

void install(double scale) noexcept {
  TestClock* c = clock_storage();
  c->scale.store(scale < 0 ? 0 : scale);
  clear_waits();
  g_clock.store(c, std::memory_order_release);
}
void uninstall() noexcept { g_clock.store(nullptr, std::memory_order_release); }
bool installed() noexcept { return g_clock.load(std::memory_order_acquire) != nullptr; }
std::vector<int> waits() {
  TestClock* c = clock_storage();
  wbr::MutexLock l(c->mu);
  return c->waits;
}
void clear_waits() noexcept {
  TestClock* c = clock_storage();
  wbr::MutexLock l(c->mu);
  std::vector<int>().swap(c->waits);  // its memory too: the record may outlive the library
}
void advance_ms(int64_t ms) noexcept { g_offset_ms.fetch_add(ms, std::memory_order_relaxed); }

}  // namespace time_seam

namespace bg {

int start(Fn fn, void* arg) noexcept {
  join_finished();
  auto* job = static_cast<BgJob*>(std::calloc(1, sizeof(BgJob)));
  if (job == nullptr) return ENOMEM;
  job->fn = fn;
  job->arg = arg;
  {
    // Counted before it exists, so a wait that starts now sees it.
    wbr::MutexLock l(g_bg_mu);
    ++g_bg_running;
  }
  // Joinable, unlike wsi_thread_create's threads: see g_bg_done.
  pthread_t t;
  int rc = pthread_create(&t, nullptr, bg_trampoline, job);
  if (rc != 0) {
    std::free(job);
    wbr::MutexLock l(g_bg_mu);
    --g_bg_running;
    bg_cv().broadcast();
  }
  return rc;
}

int running() noexcept {
  wbr::MutexLock l(g_bg_mu);
  return g_bg_running;
}

bool wait_for_all(int64_t bound_ms) noexcept {
  int64_t deadline = wbr::monotonic_ns() + (bound_ms > 0 ? bound_ms : 0) * 1000000;
  bool none_left;
  {
    wbr::MutexLock l(g_bg_mu);
    none_left = bg_cv().wait_until(g_bg_mu, deadline,
                                   [] () WBR_NO_THREAD_SAFETY_ANALYSIS { return g_bg_running == 0; });
  }
  join_finished();
  return none_left;
}

void begin_unload() noexcept {
  g_unloading.store(true, std::memory_order_release);
  wbr::MutexLock l(g_wait_mu);
  wait_cv().broadcast();
}

bool unloading() noexcept { return g_unloading.load(std::memory_order_acquire); }

}  // namespace bg
}  // namespace wbr::core

extern "C" {

int wsi_thread_create(pthread_t* thread, void* (*start)(void*), void* arg) noexcept {
  pthread_t local;
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = pthread_create(thread != nullptr ? thread : &local, &attr, start, arg);
  int destroyed = pthread_attr_destroy(&attr);
  return rc != 0 ? rc : destroyed;
}

int wsi_thread_kill(pthread_t* thread) noexcept { return thread != nullptr ? pthread_cancel(*thread) : EINVAL; }

int wsi_mutex_create(pthread_mutex_t* mutex) noexcept { return pthread_mutex_init(mutex, nullptr); }
int wsi_mutex_destroy(pthread_mutex_t* mutex) noexcept { return pthread_mutex_destroy(mutex); }
int wsi_mutex_lock(pthread_mutex_t* mutex) noexcept { return pthread_mutex_lock(mutex); }
int wsi_mutex_unlock(pthread_mutex_t* mutex) noexcept { return pthread_mutex_unlock(mutex); }

int wsi_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* deadline) noexcept {
  return pthread_cond_timedwait(condition, mutex, deadline);
}
int wsi_cond_signal(pthread_cond_t* condition) noexcept { return pthread_cond_signal(condition); }

int waitSeconds(int seconds) noexcept {
  TestClock* c = g_clock.load(std::memory_order_acquire);
  if (c != nullptr) {
    wbr::MutexLock l(c->mu);
    try {
      c->waits.push_back(seconds);
    } catch (const std::bad_alloc&) {
      // Only tests read the record: a lost entry fails their assertion.
    }
  }
  if (seconds <= 0 || g_unloading.load(std::memory_order_acquire)) return 0;
  int64_t ms = static_cast<int64_t>(seconds) * 1000;
  if (c != nullptr) {
    auto paused = static_cast<int64_t>(static_cast<double>(ms) * c->scale.load());
    g_offset_ms.fetch_add(ms - paused, std::memory_order_relaxed);
    ms = paused;
  }
  if (ms > 0) pause_ms(ms);
  return 0;
}

}  // extern "C"
