// The level builders the updates share with the caching run, run here on
// the live tree under the cache lock with the Filer's own connection.
#include "devicebuild_internal.h"
#include "deviceupdate_internal.h"

namespace wbr::core::update {

// The node's record is read again; its owner and children stay.
void rebuild_volume(Filer* filer, FilerDevices* tree, DeviceNode* volume, BRISMStatus* status) noexcept {
  buildVolumeCacheCMode(filer, filer->connection, nullptr, volume->ID, tree, 1, volume, status);
}
void place_luns(Filer* filer, FilerDevices* tree, const char* path, BRISMStatus* status) noexcept {
  buildLUNLevelCMode(filer, tree, path, status);
}
void add_igroups(Filer* filer, FilerDevices* tree, const char* name, BRISMStatus* status) noexcept {
  buildIGroupTreeCMode(filer, tree, name, status);
}
// 7-mode systems report no quotas.
void add_quotas(Filer* filer, FilerDevices* tree, const char* path, BRISMStatus* status) noexcept {
  if (cluster_mode(filer)) buildQuotaTree(filer, tree, path, status);
}
void place_shares(Filer* filer, FilerDevices* tree, const ShareInfoFilter* filter, BRISMStatus* status) noexcept {
  buildShareTree(filer, tree, filter, status);
}

}  // namespace wbr::core::update
