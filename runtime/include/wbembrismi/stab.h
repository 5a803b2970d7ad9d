/* stab.h: string tables, text keys to text values.
 *
 * A stab is a hash table (hash.h) of 101 fixed buckets. Keys compare
 * ignoring ASCII letter case unless the table is made case-sensitive
 * (flag bit STAB_CASE_SENSITIVE of stab_new2 / stab_pnew2). A key keeps the
 * spelling it had when its entry was made. Iteration runs bucket by bucket,
 * newest entry first within a bucket; that order is the order attributes
 * and headers are written in.
 *
 * Results: 0 ok, 2 not found, 3 out of memory (a value that could not be
 * copied is left empty). Constructors and stab_clone return NULL when out
 * of memory.
 *
 * Ownership: the table owns every key and value text. Texts returned by the
 * getters and the iteration are borrowed: valid until that entry is
 * re-assigned or removed, or the table deleted. Tables are reference-counted
 * (stab_reference / stab_delete). Getters accept a NULL table (as if empty).
 * Texts and arrays handed to the caller come from malloc: free texts with
 * free() (or pool_default_free), arrays with array_delete.
 *
 * Locking: each lookup, insertion and removal takes the table's recursive
 * mutex, but an add is several steps: a table is written by one thread at a
 * time and not read while it is written.
 *
 * stab_addp / stab_getp keep a pointer as its signed decimal value. A getter
 * turns any text into a pointer, so use them only on tables the caller
 * alone fills.
 */
#ifndef WBEMBRISMI_STAB_H
#define WBEMBRISMI_STAB_H

#include <stddef.h>
#include <stdint.h>

#include "wbembrismi/array.h"
#include "wbembrismi/export.h"
#include "wbembrismi/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pool;

typedef struct hash stab;

/* Flag bit 0 of stab_new2 / stab_pnew2: keys compare with case. */
#define STAB_CASE_SENSITIVE 1

/* Called with the entry's value read as a decimal number (when non-zero)
   once the entry is re-assigned or freed (stab_addp_ref). */
typedef void (*stab_value_destructor_fn)(long value);

/* New table filled from key, value pairs; the list ends at the first NULL
   key or value. With a pool, stab_delete of the table is registered with
   it. */
