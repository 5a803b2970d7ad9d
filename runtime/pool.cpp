// Memory pools: clean-up registrations run oldest first when a pool is
// deleted; allocation is the heap's, registered with non-NULL pools.
#include <assert.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "pool_internal.h"
#include "str_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbr/lock.h"
#include "xthread_internal.h"

extern "C" {
default_pool_config_s default_pool_config = {0, 0, 0};
int pool_debug_cleanup = 0;
}

// The dump names these routines, but must not pull the containers into a
// program that never registers them: weak references are 0 there.
#pragma weak pool_cleanup_stab
#pragma weak pool_cleanup_array
#pragma weak pool_cleanup_hash
#pragma weak array_delete
#pragma weak hash_delete
#pragma weak stab_delete

namespace {

pool global_pool;
pthread_once_t global_pool_once = PTHREAD_ONCE_INIT;

// The containers' delete routines are registered as they are; each is
// called through its own type.
void run_cleanup(pool_cleanup_fn routine, void* data) {
  if (array_delete != nullptr && routine == pool_routine(array_delete))
    array_delete(static_cast<array*>(data));
  else if (hash_delete != nullptr && routine == pool_routine(hash_delete))
    hash_delete(static_cast<hash*>(data));
  else if (stab_delete != nullptr && routine == pool_routine(stab_delete))
    stab_delete(static_cast<stab*>(data));
  else
    routine(data);
}

// Process-wide values that hosts set with plain stores before threads run;
// read atomically so that a late store is still no data race.
int load(int& value) { return std::atomic_ref<int>(value).load(std::memory_order_relaxed); }
void store(int& value, int v) { std::atomic_ref<int>(value).store(v, std::memory_order_relaxed); }

bool is_deleting(pool* p) {
  return std::atomic_ref<int>(p->deleting).load(std::memory_order_acquire) != 0;
}

void setup(pool* p) {
  list_init(&p->registrations, offsetof(pool_entry, link), nullptr, free);
  p->deleting = 0;
}

void global_pool_setup() {
  setup(&global_pool);
  wbr::xthread_mutex_setup(&global_pool.lock);
}

// NULL stands for the global pool in the registration calls.
pool* registry(pool* p) {
  xthread_once(&global_pool_once, global_pool_setup);
  return p != nullptr ? p : &global_pool;
}

void lock(pool* p) { xthread_mutex_lock(&p->lock); }
void unlock(pool* p) { xthread_mutex_unlock(&p->lock); }

// Retry applies only to the default pool, and only while configured.
bool retrying(pool* p) { return p == nullptr && load(default_pool_config.pdc_sleep) != 0; }

void retry_pause() {
  int ms = load(default_pool_config.pdc_sleep_ms);
  if (ms < 0) ms = 0;
  timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  nanosleep(&t, nullptr);
}

// Calls the heap until it gives a block, or once when not retrying.
template <typename F>
void* obtain(pool* p, F heap) {
  for (;;) {
    void* block = heap();
    if (block != nullptr || !retrying(p)) return block;
    retry_pause();
  }
}

void register_block(pool* p, void* block, const char* file, int line) {
  if (p != nullptr && block != nullptr) pool_add_cleanup_real(p, free, block, file, line);
}

// The release walk. It takes the data as an address, because a resized
// block's old address may no longer be used as a pointer.
int release_address(pool* p, uintptr_t address) {
  p = registry(p);
  // While the pool is being deleted its lock is held by the deleting thread,
  // whose clean-up routines land here.
  bool locked = !is_deleting(p);
  if (locked) lock(p);
  int found = 0;
  list_link* cursor;
  for (void* item = list_first(&p->registrations, &cursor); item != nullptr;
       item = list_next(&p->registrations, &cursor)) {
    auto* entry = static_cast<pool_entry*>(item);
    if (reinterpret_cast<uintptr_t>(entry->data) == address) {
      list_remove(&p->registrations, entry);
      free(entry);
      found = 1;
      break;
    }
  }
  if (locked) unlock(p);
  return found;
}

}  // namespace

