// Allocation wrappers: every block the core and the inventory hand out.
#include <cstdlib>
#include <cstring>

#include "wbembrismi/brism_utils.h"

extern "C" {

void* wsicalloc(size_t count, size_t size) noexcept { return std::calloc(count, size); }

void* wsirealloc(void* block, size_t size) noexcept { return std::realloc(block, size); }

void wsifree(void* block) noexcept { std::free(block); }

char* wsistrdup(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // extern "C"
