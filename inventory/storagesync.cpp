// Volume-mirror relation records.
#include "wbembrismi/storagesync.h"

#include "records_internal.h"

namespace {

constexpr char* TandrelInfo::* kTexts[] = {&TandrelInfo::sourceLocation, &TandrelInfo::destinationLocation,
                                           &TandrelInfo::state, &TandrelInfo::status};

}  // namespace

extern "C" void freeTandrel(TandrelInfo* relation) noexcept {
  if (relation == nullptr) return;
  wbr::inv::free_texts(*relation, kTexts);
  wsifree(relation);
}

extern "C" void freeTandrelInfo(WSIList* relations) noexcept {
  WSIList_free(relations, wbr::inv::free_as<TandrelInfo, freeTandrel>);
}
