/* hash.h: intrusive chained hash tables.
 *
 * Items carry a hash_link at a fixed offset; the table stores only links and
 * never allocates per item. The caller supplies the routines that hash a key,
 * compare a key with an item, destroy an item and clone an item; the provided
 * string routines expect the item's first field to be a pointer to its key
 * text. Tables are reference-counted (hash_reference / hash_delete).
 *
 * Results: 0 ok, 1 key present and replacing is off, 2 not found.
 * NULL from a constructor or hash_clone means out of memory.
 *
 * The table owns its items once added: replacing, removing or deleting runs
 * the destructor (when set) on them. Adding the item that is already stored
 * under its key changes nothing and returns 0.
 *
 * Locking: each table has a recursive mutex taken by every operation, so
 * routines running under it may call back into the same table. Iteration
 * takes the lock per step only: a table other threads change must not be
 * iterated without outside coordination, and the item last returned must
 * stay in the table until the next step.
 *
 * Order: buckets ascending; within a bucket newest first (a replacing add
 * keeps the old item's position). Codes are unsigned 16-bit; an item's code
 * is kept in its link, so growth and cloning never rehash.
 */
#ifndef WBEMBRISMI_HASH_H
#define WBEMBRISMI_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pool;

/* Opaque table handle. */
typedef struct hash hash;

/* Embedded in every item. Bucket heads have the same form; only their next
   field is used. */
typedef struct hash_link {
  uint16_t hl_code;          /* hash routine's result for the item's key */
  struct hash_link *hl_next; /* next item's link in the chain, NULL at its end */
} hash_link;

/* Caller-owned iteration cursor (hash_first / hash_next). */
typedef struct hash_iter {
  uint16_t hi_bucket;  /* current bucket index */
  void *hi_last_item;  /* the item returned last */
} hash_iter;

/* Filled by hash_stat. */
typedef struct hash_stats {
  uint16_t hs_buckets;       /* number of buckets */
  uint16_t hs_used_buckets;  /* non-empty buckets */
  int32_t hs_items_stored;   /* items found in the chains */
  int32_t hs_longest_chain;  /* length of the longest chain */
} hash_stats;

/* Key -> 16-bit code. */
typedef uint16_t (*hash_hash_fn)(const void *key);
/* 0 when the item has this key. */
typedef int (*hash_compare_fn)(const void *key, const void *item);
typedef void (*hash_destructor_fn)(void *item);
/* New copy of an item, or NULL on failure. */
typedef void *(*hash_clone_fn)(const void *item);
typedef void (*hash_apply_fn)(void *item, void *user);

/* New table. size 0 gives 7 buckets that grow (2n + 1, up to 32767) once the
   table holds two items per bucket; any other size is fixed. link_offset is
   where the hash_link lies in each item (offsetof). NULL hash and compare
   routines mean hash_string_icase_new and hash_string_comparer_icase; a
   NULL destructor leaves items alone. With a pool, hash_delete of the table
   is registered with it. NULL when out of memory. */
WBEMBRISMI_EXPORT hash *hash_new(uint16_t size, int link_offset, hash_hash_fn hashfn,
                                 hash_compare_fn comparefn,
                                 hash_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT hash *hash_new_with_clone(uint16_t size, int link_offset, hash_hash_fn hashfn,
                                            hash_compare_fn comparefn, hash_clone_fn clonefn,
                                            hash_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT hash *hash_pnew(struct pool *pool, uint16_t size, int link_offset,
                                  hash_hash_fn hashfn, hash_compare_fn comparefn,
                                  hash_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;

/* One more reference; returns the table. */
WBEMBRISMI_EXPORT hash *hash_reference(hash *table) WBEMBRISMI_NOEXCEPT;
/* Drops one reference; at none left destroys every item and frees the table. */
WBEMBRISMI_EXPORT void hash_delete(hash *table) WBEMBRISMI_NOEXCEPT;

/* Stores item under key (its code goes into the item's link). A present key
   is replaced (old item destroyed, same chain position) while the replace
   flag is on (always for tables made here); otherwise 1. */
WBEMBRISMI_EXPORT int hash_add(hash *table, const void *key, void *item) WBEMBRISMI_NOEXCEPT;
/* 0 when an item with the key was unlinked and destroyed; 2 when none. */
WBEMBRISMI_EXPORT int hash_remove(hash *table, const void *key) WBEMBRISMI_NOEXCEPT;
/* The item with the key, or NULL. */
WBEMBRISMI_EXPORT void *hash_get(const hash *table, const void *key) WBEMBRISMI_NOEXCEPT;

/* Iteration: first / next item, NULL at the end. */
WBEMBRISMI_EXPORT void *hash_first(const hash *table, hash_iter *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *hash_next(const hash *table, hash_iter *iterp) WBEMBRISMI_NOEXCEPT;
/* Calls fn(item, user) for every item in iteration order, under the lock. */
WBEMBRISMI_EXPORT void hash_apply(hash *table, hash_apply_fn fn, void *user) WBEMBRISMI_NOEXCEPT;

/* Deep copy through the clone routine, same bucket count, same order. NULL
   for a NULL table, a table without clone routine, or any failure (copies
   made so far are destroyed). With a pool, the copy is registered with it. */
WBEMBRISMI_EXPORT hash *hash_clone(const hash *table, struct pool *pool) WBEMBRISMI_NOEXCEPT;

WBEMBRISMI_EXPORT void hash_stat(const hash *table, hash_stats *stats) WBEMBRISMI_NOEXCEPT;
/* Prints each non-empty bucket's codes to standard output. */
WBEMBRISMI_EXPORT void hash_debug(const hash *table) WBEMBRISMI_NOEXCEPT;

/* Provided hash routines over NUL-terminated key texts (keys must not be
   NULL). Each byte is read as a signed 8-bit number, multiplied by a
   position coefficient and summed modulo 65536; only the first 128 bytes
   count. */
WBEMBRISMI_EXPORT uint16_t hash_string(const void *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint16_t hash_stringn(const void *key, size_t length) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint16_t hash_string_icase(const void *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint16_t hash_string_icasen(const void *key, size_t length) WBEMBRISMI_NOEXCEPT;
/* The default: odd positions only, A-Z folded to a-z. */
WBEMBRISMI_EXPORT uint16_t hash_string_icase_new(const void *key) WBEMBRISMI_NOEXCEPT;

/* Provided compare routines: the key text against the item's key text (the
   item's first field). strcmp, and the default that folds only A-Z. */
WBEMBRISMI_EXPORT int hash_string_comparer(const void *key, const void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int hash_string_comparer_icase(const void *key,
                                                 const void *item) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
