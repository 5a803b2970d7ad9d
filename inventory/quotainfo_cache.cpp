// Cached quota lines for the providers.
#include "quotainfo_internal.h"
#include "records_internal.h"
#include "reply_walk_internal.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"

namespace {

using wbr::inv::kapi::append_or_free;

// Gives callers their own copies of the cached quota lines, which stay valid after the cache entry
// is released. getQuotaInfo holds the entry while it filters and copies lines into a new list.
// findQuotaInfo builds on it and takes a single line out of that list, first deriving the quota
// target from a local file system name when none is given.
void free_quotas(WSIList* list) noexcept { WSIList_free(list, wbr::inv::free_as<QuotaInfo, freeQuotaInfo>); }
using QuotaList = wbr::Owner<WSIList, free_quotas>;

}  // namespace

extern "C" {

WSIList* getQuotaInfo(Filer* filer, const char* quotaTarget, const char* volume, const char* quotaType,
                      BRISMStatus* status) noexcept {
  if (filer == nullptr) return nullptr;
  QuotaList list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // From here to FilerCache_releaseEntry the function must not return, or the entry would stay
  // locked; failures inside the loop therefore break out of it.
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return nullptr;
  DeviceNodeList* nodes = FilerCache_getCurrentDevices(DEVICE_KIND_QUOTA, entry);
  for (WSIList* at = DeviceNodeList_getFirst(nodes); at != nullptr && checkStatus(status) == 0;
       at = DeviceNodeList_getNext(nodes, at)) {
    DeviceNode* node = DeviceNodeList_getElement(at);
    // A node of another kind, or without data, gives NULL here and is skipped below.
    const auto* line = node != nullptr && node->type == DEVICE_KIND_QUOTA ? static_cast<QuotaInfo*>(node->data)
                                                                          : nullptr;
    if (line == nullptr || passesStringFilterWithCase(quotaTarget, line->quotaTarget) != 1 ||
        passesStringFilterWithCase(volume, line->volume) != 1 ||
        passesStringFilterWithCase(quotaType, line->quotaType) != 1)
      continue;
    QuotaInfo* copy = copyQuotaInfo(line);
    // A list that silently lost a line would pass for a whole one.
    if (copy == nullptr) {
      setBRISMStatusMemory(status);
      break;
    }
    append_or_free<QuotaInfo, freeQuotaInfo>(list.get(), copy, status);
  }
  FilerCache_releaseEntry(filer);
  // Tested after the release: a failure drops the whole list, so the caller gets all matching
  // lines or NULL.
  if (checkStatus(status) != 0) return nullptr;
  return list.release();
}

QuotaInfo* findQuotaInfo(Filer* filer, const char* quotaTarget, const char* localFSName,
                         BRISMStatus* status) noexcept {
  wbr::inv::kapi::Text root;
  if (quotaTarget == nullptr && localFSName != nullptr) {
    // quotaTarget points into root from here on, so root has to outlive the getQuotaInfo call.
    root.reset(getRootNameFromLocalFSName(filer, localFSName));
    quotaTarget = root.get();
  }
  if (quotaTarget == nullptr) return nullptr;
  QuotaList list(getQuotaInfo(filer, quotaTarget, nullptr, nullptr, status));
  WSIListNode* first = WSIList_getFirst(list.get());
  // The line is taken off the list before the list and its other lines are freed, so it belongs to
  // the caller. When several lines match, the first one wins.
  return first != nullptr ? static_cast<QuotaInfo*>(WSIList_removeIter(&first)) : nullptr;
}

}  // extern "C"
