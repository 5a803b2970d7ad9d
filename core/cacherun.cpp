// One caching run: the system facts, then the device tree. A run works on
// a new entry that only its own thread can reach, so it takes no lock, and
// nothing it calls may take the cache lock (a synchronous add holds it).
#include "bg_thread_internal.h"
#include "devicebuild_internal.h"
#include "devicecacher_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/sysinfo.h"
#include "facts_steps_internal.h"
#include "sysinfo_kapi_internal.h"

namespace {

// A fact step is optional: its failure was posted when it was set; the
// field stays empty and the run goes on. Once the library unloads, no
// further request is sent: the unload waits for the run.
template <class Step>
void fact_step(BRISMStatus* status, Step&& step) {
  if (wbr::core::bg::unloading()) return;
  step();
  if (checkStatus(status)) clearBRISMStatus(status);
}

}  // namespace

extern "C" {

void cacheFilerOnlyData(Filer* filer, VqServerInfo* connection, FilerSpecificData* facts,
                        BRISMStatus* status) noexcept {
  if (filer == nullptr || facts == nullptr || (status != nullptr && checkStatus(status))) return;
  // The facts start from nothing, not from the defaults: a failed step
  // leaves its field 0 or NULL.
  FilerSpecificData fresh{};

  // 1: version and the system's own cluster-mode answer.
  fact_step(status, [&] {
    getSystemVersionKAPI(filer, &fresh.versionText, &fresh.majorVersion, &fresh.minorVersion,
                         &fresh.microVersion, &fresh.isClustered, status);
  });
  // 2: identity, chosen by the Filer record's mode. A failed read leaves no
  // record, whatever the reader returned.
  fact_step(status, [&] {
    fresh.sysInfo = getBRISMSysInfoKAPI(filer, status);
    if (checkStatus(status)) {
      freeBRISMSysInfo(fresh.sysInfo);
      fresh.sysInfo = nullptr;
    }
  });
  // 3 to 17: limits, protocol services, CIFS, NFS, failover, file-system
  // state, spares, IP interfaces, licences, FC ports, iSCSI endpoints and
  // RAID-group sizes, on what steps 1 and 2 read.
  fact_step(status, [&] { cacheFilerFactSteps(filer, connection, &fresh, status); });

  clearFilerSpecificData(facts);
  *facts = fresh;
}

void cacheFilerFromKAPI(Filer* filer, VqServerInfo* connection, uint16_t threads, KAPIContinueFn cont,
                        FilerSpecificData* facts, FilerDevices* tree, BRISMStatus* status) noexcept {
  if (status != nullptr && checkStatus(status)) return;
  cacheFilerOnlyData(filer, connection, facts, status);
  if (checkStatus(status) || wbr::core::bg::unloading()) return;
  cacheFilerDevices(filer, connection, threads, cont, tree, status);
}

}  // extern "C"
