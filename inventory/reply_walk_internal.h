// Steps shared by the qtree, local-file-system, quota, virtual-unit and
// mirror readers: the Filer's connection and the walk over a reply's list.
#pragma once

#include "igroupinfo_kapi_internal.h"
#include "wbembrismi/filer.h"

namespace wbr::inv::kapi {

inline VqServerInfo* connection_of(Filer* filer) noexcept { return filer != nullptr ? filer->connection : nullptr; }

// Calls add(entry) for every child of the reply's list element while the
// status is good; nothing without the element. An iterator that cannot be
// made records no_iterator.
template <class F>
void each_entry(vq_elem* reply, const char* list, const char* no_iterator, BRISMStatus* status, F&& add) noexcept {
  vq_elem* parent = getChildElement(reply, list);
  if (parent == nullptr) return;
  Iter it(createIterator(parent));
  if (!it) {
    setBRISMStatus(status, 0, no_iterator);
    return;
  }
  while (checkStatus(status) == 0) {
    vq_elem* entry = getNextElement(it.get());
    if (entry == nullptr) return;
    add(entry);
  }
}

}  // namespace wbr::inv::kapi
