/* array.h: growable arrays of untyped pointers.
 *
 * NULL is an ordinary item. The absence of an item is the array's own
 * sentinel, the null item (array_null), which getters, pops and iteration
 * return when there is nothing; compare results with array_null(a), never
 * with NULL. Every slot without an item holds the null item, so a walk over
 * array_items() ends at the first null item.
 *
 * Results: 0 ok, 1 index out of range, 3 out of memory. A failed growth
 * keeps every item and returns 3. Constructors return NULL when out of
 * memory.
 *
 * Ownership: with a destructor, the array destroys the items it replaces,
 * discards or still holds when deleted; items it hands back (remove, pop,
 * shift) are the caller's. Arrays are reference-counted (array_reference /
 * array_delete).
 *
 * Locking: none; an array is used by one thread at a time. Sorts with extra
 * arguments (array_sort_1, array_sort_2) carry them with the sort itself,
 * so sorts on different threads share no state.
 *
 * Comparators receive pointers to two slots, as qsort passes them. Integer
 * extra arguments (directions, orders) travel as ARRAY_INT_ARG(n).
 */
#ifndef WBEMBRISMI_ARRAY_H
#define WBEMBRISMI_ARRAY_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pool;

/* Opaque array handle. */
typedef struct array array;

typedef void (*array_destructor_fn)(void *item);
typedef void (*array_apply_fn)(void *item, void *user);
/* Non-zero keeps the item (array_grep). */
typedef int (*array_filter_fn)(void *item, void *user);
/* Item -> NUL-terminated key text (array_uniq, array_remove_multiple,
   array_intersect); keys compare ignoring case. */
typedef const char *(*array_keyof_fn)(const void *item);
typedef int (*array_compare_fn)(const void *slot_a, const void *slot_b);
typedef int (*array_compare1_fn)(const void *slot_a, const void *slot_b, void *arg);
typedef int (*array_compare2_fn)(const void *slot_a, const void *slot_b, void *arg1, void *arg2);

/* An integer passed as an extra comparator argument, and read back. */
#define ARRAY_INT_ARG(n) ((void *)(intptr_t)(n))
#define ARRAY_ARG_INT(p) ((int)(intptr_t)(p))

/* Options of array_get_opts / array_set_opts: the null item. Change it only
   before the first item is stored. */
typedef struct array_opts {
  void *ao_null;
} array_opts;

/* New empty array (no slots until the first store). With a pool,
   array_delete of the array is registered with it. */