WBEMBRISMI_EXPORT stab *stab_new(const char *key, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT stab *stab_pnew(struct pool *pool, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT stab *stab_new2(int flags, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT stab *stab_pnew2(struct pool *pool, int flags, ...) WBEMBRISMI_NOEXCEPT;
/* Deep copy (value destructors are not copied). */
WBEMBRISMI_EXPORT stab *stab_clone(const stab *table, struct pool *pool) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT stab *stab_reference(stab *table) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void stab_delete(stab *table) WBEMBRISMI_NOEXCEPT;

/* Adding. stab_add assigns to a present key's entry; the _nocheck forms
   always make a new entry, which replaces (and frees) an equal one. */
WBEMBRISMI_EXPORT int stab_add(stab *table, const char *key, const char *value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_add_nocheck(stab *table, const char *key,
                                       const char *value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addn(stab *table, const char *key, int value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addn_nocheck(stab *table, const char *key, int value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addu(stab *table, const char *key, unsigned value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addu_nocheck(stab *table, const char *key,
                                        unsigned value) WBEMBRISMI_NOEXCEPT;
/* Written as a signed number of the size's width. */
WBEMBRISMI_EXPORT int stab_addsz(stab *table, const char *key, size_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addl(stab *table, const char *key, int64_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addl_nocheck(stab *table, const char *key,
                                        int64_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addlu(stab *table, const char *key, uint64_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addlu_nocheck(stab *table, const char *key,
                                         uint64_t value) WBEMBRISMI_NOEXCEPT;
/* "%g" */
WBEMBRISMI_EXPORT int stab_addd(stab *table, const char *key, double value) WBEMBRISMI_NOEXCEPT;
/* "1" for non-zero, "0" for zero. */
WBEMBRISMI_EXPORT int stab_addb(stab *table, const char *key, int value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_addp(stab *table, const char *key, const void *value) WBEMBRISMI_NOEXCEPT;
/* As stab_addp; destructor(pointer value) runs when the entry is
   re-assigned or freed. */
WBEMBRISMI_EXPORT int stab_addp_ref(stab *table, const char *key, void *value,
                                    stab_value_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
/* 0 removed and freed, 2 absent. */
WBEMBRISMI_EXPORT int stab_remove(stab *table, const char *key) WBEMBRISMI_NOEXCEPT;

/* Getting: the value converted, or the default (the _def forms) / "" / 0
   when the table is NULL or the key absent. */
WBEMBRISMI_EXPORT const char *stab_get_def(const stab *table, const char *key,
                                           const char *def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *stab_get(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_getn_def(const stab *table, const char *key, int def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_getn(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT unsigned stab_getu_def(const stab *table, const char *key,
                                         unsigned def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT unsigned stab_getu(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT size_t stab_getsz_def(const stab *table, const char *key,
                                        size_t def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT size_t stab_getsz(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int64_t stab_getl_def(const stab *table, const char *key,
                                        int64_t def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int64_t stab_getl(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint64_t stab_getlu_def(const stab *table, const char *key,
                                          uint64_t def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint64_t stab_getlu(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT double stab_getd_def(const stab *table, const char *key,
                                       double def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT double stab_getd(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
/* False for an empty value and (ignoring case) "0", "00000000000000", "no",
   "off", "false", "down", "null", "(null)", "disabled", "deleted"; true
   otherwise. */
WBEMBRISMI_EXPORT int stab_getb_def(const stab *table, const char *key, int def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_getb(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *stab_getp_def(const stab *table, const char *key,
                                      void *def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *stab_getp(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;

/* Keys in iteration order; NULL at the end. */
WBEMBRISMI_EXPORT const char *stab_first(const stab *table, hash_iter *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *stab_next(const stab *table, hash_iter *iterp) WBEMBRISMI_NOEXCEPT;
/* Number of entries (0 for NULL); walks the whole table. */
WBEMBRISMI_EXPORT int stab_size(const stab *table) WBEMBRISMI_NOEXCEPT;
/* New array (destructor pool_default_free) of copies of the keys, in
   iteration order; NULL when out of memory. */
WBEMBRISMI_EXPORT array *stab_keys(const stab *table) WBEMBRISMI_NOEXCEPT;
/* New array (no destructor) of the keys, borrowed from the table, that the
   extended, case-insensitive regular expression finds. A pattern that does
   not compile gives NULL and, with error, a new text in *error
   ("Invalid regular expression: PATTERN: MESSAGE"); without error an empty
   array. */
WBEMBRISMI_EXPORT array *stab_match_keys(const stab *table, const char *pattern,
                                         char **error) WBEMBRISMI_NOEXCEPT;
/* The stored spelling of key, or NULL. */
WBEMBRISMI_EXPORT const char *stab_key(const stab *table, const char *key) WBEMBRISMI_NOEXCEPT;
/* stab_add of every source entry into dest; 0, or 3 when one failed. */
WBEMBRISMI_EXPORT int stab_merge(stab *dest, const stab *source) WBEMBRISMI_NOEXCEPT;
/* Removes the entries whose value is empty; returns how many. */
WBEMBRISMI_EXPORT int stab_prune(stab *table) WBEMBRISMI_NOEXCEPT;
/* New text of "\n%s = \"%s\"" per entry; NULL for an empty table. */
WBEMBRISMI_EXPORT char *stab_debug_contents(const stab *table) WBEMBRISMI_NOEXCEPT;

/* Comparators for array_sort_2.
   Arrays of keys by their values in one table: extra arguments (table,
   ARRAY_INT_ARG(order)); order 1 values and keys ascending, -1 both
   descending, 2 values ascending and keys descending, -2 values descending
   and keys ascending. Equal values fall back to the keys (strcasecmp). */
WBEMBRISMI_EXPORT int stab_value_compare(const void *slot_a, const void *slot_b, void *table,
                                         void *order) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_value_comparen(const void *slot_a, const void *slot_b, void *table,
                                          void *order) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_value_compareu(const void *slot_a, const void *slot_b, void *table,
                                          void *order) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_value_comparel(const void *slot_a, const void *slot_b, void *table,
                                          void *order) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_value_compared(const void *slot_a, const void *slot_b, void *table,
                                          void *order) WBEMBRISMI_NOEXCEPT;
/* Arrays of tables by one key's value: extra arguments (key text,
   ARRAY_INT_ARG(direction)). */
WBEMBRISMI_EXPORT int stab_compare(const void *slot_a, const void *slot_b, void *key,
                                   void *direction) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_compare_with_case(const void *slot_a, const void *slot_b, void *key,
                                             void *direction) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_comparen(const void *slot_a, const void *slot_b, void *key,
                                    void *direction) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_compareu(const void *slot_a, const void *slot_b, void *key,
                                    void *direction) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_comparel(const void *slot_a, const void *slot_b, void *key,
                                    void *direction) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int stab_compared(const void *slot_a, const void *slot_b, void *key,
                                    void *direction) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
