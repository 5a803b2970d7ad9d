// RAID-group records.
#include "wbembrismi/raidinfo.h"

#include "records_internal.h"

// Deep-copies and frees RAID-group records; the copied name pointer is cleared right after the
// bitwise copy, so that a failed duplication cannot free the source's text.
extern "C" RAIDInfo* copyRAIDInfo(const RAIDInfo* raid) noexcept {
  if (raid == nullptr) return nullptr;
  wbr::Owner<RAIDInfo, freeRAIDInfo> copy(wbr::inv::new_record<RAIDInfo>());
  if (!copy) return nullptr;
  *copy = *raid;
  copy->name = nullptr;
  if (raid->name != nullptr && (copy->name = wsistrdup(raid->name)) == nullptr) return nullptr;
  return copy.release();
}

extern "C" void freeRAIDInfo(RAIDInfo* raid) noexcept {
  if (raid == nullptr) return;
  wsifree(raid->name);
  wsifree(raid);
}
