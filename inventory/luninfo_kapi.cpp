// 7-mode LUNs: records from the bulk fetch's "lun-list-info" and
// "lun-stats-list-info" replies, completed by the LUN fan-out.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "volumeinfo_internal.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/kapiblaster.h"

using wbr::inv::each_child;

namespace {

using LunPtr = wbr::Owner<LunInfo, freeLun>;

constexpr const char kIteratorFailed[] = "LunInfo:Iterator creation failed";

// The volume component of "/vol/NAME/...", pointing into path (as
// getVolumeNameFromLUNPath finds it, without a copy); empty when the path
// has none, and getVolumeNameFromLUNPath then says why.
std::string_view volume_of(const char* path) noexcept {
  if (std::strncmp(path, "/vol/", 5) != 0) return {};
  const char* p = path + 5 + std::strspn(path + 5, "/");
  return {p, std::strcspn(p, "/")};
}

// Block size of the first "lun-stats-info" for the path (ignoring case); 1
// without one. False with the failure in status.
bool block_size(FilerKAPIInfo* kapi, const char* path, uint64_t* size, BRISMStatus* status) noexcept {
  vq_elem* stats = getChildElement(kapi->lunStats.reply, "lun-stats");
  if (stats == nullptr) {
    setBRISMStatus(status, 0, "LunInfo:Failed to get 'luns' tag for lun-stats");
    return false;
  }
  *size = 1;
  if (!each_child(stats, status, [&](vq_elem* entry) {
        const char* p = getStringElement(entry, "path");
        if (p == nullptr || strcasecmp(p, path) != 0) return true;
        *size = getInt64Element(entry, "block-size", 1);
        return false;
      })) {
    setBRISMStatus(status, 0, kIteratorFailed);
    return false;
  }
  return true;
}

LunInfo* createLUN(FilerKAPIInfo* kapi, vq_elem* entry, const char* path, const VolumeInfo* volume,
                   KAPIResultHolder* holder, BRISMStatus* status) noexcept {
  LunPtr lun(static_cast<LunInfo*>(wsicalloc(1, sizeof(LunInfo))));
  if (!lun) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  lun->mapped = getBoolElement(entry, "mapped", 0) != 0;
  lun->online = getBoolElement(entry, "online", 0) != 0;
  lun->readOnly = getBoolElement(entry, "read-only", 0) != 0;
  lun->size = getInt64Element(entry, "size", 0);
  const char* backing = getStringElement(entry, "backing-snapshot");
  if ((lun->path = wsistrdup(path)) == nullptr ||
      (backing != nullptr && (lun->backingSnapshot = wsistrdup(backing)) == nullptr)) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  uint64_t used = getInt64Element(entry, "size-used", 0);
  lun->occupiedSize = used != 0 ? used : holder != nullptr ? KAPIBlast_getLUNOccupiedSize(holder) : 0;
  const char* serial = getStringElement(entry, "serial-number");
  if (serial == nullptr && holder != nullptr) serial = KAPIBlast_getLUNSerialNumber(holder);
  if (serial == nullptr) {
    setBRISMStatus(status, 0, "LunInfo:Unable to retrieve 'serial number'");
    return nullptr;
  }
  if ((lun->serialNumber = wsistrdup(serial)) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if (!block_size(kapi, path, &lun->blockSize, status)) return nullptr;
  // A missing uuid is reported as a failed copy.
  if ((lun->uuid = wsistrdup(getStringElement(entry, "uuid"))) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if (getChildElement(entry, "is-space-reservation-enabled") != nullptr)
    lun->spaceReservationEnabled = getBoolElement(entry, "is-space-reservation-enabled", 1) != 0;
  else
    lun->spaceReservationEnabled = holder != nullptr ? KAPIBlast_getReservationInfoEnabled(holder) != 0 : 1;
  lun->deltaReservation = lun->spaceReservationEnabled ? 50 : volume->snapshotReservePercent;
  if ((volume->state != nullptr && (lun->volumeState = wsistrdup(volume->state)) == nullptr) ||
      (volume->raidStatus != nullptr && (lun->volumeRAIDStatus = wsistrdup(volume->raidStatus)) == nullptr)) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  lun->volumeIsRoot = volume->isRoot;
  lun->redundancy = volume->redundancy;
  lun->plexCount = volume->plexCount > 0 ? static_cast<uint16_t>(volume->plexCount) : 0;
  return lun.release();
}

}  // namespace

extern "C" {

void addOneLUN(FilerKAPIInfo* kapi, vq_elem* entry, const char* pathFilter, const VolumeInfo* volume,
               WSIList* list, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  const char* path = getStringElement(entry, "path");
  if (path == nullptr) {
    setBRISMStatus(status, 0, "LunInfo:'path' element name not found");
    return;
  }
  if (!passesStringFilter(pathFilter, path)) return;
  // The volume is tested before the holder lookup, which walks the whole
  // fan-out list; a path without a volume keeps the order of the checks.
  std::string_view name = volume_of(path);
  if (!name.empty() && (volume->name == nullptr || name != volume->name)) return;
  KAPIResultHolder* holder = KAPIBlast_findResultByName(path, kapi->lunFanOut);
  // The fan-out skipped this LUN: it is left out of the tree.
  if (kapi->lunFanOut != nullptr && holder == nullptr) return;
  if (name.empty()) {
    wsifree(getVolumeNameFromLUNPath(path, status));
    return;
  }
  LunPtr lun(createLUN(kapi, entry, path, volume, holder, status));
  if (!lun) return;
  if (!WSIList_append(list, lun.get())) {
    setBRISMStatusMemory(status);
    return;
  }
  lun.release();
}

void getLunInfoKAPI(FilerKAPIInfo* kapi, const char* pathFilter, DeviceNode* volumeNode, WSIList* list,
                    BRISMStatus* status) noexcept {
  if (checkStatus(status) || kapi == nullptr || volumeNode == nullptr || volumeNode->data == nullptr ||
      volumeNode->type != DEVICE_KIND_VOLUME)
    return;
  const auto* volume = static_cast<const VolumeInfo*>(volumeNode->data);
  if (!each_child(getChildElement(kapi->luns.reply, "luns"), status, [&](vq_elem* entry) {
        addOneLUN(kapi, entry, pathFilter, volume, list, status);
        return true;
      }))
    setBRISMStatus(status, 0, kIteratorFailed);
}

}  // extern "C"
