// The providers' notes to the cache about mappings they have made or
// removed, forwarded to the cache's group updates one by one.
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

bool good(const BRISMStatus* status) { return checkStatus(status) == 0; }

// Runs step on every element of the list while the status stays good.
template <class Step>
void each(WSIList* list, BRISMStatus* status, Step&& step) {
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr && good(status); n = WSIList_getNext(n))
    step(WSIList_getElement(n));
}

const char* path_of(void* element) { return static_cast<const char*>(element); }
const char* initiator_of(void* element) { return static_cast<InitiatorInfo*>(element)->initiatorName; }

}  // namespace

extern "C" {

void updateCachedMappingInfo(Filer* filer, int newGroup, const char* igroupName, WSIList* lunPaths,
                             WSIList* initiators, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  if (newGroup) FilerCache_addIGroup(filer, igroupName, status);
  each(lunPaths, status, [&](void* e) { FilerCache_addMappedLUNToIGroup(filer, igroupName, path_of(e), status); });
  each(initiators, status,
       [&](void* e) { FilerCache_addInitiatorToIGroup(filer, igroupName, initiator_of(e), status); });
}

void updateCachedUnMappingInfo(Filer* filer, int deleteGroup, const char* igroupName, WSIList* lunPaths,
                               WSIList* initiators, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  if (deleteGroup) {
    FilerCache_deleteIGroup(filer, igroupName, status);
    return;
  }
  each(lunPaths, status,
       [&](void* e) { FilerCache_removeMappedLUNFromIGroup(filer, igroupName, path_of(e), status); });
  each(initiators, status,
       [&](void* e) { FilerCache_removeInitiatorFromIGroup(filer, igroupName, initiator_of(e), status); });
}

}  // extern "C"
