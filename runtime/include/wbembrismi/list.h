/* list.h: intrusive doubly linked lists.
 *
 * Each item embeds a list_link at a fixed offset (the list's link offset);
 * the header holds two sentinel links, so linking and unlinking never test
 * for an empty list. A link's fields are both NULL while its item is in no
 * list. Lists have no lock: one thread at a time, or under the owner's lock.
 *
 * The destructor (may be NULL) runs on items in list_empty, list_delete and
 * list_delete_item; list_remove hands an item back without destroying it.
 *
 * Iteration: list_first / list_next with a caller-owned cursor. The cursor
 * has already moved on when an item is returned, so the caller may unlink
 * (and free) the item just returned; unlinking any other item during the
 * walk is not allowed.
 *
 * NULL lists and items are tolerated where the calls say so; removing an
 * item that is in no list is an assertion failure.
 */
#ifndef WBEMBRISMI_LIST_H
#define WBEMBRISMI_LIST_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct list_link {
  struct list_link *ll_next; /* next link; the tail sentinel after the last item */
  struct list_link *ll_prev; /* previous link; the head sentinel before the first */
} list_link;

typedef void (*list_destructor_fn)(void *item);
typedef void (*list_apply_fn)(void *item, void *user);

/* The list header; made by list_new, or embedded and set up by list_init. */
typedef struct list {
  list_link l_head;               /* next: first item's link or &l_tail; prev: NULL */
  list_link l_tail;               /* prev: last item's link or &l_head; next: NULL */
  int l_offset;                   /* offset of the list_link inside each item */
  void *l_spare;                  /* stored at set-up, never read */
  int l_count;                    /* number of items */
  list_destructor_fn l_destructor; /* or NULL */
} list;

/* Sets up an empty list in a caller-provided header ("0 != list"). */
WBEMBRISMI_EXPORT void list_init(list *l, int link_offset, void *spare,
                                 list_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
/* New empty list on the default pool; NULL when out of memory. */
WBEMBRISMI_EXPORT list *list_new(int link_offset, void *spare,
                                 list_destructor_fn destructor) WBEMBRISMI_NOEXCEPT;
/* list_empty, then frees the header (a list from list_new). NULL ignored. */
WBEMBRISMI_EXPORT void list_delete(list *l) WBEMBRISMI_NOEXCEPT;
/* Unlinks every item, first to last, running the destructor on each right
   after unlinking it. */
WBEMBRISMI_EXPORT void list_empty(list *l) WBEMBRISMI_NOEXCEPT;
/* Runs the destructor on the item without unlinking it (count unchanged):
   remove the item first when the destructor frees it. */
WBEMBRISMI_EXPORT void list_delete_item(list *l, void *item) WBEMBRISMI_NOEXCEPT;
/* Link the item last / first; either argument NULL: nothing happens. */
WBEMBRISMI_EXPORT void list_append(list *l, void *item) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void list_prepend(list *l, void *item) WBEMBRISMI_NOEXCEPT;
/* Unlinks the item, clears its link and returns it; NULL for a NULL list or
   item. The item must be linked ("0 != link->ll_prev", "0 != link->ll_next"). */
WBEMBRISMI_EXPORT void *list_remove(list *l, void *item) WBEMBRISMI_NOEXCEPT;
/* First item (cursor set up), or NULL (also for a NULL list). */
WBEMBRISMI_EXPORT void *list_first(list *l, list_link **cursor) WBEMBRISMI_NOEXCEPT;
/* Next item, or NULL at the end (also for a NULL list). */
WBEMBRISMI_EXPORT void *list_next(list *l, list_link **cursor) WBEMBRISMI_NOEXCEPT;
/* routine(item, user) for every item in order; NULL list or routine: nothing. */
WBEMBRISMI_EXPORT void list_apply(list *l, list_apply_fn routine, void *user) WBEMBRISMI_NOEXCEPT;
/* Number of items; 0 for a NULL list. */
WBEMBRISMI_EXPORT int list_size(const list *l) WBEMBRISMI_NOEXCEPT;
/* The destructor; NULL for a NULL list. */
WBEMBRISMI_EXPORT list_destructor_fn list_destructor(const list *l) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
