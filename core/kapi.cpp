// Bulk per-system fetch of a 7-mode storage system: one list request per
// kind of object, kept whole, and fan-outs only for what the lists lack.
#include "wbembrismi/kapi.h"

#include <utility>

#include "kapi_internal.h"
#include "kapiblaster_internal.h"
#include "sysinfo_kapi_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/spaceinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbr/owner.h"

namespace {

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using InfoPtr = wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo>;
using TextPtr = wbr::Owner<char, wsifree>;

constexpr const char kNoMemory[] = "KAPI Device Processor: Insufficient memory";

// State 0 marks the status as failed, which is what checkStatus reports to the steps that follow.
void Fail(BRISMStatus* status, const char* text) noexcept { setBRISMStatus(status, 0, text); }

// Sends a request built by the caller; a request that could not be built
// is a failure, never an empty success.
void Fetch(vq_elem* request, FilerKAPIInfo* info, const char* name, const char* nameTag,
           const char* entryTag, const char* listTag, KAPIResult* slot, BRISMStatus* status) noexcept {
  // Takes ownership before the status test, so the request is freed on every path out, including
  // when an earlier step has already failed.
  ElemPtr req(request);
  if (checkStatus(status)) return;
  if (!req) {
    Fail(status, kNoMemory);
    return;
  }
  runAPI(req.get(), info->connection, name, nameTag, entryTag, listTag, slot, status);
}

// The name has two uses: it is passed into the request under nameChild, and runAPI compares it
// with the nameTag text of the entry that comes back. With a NULL name runAPI skips the comparison
// and keeps the whole list.
void FetchList(FilerKAPIInfo* info, const char* api, const char* nameChild, int verbose, const char* name,
               const char* nameTag, const char* entryTag, const char* listTag, KAPIResult* slot,
               BRISMStatus* status) noexcept {
  // Tested before the request is built, so fetches can be chained without checks in between: after
  // the first failure the later ones fall through and the first message stays.
  if (checkStatus(status)) return;
  Fetch(createVerboseAPI(name, nameChild, api, verbose, status), info, name, nameTag, entryTag, listTag,
        slot, status);
}

void FetchAggregates(FilerKAPIInfo* info, const char* name, BRISMStatus* status) noexcept {
  FetchList(info, "aggr-list-info", "aggregate", 1, name, "name", "aggr-info", "aggregates",
            &info->aggregates, status);
}

void FetchDisks(FilerKAPIInfo* info, const char* name, BRISMStatus* status) noexcept {
  FetchList(info, "disk-list-info", "disk", 0, name, "name", "disk-detail-info", "disk-details",
            &info->disks, status);
}

// A reply without its list element has no items: that fan-out is skipped
// and its list stays NULL, so readers take the entries from the reply.
bool HasItems(vq_elem* reply, const char* listTag) noexcept {
  return getChildElement(reply, listTag) != nullptr;
}

// Leaves the volumes slot filled for later steps: FetchRawReserve fans out over its reply and
// gatherVolumeStack reads the aggregate from its entry. The root volume name waits in a local
// owner and enters the record only when the list and the fan-out have both succeeded.
void FetchVolumes(FilerKAPIInfo* info, const char* name, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  TextPtr root(getRootVolumeNameKAPI(info->connection, status));
  if (checkStatus(status)) return;
  FetchList(info, "volume-list-info", "volume", 0, name, "name", "volume-info", "volumes", &info->volumes,
            status);
  if (checkStatus(status)) return;
  if (HasItems(info->volumes.reply, "volumes")) {
    info->volumeFanOut = KAPIBlast_volumeData(info->filer, info->volumes.reply, nullptr,
                                              info->workerLimit, info->continueFn, status);
    if (checkStatus(status)) return;
  }
  // The old text is freed before release() hands over the new one, so a second call on the same
  // record does not leak the first name.
  wsifree(info->rootVolumeName);
  info->rootVolumeName = root.release();
}

void FetchRawReserve(FilerKAPIInfo* info, const char* name, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  int32_t major = 0, minor = 0, micro = 0, clustered = 0;
  getSystemVersionKAPI(info->filer, nullptr, &major, &minor, &micro, &clustered, status);
  if (checkStatus(status)) return;
  // Set only after the version call has succeeded, so a reader can tell a real 0 in the number
  // fields from a version that was not fetched.
  info->versionKnown = 1;
  info->majorVersion = major;
  info->minorVersion = minor;
  info->microVersion = micro;
  info->isClustered = clustered;
  // Only 7-mode 8.2 asks volume by volume, and the micro number plays no part. For example, 8.2.1
  // with clustered 0 takes the fan-out, while 8.1.0, or 8.2.1 with clustered 1, sends the single
  // request below. The fan-out walks the volumes reply, so FetchVolumes must have run before.
  if (major == 8 && minor == 2 && !clustered) {
    if (!HasItems(info->volumes.reply, "volumes")) return;
    info->rawReserveFanOut = KAPIBlast_RAWVolumeReserveData(info->filer, info->volumes.reply,
                                                            info->workerLimit, info->continueFn, status);
    return;
  }
  Fetch(prepareRAWVolumeReserveInfoAPI(info->filer, name, status), info, name, "name", "instance-data",
        "instances", &info->rawVolumeReserve, status);
}

void FetchLUNs(FilerKAPIInfo* info, const char* path, BRISMStatus* status) noexcept {
  FetchList(info, "lun-list-info", "path", 0, path, "path", "lun-info", "luns", &info->luns, status);
  FetchList(info, "lun-stats-list-info", "path", 0, path, "path", "lun-stats-info", "lun-stats",
            &info->lunStats, status);
  // The status comes first because a failed fetch may leave the luns slot without a reply. The
  // fan-out costs up to three requests per LUN, so it is skipped when the list already carries the
  // serial number, used size and reservation flag.
  if (checkStatus(status) || areRequiredLUNTagsPresent(info->luns.reply) ||
      !HasItems(info->luns.reply, "luns"))
    return;
  info->lunFanOut =
      KAPIBlast_LUNData(info->filer, info->luns.reply, info->workerLimit, info->continueFn, status);
}

void FetchIGroups(FilerKAPIInfo* info, const char* name, BRISMStatus* status) noexcept {
  FetchList(info, "igroup-list-info", "initiator-group-name", 0, name, "initiator-group-name",
            "initiator-group-info", "initiator-groups", &info->igroups, status);
  // The fan-out walks the LUN list, so FetchLUNs has to run earlier on the same record, and the
  // resulting holders are named by LUN path, not by initiator group. A fetch of one named group
  // ends here.
  if (checkStatus(status) || name != nullptr || !HasItems(info->luns.reply, "luns")) return;
  info->igroupFanOut =
      KAPIBlast_IGroupData(info->filer, info->luns.reply, info->workerLimit, info->continueFn, status);
}

// The volume, the aggregate it stands in (a traditional volume is its own
// aggregate) and its raw reserve counters.
void gatherVolumeStack(FilerKAPIInfo* info, const char* volume, BRISMStatus* status) noexcept {
  if (info == nullptr || volume == nullptr || checkStatus(status)) return;
  FetchVolumes(info, volume, status);
  if (checkStatus(status)) return;
  // The entry element is set because the volume was fetched by name. Its text belongs to the
  // volumes reply, which stays alive while the aggregates slot is filled. If vol1 names aggr0,
  // aggr0 is fetched; if it names none, vol1 itself is asked for as an aggregate.
  const char* aggregate = getStringElement(info->volumes.entryElement, "containing-aggregate");
  FetchAggregates(info, aggregate != nullptr ? aggregate : volume, status);
  FetchRawReserve(info, volume, status);
}

FilerKAPIInfo* NewInfo(Filer* filer, VqServerInfo* connection, uint16_t workerLimit,
                       KAPIContinueFn continueFn, BRISMStatus* status) noexcept {
  // Zeroed memory is the valid empty record: no replies, no fan-out lists, version unknown.
  // freeFilerKAPIInfo relies on this when a fetch fails halfway. The filer and connection are
  // borrowed and are not freed with the record.
  auto* info = static_cast<FilerKAPIInfo*>(wsicalloc(1, sizeof(FilerKAPIInfo)));
  if (info == nullptr) {
    Fail(status, kNoMemory);
    return nullptr;
  }
  info->filer = filer;
  info->connection = connection;
  info->workerLimit = workerLimit;
  info->continueFn = continueFn;
  return info;
}

// Runs the steps on a new per-object record; nothing partial survives.
template <class Steps>
FilerKAPIInfo* PerObject(Filer* filer, VqServerInfo* connection, BRISMStatus* status, Steps steps) noexcept {
  if (checkStatus(status)) return nullptr;
  // A limit of 1 runs any fan-out of these steps with a single worker, and the callback lets it go
  // on to the end.
  InfoPtr info(NewInfo(filer, connection, 1, &continueAlwaysFn, status));
  if (!info) return nullptr;
  steps(info.get());
  // The steps report through the same status, so on a failure the owner frees whatever they had
  // filled in.
  return checkStatus(status) ? nullptr : info.release();
}

}  // namespace

