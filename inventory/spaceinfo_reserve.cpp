// The "perf-object-get-instances" request, and the one for the nine raw
// reserve counters of volumes.
#include "spaceinfo_reserve_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/spaceinfo.h"
#include "wbr/owner.h"

namespace wbr::inv::space {

// In the order the storage system is asked for them.
const char* const kRawReserveCounters[] = {
    "wv_fsinfo_blks_total",          "wv_fsinfo_blks_reserve",
    "wv_fsinfo_blks_used",           "wv_fsinfo_blks_used_by_plane0",
    "wv_fsinfo_blks_blks_rsrv_holes", "wv_fsinfo_blks_blks_rsrv_overwrite",
    "wv_fsinfo_blks_overwrite_slider_pct", "wvblk_snap_reserve",
    "wv_fsinfo_blks_snap_reserve_pct", nullptr};

}  // namespace wbr::inv::space

extern "C" {

// Builds the request step by step, with ok carrying the first failure past the remaining steps.
// The owner frees a half-built request on failure; on success it passes to the caller, who must
// free it.
vq_elem* preparePerfObjectGetInstances(Filer*, BRISMStatus* status, const char* instance,
                                       const char* const* counters, const char* object) noexcept {
  if (checkStatus(status)) return nullptr;
  wbr::Owner<vq_elem, freeElement> request(createElement("perf-object-get-instances"));
  bool ok = request && addStringElement(request.get(), "objectname", object) != nullptr;
  // The element is left out for a NULL instance, since its absence is what asks for all of them.
  // The same holds for "counters" below.
  if (ok && instance != nullptr) {
    vq_elem* instances = addChildElement(request.get(), createElement("instances"));
    ok = instances != nullptr && addStringElement(instances, "instance", instance) != nullptr;
  }
  if (ok && counters != nullptr) {
    vq_elem* list = addChildElement(request.get(), createElement("counters"));
    ok = list != nullptr;
    // Names go in by list order up to the NULL, which must be there because no length is passed.
    // The first failed addition ends the loop.
    for (const char* const* c = counters; ok && *c != nullptr; ++c)
      ok = addStringElement(list, "counter", *c) != nullptr;
  }
  if (!ok) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  return request.release();
}

// The reply to this request has the form that setRAWVolumeReserveInfoKAPI reads. A NULL volumeName
// asks for every volume, and that function then picks one by name.
vq_elem* prepareRAWVolumeReserveInfoAPI(Filer* filer, const char* volumeName, BRISMStatus* status) noexcept {
  return preparePerfObjectGetInstances(filer, status, volumeName, wbr::inv::space::kRawReserveCounters, "volume");
}

}  // extern "C"
