// Building blocks of the record modules: allocation, owners and deep
// copies that keep absent texts and lists absent.
//
// A copy starts as a bitwise copy of the source; copy_texts and the list
// copies first detach every owned pointer they are given (so a half-built
// copy never frees the source's blocks) and then fill them in. They answer
// false only when a present text or list could not be copied.
#pragma once

#include <strings.h>

#include <cstddef>
#include <initializer_list>

#include "wbembrismi/brism_utils.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace wbr::inv {

template <class T>
T* new_record() noexcept {
  return static_cast<T*>(wsicalloc(1, sizeof(T)));
}

// Calls a record's free function through the untyped list interface.
template <class T, void (*Free)(T*)>
void free_as(void* element) noexcept {
  Free(static_cast<T*>(element));
}

// Frees a text or any other plain block held by a list.
inline void free_block(void* block) noexcept { wsifree(block); }

template <class T, std::size_t N>
void free_texts(T& record, char* T::* const (&texts)[N]) noexcept {
  for (char* T::* m : texts) {
    wsifree(record.*m);
    record.*m = nullptr;
  }
}

// dst holds the bitwise copy of src.
template <class T, std::size_t N>
bool copy_texts(T& dst, const T& src, char* T::* const (&texts)[N]) noexcept {
  for (char* T::* m : texts) dst.*m = nullptr;
  for (char* T::* m : texts) {
    if (src.*m != nullptr && (dst.*m = wsistrdup(src.*m)) == nullptr) return false;
  }
  return true;
}

// A new text of the parts one after another (NULL parts count as empty);
// NULL when memory runs out.
char* concat(std::initializer_list<const char*> parts) noexcept;

// A list of texts: *dst becomes a copy of src (NULL for NULL).
bool copy_text_list(WSIList** dst, WSIList* src) noexcept;
void free_text_list(WSIList* list) noexcept;

// A list of records, each copied with Copy and freed with Free.
template <class T, T* (*Copy)(const T*), void (*Free)(T*)>
bool copy_record_list(WSIList** dst, WSIList* src) noexcept {
  *dst = nullptr;
  if (src == nullptr) return true;
  WSIList* out = WSIList_new();
  if (out == nullptr) return false;
  for (WSIListNode* n = WSIList_getFirst(src); n != nullptr; n = WSIList_getNext(n)) {
    const T* item = static_cast<const T*>(WSIList_getElement(n));
    T* copy = nullptr;
    if (item != nullptr && (copy = Copy(item)) == nullptr) {
      WSIList_free(out, free_as<T, Free>);
      return false;
    }
    if (!WSIList_append(out, copy)) {
      Free(copy);
      WSIList_free(out, free_as<T, Free>);
      return false;
    }
  }
  *dst = out;
  return true;
}

// 1 when a record of the list has a text equal to key ignoring case.
template <class T>
int list_has_text(WSIList* list, const char* key, char* T::* member) noexcept {
  if (list == nullptr || key == nullptr) return 0;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
    const T* item = static_cast<const T*>(WSIList_getElement(n));
    if (item != nullptr && item->*member != nullptr && strcasecmp(item->*member, key) == 0) return 1;
  }
  return 0;
}

}  // namespace wbr::inv