extern "C" {

int continueAlwaysFn(BRISMStatus*) noexcept { return 1; }

// Sends the request, which stays the caller's to free, and fills the slot in one of two ways:
// without a filter it keeps the list element, with a filter it keeps the one entry and its name.
// The slot is touched only after the server has given a passing reply, so a refused request leaves
// its old content in place.
void runAPI(vq_elem* request, VqServerInfo* connection, const char* nameFilter, const char* nameTag,
            const char* entryTag, const char* listTag, KAPIResult* result, BRISMStatus* status) noexcept {
  if (listTag == nullptr || request == nullptr || result == nullptr || checkStatus(status)) return;
  ElemPtr reply(_invokeServerElement(connection, request, __FILE__, __LINE__));
  if (!reply || checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), connection);
    return;
  }
  // A slot is filled once; a stale reply would leave its parts dangling.
  clearKAPIResult(result);
  vq_elem* list = getChildElement(reply.get(), listTag);
  // A reply without the list element still counts as success here, with listElement NULL; the
  // callers test for that with HasItems before they fan out.
  if (nameFilter == nullptr) {
    result->listElement = list;
    result->reply = reply.release();
    return;
  }
  if (list == nullptr) {
    Fail(status, "KAPI Device Processor: Failed to identify element array tag ");
    return;
  }
  // Only the first entry is compared, since the request already asked for that one name. With the
  // filter vol1 and a first entry vol2 the call fails, even if vol1 came second.
  vq_elem* entry = getChildElement(list, entryTag);
  if (entry == nullptr) {
    Fail(status, "KAPI Device Processor: Failed to identify element tag");
    return;
  }
  const char* name = getStringElement(entry, nameTag);
  if (name == nullptr) {
    Fail(status, "KAPI Device Processor: Failed to identify element name");
    return;
  }
  if (strCompare(name, nameFilter) != 0) {
    Fail(status, "KAPI Device Processor: Named Element not found");
    return;
  }
  // Both pointers lead into the reply tree, so they are valid just as long as the slot owns that
  // reply.
  result->entryElement = entry;
  result->entryName = name;
  result->reply = reply.release();
}

