// Stands in for the cluster-mode build until it lands: the tree stays
// empty and the run succeeds, as before the tree step existed.
#include "devicebuild_internal.h"

extern "C" int cacheFilerDevicesCMode(Filer*, VqServerInfo*, uint16_t, KAPIContinueFn, FilerDevices*,
                                      BRISMStatus*) noexcept {
  return 0;
}
