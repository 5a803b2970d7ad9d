// Helpers shared by the record modules.
#include "records_internal.h"

#include <cstring>

namespace wbr::inv {

// Measures first, then fills a single block. memcpy brings no terminator along, so the text ends
// at the spare zero byte from wsicalloc: "ab", NULL, "c" take 3 + 1 bytes.
char* concat(std::initializer_list<const char*> parts) noexcept {
  std::size_t length = 0;
  for (const char* part : parts) length += part != nullptr ? std::strlen(part) : 0;
  char* text = static_cast<char*>(wsicalloc(length + 1, 1));
  if (text == nullptr) return nullptr;
  char* end = text;
  for (const char* part : parts) {
    if (part == nullptr) continue;
    const std::size_t n = std::strlen(part);
    std::memcpy(end, part, n);
    end += n;
  }
  return text;
}

bool copy_text_list(WSIList** dst, WSIList* src) noexcept {
  *dst = nullptr;
  if (src == nullptr) return true;
  WSIList* out = WSIList_new();
  if (out == nullptr) return false;
  for (WSIListNode* n = WSIList_getFirst(src); n != nullptr; n = WSIList_getNext(n)) {
    const char* text = static_cast<const char*>(WSIList_getElement(n));
    char* copy = nullptr;
    // A null element stays a null element. When the append fails, the copy is not in the list yet,
    // so it is freed separately from the texts already added.
    if ((text != nullptr && (copy = wsistrdup(text)) == nullptr) || !WSIList_append(out, copy)) {
      wsifree(copy);
      free_text_list(out);
      return false;
    }
  }
  *dst = out;
  return true;
}

void free_text_list(WSIList* list) noexcept { WSIList_free(list, free_block); }

}  // namespace wbr::inv
