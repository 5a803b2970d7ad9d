// The fact steps of a caching run that follow the version and identity.
#include "facts_steps_internal.h"

#include "bg_thread_internal.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/sysinfo.h"

void cacheFilerFactSteps(Filer* filer, VqServerInfo* connection, FilerSpecificData* d, BRISMStatus* status) noexcept {
  // Each failure was posted when it was set; the step's field stays empty.
  // Once the library unloads no further request is sent.
  auto step = [status](auto&& read) {
    if (wbr::core::bg::unloading()) return;
    read();
    clearBRISMStatus(status);
  };
  // The system's own answer picks these variants; the Filer record's flag
  // picks the limit rule and the interface reader.
  const bool clustered = d->isClustered != 0;
  if (d->sysInfo != nullptr) {
    step([&] {
      getVolLunLimits(d->sysInfo->model, d->majorVersion, d->minorVersion, filer->clusterMode, &d->maxVolumes,
                      &d->maxLUNs, status);
    });
  }
  step([&] { d->fcpNodeName = getFCPNodeNameKAPI(connection, status); });
  step([&] { d->fcpAvailable = getFCPStatusKAPI(connection, status); });
  step([&] { d->iscsiAvailable = getISCSIStatusKAPI(connection, status); });
  step([&] {
    d->cifsServer =
        clustered ? getCIFSServerInfoKAPICMode(connection, status) : getCIFSServerInfoKAPI(connection, status);
  });
  if (clustered && d->cifsServer != nullptr) step([&] { getCIFSVersionsKAPICMode(connection, status, d->cifsServer); });
  step([&] { d->nfsEnabled = getNFSStatusKAPI(connection, status); });
  step([&] {
    d->cfStatus = clustered ? getCFStatusKAPICMode(connection, status) : getCFStatusKAPI(connection, status);
  });
  step([&] {
    d->fileSystemStatus =
        clustered ? getFileSystemStatusKAPICMode(connection, status) : getFileSystemStatusKAPI(connection, status);
  });
  step([&] {
    d->hasSpareDisks = clustered ? getSparesKAPICMode(connection, status) : getSparesKAPI(connection, status);
  });
  step([&] { d->ipInterfaces = getIPInfoKAPI(status, filer); });
  step([&] { d->licensedServices = getLicensedServicesKAPI(filer, status, d->majorVersion, d->minorVersion); });
  step([&] {
    d->fcTargetPorts = clustered ? getFCPInterfaceInfoKAPICMode(filer, status) : getFCPInterfaceInfoKAPI(filer, status);
  });
  step([&] {
    d->iscsiEndpoints =
        clustered ? getISCSIInterfaceInfoKAPICMode(filer, status) : getISCSIInterfaceInfoKAPI(filer, status);
  });
  step([&] {
    if (clustered)
      getSystemRAIDConfigKAPICMode(connection, d, status);
    else
      getSystemRAIDConfigKAPI(connection, d, status);
  });
}
