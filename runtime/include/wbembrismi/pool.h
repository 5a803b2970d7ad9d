/* pool.h: memory pools with clean-up registrations.
 *
 * A pool is not an arena: it is a list of clean-up registrations (a routine
 * and a data pointer), run oldest first when the pool is deleted.
 * Allocating from a pool allocates from the heap (malloc) and registers
 * free() of the block with that pool.
 *
 * - The default pool, pool_default(), is NULL: the plain heap, nothing
 *   registered. Its blocks are freed with pool_free(pool_default(), p).
 * - The global pool is one static pool of the process: registration calls
 *   given NULL use it. pool_shutdown deletes it (the host's unload call);
 *   afterwards freeing through the default pool still works, but nothing
 *   may be added to, dumped from or removed from the global pool.
 * - pool_new makes a pool that its caller deletes with pool_delete.
 *
 * So NULL means the default pool to the allocation calls and the global
 * pool to the registration calls (pool_free, pool_release,
 * pool_add_cleanup_real, pool_remove_cleanup, pool_dump, pool_size,
 * pool_delete).
 *
 * Every allocation and registration records the caller's source file (a
 * constant: it is not copied) and line for pool_dump and the clean-up trace;
 * the macros below pass them.
 *
 * Out of memory: NULL, except in retry mode (pool_default_config_sleep),
 * where a failed default-pool allocation sleeps and tries again until it
 * succeeds. A registration whose record cannot be allocated is dropped
 * silently. Nothing here logs.
 *
 * Locking: each pool has a normal mutex over its registrations. pool_delete
 * holds it for the whole clean-up run, so a clean-up routine must not add
 * or remove registrations of the pool being deleted; it may free blocks of
 * it through pool_free / pool_release (which skip the lock while the pool is
 * being deleted), but only its own registration or ones already run. No
 * other thread may use a pool while it is deleted.
 */
#ifndef WBEMBRISMI_POOL_H
#define WBEMBRISMI_POOL_H

#include <stddef.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque pool handle. */
typedef struct pool pool;

/* A clean-up routine; receives the data pointer of its registration. */
typedef void (*pool_cleanup_fn)(void *data);

/* Sleep-and-retry of default-pool allocations (all zero at load). */
typedef struct default_pool_config_s {
  int pdc_sleep;        /* non-zero: retry failed default-pool allocations */
  int pdc_sleep_inited; /* 1 once configured */
  int pdc_sleep_ms;     /* pause between attempts, in milliseconds */
} default_pool_config_s;

WBEMBRISMI_EXPORT extern default_pool_config_s default_pool_config;

/* Non-zero: each clean-up run prints
   "Freeing %p (allocated from %s, line %d)\n" to standard output. */
WBEMBRISMI_EXPORT extern int pool_debug_cleanup;

/* New empty pool; NULL when out of memory. */
WBEMBRISMI_EXPORT pool *pool_new(void) WBEMBRISMI_NOEXCEPT;
/* Runs every registration oldest first, removes them, destroys the lock and
   frees the pool (NULL: the global pool, which is not freed). */
WBEMBRISMI_EXPORT void pool_delete(pool *p) WBEMBRISMI_NOEXCEPT;
/* pool_delete of the global pool. */
WBEMBRISMI_EXPORT void pool_shutdown(void) WBEMBRISMI_NOEXCEPT;
/* NULL, the default pool. */
WBEMBRISMI_EXPORT pool *pool_default(void) WBEMBRISMI_NOEXCEPT;

/* New uninitialised block, registered with a non-NULL pool; NULL when out
   of memory. A negative size fails (and is never retried). */
WBEMBRISMI_EXPORT void *pool_alloc(pool *p, int size, const char *file, int line) WBEMBRISMI_NOEXCEPT;
/* pool_alloc, then zero-filled. */
WBEMBRISMI_EXPORT void *pool_zalloc(pool *p, unsigned size, const char *file,
                                    int line) WBEMBRISMI_NOEXCEPT;
/* The block (may be NULL) resized; size 0 counts as 1. A block that moved
   is re-registered with this file and line; one resized in place keeps its
   registration. NULL when out of memory: the old block is then untouched
   and still registered. */
WBEMBRISMI_EXPORT void *pool_realloc(pool *p, void *block, int size, const char *file,
                                     int line) WBEMBRISMI_NOEXCEPT;