WBEMBRISMI_EXPORT array *array_new(array_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT array *array_pnew(struct pool *pool,
                                    array_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT array *array_reference(array *a) WBEMBRISMI_NOEXCEPT;
/* Drops one reference; at none left destroys every item (first to last) and
   frees the array. */
WBEMBRISMI_EXPORT void array_delete(array *a) WBEMBRISMI_NOEXCEPT;
/* Destroys every item, last to first; capacity kept. Returns the null item. */
WBEMBRISMI_EXPORT void *array_empty(array *a) WBEMBRISMI_NOEXCEPT;

/* Below count: replaces (and destroys the old item unless it is the same
   pointer); at count: appends; beyond: 1. Storing the null item is a
   precondition failure. */
WBEMBRISMI_EXPORT int array_set(array *a, int index, void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_append(array *a, void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_appendn(array *a, void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_push(array *a, void *item) WBEMBRISMI_NOEXCEPT;
/* Appends the arguments up to the array's null item; the first non-zero
   code stops it. */
WBEMBRISMI_EXPORT int array_append_many(array *a, ...) WBEMBRISMI_NOEXCEPT;
/* Overwrites slot 0..count-1 without destroying the old item. */
WBEMBRISMI_EXPORT int array_replace(array *a, int index, void *item) WBEMBRISMI_NOEXCEPT;

WBEMBRISMI_EXPORT void *array_get(const array *a, int index) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_size(const array *a) WBEMBRISMI_NOEXCEPT;

/* Take items out without destroying them; the null item when there is none. */
WBEMBRISMI_EXPORT void *array_remove(array *a, const void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *array_pop(array *a) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *array_shift(array *a) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_unshift(array *a, void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_swap(array *a, int index_a, int index_b) WBEMBRISMI_NOEXCEPT;
/* Moves every item of source (may be NULL) to the end of dest; the source
   is left empty. dest and source must differ. */
WBEMBRISMI_EXPORT int array_cat(array *a, array *source) WBEMBRISMI_NOEXCEPT;

/* Iteration with a caller-owned int cursor; the null item past either end. */
WBEMBRISMI_EXPORT void *array_first(const array *a, int *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *array_next(const array *a, int *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *array_last(const array *a, int *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *array_previous(const array *a, int *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_is_first_item(const array *a, const int *iterp) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_is_last_item(const array *a, const int *iterp) WBEMBRISMI_NOEXCEPT;
/* fn(item, user) for every item in order; a NULL fn does nothing. */
WBEMBRISMI_EXPORT void array_apply(array *a, array_apply_fn fn, void *user) WBEMBRISMI_NOEXCEPT;

/* Keeps only items start..end (clamped to the array; at least one item must
   remain), destroying the others. Returns the array. */
WBEMBRISMI_EXPORT array *array_extract(array *a, int start, int end) WBEMBRISMI_NOEXCEPT;
/* New array (same destructor) of the items the filter keeps, in order; the
   others are destroyed. Consumes the caller's reference to orig. */
WBEMBRISMI_EXPORT array *array_grep(array *orig, array_filter_fn grepper,
                                    void *user) WBEMBRISMI_NOEXCEPT;

/* In-place qsort; a NULL comparator means array_string_icase_sorter. */
WBEMBRISMI_EXPORT void array_sort_0(array *a, array_compare_fn compare) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void array_sort_1(array *a, array_compare1_fn compare,
                                    void *arg) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void array_sort_2(array *a, array_compare2_fn compare, void *arg1,
                                    void *arg2) WBEMBRISMI_NOEXCEPT;
/* -1 / 1 when a has fewer / more items; else sorts both in place and returns
   the first non-zero comparison at equal indexes, or 0. */
WBEMBRISMI_EXPORT int array_compare_0(array *a, array *b, array_compare_fn compare) WBEMBRISMI_NOEXCEPT;

/* Key-based operations; keys compare ignoring case. */
/* Destroys and removes every item whose key appeared earlier. */
WBEMBRISMI_EXPORT void array_uniq(array *a, array_keyof_fn keyof) WBEMBRISMI_NOEXCEPT;
/* Destroys and removes the items whose key is the key of an item of remove. */
WBEMBRISMI_EXPORT void array_remove_multiple(array *a, array *remove,
                                             array_keyof_fn keyof) WBEMBRISMI_NOEXCEPT;
/* New array (first's destructor) of the items of the smaller array whose key
   the larger one has; they move out of the smaller array. NULL when either
   array is empty. */
WBEMBRISMI_EXPORT array *array_intersect(array *first_array, array *second_array,
                                         array_keyof_fn keyof) WBEMBRISMI_NOEXCEPT;

WBEMBRISMI_EXPORT void *array_null(const array *a) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void array_get_opts(const array *a, array_opts *opts) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int array_set_opts(array *a, const array_opts *opts) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT array_destructor_fn array_destructor(const array *a) WBEMBRISMI_NOEXCEPT;
/* The raw slots (count items, then null items); NULL before the first
   growth. Valid until the next change. */
WBEMBRISMI_EXPORT void **array_items(const array *a) WBEMBRISMI_NOEXCEPT;

/* Comparators and key routine for arrays of strings. */
WBEMBRISMI_EXPORT int array_string_icase_sorter(const void *slot_a,
                                                const void *slot_b) WBEMBRISMI_NOEXCEPT;
/* Numbers read with strtol base 0; direction is ARRAY_INT_ARG(1) ascending
   or ARRAY_INT_ARG(-1) descending (array_sort_1). */
WBEMBRISMI_EXPORT int array_numeric_string_sorter(const void *slot_a, const void *slot_b,
                                                  void *direction) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *array_string_keyof(const void *item) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
