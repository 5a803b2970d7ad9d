// What the disk, RAID-group, plex and aggregate modules share: the records
// of member nodes, saturating counts and sums, the stable list sort of the
// spare selection, and the cached walk of one device kind.
#pragma once

#include <cstdint>
#include <limits>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/wsilist.h"

namespace wbr::inv::tree {

// The node's record when it is a complete node of that kind: placeholders
// (which hold a name text) and hidden nodes give NULL.
template <class T>
T* record_of(DeviceNode* node, int32_t kind) noexcept {
  return node != nullptr && node->type == kind ? static_cast<T*>(node->data) : nullptr;
}

// Calls each(record) for the complete members of that kind, in order,
// while it answers true; answers false when each did.
template <class T, class F>
bool each_member(DeviceNodeList* members, int32_t kind, F&& each) noexcept {
  for (WSIList* p = DeviceNodeList_getFirst(members); p != nullptr; p = DeviceNodeList_getNext(members, p)) {
    T* record = record_of<T>(DeviceNodeList_getElement(p), kind);
    if (record != nullptr && !each(*record)) return false;
  }
  return true;
}

inline uint64_t add_saturating(uint64_t a, uint64_t b) noexcept {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

inline uint16_t count16(uint64_t n) noexcept {
  return n > std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                  : static_cast<uint16_t>(n);
}

// Stable insertion sort by swapping adjacent elements while after(left,
// right) holds: equal elements keep their order.
template <class T, class After>
void insertion_sort(WSIList* list, After&& after) noexcept {
  for (WSIListNode* n = WSIList_getNext(WSIList_getFirst(list)); n != nullptr; n = WSIList_getNext(n)) {
    for (WSIListNode* cur = n; WSIList_hasPrev(cur);) {
      WSIListNode* prev = WSIList_getPrev(cur);
      if (!after(*static_cast<const T*>(WSIList_getElement(prev)), *static_cast<const T*>(WSIList_getElement(cur))))
        break;
      WSIList_swapData(prev, cur);
      cur = prev;
    }
  }
}

// Calls each(record) for every complete node of the kind in the storage
// system's cache entry, under the cache lock, while it answers true and
// the status stays good. Placeholders are skipped with one warning of
// that source per call. The lock's own failure is left in the status.
template <class T, class F>
void each_cached(BRISMStatus* status, Filer* filer, int32_t kind, const char* source, F&& each) noexcept {
  if (checkStatus(status)) return;
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return;
  DeviceNodeList* list = FilerCache_getCurrentDevices(kind, entry);
  int32_t warned = 0;
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr && !checkStatus(status);
       p = DeviceNodeList_getNext(list, p)) {
    DeviceNode* node = DeviceNodeList_getElement(p);
    if (checkNodeIsString(node, &warned, source)) continue;
    T* record = record_of<T>(node, kind);
    if (record != nullptr && !each(*record)) break;
  }
  FilerCache_releaseEntry(filer);
}

}  // namespace wbr::inv::tree
