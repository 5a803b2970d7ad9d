/* wsilist.h: WSIList, the list of the core, the inventory and their callers.
 *
 * A circular doubly linked list of untyped element pointers whose handle is
 * its own sentinel node: the handle's data points to the handle itself, and
 * an empty list's prev and next point to the handle. A node pointer is the
 * iteration cursor; list handle and node are the same type (WSIListNode is
 * another name for struct WSIList). An element must never be the address of
 * its own node.
 *
 * The list owns its nodes, never its elements: elements are freed only by
 * the function given to WSIList_free, WSIList_copy or
 * detachMatchedObjectsFromList. A NULL element may be stored; it reads back
 * as NULL, like the end of the list.
 *
 * Results: the 1/0 calls answer 1 on success, 0 for a missing list or node
 * or when memory runs out. NULL lists are accepted wherever a call says
 * "none"; WSIList_hasPrev and WSIList_getPrev require a node.
 *
 * Walk:   for (WSIListNode *n = WSIList_getFirst(l); n; n = WSIList_getNext(n))
 *           use(WSIList_getElement(n));
 * Drop the current element during the walk with WSIList_removeIter(&n); the
 * next WSIList_getNext(n) yields the node that followed it.
 *
 * No lock: a list shared between threads is guarded by its owner.
 */
#ifndef WBEMBRISMI_WSILIST_H
#define WBEMBRISMI_WSILIST_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList {
  struct WSIList *prev; /* the handle before the first node */
  struct WSIList *next; /* the handle after the last node */
  void *data;           /* the element; in the handle, the handle itself */
} WSIList;
typedef struct WSIList WSIListNode;

typedef void (*WSIListFreeFn)(void *element);
typedef void *(*WSIListCopyFn)(void *element);
typedef const char *(*WSIListKeyFn)(void *element);
typedef int (*WSIListEqualFn)(const void *a, const void *b);

/* New empty list; NULL when out of memory. */
WBEMBRISMI_EXPORT WSIList *WSIList_new(void) WBEMBRISMI_NOEXCEPT;
/* Inserts a new node holding the element before the given node: given the
   handle, at the end of the list. */
WBEMBRISMI_EXPORT int WSIList_append(WSIList *list, void *element) WBEMBRISMI_NOEXCEPT;
/* Inserts a new node holding the element at the front. */
WBEMBRISMI_EXPORT int WSIList_prepend(WSIList *list, void *element) WBEMBRISMI_NOEXCEPT;
/* Moves every node of the source to the end of the target, in order, and
   frees the source handle (also an empty one): the source is gone.
   Nothing happens for a NULL target or when source and target are one list. */
WBEMBRISMI_EXPORT void WSIList_merge(WSIList *target, WSIList *source) WBEMBRISMI_NOEXCEPT;
/* Removes the first node whose element is this pointer; returns the element,
   or NULL when the list is NULL, empty or has no such node. */
WBEMBRISMI_EXPORT void *WSIList_remove(WSIList *list, const void *element) WBEMBRISMI_NOEXCEPT;
/* Removes the cursor's node, moves the cursor to the node before it (the
   handle when the first node went) and returns the removed element. A NULL
   cursor, or a cursor on the handle: NULL and nothing changes. */
WBEMBRISMI_EXPORT void *WSIList_removeIter(WSIListNode **cursor) WBEMBRISMI_NOEXCEPT;
/* For a handle, the number of nodes; for a node, the nodes from it to the
   end; 0 for NULL or an empty list. Linear time. */
