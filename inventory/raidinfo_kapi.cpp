// RAID-group records rolled up from their disks, and from the cache.
#include "diskinfo_tree_internal.h"
#include "records_internal.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/raidinfo.h"

namespace {

using wbr::inv::tree::add_saturating;
using wbr::inv::tree::each_member;

// The first disk that is not "present" and has a listed state decides
// the extent status; every disk that is not "present" up to it degrades
// the health.
void setExtentStatusAndHealthState(RAIDInfo& raid, DeviceNodeList* disks) noexcept {
  static const struct {
    const char* state;
    uint16_t extent;
  } kStates[] = {
      {"reconstructing", BRISM_EXTENT_REBUILD}, {"zeroing", BRISM_EXTENT_READYING},
      {"spare", BRISM_EXTENT_SPARE_IN_USE},     {"pending", BRISM_EXTENT_VERIFY_IN_PROGRESS},
      {"broken", BRISM_EXTENT_BROKEN},          {"other", BRISM_EXTENT_BROKEN},
  };
  // These are the values for a group whose disks are all "present", and also what an empty disk
  // list yields.
  raid.extentStatus = BRISM_EXTENT_NONE;
  raid.healthState = BRISM_HEALTH_OK;
  each_member<DiskInfo>(disks, DEVICE_KIND_DISK, [&](const DiskInfo& disk) {
    if (strCompare(disk.raidState, "present") == 0) return true;
    raid.healthState = BRISM_HEALTH_DEGRADED;
    for (const auto& s : kStates) {
      if (strCompare(disk.raidState, s.state) == 0) {
        raid.extentStatus = s.extent;
        break;
      }
    }
    // Ends the walk once a listed state has been found. With disks "present", "failed" and
    // "zeroing", the second matches no row and only degrades the health, so the walk goes on and
    // the third sets BRISM_EXTENT_READYING.
    return raid.extentStatus == BRISM_EXTENT_NONE;
  });
}

// Adds to the block totals already in the record, so it expects a fresh one. Parity disks count
// towards totalBlocks but not dataBlocks: two "data" disks, one "parity" and one "dparity" of 100
// blocks each give totalBlocks 400, dataBlocks 200, parityDiskCount 2 and diskCount 4.
void setRAIDInfo(RAIDInfo& raid, DeviceNodeList* disks) noexcept {
  uint64_t parity = 0, count = 0;
  each_member<DiskInfo>(disks, DEVICE_KIND_DISK, [&](const DiskInfo& disk) {
    ++count;
    if (strCompare(disk.raidType, "parity") == 0 || strCompare(disk.raidType, "dparity") == 0) ++parity;
    raid.totalBlocks = add_saturating(raid.totalBlocks, disk.physicalBlocks);
    if (strCompare(disk.raidType, "data") == 0) raid.dataBlocks = add_saturating(raid.dataBlocks, disk.physicalBlocks);
    return true;
  });
  raid.parityDiskCount = wbr::inv::tree::count16(parity);
  raid.diskCount = wbr::inv::tree::count16(count);
  setExtentStatusAndHealthState(raid, disks);
}

}  // namespace

extern "C" RAIDInfo* getRAIDInfoKAPI(const char* name, DeviceNodeList* disks, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  wbr::Owner<RAIDInfo, freeRAIDInfo> raid(wbr::inv::new_record<RAIDInfo>());
  if (!raid || (raid->name = wsistrdup(name)) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  setRAIDInfo(*raid, disks);
  return raid.release();
}

// The walk ends at the first cached record that passes the filter, even when copying it fails. The
// caller gets its own copy, to be freed with freeRAIDInfo, and not a pointer into the cache.
extern "C" RAIDInfo* getRAIDInfo(BRISMStatus* status, Filer* filer, const char* nameFilter) noexcept {
  RAIDInfo* found = nullptr;
  wbr::inv::tree::each_cached<RAIDInfo>(status, filer, DEVICE_KIND_RAID, "RaidInfo:", [&](RAIDInfo& raid) {
    if (!passesStringFilter(nameFilter, raid.name)) return true;
    if ((found = copyRAIDInfo(&raid)) == nullptr) setBRISMStatusMemory(status);
    return false;
  });
  return found;
}
