// Allocation wrappers, instance identifiers, filters and the verbose
// request builder.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbr/owner.h"

extern "C" {

// The zeroed memory is relied upon: string builders take their terminating zero from it, and
// records start with null fields.
void* wsicalloc(size_t count, size_t size) noexcept { return std::calloc(count, size); }

void* wsirealloc(void* block, size_t size) noexcept { return std::realloc(block, size); }

// Counterpart of wsicalloc, wsirealloc and wsistrdup; text made by the API client goes to
// freeMemory instead.
void wsifree(void* block) noexcept { std::free(block); }

char* wsistrdup(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // extern "C"

// ---- Identifiers, filters, extent states, request builder ----

namespace {

// strtok_r over ':' by hand: separators in a row count as one, and the
// rest of the text after the token's separator is what the name keeps.
char* next_piece(char** cursor) noexcept {
  char* p = *cursor;
  while (*p == ':') ++p;
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char* start = p;
  while (*p != '\0' && *p != ':') ++p;
  // The separator is overwritten with a zero, so the piece is a string within the caller's buffer,
  // and the cursor moves just past it.
  if (*p == ':') *p++ = '\0';
  *cursor = p;
  return start;
}

}  // namespace

extern "C" {

// Builds BRISM:<systemId>:<name>, the form decodeInstanceID takes apart. The caller frees it with
// wsifree.
char* encodeInstanceID(const Filer* filer, const char* name) noexcept {
  if (filer == nullptr || filer->systemId == nullptr || name == nullptr) return nullptr;
  size_t id = std::strlen(filer->systemId), n = std::strlen(name);
  // The 8 is five letters, two colons and the final zero: systemId 0042 and name vol1 need 4 + 4 +
  // 8 = 16 bytes. The sum must fit an int because the strl functions take their size as one.
  if (id + n + 8 > static_cast<size_t>(INT32_MAX)) return nullptr;
  int size = static_cast<int>(id + n + 8);
  auto* text = static_cast<char*>(wsicalloc(static_cast<size_t>(size), 1));
  if (text == nullptr) return nullptr;
  strlcpy_safe(text, "BRISM", size);
  strlcat_safe(text, ":", size);
  strlcat_safe(text, filer->systemId, size);
  strlcat_safe(text, ":", size);
  strlcat_safe(text, name, size);
  return text;
}

// Cuts the text in place, so it must be writable, and both results point into it and live as long
// as it does. They are set on success only. A null text returns without touching the status.
void decodeInstanceID(BRISMStatus* status, char* text, char** system_id, char** name) noexcept {
  if (text == nullptr) return;
  char* cursor = text;
  // The prefix has to be there, but its text is not compared with anything.
  if (next_piece(&cursor) == nullptr) {
    setBRISMStatus(status, 0, "Failed to indentify prefix from key");
    return;
  }
  char* id = next_piece(&cursor);
  if (id == nullptr) {
    setBRISMStatus(status, 0, "Failed to identify filer ID from key");
    return;
  }
  // The name is whatever follows the separator, colons included: BRISM:7:a:b gives the name a:b.
  // Both BRISM:7 and BRISM:7: end here.
  if (*cursor == '\0') {
    setBRISMStatus(status, 0, "Failed to get name from key");
    return;
  }
  if (system_id != nullptr) *system_id = id;
  if (name != nullptr) *name = cursor;
  setBRISMStatus(status, 1, nullptr);
}

char* encodeSystemNameBRISM(const Filer* filer, BRISMStatus* status) noexcept {
  // A status that has already failed is kept, so calls can be chained and the first error
  // survives.
  if (status != nullptr && status->ok == 0) return nullptr;
  if (filer == nullptr) {
    setBRISMStatus(status, 0, "Filer structure is NULL");
    return nullptr;
  }
  char* text = newDelimitedStringCat("BRISM", ":", filer->systemId);
  if (text == nullptr) setBRISMStatusMemory(status);
  return text;
}

// Compares without regard to case. Two nulls are equal, and one null gives 1 whichever side it is
// on, so the result is good for equality but not for sorting.
int strCompare(const char* a, const char* b) noexcept {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  return strcasecmp(a, b);
}

// No filter lets every value through, a null one too; a given filter refuses a null value.
int passesStringFilter(const char* filter, const char* value) noexcept {
  return filter == nullptr || strCompare(filter, value) == 0 ? 1 : 0;
}

int passesStringFilterWithCase(const char* filter, const char* value) noexcept {
  if (filter == nullptr) return 1;
  return value != nullptr && std::strcmp(filter, value) == 0 ? 1 : 0;
}

// A null list stands for no restriction and gives 1, while a list with nothing before its null end
// gives 0 for every name.
int isPropertyPresent(const char* name, const char** list) noexcept {
  if (list == nullptr) return 1;
  for (; *list != nullptr; ++list)
    if (strCompare(name, *list) == 0) return 1;
  return 0;
}

// Returns 1 when the state is in the list afterwards, whether it was added now or held before.
int addExtentStatusStateUnique(uint16_t state, WSIList* list) noexcept {
  if (list == nullptr) return 0;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
    auto* held = static_cast<const uint16_t*>(WSIList_getElement(n));
    if (held != nullptr && *held == state) return 1;
  }
  // The list stores pointers, so each state needs a heap cell of its own; the list's owner frees
  // it.
  auto* cell = static_cast<uint16_t*>(wsicalloc(1, sizeof(uint16_t)));
  if (cell == nullptr) return 0;
  *cell = state;
  if (WSIList_append(list, cell) != 1) {
    wsifree(cell);
    return 0;
  }
  return 1;
}

vq_elem* createVerboseAPI(const char* value, const char* child_name, const char* request, int verbose,
                          BRISMStatus* status) noexcept {
  wbr::Owner<vq_elem, freeElement> element(_createElement(request, __FILE__, __LINE__));
  if (!element) return nullptr;
  if (value != nullptr && addStringElement(element.get(), child_name, value) == nullptr)
    setBRISMStatus(status, 0, "Failed to add 'Name' parameter");
  if (verbose != 0 && addBoolElement(element.get(), "verbose", 1) == nullptr)
    setBRISMStatus(status, 0, "Failed to add 'Verbose' parameter");
  // The additions above only record their failure; this one check acts on it, and the owner then
  // frees the half-built element.
  if (checkStatus(status)) return nullptr;
  return element.release();
}

}  // extern "C"