WBEMBRISMI_EXPORT unsigned int WSIList_getLength(const WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Removes every node in order, calling free_fn (may be NULL) on each
   element, then frees the handle. NULL is ignored. */
WBEMBRISMI_EXPORT void WSIList_free(WSIList *list, WSIListFreeFn free_fn) WBEMBRISMI_NOEXCEPT;
/* 1 for NULL or an empty list; 0 otherwise, and for a node that is not a
   list handle. */
WBEMBRISMI_EXPORT int WSIList_isEmpty(const WSIList *list) WBEMBRISMI_NOEXCEPT;
/* The node's element; NULL for NULL or a list handle. */
WBEMBRISMI_EXPORT void *WSIList_getElement(const WSIListNode *node) WBEMBRISMI_NOEXCEPT;
/* The first element, or NULL for an empty list. When flag is non-zero and
   node is given, *node receives the first node (NULL for an empty list). */
WBEMBRISMI_EXPORT void *WSIList_getFirstElement(WSIList *list, int flag,
                                                WSIListNode **node) WBEMBRISMI_NOEXCEPT;
/* 1 when the node is given and its successor is not the list handle. */
WBEMBRISMI_EXPORT int WSIList_hasNext(const WSIListNode *node) WBEMBRISMI_NOEXCEPT;
/* The successor, or NULL at the end (and for NULL); given the handle of a
   non-empty list, the first node. */
WBEMBRISMI_EXPORT WSIListNode *WSIList_getNext(WSIListNode *node) WBEMBRISMI_NOEXCEPT;
/* 1 when the predecessor is not the list handle. The node is required. */
WBEMBRISMI_EXPORT int WSIList_hasPrev(const WSIListNode *node) WBEMBRISMI_NOEXCEPT;
/* The predecessor, or NULL at the front. The node is required. */
WBEMBRISMI_EXPORT WSIListNode *WSIList_getPrev(WSIListNode *node) WBEMBRISMI_NOEXCEPT;
/* First / last node; NULL for an empty list and for anything that is not a
   list handle. */
WBEMBRISMI_EXPORT WSIListNode *WSIList_getFirst(WSIList *list) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT WSIListNode *WSIList_getLast(WSIList *list) WBEMBRISMI_NOEXCEPT;
/* New list of copy_fn(element) for every element, in order; NULL when the
   list is not a handle, copy_fn is NULL, a copy is NULL or memory runs out,
   and then the copies made so far are freed with free_fn (required whenever
   a copy can fail). */
WBEMBRISMI_EXPORT WSIList *WSIList_copy(WSIList *list, WSIListCopyFn copy_fn,
                                        WSIListFreeFn free_fn) WBEMBRISMI_NOEXCEPT;
/* Exchanges the two nodes' elements; returns the first node's former one
   (NULL when either node is NULL or a handle, and nothing changes). */
WBEMBRISMI_EXPORT void *WSIList_swapData(WSIListNode *a, WSIListNode *b) WBEMBRISMI_NOEXCEPT;
/* Moves the node's element to the front (end); the elements before (after)
   it move one place back (forward), keeping their order. Nodes stay where
   they are, so the caller's node then holds another element. */
WBEMBRISMI_EXPORT void WSIList_moveToFirst(WSIListNode *node) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void WSIList_moveToLast(WSIListNode *node) WBEMBRISMI_NOEXCEPT;
/* Moves every element whose key_fn text equals key exactly into a new list,
   in order, and returns it (empty when nothing matched). NULL when key,
   key_fn or free_fn is missing, the list is not a handle, or the new list
   cannot be made; then the source list is unchanged. */
WBEMBRISMI_EXPORT WSIList *detachMatchedObjectsFromList(WSIList *list, const char *key,
                                                        WSIListKeyFn key_fn,
                                                        WSIListFreeFn free_fn) WBEMBRISMI_NOEXCEPT;
/* 1 when the lists are equal under the predicate, else 0. Lists of
   different lengths are unequal; two empty (or NULL) lists are equal. With
   ordered non-zero the elements are compared pairwise in order; with 0 the
   lists must hold the same elements as many times each, in any order (the
   predicate must then be an equivalence). A NULL predicate compares only
   empty lists equal. */
WBEMBRISMI_EXPORT int areListsEqual(WSIList *a, WSIList *b, int ordered,
                                    WSIListEqualFn equal) WBEMBRISMI_NOEXCEPT;

/* Predicates for areListsEqual: 1 when the values pointed to are equal.
   Two NULL pointers are equal, one NULL pointer is unequal. */
WBEMBRISMI_EXPORT int compareUShorts(const void *a, const void *b) WBEMBRISMI_NOEXCEPT; /* uint16_t */
WBEMBRISMI_EXPORT int compareShorts(const void *a, const void *b) WBEMBRISMI_NOEXCEPT;  /* int16_t */
WBEMBRISMI_EXPORT int compareUInts(const void *a, const void *b) WBEMBRISMI_NOEXCEPT;   /* uint32_t */
WBEMBRISMI_EXPORT int compareInts(const void *a, const void *b) WBEMBRISMI_NOEXCEPT;    /* int32_t */
WBEMBRISMI_EXPORT int compareUInt64s(const void *a, const void *b) WBEMBRISMI_NOEXCEPT; /* uint64_t */
WBEMBRISMI_EXPORT int compareInt64s(const void *a, const void *b) WBEMBRISMI_NOEXCEPT;  /* int64_t */
/* Texts ignoring case / exactly. */
WBEMBRISMI_EXPORT int compareNoCaseStrings(const void *a, const void *b) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int compareCaseStrings(const void *a, const void *b) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
