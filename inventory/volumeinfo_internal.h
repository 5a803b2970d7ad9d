// Internals of the volume, LUN and snapshot readers: the record builders
// the tests reach directly, and the small helpers the three modules share.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbr/owner.h"

typedef struct FilerKAPIInfo FilerKAPIInfo;
typedef struct AggregateInfo AggregateInfo;
typedef struct KAPIResultHolder KAPIResultHolder;

extern "C" {

// One 7-mode "volume-info" entry under the aggregate record: appended to
// list, skipped, or the failure in status.
void addOneVolume(FilerKAPIInfo* kapi, vq_elem* entry, const char* nameFilter, const AggregateInfo* aggregate,
                  WSIList* list, BRISMStatus* status) noexcept;
// One "volume-get-iter" record: appended to list, dropped (no
// "volume-id-attributes", no name, a vserver root), or "Insufficient memory".
void addOneVolumeCMode(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept;
// One 7-mode "lun-info" entry under the volume record.
void addOneLUN(FilerKAPIInfo* kapi, vq_elem* entry, const char* pathFilter, const VolumeInfo* volume,
               WSIList* list, BRISMStatus* status) noexcept;
// One "lun-get-iter" record: appended to list or the failure in status.
void getLunInfoCModeResults(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept;

}  // extern "C"

namespace wbr::inv {

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using IterPtr = wbr::Owner<vq_iterator, releaseIterator>;
using TextPtr = wbr::Owner<char, wsifree>;

// Calls fn(child) for each child of parent while the status is ok and fn
// answers true; false only when the iterator cell could not be made (the
// caller reports it). A missing parent has no children.
template <class F>
bool each_child(vq_elem* parent, BRISMStatus* status, F&& fn) noexcept {
  if (parent == nullptr) return true;
  IterPtr it(createIterator(parent));
  if (!it) return false;
  for (vq_elem* child; !checkStatus(status) && (child = getNextElement(it.get())) != nullptr;) {
    if (!fn(child)) break;
  }
  return true;
}

inline bool equals(const char* a, const char* b) noexcept {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A copy of text, or of fallback when text is NULL; NULL only when memory
// runs out (or both are NULL).
inline char* copy_or(const char* text, const char* fallback) noexcept {
  return wsistrdup(text != nullptr ? text : fallback);
}

template <class T>
T clamp_to(int64_t value) noexcept {
  if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// The system's cache entry, locked for the owner's lifetime.
class LockedEntry {
 public:
  LockedEntry(Filer* filer, BRISMStatus* status) noexcept
      : filer_(filer), entry_(FilerCache_lockEntry(filer, status)) {}
  ~LockedEntry() {
    if (entry_ != nullptr) FilerCache_releaseEntry(filer_);
  }
  LockedEntry(const LockedEntry&) = delete;
  LockedEntry& operator=(const LockedEntry&) = delete;
  CachedFiler* get() const noexcept { return entry_; }
  DeviceNodeList* devices(int kind) const noexcept { return FilerCache_getCurrentDevices(kind, entry_); }

 private:
  Filer* filer_;
  CachedFiler* entry_;
};

// Calls fn(node) for each visible node of the list until it answers false.
template <class F>
void each_node(DeviceNodeList* list, F&& fn) noexcept {
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) {
    if (!fn(DeviceNodeList_getElement(p))) return;
  }
}

}  // namespace wbr::inv
