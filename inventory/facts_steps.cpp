// The fact steps of a caching run that follow the version and identity.
#include "facts_steps_internal.h"

#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/sysinfo.h"

void cacheFilerFactSteps(Filer* filer, VqServerInfo* connection, FilerSpecificData* d, BRISMStatus* status) noexcept {
  // Each failure was posted when it was set; the step's field stays empty.
  auto next = [status] { clearBRISMStatus(status); };
  // The system's own answer picks these variants; the Filer record's flag
  // picks the limit rule and the interface reader.
  const bool clustered = d->isClustered != 0;
  if (d->sysInfo != nullptr) {
    getVolLunLimits(d->sysInfo->model, d->majorVersion, d->minorVersion, filer->clusterMode, &d->maxVolumes,
                    &d->maxLUNs, status);
    next();
  }
  d->fcpNodeName = getFCPNodeNameKAPI(connection, status);
  next();
  d->fcpAvailable = getFCPStatusKAPI(connection, status);
  next();
  d->iscsiAvailable = getISCSIStatusKAPI(connection, status);
  next();
  d->cifsServer =
      clustered ? getCIFSServerInfoKAPICMode(connection, status) : getCIFSServerInfoKAPI(connection, status);
  next();
  if (clustered && d->cifsServer != nullptr) {
    getCIFSVersionsKAPICMode(connection, status, d->cifsServer);
    next();
  }
  d->nfsEnabled = getNFSStatusKAPI(connection, status);
  next();
  d->cfStatus = clustered ? getCFStatusKAPICMode(connection, status) : getCFStatusKAPI(connection, status);
  next();
  d->fileSystemStatus =
      clustered ? getFileSystemStatusKAPICMode(connection, status) : getFileSystemStatusKAPI(connection, status);
  next();
  d->hasSpareDisks = clustered ? getSparesKAPICMode(connection, status) : getSparesKAPI(connection, status);
  next();
  d->ipInterfaces = getIPInfoKAPI(status, filer);
  next();
  d->licensedServices = getLicensedServicesKAPI(filer, status, d->majorVersion, d->minorVersion);
  next();
  d->fcTargetPorts = clustered ? getFCPInterfaceInfoKAPICMode(filer, status) : getFCPInterfaceInfoKAPI(filer, status);
  next();
  d->iscsiEndpoints =
      clustered ? getISCSIInterfaceInfoKAPICMode(filer, status) : getISCSIInterfaceInfoKAPI(filer, status);
  next();
  if (clustered)
    getSystemRAIDConfigKAPICMode(connection, d, status);
  else
    getSystemRAIDConfigKAPI(connection, d, status);
  next();
}
