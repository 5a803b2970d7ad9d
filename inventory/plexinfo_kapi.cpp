// Plex records rolled up from their RAID groups, and from the cache.
#include "diskinfo_tree_internal.h"
#include "records_internal.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/raidinfo.h"

namespace {

using wbr::inv::tree::add_saturating;

// Makes plex records in two ways: rolled up from RAID groups, or copied from the cache. For the
// roll-up, getPlexInfoKAPI creates the record with its two empty lists, and setPlexInfo fills them
// group by group, sums the blocks and derives the health at the end. getPlexInfo walks the cached
// plexes and returns a copy of the first one that passes the name filter, which the caller has to
// free.
constexpr const char* kListMemory = "PlexInfo:Insufficient memory";

// The roll-up over the complete RAID groups; false with the status failed.
bool setPlexInfo(PlexInfo& plex, DeviceNodeList* groups, BRISMStatus* status) noexcept {
  uint64_t count = 0;
  const bool done = wbr::inv::tree::each_member<RAIDInfo>(groups, DEVICE_KIND_RAID, [&](const RAIDInfo& raid) {
    char* name = wsistrdup(raid.name);
    if (name == nullptr) return false;
    // The list owns the name only once the append has worked; until then it has to be freed here.
    if (WSIList_append(plex.raidGroupNames, name) == 0) {
      wsifree(name);
      return false;
    }
    if (addExtentStatusStateUnique(raid.extentStatus, plex.extentStatuses) == 0) return false;
    // The first group sets the minimum outright, as the record's starting value is no group's
    // count: groups with 2 and 1 parity disks give 1.
    if (count == 0 || raid.parityDiskCount < plex.minimumParityCount) plex.minimumParityCount = raid.parityDiskCount;
    plex.totalBlocks = add_saturating(plex.totalBlocks, raid.totalBlocks);
    plex.dataBlocks = add_saturating(plex.dataBlocks, raid.dataBlocks);
    ++count;
    return true;
  });
  if (!done) {
    setBRISMStatus(status, 0, kListMemory);
    return false;
  }
  // Without a complete group the plex is degraded, and "readying" is its only extent status.
  if (count == 0) {
    plex.healthState = BRISM_HEALTH_DEGRADED;
    if (addExtentStatusStateUnique(BRISM_EXTENT_READYING, plex.extentStatuses) == 0) {
      setBRISMStatus(status, 0, kListMemory);
      return false;
    }
    return true;
  }
  plex.raidGroupCount = wbr::inv::tree::count16(count);
  // One group without parity is enough to degrade the plex: counts of 2 and 0 give a minimum of 0.
  plex.healthState = plex.minimumParityCount > 0 ? BRISM_HEALTH_OK : BRISM_HEALTH_DEGRADED;
  return true;
}

}  // namespace

extern "C" PlexInfo* getPlexInfoKAPI(const char* name, DeviceNodeList* groups, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  wbr::Owner<PlexInfo, freePlexInfo> plex(wbr::inv::new_record<PlexInfo>());
  if (!plex || (plex->name = wsistrdup(name)) == nullptr) {
    setBRISMStatus(status, 0, "PlexInfo:Insufficient Memory");
    return nullptr;
  }
  if ((plex->raidGroupNames = WSIList_new()) == nullptr || (plex->extentStatuses = WSIList_new()) == nullptr) {
    setBRISMStatus(status, 0, kListMemory);
    return nullptr;
  }
  if (!setPlexInfo(*plex, groups, status)) return nullptr;
  return plex.release();
}

extern "C" PlexInfo* getPlexInfo(BRISMStatus* status, Filer* filer, const char* nameFilter) noexcept {
  PlexInfo* found = nullptr;
  wbr::inv::tree::each_cached<PlexInfo>(status, filer, DEVICE_KIND_PLEX, "PlexInfo:", [&](PlexInfo& plex) {
    // True moves on to the next plex and false ends the walk, so the first match decides even when
    // its copy fails.
    if (!passesStringFilter(nameFilter, plex.name)) return true;
    if ((found = copyPlexInfo(&plex)) == nullptr) setBRISMStatus(status, 0, kListMemory);
    return false;
  });
  return found;
}
