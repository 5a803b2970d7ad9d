// Internals shared by the hash tables, string tables and pointer arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/xthread.h"

struct hash {
  int16_t h_refcount;
  uint16_t h_size;
  int32_t h_stored;
  hash_link *h_buckets;  // h_size heads; only hl_next is used
  int h_offset;          // where the hash_link lies in an item
  int h_replace;
  int h_autoresize;
  hash_hash_fn h_hash;
  hash_compare_fn h_compare;
  hash_destructor_fn h_destructor;
  hash_clone_fn h_clone;
  xthread_rmutex_s *h_lock;
};

namespace wbr_tables {

// Every block goes through the default pool, so its retry setting applies.
inline void *zalloc(size_t n) noexcept {
  return n > 0x7fffffffu ? nullptr : pool_zalloc(pool_default(), static_cast<unsigned>(n), __FILE__, __LINE__);
}
inline void *alloc(size_t n) noexcept {
  return n > 0x7fffffffu ? nullptr : pool_alloc(pool_default(), static_cast<int>(n), __FILE__, __LINE__);
}
inline void *resize(void *p, size_t n) noexcept {
  return n > 0x7fffffffu ? nullptr : pool_realloc(pool_default(), p, static_cast<int>(n), __FILE__, __LINE__);
}
inline void release(void *p) noexcept { pool_free(pool_default(), p); }

// A table with every field given; the string tables use it for their clone
// routine. The pool registration (file named by reg_file) is made only once
// the table is complete.
hash *hash_create(pool *pool, uint16_t size, int link_offset, hash_hash_fn hashfn,
                  hash_compare_fn comparefn, hash_clone_fn clonefn,
                  hash_destructor_fn destructor, bool register_with_pool) noexcept;

}  // namespace wbr_tables
