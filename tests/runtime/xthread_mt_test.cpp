/*
 * Exercises the xthread wrapper with real threads running side by side: create, join and detach,
 * plain and recursive mutexes, condition variables, one-time calls and per-thread slots. The
 * worker lambdas capture nothing, so they convert to plain function pointers and reach shared
 * state through the void* argument or through globals of this namespace. Several workers report by
 * their return value, with a null pointer for success, and the main thread checks it after the
 * join. A Gate, made of a mutex, a condition and a flag, is shared by the broadcast, signal and
 * detach tests.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "wbembrismi/xthread.h"

namespace {

unsigned long kernel_tid() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

void* return_arg(void* arg) { return arg; }

TEST(XthreadMt, JoinStoresTheResultAndIdsAreKernelThreadIds) {
  struct Seen {
    unsigned long id1, id2, tid;
  };
  // Sized before the first thread starts and not grown afterwards, so the element addresses given
  // to the threads stay valid until the joins.
  std::vector<Seen> seen(4);
  std::vector<xthread_s*> threads;
  for (auto& s : seen) {
    xthread_s* t = xthread_create(
        [](void* arg) -> void* {
          auto* s = static_cast<Seen*>(arg);
          s->id1 = xthread_id();
          s->id2 = xthread_id();
          s->tid = kernel_tid();
          return arg;
        },
        &s);
    ASSERT_NE(t, nullptr);
    threads.push_back(t);
  }
  for (size_t i = 0; i < threads.size(); ++i) {
    void* result = nullptr;
    EXPECT_EQ(xthread_join(threads[i], &result), 0);  // handle freed (ASan)
    EXPECT_EQ(result, &seen[i]);
  }
  // The set starts with the main thread's id, so four workers with ids of their own give 1 + 4 = 5
  // entries; a repeated id would leave fewer.
  std::set<unsigned long> ids{xthread_id()};
  EXPECT_EQ(xthread_id(), kernel_tid());
  for (const auto& s : seen) {
    EXPECT_EQ(s.id1, s.id2);
    EXPECT_EQ(s.id1, s.tid);
    ids.insert(s.id1);
  }
  EXPECT_EQ(ids.size(), seen.size() + 1);
  // A NULL out pointer is allowed.
  xthread_s* t = xthread_create(return_arg, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(xthread_join(t, nullptr), 0);
}

// The result of trylock(handle) in another thread, or -1 when that thread
// could not run.
template <typename H, int (*trylock)(H*)>
intptr_t trylock_elsewhere(H* handle) {
  xthread_s* t = xthread_create(
      [](void* arg) -> void* {
        // The int goes through intptr_t so that it has the width of the pointer-sized thread
        // result; the last return of this function reverses the conversion.
        return reinterpret_cast<void*>(static_cast<intptr_t>(trylock(static_cast<H*>(arg))));
      },
      handle);
  // Preset to -1 so that a join which stored nothing cannot pass for 0, the result of a successful
  // trylock.
  void* r = reinterpret_cast<void*>(intptr_t{-1});
  if (t == nullptr || xthread_join(t, &r) != 0) return -1;
  return reinterpret_cast<intptr_t>(r);
}

TEST(XthreadMt, TrylockOnANormalMutexHeldByAnotherThreadIsBusy) {
  xthread_mutex_s* m = xthread_mutex_new();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(xthread_mutex_lock(m), 0);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument. The mutex must still be held here while the other thread tries it; 1 means busy.
  EXPECT_EQ((trylock_elsewhere<xthread_mutex_s, xthread_mutex_trylock>(m)), 1);
  EXPECT_EQ(xthread_mutex_unlock(m), 0);
  xthread_mutex_delete(m);
}

TEST(XthreadMt, RecursiveMutexRelocksInItsOwnerOnly) {
  xthread_rmutex_s* m = xthread_rmutex_new();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(xthread_rmutex_lock(m), 0);
  EXPECT_EQ(xthread_rmutex_lock(m), 0);
  EXPECT_EQ(xthread_rmutex_trylock(m), 0);
  EXPECT_EQ((trylock_elsewhere<xthread_rmutex_s, xthread_rmutex_trylock>(m)), 1);
  // Two locks and one successful trylock make three acquisitions, so three unlocks are needed
  // before the mutex may be deleted.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(xthread_rmutex_unlock(m), 0);
  xthread_rmutex_delete(m);
}

// A counter protected by a mutex, incremented from many threads.
struct Counter {
  xthread_mutex_s* m;
  long value = 0;
};

TEST(XthreadMt, MutexSerialisesWriters) {
  Counter c{xthread_mutex_new()};
  ASSERT_NE(c.m, nullptr);
  std::vector<xthread_s*> threads;
  for (int i = 0; i < 8; ++i) {
    threads.push_back(xthread_create(
        [](void* arg) -> void* {
          auto* c = static_cast<Counter*>(arg);
          for (int k = 0; k < 1000; ++k) {
            // A failed lock returns the non-null argument, which the null check after the join
            // reports.
            if (xthread_mutex_lock(c->m) != 0) return arg;
            c->value++;
            xthread_mutex_unlock(c->m);
          }
          return nullptr;
        },
        &c));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (xthread_s* t : threads) {
    // Starts non-null, so the null check below shows that the join stored the worker's result.
    void* r = &c;
    EXPECT_EQ(xthread_join(t, &r), 0);
    EXPECT_EQ(r, nullptr);
  }
  // 8 threads times 1000 increments. The plain long loses no update because each increment runs
  // under the mutex, and it can be read here without the lock since the joins have ended all
  // writers.
  EXPECT_EQ(c.value, 8000);
  xthread_mutex_delete(c.m);
}

// A flag with a condition: waiters loop on the predicate.
struct Gate {
  xthread_mutex_s* m = xthread_mutex_new();
  xthread_cond_s* cv = xthread_cond_new();
  bool open = false;
  // Counts arrivals under m, so the opener can tell when the waiters are in place.
  int waiting = 0;
  int woken = 0;
  ~Gate() {
    xthread_cond_delete(cv);
    xthread_mutex_delete(m);
  }
};

// Announces itself, then waits until the gate opens or a wait fails. The wait gives up the mutex
// while it blocks, which lets the other waiters and the opener in. The wait code is returned as a
// pointer, so null means success.
void* wait_at_gate(void* arg) {
  auto* g = static_cast<Gate*>(arg);
  intptr_t rc = 0;
  xthread_mutex_lock(g->m);
  g->waiting++;
  // The main thread waits on this same condition for the count to reach 4. A signal could wake
  // another waiter in its place, so the arrival is broadcast.
  xthread_cond_broadcast(g->cv);
  while (!g->open && rc == 0) rc = xthread_cond_wait(g->cv, g->m);
  if (rc == 0) g->woken++;
  xthread_mutex_unlock(g->m);
  return reinterpret_cast<void*>(rc);
}

TEST(XthreadMt, BroadcastWakesEveryWaiter) {
  Gate g;
  ASSERT_TRUE(g.m && g.cv);
  std::vector<xthread_s*> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(xthread_create(wait_at_gate, &g));
    ASSERT_NE(threads.back(), nullptr);
  }
  xthread_mutex_lock(g.m);
  while (g.waiting < 4) ASSERT_EQ(xthread_cond_timedwait(g.cv, g.m, 10000), 0);
  // A thread counted in waiting has released m by entering its wait. As m is held from the count
  // check to the broadcast, each of the four is either woken by it or sees open once it gets the
  // mutex back.
  g.open = true;
  EXPECT_EQ(xthread_cond_broadcast(g.cv), 0);
  xthread_mutex_unlock(g.m);
  for (xthread_s* t : threads) {
    void* r = &g;
    EXPECT_EQ(xthread_join(t, &r), 0);
    EXPECT_EQ(r, nullptr);
  }
  EXPECT_EQ(g.woken, 4);
}

void* open_gate(void* arg) {
  auto* g = static_cast<Gate*>(arg);
  xthread_mutex_lock(g->m);
  // Flag and signal change hands under the mutex, so the waiter either sees open before it waits
  // or is already waiting when the signal comes.
  g->open = true;
  xthread_cond_signal(g->cv);
  xthread_mutex_unlock(g->m);
  return nullptr;
}

// Waits for the gate with a deadline far away, so that only the signal can
// end the wait with 0.
int wait_for_gate(Gate& g) {
  xthread_mutex_lock(g.m);
  // If the other thread has opened the gate already, the loop is skipped and 0 is returned without
  // a wait.
  int rc = 0;
  while (!g.open && rc == 0) rc = xthread_cond_timedwait(g.cv, g.m, 600000);
  xthread_mutex_unlock(g.m);
  return rc;
}

TEST(XthreadMt, SignalEndsATimedWaitBeforeItsDeadline) {
  Gate g;
  ASSERT_TRUE(g.m && g.cv);
  xthread_s* t = xthread_create(open_gate, &g);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(wait_for_gate(g), 0);
  EXPECT_TRUE(g.open);
  EXPECT_EQ(xthread_join(t, nullptr), 0);
}

TEST(XthreadMt, DetachedThreadRunsToTheEnd) {
  Gate g;
  ASSERT_TRUE(g.m && g.cv);
  xthread_s* t = xthread_create(open_gate, &g);
  ASSERT_NE(t, nullptr);
  xthread_detach(t);  // frees the handle
  // A detached thread cannot be joined, so the opened gate is the proof that it ran.
  EXPECT_EQ(wait_for_gate(g), 0);
}

std::atomic<int> once_runs{0};
pthread_once_t shared_once = PTHREAD_ONCE_INIT;

TEST(XthreadMt, OnceRunsItsFunctionOnceAcrossThreads) {
  std::vector<xthread_s*> threads;
  for (int i = 0; i < 8; ++i) {
    threads.push_back(xthread_create(
        [](void*) -> void* {
          int rc = xthread_once(&shared_once, [] { once_runs.fetch_add(1); });
          return reinterpret_cast<void*>(static_cast<intptr_t>(rc));
        },
        nullptr));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (xthread_s* t : threads) {
    void* r = &threads;
    EXPECT_EQ(xthread_join(t, &r), 0);
    EXPECT_EQ(r, nullptr);
  }
  // This lambda is a different function from the workers' one. The control object decides whether
  // anything runs, so the call returns 0 and the count stays at 1.
  EXPECT_EQ(xthread_once(&shared_once, [] { once_runs.fetch_add(1); }), 0);
  EXPECT_EQ(once_runs.load(), 1);
}

std::atomic<int> slot_destroyed{0};
std::atomic<int> slot_destroyed_sum{0};
xthread_local_s* slot;

TEST(XthreadMt, SlotValuesArePerThreadAndDestroyedOnExit) {
  slot = xthread_local_new([](void* value) {
    slot_destroyed.fetch_add(1);
    // Adding up the thread numbers shows which values were destroyed, not just how many.
    slot_destroyed_sum.fetch_add(static_cast<int>(reinterpret_cast<intptr_t>(value)));
  });
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(xthread_local_get(slot), nullptr);
  EXPECT_EQ(xthread_local_set(slot, reinterpret_cast<void*>(intptr_t{100})), 0);
  // Threads 1..3 set their own number, thread 4 sets NULL, thread 5 nothing.
  std::vector<xthread_s*> threads;
  for (intptr_t i = 1; i <= 5; ++i) {
    threads.push_back(xthread_create(
        [](void* arg) -> void* {
          intptr_t n = reinterpret_cast<intptr_t>(arg);
          if (xthread_local_get(slot) != nullptr) return arg;  // fresh thread: NULL
          if (n <= 3) xthread_local_set(slot, arg);
          if (n == 4) xthread_local_set(slot, nullptr);
          void* back = xthread_local_get(slot);
          return (n <= 3 ? back == arg : back == nullptr) ? nullptr : arg;
        },
        reinterpret_cast<void*>(i)));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (xthread_s* t : threads) {
    void* r = &threads;
    EXPECT_EQ(xthread_join(t, &r), 0);
    EXPECT_EQ(r, nullptr);
  }
  // POSIX runs a key's destructor at thread exit for non-null values only, so threads 4 and 5 add
  // nothing: three calls with the sum 6. The destructors have finished by the time a join returns.
  EXPECT_EQ(slot_destroyed.load(), 3);
  EXPECT_EQ(slot_destroyed_sum.load(), 1 + 2 + 3);
  // This thread's value is its own and untouched.
  EXPECT_EQ(xthread_local_get(slot), reinterpret_cast<void*>(intptr_t{100}));
  EXPECT_EQ(xthread_local_set(slot, nullptr), 0);
  xthread_local_delete(slot);
}

}  // namespace
