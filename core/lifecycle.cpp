// Load and unload order of the library.
#include "lifecycle_internal.h"

#include "bg_thread_internal.h"
#include "devicecacher_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/pending.h"
#include "wbembrismi/pool.h"

namespace wbr_lifecycle {

void load() noexcept {
  BRISMStatus status = BRISM_STATUS_INIT;
  wbr_cache::begin_load();    // the monitor's first pass waits for the list
  wbembrismi_initialize();
  FilerCache_initialize();
  initializePendingVolumeList(&status);
  initializePendingLUNList(&status);
  initializeCloningMutexList(&status);
  rebuildCacheFromFile();
  wbr_cache::end_load();
  // Nobody can have registered a callback yet: the failures go nowhere.
  clearBRISMStatus(&status);
}

bool unload() noexcept {
  wbr::core::bg::begin_unload();  // no wait of the library sits out its time now
  FilerCache_terminate();
  terminatePendingVolumeList();
  terminatePendingLUNList();
  terminateCloningMutexList();
  // A thread still inside a request keeps the API client.
  if (wbr::core::bg::running() != 0) return false;
  wbembrismi_terminate();
  // The runtime's process-wide registrations (the installation paths of
  // the client's start) would be lost with the unloaded library.
  pool_shutdown();
  return true;
}

}  // namespace wbr_lifecycle