void clearKAPIResult(KAPIResult* result) noexcept {
  if (result == nullptr) return;
  freeElement(result->reply);
  *result = KAPIResult{};
}

FilerKAPIInfo* newFilerKAPIStackInfo(Filer* filer, VqServerInfo* connection, uint16_t workerLimit,
                                     KAPIContinueFn continueFn, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  InfoPtr info(NewInfo(filer, connection, workerLimit, continueFn, status));
  if (!info) return nullptr;
  // The order matters in two places: the raw reserve step reads the volumes reply, and the
  // initiator group step reads the luns reply. After a failure the remaining steps do nothing and
  // the record is freed.
  FetchAggregates(info.get(), nullptr, status);
  FetchDisks(info.get(), nullptr, status);
  FetchVolumes(info.get(), nullptr, status);
  FetchRawReserve(info.get(), nullptr, status);
  FetchLUNs(info.get(), nullptr, status);
  FetchIGroups(info.get(), nullptr, status);
  return checkStatus(status) ? nullptr : info.release();
}

FilerKAPIInfo* newFilerKAPIAggregateInfo(Filer* filer, VqServerInfo* connection, const char* aggregateName,
                                         BRISMStatus* status) noexcept {
  return PerObject(filer, connection, status,
                   [&](FilerKAPIInfo* info) { FetchAggregates(info, aggregateName, status); });
}

