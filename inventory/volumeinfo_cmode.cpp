// Cluster-mode volumes: "volume-get-iter", paged, and the junction mount.
#include <strings.h>

#include "volumeinfo_internal.h"
#include "wbembrismi/cmodeutils.h"
#include "wbembrismi/filer.h"

using wbr::inv::clamp_to;
using wbr::inv::copy_or;
using wbr::inv::ElemPtr;
using wbr::inv::equals;

namespace {

using VolumePtr = wbr::Owner<VolumeInfo, freeVolume>;
using IterPtr = wbr::Owner<CModeKAPIIter, freeCModeKAPIIter>;

// Used for texts missing from the reply, and as the mirror status of a volume that is not
// mirrored.
constexpr const char kEmpty[] = "Empty";

// These lists end with a null pointer, where their readers stop. They limit what the system is
// asked to return, so a field that addOneVolumeCMode reads must also be named here.
const char* const kIdFields[] = {"name", "containing-aggregate-name", "instance-uuid", "junction-path", "type",
                                 nullptr};
const char* const kSpaceFields[] = {"space-guarantee", "size",           "size-total", "size-used",
                                    "size-available",  "percentage-snapshot-reserve", nullptr};
const char* const kStateFields[] = {"state", "is-vserver-root", "is-unrecoverable", nullptr};
// Also walked by is_mirrored, so adding a field changes both the request and which volumes count
// as mirrored.
const char* const kMirrorFields[] = {"is-data-protection-mirror", "is-load-sharing-mirror", "is-move-mirror",
                                     "mirror-transfer-in-progress", nullptr};

int32_t cluster_type(const char* text) noexcept {
  // The index found is the returned type, "dp" giving 2, so the order must agree with the
  // BRISM_CMODE_VOLUME constants. The loop bound has to follow the length of this table.
  static constexpr const char* kTypes[] = {"rw", "ls", "dp", "dc", "tmp"};
  for (int32_t i = 0; text != nullptr && i < 5; ++i) {
    if (strcasecmp(text, kTypes[i]) == 0) return i;
  }
  // Missing or unknown types are treated as read-write.
  return BRISM_CMODE_VOLUME_RW;
}

// One true field is enough, so a transfer in progress alone makes the volume mirrored; a missing
// field counts as false.
bool is_mirrored(vq_elem* mirror) noexcept {
  for (const char* const* f = kMirrorFields; *f != nullptr; ++f) {
    if (getBoolElement(mirror, *f, 0)) return true;
  }
  return false;
}

// "desired-attributes" > "volume-attributes" > the four groups, then the
// name query when one is given.
bool build_request(vq_elem* request, const char* nameFilter, BRISMStatus* status) noexcept {
  ElemPtr desired(createElement("desired-attributes"));
  if (!desired) {
    setBRISMStatus(status, 0, "Unable to create desired-attributes");
    return false;
  }
  // attributes gets no owner of its own: it hangs under desired and is released with it on the
  // error paths.
  vq_elem* attributes = addChildElement(desired.get(), createElement("volume-attributes"));
  if (attributes == nullptr) {
    setBRISMStatus(status, 0, "Unable to create volume-attributes");
    return false;
  }
  addVolumeAttributes(attributes, "volume-id-attributes", kIdFields, status);
  // The helper's outcome is read from status alone, so it is checked before the next group is
  // added and the first error survives.
  if (!checkStatus(status)) addVolumeAttributes(attributes, "volume-space-attributes", kSpaceFields, status);
  if (!checkStatus(status)) addVolumeAttributes(attributes, "volume-state-attributes", kStateFields, status);
  if (!checkStatus(status)) addVolumeAttributes(attributes, "volume-mirror-attributes", kMirrorFields, status);
  if (checkStatus(status)) return false;
  if (addChildElement(request, desired.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to create desired-attributes");
    return false;
  }
  // Ownership is given up only after the request has accepted the element; releasing it sooner
  // would leak it on a failed add.
  desired.release();
  if (nameFilter == nullptr) return true;
  // The body already belongs to the request, so it is not released here, whereas id keeps its
  // owner until it has been attached.
  vq_elem* body = addAndReturnQueryBody(request, "volume-attributes", status);
  if (body == nullptr) return false;
  ElemPtr id(createElement("volume-id-attributes"));
  if (!id) {
    setBRISMStatus(status, 0, "Unable to create volume-id-attributes element");
    return false;
  }
  if (addStringElement(id.get(), "name", nameFilter) == nullptr) {
    setBRISMStatus(status, 0, "Unable to append to volume-id-attributes element");
    return false;
  }
  if (addChildElement(body, id.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to add volume-id-attributes element");
    return false;
  }
  id.release();
  return true;
}

}  // namespace

extern "C" {

void addOneVolumeCMode(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  vq_elem* id = getChildElement(record, "volume-id-attributes");
  vq_elem* space = getChildElement(record, "volume-space-attributes");
  vq_elem* state = getChildElement(record, "volume-state-attributes");
  vq_elem* mirror = getChildElement(record, "volume-mirror-attributes");
  const char* name = getStringElement(id, "name");
  // Vserver roots are not shown, and a volume without a name could not be
  // found again.
  if (id == nullptr || name == nullptr || getBoolElement(state, "is-vserver-root", 0)) return;
  // Starts zeroed and owned, so each failure below can simply return and freeVolume clears
  // whatever was built.
  VolumePtr v(static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo))));
  if (!v) {
    setBRISMStatusMemory(status);
    return;
  }
  // These three texts still lie inside the reply record; the volume receives copies further down.
  const char* guarantee = getStringElement(space, "space-guarantee");
  const char* stateText = getStringElement(state, "state");
  const char* junction = getStringElement(id, "junction-path");
  v->volumeType = BRISM_VOLUME_FLEXIBLE;
  // A missing guarantee counts as no reservation: "volume" gives true, "none" or no text gives
  // false.
  v->spaceReservationEnabled = guarantee != nullptr && !equals(guarantee, "none");
  v->online = equals(stateText, "online");
  v->clusterModeType = cluster_type(getStringElement(id, "type"));
  v->sizeUsed = getInt64Element(space, "size-used", 0);
  v->sizeTotal = getInt64Element(space, "size-total", 0);
  v->sizeAvailable = getInt64Element(space, "size-available", 0);
  // Plex count and redundancy, like the RAID status below, are fixed values and not read from the
  // record; the list of plex names stays empty.
  v->plexCount = 1;
  v->redundancy = 2;
  // A space group without this field gives 5, no space group at all gives 0. The clamp keeps the
  // value within the narrow member: 200 would become 127.
  v->snapshotReservePercent =
      space != nullptr ? clamp_to<int8_t>(getIntElement(space, "percentage-snapshot-reserve", 5)) : 0;
  v->unrecoverable = getBoolElement(state, "is-unrecoverable", 0) != 0;
  v->uuid = copy_or(getStringElement(id, "instance-uuid"), kEmpty);
  v->name = wsistrdup(name);
  v->containingAggregate = copy_or(getStringElement(id, "containing-aggregate-name"), kEmpty);
  // A missing state shows as "Unknown", and the online flag set above is then false.
  v->state = copy_or(stateText, "Unknown");
  v->raidStatus = wsistrdup("raid_dp");
  v->snapshots = WSIList_new();
  v->plexNames = WSIList_new();
  // The allocations are tested together, as none of them depends on another.
  bool ok = v->uuid != nullptr && v->name != nullptr && v->containingAggregate != nullptr &&
            v->state != nullptr && v->raidStatus != nullptr && v->snapshots != nullptr &&
            v->plexNames != nullptr;
  // Absent groups leave their texts absent; a present text must copy.
  if (ok && space != nullptr) ok = (v->spaceGuarantee = copy_or(guarantee, kEmpty)) != nullptr;
  if (ok && mirror != nullptr)
    ok = (v->mirrorStatus = wsistrdup(is_mirrored(mirror) ? "mirrored" : kEmpty)) != nullptr;
  // An unmounted volume keeps a NULL junction path, which is the condition under which
  // populateJunction acts.
  if (ok && junction != nullptr) ok = (v->junctionPath = wsistrdup(junction)) != nullptr;
  // The list takes the record only when the append succeeds; until then the owner still frees it.
  if (!ok || !WSIList_append(list, v.get())) {
    setBRISMStatusMemory(status);
    return;
  }
  v.release();
}

