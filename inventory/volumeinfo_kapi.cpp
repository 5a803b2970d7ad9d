// 7-mode volumes: records from the bulk fetch's "volume-list-info" reply,
// completed by the volume fan-outs.
#include <strings.h>

#include "volumeinfo_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/kapiblaster.h"

using wbr::inv::clamp_to;
using wbr::inv::copy_or;
using wbr::inv::each_child;
using wbr::inv::equals;

namespace {

using VolumePtr = wbr::Owner<VolumeInfo, freeVolume>;

// Turns the fetched volume list into VolumeInfo records and appends those that belong to one
// aggregate to the caller's list. getVolumeInfoKAPI walks the entries and hands each to
// addOneVolume, which filters by name and aggregate, finds the volume's fan-out holder and has
// createVolume fill the record. Errors travel in the shared BRISMStatus: once it is set, later
// entries are skipped. A record stays with its owner until the list has taken it, so a failure
// part way frees it.
constexpr const char kEmpty[] = "Empty";
constexpr const char kIteratorFailed[] = "VolumeInfo:Iterator creation failed";

// A volume that is online reports its own reserve or the fan-out's; for
// the others the release decides. The release comes from the fetch, so
// this never takes the cache lock, which a caller may hold.
int8_t snapshot_reserve(const FilerKAPIInfo* kapi, vq_elem* entry, KAPIResultHolder* holder,
                        const char* state) noexcept {
  if (equals(state, "online")) {
    // The child is tested for presence first, so a reported reserve of 0 counts as an answer and
    // is not replaced by the fan-out's value.
    if (getChildElement(entry, "snapshot-percent-reserved") != nullptr)
      return clamp_to<int8_t>(getIntElement(entry, "snapshot-percent-reserved", 0));
    return holder != nullptr ? clamp_to<int8_t>(KAPIBlast_getVolumePercentReserved(holder)) : 0;
  }
  // Release 8.1 and later 8.x give 5 percent; 7.3, 8.0 and an unknown release give 20.
  return kapi->versionKnown && kapi->majorVersion == 8 && kapi->minorVersion >= 1 ? 5 : 20;
}

// Snapshots of an online volume from its holder's "snapshot-list-info"
// reply; other volumes get an empty list.
bool add_snapshots(VolumeInfo* volume, KAPIResultHolder* holder, BRISMStatus* status) noexcept {
  if ((volume->snapshots = WSIList_new()) == nullptr) {
    setBRISMStatusMemory(status);
    return false;
  }
  if (!equals(volume->state, "online") || holder == nullptr) return true;
  vq_elem* snapshots = getChildElement(KAPIBlast_getVolumeSnapshots(holder), "snapshots");
  if (!each_child(snapshots, status, [&](vq_elem* entry) {
        addOneSnapshot(status, entry, volume->name, volume->snapshots);
        return true;
      })) {
    setBRISMStatus(status, 0, kIteratorFailed);
    return false;
  }
  // addOneSnapshot reports through status alone, so a failed entry is noticed here, after the
  // walk.
  return !checkStatus(status);
}

bool add_plex_names(VolumeInfo* volume, vq_elem* entry, BRISMStatus* status) noexcept {
  if ((volume->plexNames = WSIList_new()) == nullptr) {
    setBRISMStatusMemory(status);
    return false;
  }
  // Tells a failed copy from a failed iterator: the walk's own result is checked first, then this
  // flag selects the out-of-memory status.
  bool copied = true;
  if (!each_child(getChildElement(entry, "plexes"), status, [&](vq_elem* plex) {
        char* name = wsistrdup(getStringElement(plex, "name"));
        copied = name != nullptr && WSIList_append(volume->plexNames, name);
        if (!copied) wsifree(name);
        return copied;
      })) {
    setBRISMStatus(status, 0, kIteratorFailed);
    return false;
  }
  if (!copied) setBRISMStatusMemory(status);
  return copied;
}

// The raw reserve counters never fail a volume: their failure is dropped.
void fill_raw_reserve(FilerKAPIInfo* kapi, VolumeInfo* volume) noexcept {
  zeroRawVolumeReserveInfo(&volume->rawReserve);
  vq_elem* reply = kapi->rawVolumeReserve.reply;
  if (reply == nullptr) {
    KAPIResultHolder* holder = KAPIBlast_findResultByName(volume->name, kapi->rawReserveFanOut);
    reply = KAPIBlast_getVolumeSnapshots(holder);
  }
  if (reply == nullptr) return;
  // A local status keeps a failure here from marking the caller's, which would make addOneVolume
  // skip the volumes after this one.
  BRISMStatus dropped = BRISM_STATUS_INIT;
  setRAWVolumeReserveInfoKAPI(reply, volume->name, &volume->rawReserve, &dropped);
  clearBRISMStatus(&dropped);
}

// Returns a finished record that the caller owns, or null with status set. The aggregate supplies
// the parity count and the containing name; holder is null when no fan-out ran.
VolumeInfo* createVolume(FilerKAPIInfo* kapi, vq_elem* entry, const char* name, const AggregateInfo* aggregate,
                         KAPIResultHolder* holder, BRISMStatus* status) noexcept {
  // The memory has to be zeroed: on an early return the owner runs freeVolume over a record whose
  // later members are still null.
  VolumePtr v(static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo))));
  if (!v) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  const char* type = getStringElement(entry, "type");
  // Only the first letter decides, and a missing type counts as traditional.
  bool flexible = type != nullptr && type[0] == 'f';
  const char* state = getStringElement(entry, "state");
  v->volumeType = flexible ? BRISM_VOLUME_FLEXIBLE : BRISM_VOLUME_TRADITIONAL;
  v->isRoot = kapi->rootVolumeName != nullptr && strcasecmp(name, kapi->rootVolumeName) == 0;
  v->spaceReservationEnabled = flexible ? getBoolElement(entry, "space-reserve-enabled", 0) != 0 : 1;
  // Anything but "offline" counts as online here, for example "restricted", while the reserve and
  // the snapshots ask for exactly "online".
  v->online = !equals(state, "offline");
  v->isFixtor = getBoolElement(entry, "is-fixtor", 0) != 0;
  v->clusterModeType = BRISM_CMODE_VOLUME_RW;
  v->filesTotal = getInt64Element(entry, "files-total", 0);
  v->sizeUsed = getInt64Element(entry, "size-used", 0);
  v->sizeTotal = getInt64Element(entry, "size-total", 0);
  v->sizeAvailable = getInt64Element(entry, "size-available", 0);
  v->plexCount = clamp_to<int8_t>(getIntElement(entry, "plex-count", 1));
  v->redundancy = aggregate->parityCount;
  v->snapshotReservePercent = snapshot_reserve(kapi, entry, holder, state);
  v->unrecoverable = getBoolElement(entry, "is-unrecoverable", 0) != 0;
  v->uuid = copy_or(getStringElement(entry, "uuid"), kEmpty);
  v->name = wsistrdup(name);
  v->containingAggregate = wsistrdup(aggregate->name);
  v->spaceGuarantee = flexible ? copy_or(getStringElement(entry, "space-reserve"), "none") : wsistrdup("volume");
  v->state = copy_or(state, kEmpty);
  v->raidStatus = copy_or(getStringElement(entry, "raid-status"), kEmpty);
  v->mirrorStatus = copy_or(getStringElement(entry, "mirror-status"), kEmpty);
  // One test covers all the copies made above; on failure the owner frees those that succeeded.
  if (v->uuid == nullptr || v->name == nullptr || v->containingAggregate == nullptr ||
      v->spaceGuarantee == nullptr || v->state == nullptr || v->raidStatus == nullptr ||
      v->mirrorStatus == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if (!add_snapshots(v.get(), holder, status) || !add_plex_names(v.get(), entry, status)) return nullptr;
  fill_raw_reserve(kapi, v.get());
  return v.release();
}

}  // namespace

