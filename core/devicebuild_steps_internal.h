// Steps shared by the device-tree builders: walks over a kind's visible
// nodes and lists of records that move into nodes. Nothing here locks.
#pragma once

#include "devicecontext_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/wsilist.h"

namespace wbr::core::build {

constexpr const char kNoMemory[] = "Device Proccessor: Insufficient memory";
inline bool good(const BRISMStatus *status) { return checkStatus(status) == 0; }

inline DeviceNode *node_at(WSIList *position) { return DeviceNodeList_getElement(position); }

inline DeviceNodeList *kind_list(FilerDevices *tree, int kind) { return tree->lists[kind]; }

// A node holding the record of its kind (not a placeholder).
inline bool complete(const DeviceNode *node, int kind) {
  return node != nullptr && node->type == kind && node->data != nullptr;
}

// Visits the visible nodes of a kind list in order while the status is
// good. The body may hide or add nodes (an added node is appended, so it
// is visited too).
template <class F>
void each_node(DeviceNodeList *list, BRISMStatus *status, F &&body) {
  for (WSIList *p = DeviceNodeList_getFirst(list); p != nullptr && good(status);
       p = DeviceNodeList_getNext(list, p))
    body(node_at(p));
}

template <class T, void (*Free)(T *)>
void free_as(void *record) noexcept {
  Free(static_cast<T *>(record));
}

// A list of records, freed with what is left in it.
template <class T, void (*Free)(T *)>
struct RecordList {
  WSIList *list;
  RecordList() : list(WSIList_new()) {}
  explicit RecordList(WSIList *taken) : list(taken) {}
  ~RecordList() { WSIList_free(list, free_as<T, Free>); }
  RecordList(const RecordList &) = delete;
  RecordList &operator=(const RecordList &) = delete;
  // The first record, taken out of the list; NULL when it is empty.
  T *take() { return static_cast<T *>(WSIList_remove(list, WSIList_getFirstElement(list, 0, nullptr))); }
};

// Moves every record of the list into a complete node of the kind under
// owner, keyed by id(record); a record that cannot be added is freed and
// the move stops.
template <class T, void (*Free)(T *), class Id>
void add_all(RecordList<T, Free> &records, int kind, DeviceNode *owner, FilerDevices *tree,
             BRISMStatus *status, Id id) {
  while (good(status)) {
    T *record = records.take();
    if (record == nullptr) return;
    if (addCompleteDeviceNode(kind, id(record), owner, record, tree, status) == nullptr) Free(record);
  }
}

}  // namespace wbr::core::build