/* New copy of a NUL-terminated text, registered with a non-NULL pool. */
WBEMBRISMI_EXPORT char *pstrdup(pool *p, const char *text, const char *file, int line) WBEMBRISMI_NOEXCEPT;
/* New text of the first n bytes of text (fewer when a NUL comes first) plus
   a NUL, registered with a non-NULL pool. */
WBEMBRISMI_EXPORT char *pstrndup(pool *p, const char *text, size_t n, const char *file,
                                 int line) WBEMBRISMI_NOEXCEPT;

/* Drops the block's first registration from the pool (NULL: the global
   pool), then frees the block whether or not one was found. A NULL block
   does nothing. */
WBEMBRISMI_EXPORT void pool_free(pool *p, void *block) WBEMBRISMI_NOEXCEPT;
/* pool_free(pool_default(), block): the item destructor of string arrays. */
WBEMBRISMI_EXPORT void pool_default_free(void *block) WBEMBRISMI_NOEXCEPT;
/* Removes the oldest registration whose data is the pointer without running
   it (NULL pool: the global pool); 1 when one was found, else 0. */
WBEMBRISMI_EXPORT int pool_release(pool *p, void *data) WBEMBRISMI_NOEXCEPT;
/* Appends a registration (NULL pool: the global pool). */
WBEMBRISMI_EXPORT void pool_add_cleanup_real(pool *p, pool_cleanup_fn routine, void *data,
                                             const char *file, int line) WBEMBRISMI_NOEXCEPT;
/* Removes, without running them, every registration with this routine and
   this data (NULL pool: the global pool). */
WBEMBRISMI_EXPORT void pool_remove_cleanup(pool *p, pool_cleanup_fn routine,
                                           void *data) WBEMBRISMI_NOEXCEPT;
/* Prints the pool to standard output: "Pool %p:%s\n" (" (global pool)" for
   the global pool), then per registration "  %p\t%-*s %d" (data, file
   padded to 15, line), the routine's tag and "\n". NULL: the global pool. */
WBEMBRISMI_EXPORT void pool_dump(pool *p) WBEMBRISMI_NOEXCEPT;
/* Number of registrations (NULL: the global pool). */
WBEMBRISMI_EXPORT int pool_size(pool *p) WBEMBRISMI_NOEXCEPT;
/* Turns the sleep-and-retry of default-pool allocations on (enable
   non-zero) with a pause of ms milliseconds between attempts. Once per
   process (asserts "!default_pool_config.pdc_sleep_inited"); call it
   before threads allocate. */
WBEMBRISMI_EXPORT void pool_default_config_sleep(int enable, int ms) WBEMBRISMI_NOEXCEPT;

/* Clean-up routines to register. The first four take the address of a
   variable and clear the variable after cleaning up what it holds then. */
/* Frees the string the variable holds (if any). */
WBEMBRISMI_EXPORT void pool_cleanup_string(void *string_variable) WBEMBRISMI_NOEXCEPT;
/* stab_delete of the table the variable holds (if any). */
WBEMBRISMI_EXPORT void pool_cleanup_stab(void *stab_variable) WBEMBRISMI_NOEXCEPT;
/* array_delete of the array the variable holds (if any). */
WBEMBRISMI_EXPORT void pool_cleanup_array(void *array_variable) WBEMBRISMI_NOEXCEPT;
/* hash_delete of the table the variable holds (if any). */
WBEMBRISMI_EXPORT void pool_cleanup_hash(void *hash_variable) WBEMBRISMI_NOEXCEPT;
/* Deletes (unlinks) the named file when the name is non-empty. */
WBEMBRISMI_EXPORT void pool_cleanup_file(void *file_name) WBEMBRISMI_NOEXCEPT;
/* pool_cleanup_file, then frees the (heap) name. */
WBEMBRISMI_EXPORT void pool_cleanup_file_and_name(void *file_name) WBEMBRISMI_NOEXCEPT;

/* The caller's source position, passed for it. */
#define POOL_ALLOC(p, size) pool_alloc((p), (size), __FILE__, __LINE__)
#define POOL_ZALLOC(p, size) pool_zalloc((p), (size), __FILE__, __LINE__)
#define POOL_REALLOC(p, block, size) pool_realloc((p), (block), (size), __FILE__, __LINE__)
#define PSTRDUP(p, text) pstrdup((p), (text), __FILE__, __LINE__)
#define PSTRNDUP(p, text, n) pstrndup((p), (text), (n), __FILE__, __LINE__)
#define pool_add_cleanup(p, routine, data) \
  pool_add_cleanup_real((p), (routine), (data), __FILE__, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