FilerKAPIInfo* newFilerKAPIVolumeStackInfo(Filer* filer, VqServerInfo* connection, const char* volumeName,
                                           BRISMStatus* status) noexcept {
  return PerObject(filer, connection, status,
                   [&](FilerKAPIInfo* info) { gatherVolumeStack(info, volumeName, status); });
}

FilerKAPIInfo* newFilerKAPILUNInfo(Filer* filer, VqServerInfo* connection, const char* lunPath,
                                   BRISMStatus* status) noexcept {
  return PerObject(filer, connection, status, [&](FilerKAPIInfo* info) { FetchLUNs(info, lunPath, status); });
}

FilerKAPIInfo* newFilerKAPILUNStackInfo(Filer* filer, VqServerInfo* connection, const char* lunPath,
                                        BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  // The volume name is worked out from the path before anything is fetched. The text outlives the
  // steps because PerObject runs them before it returns.
  TextPtr volume(getVolumeNameFromLUNPath(lunPath, status));
  if (!volume) return nullptr;
  return PerObject(filer, connection, status, [&](FilerKAPIInfo* info) {
    FetchLUNs(info, lunPath, status);
    gatherVolumeStack(info, volume.get(), status);
  });
}

FilerKAPIInfo* newFilerKAPIIGroupStackInfo(Filer* filer, VqServerInfo* connection, const char* igroupName,
                                           BRISMStatus* status) noexcept {
  return PerObject(filer, connection, status,
                   [&](FilerKAPIInfo* info) { FetchIGroups(info, igroupName, status); });
}

FilerKAPIInfo* newFilerKAPIAggregateStackInfo(Filer* filer, VqServerInfo* connection,
                                              const char* aggregateName, BRISMStatus* status) noexcept {
  return PerObject(filer, connection, status, [&](FilerKAPIInfo* info) {
    FetchAggregates(info, aggregateName, status);
    // The NULL name fetches every disk of the system, not just those of the named aggregate.
    FetchDisks(info, nullptr, status);
  });
}

FilerKAPIInfo* newFilerKAPIDiskInfo(Filer* filer, VqServerInfo* connection, const char* diskName,
                                    BRISMStatus* status) noexcept {
  return PerObject(filer, connection, status, [&](FilerKAPIInfo* info) { FetchDisks(info, diskName, status); });
}

void freeFilerKAPIInfo(FilerKAPIInfo* info) noexcept {
  if (info == nullptr) return;
  wsifree(info->rootVolumeName);
  for (KAPIResult* slot : {&info->disks, &info->aggregates, &info->volumes, &info->rawVolumeReserve,
                           &info->luns, &info->lunStats, &info->igroups})
    clearKAPIResult(slot);
  // Holders own their replies separately from the slots, so the lists can be freed after the
  // replies they were generated from.
  for (WSIList* list : {info->volumeFanOut, info->lunFanOut, info->igroupFanOut, info->rawReserveFanOut})
    KAPIBlast_free(list);
  wsifree(info);
}

char* yankRootVolumeFromKAPIInfo(FilerKAPIInfo* info) noexcept {
  if (info == nullptr) return nullptr;
  // Ownership moves to the caller, who frees the text with wsifree. The record keeps NULL, so a
  // second call returns NULL and freeing the record does not touch the text.
  return std::exchange(info->rootVolumeName, nullptr);
}

}  // extern "C"
