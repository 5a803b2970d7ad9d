// Virtual storage unit records.
#include "wbembrismi/vunitinfo.h"

#include <algorithm>

#include "records_internal.h"

namespace {

constexpr char* VUnitInfo::* kTexts[] = {&VUnitInfo::name, &VUnitInfo::ipspace, &VUnitInfo::uuid};
constexpr char* VUnitStoreInfo::* kStoreTexts[] = {&VUnitStoreInfo::isEtc, &VUnitStoreInfo::path,
                                                   &VUnitStoreInfo::status};
constexpr char* VUnitNetInfo::* kNetTexts[] = {&VUnitNetInfo::ipAddress, &VUnitNetInfo::interfaceName};

// The used entries only; a count outside 0..25 never reads past the array.
int32_t used(int32_t count) noexcept { return std::clamp<int32_t>(count, 0, BRISM_VUNIT_MAX_ENTRIES); }

}  // namespace

extern "C" void freeVUnit(VUnitInfo* unit) noexcept {
  if (unit == nullptr) return;
  wbr::inv::free_texts(*unit, kTexts);
  for (int32_t i = 0; i < used(unit->storeCount); ++i) wbr::inv::free_texts(unit->stores[i], kStoreTexts);
  for (int32_t i = 0; i < used(unit->addressCount); ++i) wbr::inv::free_texts(unit->addresses[i], kNetTexts);
  wsifree(unit);
}

extern "C" void freeVUnitInfo(WSIList* units) noexcept {
  WSIList_free(units, wbr::inv::free_as<VUnitInfo, freeVUnit>);
}
