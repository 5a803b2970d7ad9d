// Cluster-mode snapshots: "snapshot-get-iter", paged.
#include "volumeinfo_internal.h"
#include "wbembrismi/cmodeutils.h"

using wbr::inv::ElemPtr;

namespace {

using IterPtr = wbr::Owner<CModeKAPIIter, freeCModeKAPIIter>;

// "volume" too: a read of every volume takes each record's volume from it.
const char* const kSnapshotFields[] = {"name",
                                       "access-time",
                                       "busy",
                                       "cumulative-percentage-of-total-blocks",
                                       "cumulative-percentage-of-used-blocks",
                                       "percentage-of-total-blocks",
                                       "percentage-of-used-blocks",
                                       "cumulative-total",
                                       "dependency",
                                       "volume",
                                       "volume-provenance-uuid",
                                       nullptr};

}  // namespace

extern "C" WSIList* getSnapshotInfoKAPICMode(Filer* filer, const char* volumeName, const char* provenanceUUID,
                                             BRISMStatus* status) noexcept {
  if (checkStatus(status) || filer == nullptr) return nullptr;
  // From here on a failure returns the list as far as it was filled, not NULL. Callers must look
  // at the status to tell a failed read from a short one, and must free the list in either case.
  WSIList* list = WSIList_new();
  if (list == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  ElemPtr request(createElement("snapshot-get-iter"));
  if (!request) {
    setBRISMStatus(status, 0, "Unable to create 'snapshot-get-iter' api");
    return list;
  }
  // The query is added only when there is something to match on; without it the request is not
  // limited to any volume.
  if (volumeName != nullptr || provenanceUUID != nullptr) {
    vq_elem* query = addAndReturnQueryBody(request.get(), "snapshot-info", status);
    if (query == nullptr) return list;
    if (volumeName != nullptr && addStringElement(query, "volume", volumeName) == nullptr) {
      setBRISMStatusMemory(status);
      return list;
    }
    if (provenanceUUID != nullptr && addStringElement(query, "volume-provenance-uuid", provenanceUUID) == nullptr) {
      setBRISMStatus(status, 0, "failed to add volume-provenance-uuid to 'snapshot-get-iter'");
      return list;
    }
  }
  addDesiredAttributes(request.get(), "snapshot-info", kSnapshotFields, status);
  if (checkStatus(status)) return list;
  // Records are fetched 1000 to a page. The iterator is declared after the request it was given,
  // so it is destroyed first.
  IterPtr it(newCModeKAPIIter(filer->connection, request.get(), 1000, status));
  if (!it) return list;
  // The status is tested after each fetch, so the loop ends on a failed fetch as well as on a
  // failure that addOneSnapshot recorded for the record before.
  for (vq_elem* record; (record = getNextCModeKAPIIter(it.get(), status)) != nullptr && !checkStatus(status);) {
    // The test is on the reply the iterator last received; a failed one ends the read, and the
    // snapshots added so far stay in the list.
    if (checkResultStatus(it->lastReply) != 1) {
      setErrorBRISMI(status, record, filer->connection);
      break;
    }
    addOneSnapshot(status, record, volumeName, list);
  }
  return list;
}