extern "C" {

pool* pool_new(void) noexcept {
  registry(nullptr);
  auto* p = static_cast<pool*>(calloc(1, sizeof(pool)));
  if (p == nullptr) return nullptr;
  setup(p);
  if (wbr::xthread_mutex_setup(&p->lock) != 0) {
    free(p);
    return nullptr;
  }
  return p;
}

void pool_delete(pool* p) noexcept {
  p = registry(p);
  // The global pool is deleted once; its lock is gone afterwards, so a
  // second shutdown must not touch it.
  if (p == &global_pool && is_deleting(p)) return;
  lock(p);
  std::atomic_ref<int>(p->deleting).store(1, std::memory_order_release);
  // The cursor has moved on before a routine runs, so a routine may release
  // its own registration (pool_free of its block).
  list_link* cursor;
  for (void* item = list_first(&p->registrations, &cursor); item != nullptr;
       item = list_next(&p->registrations, &cursor)) {
    auto* entry = static_cast<pool_entry*>(item);
    if (load(pool_debug_cleanup) != 0) {
      printf("Freeing %p (allocated from %s, line %d)\n", entry->data, entry->file, entry->line);
    }
    run_cleanup(entry->cleanup, entry->data);
  }
  list_empty(&p->registrations);
  unlock(p);
  pthread_mutex_destroy(&p->lock.xm_mutex);
  if (p != &global_pool) free(p);
}

void pool_shutdown(void) noexcept { pool_delete(nullptr); }

pool* pool_default(void) noexcept { return nullptr; }

void* pool_alloc(pool* p, int size, const char* file, int line) noexcept {
  // A negative size can never be satisfied: fail rather than retry forever.
  if (size < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = obtain(p, [size] { return malloc(static_cast<size_t>(size)); });
  register_block(p, block, file, line);
  return block;
}

void* pool_zalloc(pool* p, unsigned size, const char* file, int line) noexcept {
  void* block = pool_alloc(p, static_cast<int>(size), file, line);
  if (block != nullptr) memset(block, 0, size);
  return block;
}

void* pool_realloc(pool* p, void* block, int size, const char* file, int line) noexcept {
  if (size < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  // realloc(block, 0) would free the block behind the pool's back.
  size_t n = size == 0 ? 1 : static_cast<size_t>(size);
  // After a move the old address only names its registration.
  const uintptr_t old_address = reinterpret_cast<uintptr_t>(block);
  void* moved = obtain(p, [block, n] { return realloc(block, n); });
  if (moved != nullptr && reinterpret_cast<uintptr_t>(moved) != old_address && p != nullptr) {
    if (old_address != 0) release_address(p, old_address);
    register_block(p, moved, file, line);
  }
  return moved;
}

char* pstrdup(pool* p, const char* text, const char* file, int line) noexcept {
  if (text == nullptr) return nullptr;
  auto* copy = static_cast<char*>(obtain(p, [text] { return strdup(text); }));
  register_block(p, copy, file, line);
  return copy;
}

char* pstrndup(pool* p, const char* text, size_t n, const char* file, int line) noexcept {
  if (text == nullptr) return nullptr;
  auto* copy = static_cast<char*>(obtain(p, [text, n] { return wbr::str_ndup(text, n); }));
  register_block(p, copy, file, line);
  return copy;
}

void pool_free(pool* p, void* block) noexcept {
  if (block == nullptr) return;
  pool_release(p, block);
  free(block);
}

void pool_default_free(void* block) noexcept { pool_free(pool_default(), block); }

int pool_release(pool* p, void* data) noexcept {
  return release_address(p, reinterpret_cast<uintptr_t>(data));
}

void pool_add_cleanup_real(pool* p, pool_cleanup_fn routine, void* data, const char* file,
                           int line) noexcept {
  p = registry(p);
  auto* entry = static_cast<pool_entry*>(calloc(1, sizeof(pool_entry)));
  if (entry == nullptr) {
    // The data is then never cleaned up by the pool: say so.
    qorl_log_no_memory("pool cleanup registration");
    return;
  }
  entry->file = file;
  entry->line = line;
  entry->data = data;
  entry->cleanup = routine;
  wbr::HandleLock guard(&p->lock);
  list_append(&p->registrations, entry);
}

void pool_remove_cleanup(pool* p, pool_cleanup_fn routine, void* data) noexcept {
  p = registry(p);
  wbr::HandleLock guard(&p->lock);
  list_link* cursor;
  for (void* item = list_first(&p->registrations, &cursor); item != nullptr;
       item = list_next(&p->registrations, &cursor)) {
    auto* entry = static_cast<pool_entry*>(item);
    if (entry->cleanup == routine && entry->data == data) {
      list_remove(&p->registrations, entry);
      free(entry);
    }
  }
}

void pool_dump(pool* p) noexcept {
  p = registry(p);
  wbr::HandleLock guard(&p->lock);
  printf("Pool %p:%s\n", static_cast<void*>(p), p == &global_pool ? " (global pool)" : "");
  list_link* cursor;
  for (void* item = list_first(&p->registrations, &cursor); item != nullptr;
       item = list_next(&p->registrations, &cursor)) {
    auto* entry = static_cast<pool_entry*>(item);
    printf("  %p\t%-*s %d", entry->data, 15, entry->file != nullptr ? entry->file : "(null)",
           entry->line);
    pool_cleanup_fn r = entry->cleanup;
    if (r == pool_cleanup_string) {
      const char* s = *static_cast<char**>(entry->data);
      printf(" (string: %s)", s != nullptr ? s : "(null)");
    } else if (r == pool_cleanup_file) {
      printf(" (file: %s)", static_cast<const char*>(entry->data));
    } else if (pool_cleanup_stab != nullptr && r == pool_cleanup_stab) {
      printf(" (stab)");
    } else if (pool_cleanup_array != nullptr && r == pool_cleanup_array) {
      printf(" (array)");
    } else if (pool_cleanup_hash != nullptr && r == pool_cleanup_hash) {
      printf(" (hash)");
    } else {
      printf(" (cleanup routine: %p)", reinterpret_cast<void*>(r));
    }
    printf("\n");
  }
}

int pool_size(pool* p) noexcept {
  p = registry(p);
  wbr::HandleLock guard(&p->lock);
  return list_size(&p->registrations);
}

void pool_default_config_sleep(int enable, int ms) noexcept {
  assert(!default_pool_config.pdc_sleep_inited);
  store(default_pool_config.pdc_sleep_ms, ms);
  store(default_pool_config.pdc_sleep, enable);
  store(default_pool_config.pdc_sleep_inited, 1);
}

void pool_cleanup_string(void* string_variable) noexcept {
  auto* variable = static_cast<char**>(string_variable);
  if (*variable != nullptr) {
    pool_free(pool_default(), *variable);
    *variable = nullptr;
  }
}

void pool_cleanup_file(void* file_name) noexcept {
  auto* name = static_cast<const char*>(file_name);
  if (name != nullptr && name[0] != '\0') unlink(name);
}

void pool_cleanup_file_and_name(void* file_name) noexcept {
  pool_cleanup_file(file_name);
  pool_free(pool_default(), file_name);
}

}  // extern "C"
