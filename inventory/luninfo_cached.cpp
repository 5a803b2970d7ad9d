// Cached LUNs: the providers' readers over the device tree.
#include "luninfo_internal.h"
#include "volumeinfo_internal.h"
#include "wbembrismi/igroupinfo.h"

using wbr::inv::equals;
using wbr::inv::LockedEntry;

namespace {

using LunPtr = wbr::Owner<LunInfo, freeLun>;
using LunListPtr = wbr::Owner<WSIList, freeLunInfo>;
using GroupPtr = wbr::Owner<IGroupInfo, freeIGroup>;

// A text filter that compares exactly: NULL passes.
bool exact(const char* filter, const char* value) noexcept { return filter == nullptr || equals(filter, value); }

// The group admits a LUN once per mapping of its path: the mapping that
// admitted it leaves the private copy.
bool take_mapping(IGroupInfo* group, const char* path) noexcept {
  for (WSIListNode* n = WSIList_getFirst(group->mappedLUNs); n != nullptr; n = WSIList_getNext(n)) {
    auto* mapping = static_cast<MappedLUN*>(WSIList_getElement(n));
    if (mapping == nullptr || !equals(mapping->lunPath, path)) continue;
    // Removing the mapping makes it count once. If the group maps a path once and two cached LUNs
    // carry that path, only the first to get this far is admitted.
    freeMappedLUN(static_cast<MappedLUN*>(WSIList_removeIter(&n)));
    return true;
  }
  return false;
}

// The tests in the order of the filter's contract.
bool passes(const LunInfoFilter& f, const LunInfo* lun, const VolumeInfo* volume, IGroupInfo* group) noexcept {
  if (f.mappedOnly && !lun->mapped) return false;
  if (f.plexCountFilterOn && lun->plexCount != f.plexCount) return false;
  if (f.redundancyFilterOn && lun->redundancy != f.redundancy) return false;
  if (!exact(f.path, lun->path)) return false;
  if (f.withBackingSnapshotOnly && lun->backingSnapshot == nullptr) return false;
  if (!exact(f.serialNumber, lun->serialNumber)) return false;
  // This test changes the group, so its place matters: a LUN rejected above leaves the mapping for
  // another, while one rejected below has already used it up.
  if (group != nullptr && !take_mapping(group, lun->path)) return false;
  if (!passesStringFilter(f.uuid, lun->uuid)) return false;
  // LUNs of an offline volume are left out whatever the filter asks.
  if (!volume->online) return false;
  return exact(f.volumeUUID, volume->uuid) && exact(f.volumeName, volume->name);
}

}  // namespace

extern "C" {

WSIList* getLunInfo(BRISMStatus* status, Filer* filer, const LunInfoFilter* filter) noexcept {
  // NULL comes back only here and when the list cannot be made. Later failures return the list
  // with what it holds so far, so callers must look at the status as well.
  if (checkStatus(status)) return nullptr;
  LunListPtr list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  LunInfoFilter f = filter != nullptr ? *filter : LunInfoFilter{};
  GroupPtr group;
  if (f.igroup != nullptr) {
    IGroupInfoFilter groupFilter{};
    populateGroupNameOrUUIDFilter(filer, &groupFilter, f.igroup);
    // The group must be a copy owned by this call, since the walk removes mappings from it.
    group.reset(findIGroupInfo(filer, &groupFilter, status));
    // No group, or one that maps nothing, admits no LUN.
    if (checkStatus(status) || !group || WSIList_isEmpty(group->mappedLUNs)) return list.release();
  }
  // A path, uuid or serial number is taken to name one LUN, so the walk stops at the first match.
  // Volume and group filters do not stop it.
  const bool single = f.path != nullptr || f.uuid != nullptr || f.serialNumber != nullptr;
  LockedEntry entry(filer, status);
  if (entry.get() == nullptr) return list.release();
  int32_t warned = 0;
  bool copied = true;
  // The callback returns true to go on to the next node and false to end the walk. The entry stays
  // locked throughout, so the records are copied while they cannot change.
  wbr::inv::each_node(entry.devices(DEVICE_KIND_LUN), [&](DeviceNode* node) {
    if (checkNodeIsString(node, &warned, "LunInfo:") || checkNodeIsString(node->owner, &warned, "LunInfo:"))
      return true;
    const auto* lun = static_cast<const LunInfo*>(node->data);
    // The owner of a LUN's node is its volume's node; a LUN without volume data is skipped,
    // because passes reads the volume unchecked.
    const auto* volume = node->owner != nullptr ? static_cast<const VolumeInfo*>(node->owner->data) : nullptr;
    if (lun == nullptr || volume == nullptr || !passes(f, lun, volume, group.get())) return true;
    LunPtr copy(copyLunInfo(lun));
    copied = copy && WSIList_append(list.get(), copy.get());
    // Ownership moves to the list only after a successful append; otherwise LunPtr frees the copy.
    if (copied) copy.release();
    return copied && !single;
  });
  if (!copied) setBRISMStatusMemory(status);
  return list.release();
}

LunInfo* findLunInfo(BRISMStatus* status, Filer* filer, const LunInfoFilter* filter) noexcept {
  LunListPtr luns(getLunInfo(status, filer, filter));
  // A failure discards any LUNs found before it, since the list is freed on return.
  if (checkStatus(status)) return nullptr;
  WSIListNode* first = WSIList_getFirst(luns.get());
  // Taking the record out of the list keeps it alive when LunListPtr frees the rest. No match
  // gives NULL with the status unchanged.
  return first != nullptr ? static_cast<LunInfo*>(WSIList_removeIter(&first)) : nullptr;
}

}  // extern "C"
