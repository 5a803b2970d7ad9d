// Intrusive doubly linked lists with two sentinel links in the header.
#include <assert.h>
#include <stddef.h>

#include "wbembrismi/list.h"
#include "wbembrismi/pool.h"

namespace {

// Keeps items in a doubly linked list through a link inside each item, l_offset bytes from its
// start, so adding one allocates nothing. Two sentinels in the header bracket the chain, so
// inserting and removing need no special case for an empty list or an end. Walks use list_first
// and list_next, whose cursor runs one link ahead of the item returned. No lock is taken here, so
// callers must serialise access.
list_link* link_of(const struct list* l, void* item) {
  return reinterpret_cast<list_link*>(static_cast<char*>(item) + l->l_offset);
}

void* item_of(const struct list* l, list_link* link) {
  return reinterpret_cast<char*>(link) - l->l_offset;
}

}  // namespace

extern "C" {

void list_init(struct list* list, int link_offset, void* spare, list_destructor_fn destructor) noexcept {
  assert(0 != list);
  // An empty list is the two sentinels pointing at each other. These addresses lie inside the
  // header, so it must not be copied or moved afterwards.
  list->l_head.ll_next = &list->l_tail;
  list->l_head.ll_prev = nullptr;
  list->l_tail.ll_next = nullptr;
  list->l_tail.ll_prev = &list->l_head;
  list->l_offset = link_offset;
  list->l_spare = spare;
  list->l_count = 0;
  list->l_destructor = destructor;
}

struct list* list_new(int link_offset, void* spare, list_destructor_fn destructor) noexcept {
  auto* l = static_cast<struct list*>(pool_alloc(pool_default(), sizeof(struct list), "list.c", __LINE__));
  if (l == nullptr) return nullptr;
  list_init(l, link_offset, spare, destructor);
  return l;
}

void list_delete(struct list* l) noexcept {
  if (l == nullptr) return;
  list_empty(l);
  // The header goes to the default pool, so a list embedded elsewhere is cleared with list_empty
  // instead.
  pool_free(pool_default(), l);
}

void list_empty(struct list* l) noexcept {
  if (l == nullptr) return;
  list_link* cursor;
  for (void* item = list_first(l, &cursor); item != nullptr; item = list_next(l, &cursor)) {
    // The cursor has already moved on, so clearing this item's links and destroying it doesn't
    // disturb the walk.
    list_remove(l, item);
    if (l->l_destructor != nullptr) l->l_destructor(item);
  }
}

void list_delete_item(struct list* l, void* item) noexcept {
  if (l == nullptr || item == nullptr) return;
  if (l->l_destructor != nullptr) l->l_destructor(item);
}

void list_append(struct list* l, void* item) noexcept {
  if (l == nullptr || item == nullptr) return;
  list_link* link = link_of(l, item);
  // In an empty list this is the head sentinel, whose next link is then set below.
  link->ll_prev = l->l_tail.ll_prev;
  link->ll_next = &l->l_tail;
  l->l_tail.ll_prev->ll_next = link;
  l->l_tail.ll_prev = link;
  l->l_count++;
}

void list_prepend(struct list* l, void* item) noexcept {
  if (l == nullptr || item == nullptr) return;
  list_link* link = link_of(l, item);
  link->ll_next = l->l_head.ll_next;
  link->ll_prev = &l->l_head;
  l->l_head.ll_next->ll_prev = link;
  l->l_head.ll_next = link;
  l->l_count++;
}

void* list_remove(struct list* l, void* item) noexcept {
  if (l == nullptr || item == nullptr) return nullptr;
  list_link* link = link_of(l, item);
  assert(0 != link->ll_prev);
  assert(0 != link->ll_next);
  link->ll_prev->ll_next = link->ll_next;
  link->ll_next->ll_prev = link->ll_prev;
  // Null links mark an item as unlinked, which lets the asserts above catch a second removal.
  link->ll_next = nullptr;
  link->ll_prev = nullptr;
  l->l_count--;
  return item;
}

void* list_first(struct list* l, list_link** cursor) noexcept {
  if (l == nullptr) return nullptr;
  *cursor = l->l_head.ll_next;
  return list_next(l, cursor);
}

void* list_next(struct list* l, list_link** cursor) noexcept {
  if (l == nullptr) return nullptr;
  list_link* link = *cursor;
  // Only the tail sentinel has no next link.
  if (link->ll_next == nullptr) return nullptr;
  *cursor = link->ll_next;
  return item_of(l, link);
}

void list_apply(struct list* l, list_apply_fn routine, void* user) noexcept {
  if (l == nullptr || routine == nullptr) return;
  list_link* cursor;
  for (void* item = list_first(l, &cursor); item != nullptr; item = list_next(l, &cursor)) {
    // The routine may remove its own item but not the following one: the cursor is already there,
    // and a cleared link ends the walk.
    routine(item, user);
  }
}

int list_size(const struct list* l) noexcept { return l == nullptr ? 0 : l->l_count; }

list_destructor_fn list_destructor(const struct list* l) noexcept {
  return l == nullptr ? nullptr : l->l_destructor;
}

}  // extern "C"
