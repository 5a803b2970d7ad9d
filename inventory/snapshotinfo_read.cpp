// Snapshot records from reply entries, their sorting into volumes and the
// providers' listing from the cache.
#include "volumeinfo_internal.h"

using wbr::inv::equals;

namespace {

using SnapshotPtr = wbr::Owner<SnapshotInfo, freeSnapshotInfo>;
using SnapshotListPtr = wbr::Owner<WSIList, freeSnapshotInfoList>;
using VolumeListPtr = wbr::Owner<WSIList, freeVolumeInfo>;

}  // namespace

extern "C" {

// Builds one record from a reply entry and appends it to list. SnapshotPtr owns the record until
// the append succeeds, so an early return frees it with whatever texts were already copied. A
// volumeName from the caller wins over the entry's own "volume", which is read only when
// volumeName is NULL.
void addOneSnapshot(BRISMStatus* status, vq_elem* entry, const char* volumeName, WSIList* list) noexcept {
  if (checkStatus(status)) return;
  SnapshotPtr record(static_cast<SnapshotInfo*>(wsicalloc(1, sizeof(SnapshotInfo))));
  if (!record) {
    setBRISMStatusMemory(status);
    return;
  }
  record->reserved1 = 1024;
  record->reserved2 = 0;
  record->accessTime = getIntElement(entry, "access-time", 0);
  record->busy = getBoolElement(entry, "busy", 0) ? 1 : 0;
  record->cumulativePercentageOfTotalBlocks = getIntElement(entry, "cumulative-percentage-of-total-blocks", 0);
  record->cumulativePercentageOfUsedBlocks = getIntElement(entry, "cumulative-percentage-of-used-blocks", 0);
  record->percentageOfTotalBlocks = getIntElement(entry, "percentage-of-total-blocks", 0);
  record->percentageOfUsedBlocks = getIntElement(entry, "percentage-of-used-blocks", 0);
  record->cumulativeTotal = getInt64Element(entry, "cumulative-total", 0);
  record->name = wsistrdup(getStringElement(entry, "name"));
  record->volume = wsistrdup(volumeName != nullptr ? volumeName : getStringElement(entry, "volume"));
  // The one optional text: its source pointer is kept so that the check below can tell an absent
  // UUID, which is accepted, from a copy that failed.
  const char* provenance = getStringElement(entry, "volume-provenance-uuid");
  record->volumeProvenanceUUID = wsistrdup(provenance);
  record->dependency = wsistrdup(getStringElement(entry, "dependency"));
  // A missing required field reads as a failed copy: the record is not kept.
  if (record->name == nullptr || record->dependency == nullptr || record->volume == nullptr ||
      (provenance != nullptr && record->volumeProvenanceUUID == nullptr) ||
      !WSIList_append(list, record.get())) {
    setBRISMStatusMemory(status);
    return;
  }
  // The list holds the record from here. Without the release, the owner would free it on return
  // and leave the list with a dangling pointer.
  record.release();
}

// Moves the snapshots that match by volume name or by provenance UUID into a new list; matching
// one of the two is enough. NULL comes back for an earlier failure, for a failed allocation, and
// also when neither key is given, in which case the status is left as it was. After a failed
// append the caller still gets the list of those moved so far, with the failure in the status.
WSIList* removeSnapshotsFromList(WSIList* list, const char* volumeName, const char* volumeUUID,
                                 BRISMStatus* status) noexcept {
  if (checkStatus(status) || (volumeName == nullptr && volumeUUID == nullptr)) return nullptr;
  WSIList* moved = WSIList_new();
  if (moved == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
    auto* snapshot = static_cast<SnapshotInfo*>(WSIList_getElement(n));
    if (snapshot == nullptr ||
        !(equals(volumeName, snapshot->volume) || equals(volumeUUID, snapshot->volumeProvenanceUUID)))
      continue;
    // Appended before it is unlinked, so a failed append loses nothing.
    if (!WSIList_append(moved, snapshot)) {
      setBRISMStatusMemory(status);
      break;
    }
    // The address of the cursor is passed because its node is being unlinked while the loop header
    // still has to ask for the next one.
    WSIList_removeIter(&n);
  }
  return moved;
}

void getSnapshotInfo(BRISMStatus* status, Filer* filer, const char* volumeName, WSIList* list) noexcept {
  if (checkStatus(status) || list == nullptr) return;
  VolumeListPtr volumes(WSIList_new());
  if (!volumes) {
    setBRISMStatusMemory(status);
    return;
  }
  getVolumeInfo(status, filer, nullptr, volumeName, nullptr, BRISM_VOLUME_ANY, 1, volumes.get());
  if (checkStatus(status)) {
    setBRISMStatus(status, 0, "SnapshotInfo:Failed to get the volumes list");
    return;
  }
  // The volumes are copies of our own: their snapshot lists move over
  // whole instead of being copied a second time.
  for (WSIListNode* n = WSIList_getFirst(volumes.get()); n != nullptr; n = WSIList_getNext(n)) {
    auto* volume = static_cast<VolumeInfo*>(WSIList_getElement(n));
    // A volume that is not online is passed over without an error, so its snapshots are simply
    // absent from the result.
    if (volume == nullptr || !equals("online", volume->state) || volume->snapshots == nullptr) continue;
    WSIList_merge(list, volume->snapshots);
    // Clearing the pointer keeps the release of volumes at return from reaching snapshots that the
    // caller's list now holds.
    volume->snapshots = nullptr;
  }
}

}  // extern "C"
