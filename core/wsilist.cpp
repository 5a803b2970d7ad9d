// WSIList: circular doubly linked list whose handle is its own sentinel.
#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "wbembrismi/brism_utils.h"
#include "wbembrismi/wsilist.h"
#include "wsilist_internal.h"

namespace {

// Keeps each list as a ring of nodes in which the handle is a node too, known by its data pointing
// at itself. Walks therefore end on reaching the handle, and an element equal to its own node's
// address would be mistaken for one. New elements enter through link_before, and removals unlink
// and free the node but hand the element back. Elements are destroyed only through a callback the
// caller supplies. Nothing here locks, so callers sharing a list must serialize their calls.
bool is_handle(const WSIListNode* n) noexcept { return n != nullptr && n->data == n; }

// Leaves n's own links stale, so n must be freed or linked in again at once.
void unlink_node(WSIListNode* n) noexcept {
  n->prev->next = n->next;
  n->next->prev = n->prev;
}

// at->prev is overwritten last because the two lines before still need the old neighbour. With an
// empty handle, at->prev is the handle itself, so the same four steps make a ring of two.
void link_before(WSIListNode* at, WSIListNode* n) noexcept {
  n->prev = at->prev;
  n->next = at;
  at->prev->next = n;
  at->prev = n;
}

template <class T>
int values_equal(const void* a, const void* b) noexcept {
  if (a == nullptr || b == nullptr) return a == b;
  return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

// Elements equal to x under the predicate, in the list.
unsigned int count_equal(WSIList* list, const void* x, WSIListEqualFn equal) noexcept {
  unsigned int n = 0;
  for (WSIListNode* p = list->next; p != list; p = p->next) {
    if (equal(x, p->data)) ++n;
  }
  return n;
}

}  // namespace

extern "C" {

WSIListNode* wsiallocNode() noexcept { return static_cast<WSIListNode*>(wsicalloc(1, sizeof(WSIListNode))); }

void wsifreeNode(WSIListNode* node) noexcept { wsifree(node); }

void wsisetSentinel(WSIListNode* node) noexcept {
  node->prev = node;
  node->next = node;
  node->data = node;
}

int wsiisSentinel(const WSIListNode* node) noexcept { return is_handle(node) ? 1 : 0; }

// On 0 nothing was linked and the element still belongs to the caller.
int wsiinsertBefore(WSIListNode* node, void* element) noexcept {
  if (node == nullptr) return 0;
  WSIListNode* n = wsiallocNode();
  if (n == nullptr) return 0;
  n->data = element;
  link_before(node, n);
  return 1;
}

void wsiremoveNode(WSIListNode* node) noexcept {
  if (node == nullptr || is_handle(node)) return;
  unlink_node(node);
  wsifreeNode(node);
}

WSIListNode* wsigetNodeFromData(WSIList* list, const void* element) noexcept {
  if (!is_handle(list)) return nullptr;
  for (WSIListNode* n = list->next; n != list; n = n->next) {
    if (n->data == element) return n;
  }
  return nullptr;
}

void* wsiremoveFromListByNode(WSIListNode* node) noexcept {
  if (node == nullptr || is_handle(node)) return nullptr;
  void* element = node->data;
  wsiremoveNode(node);
  return element;
}

WSIList* WSIList_new(void) noexcept {
  WSIList* list = wsiallocNode();
  if (list != nullptr) wsisetSentinel(list);
  return list;
}

// The place before the handle is the end of the ring.
int WSIList_append(WSIList* list, void* element) noexcept { return wsiinsertBefore(list, element); }

// On an empty list next is the handle itself, so the insert still lands correctly.
int WSIList_prepend(WSIList* list, void* element) noexcept {
  if (list == nullptr) return 0;
  return wsiinsertBefore(list->next, element);
}

// Splices the whole chain in without allocating: A B merged with C D gives A B C D. The source
// handle is freed even when empty, so the caller must not use it again.
void WSIList_merge(WSIList* target, WSIList* source) noexcept {
  // Merging a list into itself would free the list it keeps.
  if (target == nullptr || source == nullptr || target == source) return;
  // An empty source has only its handle, which would otherwise be spliced in and then freed.
  if (source->next != source) {
    WSIListNode* first = source->next;
    WSIListNode* last = source->prev;
    first->prev = target->prev;
    target->prev->next = first;
    last->next = target;
    target->prev = last;
  }
  wsifreeNode(source);
}

void* WSIList_remove(WSIList* list, const void* element) noexcept {
  return wsiremoveFromListByNode(wsigetNodeFromData(list, element));
}

// Steps the cursor back before the node is freed, so a following WSIList_getNext yields the
// element after the removed one. Removing the first element leaves the cursor on the handle, from
// which getNext also works.
void* WSIList_removeIter(WSIListNode** cursor) noexcept {
  // The handle's data is the handle: it must never come back as an element.
  if (cursor == nullptr || *cursor == nullptr || is_handle(*cursor)) return nullptr;
  WSIListNode* node = *cursor;
  *cursor = node->prev;
  return wsiremoveFromListByNode(node);
}

unsigned int WSIList_getLength(const WSIList* list) noexcept {
  if (list == nullptr) return 0;
  unsigned int n = 0;
  // Given an element node, counts from it to the end: from B in A B C the result is 2.
  const WSIListNode* p = is_handle(list) ? list->next : list;
  for (; !is_handle(p); p = p->next) ++n;
  return n;
}

void WSIList_free(WSIList* list, WSIListFreeFn free_fn) noexcept {
  if (!is_handle(list)) return;
  while (list->next != list) {
    void* element = wsiremoveFromListByNode(list->next);
    if (free_fn != nullptr) free_fn(element);
  }
  wsifreeNode(list);
}

int WSIList_isEmpty(const WSIList* list) noexcept {
  if (list == nullptr) return 1;
  return is_handle(list) && list->next == list ? 1 : 0;
}

void* WSIList_getElement(const WSIListNode* node) noexcept {
  if (node == nullptr || is_handle(node)) return nullptr;
  return node->data;
}

// NULL comes back for an empty list and for a stored NULL element; the node output tells them
// apart.
void* WSIList_getFirstElement(WSIList* list, int flag, WSIListNode** node) noexcept {
  WSIListNode* first = WSIList_getFirst(list);
  if (flag != 0 && node != nullptr) *node = first;
  return WSIList_getElement(first);
}

int WSIList_hasNext(const WSIListNode* node) noexcept {
  return node != nullptr && !is_handle(node->next) ? 1 : 0;
}

WSIListNode* WSIList_getNext(WSIListNode* node) noexcept {
  if (node == nullptr || is_handle(node->next)) return nullptr;
  return node->next;
}

// The node must not be null, whereas WSIList_hasNext accepts that.
int WSIList_hasPrev(const WSIListNode* node) noexcept {
  assert(0 != node);
  return is_handle(node->prev) ? 0 : 1;
}

WSIListNode* WSIList_getPrev(WSIListNode* node) noexcept {
  assert(0 != node);
  return is_handle(node->prev) ? nullptr : node->prev;
}

WSIListNode* WSIList_getFirst(WSIList* list) noexcept {
  if (!is_handle(list) || list->next == list) return nullptr;
  return list->next;
}

WSIListNode* WSIList_getLast(WSIList* list) noexcept {
  if (!is_handle(list) || list->prev == list) return nullptr;
  return list->prev;
}

// All or nothing: a copy_fn that returns NULL counts as a failure, and the partial list is freed.
WSIList* WSIList_copy(WSIList* list, WSIListCopyFn copy_fn, WSIListFreeFn free_fn) noexcept {
  if (!is_handle(list) || copy_fn == nullptr) return nullptr;
  WSIList* out = WSIList_new();
  if (out == nullptr) return nullptr;
  for (WSIListNode* n = list->next; n != list; n = n->next) {
    void* copy = copy_fn(n->data);
    if (copy == nullptr || !WSIList_append(out, copy)) {
      // This copy never got into out, so WSIList_free would not reach it.
      if (copy != nullptr && free_fn != nullptr) free_fn(copy);
      WSIList_free(out, free_fn);
      return nullptr;
    }
  }
  return out;
}

void* WSIList_swapData(WSIListNode* a, WSIListNode* b) noexcept {
  if (a == nullptr || b == nullptr || is_handle(a) || is_handle(b)) return nullptr;
  void* former = a->data;
  a->data = b->data;
  b->data = former;
  return former;
}

// Swaps elements, not nodes, so the others keep their order: moving C in A B C gives C A B. The
// caller's node then holds B.
void WSIList_moveToFirst(WSIListNode* node) noexcept {
  while (node != nullptr && !is_handle(node) && !is_handle(node->prev)) {
    WSIList_swapData(node, node->prev);
    node = node->prev;
  }
}

void WSIList_moveToLast(WSIListNode* node) noexcept {
  while (node != nullptr && !is_handle(node) && !is_handle(node->next)) {
    WSIList_swapData(node, node->next);
    node = node->next;
  }
}

// No match gives an empty list; NULL means a missing argument or no memory, with the source
// unchanged.
WSIList* detachMatchedObjectsFromList(WSIList* list, const char* key, WSIListKeyFn key_fn,
                                      WSIListFreeFn free_fn) noexcept {
  if (!is_handle(list) || key == nullptr || key_fn == nullptr || free_fn == nullptr) return nullptr;
  WSIList* out = WSIList_new();
  if (out == nullptr) return nullptr;
  // The matched nodes themselves move over, so nothing can fail once the new
  // list exists and no element is ever lost on the way.
  WSIListNode* n = list->next;
  while (n != list) {
    // Read first, because link_before redirects n->next to the new list's handle.
    WSIListNode* next = n->next;
    const char* k = key_fn(n->data);
    if (k != nullptr && strcmp(k, key) == 0) {
      unlink_node(n);
      link_before(out, n);
    }
    n = next;
  }
  return out;
}

int areListsEqual(WSIList* a, WSIList* b, int ordered, WSIListEqualFn equal) noexcept {
  if ((a != nullptr && !is_handle(a)) || (b != nullptr && !is_handle(b))) return 0;
  unsigned int length = WSIList_getLength(a);
  if (length != WSIList_getLength(b)) return 0;
  // Either list may be NULL here, which counts as empty; past this line both are known to have
  // nodes.
  if (length == 0) return 1;
  if (equal == nullptr) return 0;
  if (ordered != 0) {
    // Testing x alone is enough, since the lengths are equal.
    for (WSIListNode *x = a->next, *y = b->next; x != a; x = x->next, y = y->next) {
      if (!equal(x->data, y->data)) return 0;
    }
    return 1;
  }
  // Same elements as many times each: counting needs no memory.
  for (WSIListNode* x = a->next; x != a; x = x->next) {
    // Equal lengths are not enough: 1 1 2 and 1 2 2 differ because 1 occurs twice against once.
    // The cost is quadratic in the length.
    if (count_equal(a, x->data, equal) != count_equal(b, x->data, equal)) return 0;
  }
  return 1;
}

// These return 1 for equal, the reverse of strcmp's zero; two nulls are equal, one null is not.
int compareUShorts(const void* a, const void* b) noexcept { return values_equal<uint16_t>(a, b); }
int compareShorts(const void* a, const void* b) noexcept { return values_equal<int16_t>(a, b); }
int compareUInts(const void* a, const void* b) noexcept { return values_equal<uint32_t>(a, b); }
int compareInts(const void* a, const void* b) noexcept { return values_equal<int32_t>(a, b); }
int compareUInt64s(const void* a, const void* b) noexcept { return values_equal<uint64_t>(a, b); }
int compareInt64s(const void* a, const void* b) noexcept { return values_equal<int64_t>(a, b); }

int compareNoCaseStrings(const void* a, const void* b) noexcept {
  return strCompare(static_cast<const char*>(a), static_cast<const char*>(b)) == 0 ? 1 : 0;
}

int compareCaseStrings(const void* a, const void* b) noexcept {
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

}  // extern "C"
