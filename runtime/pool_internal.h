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
