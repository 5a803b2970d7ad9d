// Cluster-mode LUNs: "lun-get-iter", paged, and the facts of their volume.
#include "volumeinfo_internal.h"
#include "wbembrismi/cmodeutils.h"
#include "wbembrismi/filer.h"

using wbr::inv::ElemPtr;

namespace {

using LunPtr = wbr::Owner<LunInfo, freeLun>;
using LunListPtr = wbr::Owner<WSIList, freeLunInfo>;
using IterPtr = wbr::Owner<CModeKAPIIter, freeCModeKAPIIter>;

// Lists the LUNs of a cluster-mode storage system as LunInfo records and later completes them with
// facts of their volume. getLunInfoKAPICMode sends the paged request for the fields below and
// passes the records one by one to getLunInfoCModeResults, which appends them to the list.
// addVolumeInfoToLUNCMode reads the space reservation flag of a finished record, so it has to run
// after that. The functions share one status and do nothing when it has already failed.
const char* const kLunFields[] = {"path", "backing-snapshot", "block-size", "serial-number",
                                  "mapped", "online",           "read-only",  "size",
                                  "size-used", "is-space-reservation-enabled", "uuid", nullptr};

// Replaces *field by a copy of text (NULL stays NULL); false when the copy
// fails.
bool set_copy(char** field, const char* text) noexcept {
  // The copy is made before the old text is freed, so a failure leaves the field as it was, and
  // text may even be the field's own value.
  char* copy = wsistrdup(text);
  if (text != nullptr && copy == nullptr) return false;
  wsifree(*field);
  *field = copy;
  return true;
}

}  // namespace

extern "C" {

void getLunInfoCModeResults(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  const char* path = getStringElement(record, "path");
  const char* serial = getStringElement(record, "serial-number");
  if (path == nullptr || serial == nullptr) {
    setBRISMStatus(status, 0, "LunInfo:LUN path or Serial Number is NULL");
    return;
  }
  // The record has to start with null pointers: set_copy frees the old value, and the owner frees
  // a half-filled record on the early returns.
  LunPtr lun(static_cast<LunInfo*>(wsicalloc(1, sizeof(LunInfo))));
  if (!lun) {
    setBRISMStatusMemory(status);
    return;
  }
  lun->mapped = getBoolElement(record, "mapped", 0) != 0;
  lun->online = getBoolElement(record, "online", 0) != 0;
  lun->readOnly = getBoolElement(record, "read-only", 0) != 0;
  lun->size = getInt64Element(record, "size", 0);
  lun->occupiedSize = getInt64Element(record, "size-used", 0);
  lun->blockSize = getInt64Element(record, "block-size", 1);
  lun->spaceReservationEnabled = getBoolElement(record, "is-space-reservation-enabled", 1) != 0;
  // A missing uuid is reported as a failed copy.
  if (!set_copy(&lun->path, path) || !set_copy(&lun->serialNumber, serial) ||
      (lun->uuid = wsistrdup(getStringElement(record, "uuid"))) == nullptr ||
      !set_copy(&lun->backingSnapshot, getStringElement(record, "backing-snapshot")) ||
      !WSIList_append(list, lun.get())) {
    setBRISMStatusMemory(status);
    return;
  }
  lun.release();
}

// Returns NULL for a failed status, no filer or no memory for the list. Later failures are left in
// the status and the caller still gets the list, empty or part-filled, to free.
WSIList* getLunInfoKAPICMode(Filer* filer, const char* pathFilter, FilerDevices* tree,
                             BRISMStatus* status) noexcept {
  if (checkStatus(status) || filer == nullptr) return nullptr;
  LunListPtr list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if (tree == nullptr || tree->rootVolumeName == nullptr) {
    setBRISMStatus(status, 0, "Unable to retrieve root volume");
    return list.release();
  }
  ElemPtr request(createElement("lun-get-iter"));
  if (!request) {
    setBRISMStatus(status, 0, "Unable to create 'lun-get-iter' api");
    return list.release();
  }
  if (pathFilter != nullptr) {
    vq_elem* query = addAndReturnQueryBody(request.get(), "lun-info", status);
    if (query == nullptr) return list.release();
    if (addStringElement(query, "path", pathFilter) == nullptr) {
      setBRISMStatus(status, 0, "failed to add path to 'lun-get-iter'");
      return list.release();
    }
  }
  addDesiredAttributes(request.get(), "lun-info", kLunFields, status);
  if (checkStatus(status)) return list.release();
  IterPtr it(newCModeKAPIIter(filer->connection, request.get(), 1000, status));
  if (!it) return list.release();
  // A record that cannot be used sets the status, which ends the loop on the next turn; the LUNs
  // before it stay in the list.
  for (vq_elem* record; (record = getNextCModeKAPIIter(it.get(), status)) != nullptr && !checkStatus(status);) {
    if (checkResultStatus(it->lastReply) != 1) {
      setErrorBRISMI(status, record, filer->connection);
      break;
    }
    getLunInfoCModeResults(record, list.get(), status);
  }
  return list.release();
}

void addVolumeInfoToLUNCMode(const VolumeInfo* volume, LunInfo* lun, BRISMStatus* status) noexcept {
  if (checkStatus(status) || volume == nullptr || lun == nullptr) return;
  // With space reservation the figure is 50 whatever the volume says; without it, a volume with a
  // snapshot reserve of 20 gives 20.
  lun->deltaReservation = lun->spaceReservationEnabled ? 50 : volume->snapshotReservePercent;
  if (!set_copy(&lun->volumeState, volume->state) || !set_copy(&lun->volumeRAIDStatus, volume->raidStatus)) {
    setBRISMStatusMemory(status);
    return;
  }
  lun->volumeIsRoot = volume->isRoot;
  // Redundancy and plex count are fixed here, while the 7-mode createLUN takes both from the
  // volume.
  lun->redundancy = 2;
  lun->plexCount = 1;
}

}  // extern "C"