void getVolumeIterKAPICMode(Filer* filer, VqServerInfo* connection, const char* nameFilter, WSIList* list,
                            BRISMStatus* status) noexcept {
  (void)filer;
  if (checkStatus(status)) return;
  ElemPtr request(createElement("volume-get-iter"));
  if (!request) {
    setBRISMStatus(status, 0, "Unable to create 'volume-get-iter' api");
    return;
  }
  if (!build_request(request.get(), nameFilter, status)) return;
  // Declared after request, so the iterator is destroyed first, while the request still exists.
  IterPtr it(newCModeKAPIIter(connection, request.get(), 1000, status));
  if (!it) return;
  // Status is tested after the fetch, so an error from the fetch itself or from adding the
  // previous volume ends the loop. Volumes already appended stay in the list.
  for (vq_elem* record; (record = getNextCModeKAPIIter(it.get(), status)) != nullptr && !checkStatus(status);) {
    // The reply the record came from is checked before the record is read as a volume.
    if (checkResultStatus(it->lastReply) != 1) {
      setErrorBRISMI(status, record, connection);
      return;
    }
    addOneVolumeCMode(record, list, status);
  }
}

void populateJunction(Filer* filer, BRISMStatus* status, VolumeInfo* volume) noexcept {
  // Volumes that already have a junction path are left alone, as are data-protection and temporary
  // ones, and an earlier failure in status prevents the mount.
  if (filer == nullptr || volume == nullptr || volume->name == nullptr || volume->junctionPath != nullptr ||
      volume->clusterModeType == BRISM_CMODE_VOLUME_DP || volume->clusterModeType == BRISM_CMODE_VOLUME_TMP ||
      checkStatus(status))
    return;
  wbr::inv::TextPtr junction(newDelimitedStringCat("/", volume->name, nullptr));
  ElemPtr request(createElement("volume-mount"));
  // Nothing is sent, and nothing reported, without a whole request.
  if (!junction || !request || addStringElement(request.get(), "volume-name", volume->name) == nullptr ||
      addStringElement(request.get(), "junction-path", junction.get()) == nullptr)
    return;
  // This changes the storage system, since it mounts the volume; it is not just a lookup.
  ElemPtr reply(invokeServerElement(filer->connection, request.get()));
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), filer->connection);
    return;
  }
  // Stored only after the system accepted the mount, so a failed call leaves the path NULL. The
  // volume now owns the text and freeVolume releases it.
  volume->junctionPath = junction.release();
}

}  // extern "C"
