// Shared steps of the system-facts readers: the request helpers of the
// inventory, reads and filtered copies of a cache entry's facts, and small
// text tests.
#pragma once

#include <strings.h>

#include <cstdint>
#include <initializer_list>

#include "igroupinfo_kapi_internal.h"
#include "records_internal.h"
#include "wbembrismi/devicecacher.h"

namespace wbr::facts {

using wbr::inv::kapi::append_or_free;
using wbr::inv::kapi::Elem;
using wbr::inv::kapi::Iter;
using wbr::inv::kapi::send;
using wbr::inv::kapi::Text;

// Sends the childless request api over connection into *reply (which may
// then hold a failed reply, or none); false, with failure (NULL: "Insufficient
// memory") in the status and nothing sent, when the request cannot be built.
bool ask(VqServerInfo* connection, const char* api, const char* failure, BRISMStatus* status, Elem* reply) noexcept;

// The failed reply's reason with the storage system's address (no prefix)
// into the status; "Insufficient memory" when the text cannot be made.
void set_error_with_ip(BRISMStatus* status, vq_elem* reply, VqServerInfo* connection) noexcept;

// 1 when text equals one of the words ignoring case; a NULL text equals none.
inline bool equals_any_icase(const char* text, std::initializer_list<const char*> words) noexcept {
  if (text == nullptr) return false;
  for (const char* w : words)
    if (strcasecmp(text, w) == 0) return true;
  return false;
}

// A number text read as the standard conversion reads it in that base
// (leading blanks and a sign accepted, "0x" in base 16, 0 without digits),
// clamped to the 32-bit range; 0 for NULL.
int32_t clamped_int(const char* text, int base) noexcept;
inline int32_t decimal_int(const char* text) noexcept { return clamped_int(text, 10); }

// read(facts) of the system's locked cache entry; fallback when the entry
// cannot be locked (the failure is in the status).
template <class T, class Read>
T read_facts(Filer* filer, BRISMStatus* status, T fallback, Read read) noexcept {
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return fallback;
  T value = read(*FilerCache_getFilerSpecificData(entry));
  FilerCache_releaseEntry(filer);
  return value;
}

// A copy (copy(record)) of one record of the system's cached facts
// (pick(facts)); NULL with the status untouched when none is cached, with
// "Insufficient memory" when the copy fails.
template <class T, class Pick, class Copy>
T* copy_fact(Filer* filer, BRISMStatus* status, Pick pick, Copy copy) noexcept {
  bool failed = false;
  T* out = read_facts(filer, status, static_cast<T*>(nullptr), [&](const FilerSpecificData& d) -> T* {
    const T* cached = pick(d);
    if (cached == nullptr) return nullptr;
    T* c = copy(cached);
    failed = c == nullptr;
    return c;
  });
  if (failed) setBRISMStatusMemory(status);
  return out;
}

// Copies of the records of one cached list of the system's facts
// (pick(facts)) that pass keep(record), in order: a new list, NULL on
// failure with the lock's failure or "Insufficient memory" in the status.
// copy may set the memory text itself.
template <class T, void (*Free)(T*), class Pick, class Keep, class Copy>
WSIList* copy_cached(Filer* filer, BRISMStatus* status, Pick pick, Keep keep, Copy copy) noexcept {
  WSIList* out = WSIList_new();
  if (out == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) {
    WSIList_free(out, wbr::inv::free_as<T, Free>);
    return nullptr;
  }
  bool ok = true;
  for (WSIListNode* n = WSIList_getFirst(pick(*FilerCache_getFilerSpecificData(entry))); ok && n != nullptr;
       n = WSIList_getNext(n)) {
    const T* item = static_cast<const T*>(WSIList_getElement(n));
    if (item == nullptr || !keep(*item)) continue;
    T* c = copy(item);
    if (c == nullptr && !checkStatus(status)) setBRISMStatusMemory(status);
    ok = c != nullptr && append_or_free<T, Free>(out, c, status);
  }
  FilerCache_releaseEntry(filer);
  if (!ok) {
    WSIList_free(out, wbr::inv::free_as<T, Free>);
    return nullptr;
  }
  return out;
}

}  // namespace wbr::facts
