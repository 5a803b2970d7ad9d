// The level builders the updates share with the caching run, run here on
// the live tree under the cache lock with the Filer's own connection.
#include "devicebuild_internal.h"
#include "deviceupdate_internal.h"

namespace wbr::core::update {

// Stands in for the cluster-mode levels until they land: a cluster-mode
// update then fails, so its entry is expired and cached whole at the
// monitor's next pass.
namespace {
constexpr const char kNotYet[] = "Device Proccessor: Attempt to updated unsupported device type";
}
void rebuild_volume(Filer*, FilerDevices*, DeviceNode*, BRISMStatus* status) noexcept { fail(status, kNotYet); }
void place_luns(Filer*, FilerDevices*, const char*, BRISMStatus* status) noexcept { fail(status, kNotYet); }
void add_igroups(Filer*, FilerDevices*, const char*, BRISMStatus* status) noexcept { fail(status, kNotYet); }
// 7-mode systems report no quotas.
void add_quotas(Filer* filer, FilerDevices*, const char*, BRISMStatus* status) noexcept {
  if (cluster_mode(filer)) fail(status, kNotYet);
}

void place_shares(Filer* filer, FilerDevices* tree, const ShareInfoFilter* filter, BRISMStatus* status) noexcept {
  buildShareTree(filer, tree, filter, status);
}

}  // namespace wbr::core::update
