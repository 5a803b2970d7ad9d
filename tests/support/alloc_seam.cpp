/*
 * Counts allocations and makes a chosen one fail. The __wrap_ functions, which the linker's --wrap
 * option puts in place of the plain names, and the operator new family ask should_fail first and
 * otherwise go on to the real allocator. They share a few atomics, which the functions of wbr_test
 * at the end arm, read and clear. alloc_each builds on these and moves the failure one allocation
 * further with each run.
 */
#include "support/alloc_seam.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
char* __real_strdup(const char*);
char* __real_strndup(const char*, size_t);
}

namespace {
std::atomic<long> g_countdown{-1};  // < 0: disarmed
std::atomic<bool> g_sticky{false};
std::atomic<long> g_count{0};
std::atomic<bool> g_fired{false};

// With a countdown of 2, two calls pass (2 to 1, 1 to 0) and the third fails. After a single
// failure the countdown drops to -1 and later calls succeed; in sticky mode it stays at 0, so they
// fail as well.
bool should_fail() {
  g_count.fetch_add(1, std::memory_order_relaxed);
  long c = g_countdown.load(std::memory_order_relaxed);
  if (c < 0) return false;
  if (c == 0) {
    g_fired = true;
    if (!g_sticky) g_countdown = -1;
    // The real function is not called on this path, so errno has to be set here for callers that
    // read it.
    errno = ENOMEM;
    return true;
  }
  g_countdown = c - 1;
  return false;
}
}  // namespace

extern "C" {
void* __wrap_malloc(size_t n) { return should_fail() ? nullptr : __real_malloc(n); }
void* __wrap_calloc(size_t a, size_t b) { return should_fail() ? nullptr : __real_calloc(a, b); }
void* __wrap_realloc(void* p, size_t n) { return should_fail() ? nullptr : __real_realloc(p, n); }
char* __wrap_strdup(const char* s) { return should_fail() ? nullptr : __real_strdup(s); }
char* __wrap_strndup(const char* s, size_t n) { return should_fail() ? nullptr : __real_strndup(s, n); }
}

// The replaceable allocation functions go through the same counter, so the
// std::bad_alloc branches of the library run too. They allocate with the
// real malloc, and the deallocation functions free.
namespace {
std::atomic<bool> g_new_counted{false};
// The switch is tested first, so while it is off operator new moves neither the count nor the
// countdown.
bool new_fails() { return g_new_counted.load(std::memory_order_relaxed) && should_fail(); }
void* new_block(std::size_t n) {
  // A request for 0 bytes becomes 1, since malloc(0) may return null while operator new must not.
  // Calling the real malloc avoids the wrapper, which would count the block twice.
  return new_fails() ? nullptr : __real_malloc(n != 0 ? n : 1);
}
void* new_aligned(std::size_t n, std::align_val_t al) {
  if (new_fails()) return nullptr;
  void* p = nullptr;
  std::size_t a = static_cast<std::size_t>(al);
  // posix_memalign refuses alignments below the size of a pointer, so smaller ones are raised.
  if (a < sizeof(void*)) a = sizeof(void*);
  return posix_memalign(&p, a, n != 0 ? n : 1) == 0 ? p : nullptr;
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = new_block(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  void* p = new_block(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return new_block(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return new_block(n); }
void* operator new(std::size_t n, std::align_val_t al) {
  void* p = new_aligned(n, al);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n, std::align_val_t al) {
  void* p = new_aligned(n, al);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return new_aligned(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return new_aligned(n, al);
}
// Blocks come from malloc or posix_memalign, and free accepts both, so the sized, aligned and
// nothrow forms below can all do the same.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

namespace wbr_test {
void alloc_fail_after(long n) {
  g_sticky = false; g_fired = false; g_count = 0; g_countdown = n;
}
void alloc_fail_from(long n) {
  g_sticky = true; g_fired = false; g_count = 0; g_countdown = n;
}
void alloc_count_new(bool on) { g_new_counted = on; }
// Leaves the count and the fired flag alone, so both can still be read after disarming.
void alloc_disarm() { g_countdown = -1; g_sticky = false; }
long alloc_count() { return g_count; }
bool alloc_failed() { return g_fired; }

long alloc_each(const std::function<void(bool)>& scenario, long limit) {
  // A scenario with three allocations fails at n = 0, 1 and 2 and passes at n = 3, which gives 4
  // runs.
  for (long n = 0; n < limit; ++n) {
    alloc_fail_after(n);
    scenario(true);
    bool fired = g_fired;
    alloc_disarm();
    if (!fired) return n + 1;
  }
  return limit;
}
}  // namespace wbr_test