extern "C" {

void addOneVolume(FilerKAPIInfo* kapi, vq_elem* entry, const char* nameFilter, const AggregateInfo* aggregate,
                  WSIList* list, BRISMStatus* status) noexcept {
  // An error from an earlier entry ends the work for the rest, because the walk itself does not
  // stop.
  if (checkStatus(status)) return;
  const char* name = getStringElement(entry, "name");
  if (name == nullptr) {
    setBRISMStatus(status, 0, "VolumeInfo:'name' field is NULL");
    return;
  }
  if (!passesStringFilter(nameFilter, name)) return;
  // A traditional volume is its own aggregate. Tested before the holder
  // lookup, which walks the whole fan-out list.
  const char* container = getStringElement(entry, "containing-aggregate");
  // A volume "vol0" without a container element therefore matches only an aggregate that is itself
  // named "vol0".
  if (strCompare(container != nullptr ? container : name, aggregate->name) != 0) return;
  KAPIResultHolder* holder = KAPIBlast_findResultByName(name, kapi->volumeFanOut);
  // The fan-out skipped this volume: it is left out of the tree.
  if (kapi->volumeFanOut != nullptr && holder == nullptr) return;
  VolumePtr volume(createVolume(kapi, entry, name, aggregate, holder, status));
  if (!volume) return;
  if (!WSIList_append(list, volume.get())) {
    setBRISMStatusMemory(status);
    return;
  }
  // The list holds the pointer now; without this release the record would be freed while the list
  // still refers to it.
  volume.release();
}

void getVolumeInfoKAPI(FilerKAPIInfo* kapi, const char* nameFilter, DeviceNode* aggregateNode, WSIList* list,
                       BRISMStatus* status) noexcept {
  // A node of another kind or without data is passed over without an error. The type has to be
  // checked before data is cast to AggregateInfo below.
  if (checkStatus(status) || kapi == nullptr || aggregateNode == nullptr || aggregateNode->data == nullptr ||
      aggregateNode->type != DEVICE_KIND_AGGREGATE)
    return;
  const auto* aggregate = static_cast<const AggregateInfo*>(aggregateNode->data);
  vq_elem* volumes = getChildElement(kapi->volumes.reply, "volumes");
  if (!each_child(volumes, status, [&](vq_elem* entry) {
        addOneVolume(kapi, entry, nameFilter, aggregate, list, status);
        return true;
      }))
    setBRISMStatus(status, 0, kIteratorFailed);
}

}  // extern "C"
