// Cached volumes: the providers' readers over the device tree.
#include "volumeinfo_internal.h"

using wbr::inv::equals;
using wbr::inv::LockedEntry;

namespace {

using VolumePtr = wbr::Owner<VolumeInfo, freeVolume>;
using VolumeListPtr = wbr::Owner<WSIList, freeVolumeInfo>;

// BRISM_VOLUME_ANY accepts every type, otherwise the type must match exactly. Callers here pass
// NULL for a text they do not want to filter by.
bool passes(const VolumeInfo* v, const char* uuid, const char* name, const char* aggregate,
            int volumeType) noexcept {
  return (volumeType == BRISM_VOLUME_ANY || volumeType == v->volumeType) && passesStringFilter(name, v->name) &&
         passesStringFilter(uuid, v->uuid) && passesStringFilter(aggregate, v->containingAggregate);
}

}  // namespace

extern "C" {

void getVolumeInfo(BRISMStatus* status, Filer* filer, const char* uuid, const char* name, const char* aggregate,
                   int volumeType, int unused, WSIList* list) noexcept {
  (void)unused;
  if (checkStatus(status)) return;
  // Holds the lock until the function returns, so the volumes are filtered and copied while
  // locked.
  LockedEntry entry(filer, status);
  if (entry.get() == nullptr) return;
  int32_t warned = 0;
  bool copied = true;
  wbr::inv::each_node(entry.devices(DEVICE_KIND_VOLUME), [&](DeviceNode* node) {
    // Must come before the cast below, since such a node's data is not a volume record. Returning
    // true moves on to the next node.
    if (checkNodeIsString(node, &warned, "VolumeInfo:")) return true;
    const auto* volume = static_cast<const VolumeInfo*>(node->data);
    if (volume == nullptr || !passes(volume, uuid, name, aggregate, volumeType)) return true;
    VolumePtr copy(copyVolumeInfo(volume));
    // The copy is released to the list only after the append succeeded. A failure ends the walk,
    // and volumes appended earlier stay in the list.
    copied = copy && WSIList_append(list, copy.get());
    if (copied) copy.release();
    return copied;
  });
  if (!copied) setBRISMStatusMemory(status);
}

VolumeInfo* findVolume(Filer* filer, const char* uuid, const char* name, int volumeType,
                       BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  VolumeListPtr volumes(WSIList_new());
  if (!volumes) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  getVolumeInfo(status, filer, uuid, name, nullptr, volumeType, 1, volumes.get());
  WSIListNode* first = WSIList_getFirst(volumes.get());
  // Taking the first match out of the list passes it to the caller; the list's owner frees any
  // others.
  return first != nullptr ? static_cast<VolumeInfo*>(WSIList_removeIter(&first)) : nullptr;
}

int isVolumeOnline(Filer* filer, const char* uuid, int volumeType, BRISMStatus* status) noexcept {
  VolumePtr volume(findVolume(filer, uuid, nullptr, volumeType, status));
  // An unknown volume and a failed lookup also give 0; only the status tells them apart.
  return volume && equals(volume->state, "online") ? 1 : 0;
}

char* getRootVolumeName(BRISMStatus* status, Filer* filer) noexcept {
  if (checkStatus(status)) return nullptr;
  char* name = nullptr;
  {
    // The inner scope drops the lock as soon as the name is copied.
    LockedEntry entry(filer, status);
    if (entry.get() == nullptr) return nullptr;
    name = wsistrdup(entry.get()->devices.rootVolumeName);
  }
  // No root volume name yet reads as a failed copy.
  if (name == nullptr) setBRISMStatusMemory(status);
  return name;
}

}  // extern "C"
