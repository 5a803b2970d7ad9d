// Failover-state, RAID-size and battery records.
#include "wbembrismi/filerlimits.h"

#include "filerlimits_internal.h"
#include "records_internal.h"
#include "wbembrismi/brism_status.h"

// Creates, copies and frees the failover, RAID-size and battery records. A record under
// construction sits in an Owner, so a failed text copy frees it and gives NULL. newCFStatus,
// copyCFStatus and newBattery set no status themselves, which leaves the error text to their
// callers. newCFStatus stores "Unknown" for a NULL state.
extern "C" CFStatus* newCFStatus(unsigned int enabled, const char* state) noexcept {
  wbr::Owner<CFStatus, freeCFStatus> cf(wbr::inv::new_record<CFStatus>());
  if (!cf || (cf->state = wsistrdup(state != nullptr ? state : "Unknown")) == nullptr) return nullptr;
  cf->enabled = enabled;
  return cf.release();
}

extern "C" CFStatus* copyCFStatus(const CFStatus* cf) noexcept {
  if (cf == nullptr) return nullptr;
  wbr::Owner<CFStatus, freeCFStatus> copy(wbr::inv::new_record<CFStatus>());
  if (!copy) return nullptr;
  copy->enabled = cf->enabled;
  // A NULL state is kept as NULL here, not replaced by "Unknown" as in newCFStatus.
  if (cf->state != nullptr && (copy->state = wsistrdup(cf->state)) == nullptr) return nullptr;
  return copy.release();
}

extern "C" void freeCFStatus(CFStatus* cf) noexcept {
  if (cf == nullptr) return;
  wsifree(cf->state);
  wsifree(cf);
}

extern "C" CFStatus* getCFStatusEmpty(BRISMStatus* status) noexcept {
  CFStatus* cf = newCFStatus(0, "ERROR");
  if (cf == nullptr) setBRISMStatusMemory(status);
  return cf;
}

extern "C" void freeFilerRAIDConfigInfo(FilerRAIDConfigInfo* config) noexcept { wsifree(config); }

Battery* newBattery(uint16_t status) noexcept {
  wbr::Owner<Battery, freeBattery> battery(wbr::inv::new_record<Battery>());
  // The fixed texts are duplicated because freeBattery passes both to wsifree.
  if (!battery || (battery->name = wsistrdup("NVRAM Battery")) == nullptr ||
      (battery->description = wsistrdup("Current NVRAM Battery Status")) == nullptr) {
    return nullptr;
  }
  battery->status = status;
  return battery.release();
}

extern "C" void freeBattery(Battery* battery) noexcept {
  if (battery == nullptr) return;
  wsifree(battery->name);
  wsifree(battery->description);
  wsifree(battery);
}

extern "C" void freeBatteryInfo(WSIList* batteries) noexcept {
  WSIList_free(batteries, wbr::inv::free_as<Battery, freeBattery>);
}
