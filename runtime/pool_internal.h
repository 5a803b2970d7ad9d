// Memory-pool records (not exported).
#pragma once

#include "wbembrismi/list.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/xthread.h"

// One clean-up registration; made with calloc, never through a pool.
struct pool_entry {
  const char* file;  // the caller's constant source-file name
  int line;
  void* data;
  pool_cleanup_fn cleanup;
  list_link link;
};

struct pool {
  list registrations;    // pool_entry records, oldest first; destructor free()
  xthread_mutex_s lock;  // normal mutex over the registrations
  int deleting;          // 1 from the start of pool_delete on; atomic access
};

// A container's delete routine as a clean-up routine: the constructors that
// take a pool register array_delete, stab_delete and hash_delete themselves,
// so that pool_remove_cleanup(p, array_delete, a) finds the registration.
// pool_delete calls these three with their own types.
template <class T>
pool_cleanup_fn pool_routine(void (*fn)(T*) noexcept) {
  return reinterpret_cast<pool_cleanup_fn>(fn);
}
