// Disk records from "disk-list-info" replies and from the cache.
#include "diskinfo_internal.h"
#include "diskinfo_tree_internal.h"
#include "records_internal.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/diskinfo.h"

namespace {

using Disk = wbr::Owner<DiskInfo, freeDisk>;
using Iter = wbr::Owner<vq_iterator, releaseIterator>;

// Fills the caller's lists with disk records from two sources and updates the raid-state of a
// single record. getDiskInfoKAPI parses a reply entry by entry; getDiskInfo walks the cache and
// appends copies of the disks that pass its filters. Both do nothing when the status is already
// bad, and both leave records appended before a failure in the list, so the status has to be
// checked before the list is used.
constexpr const char* kEmpty = "Empty";

// The texts read with "Empty" for an absent child, after name and
// raid-state.
constexpr struct {
  char* DiskInfo::* field;
  const char* tag;
} kOptionalTexts[] = {
    {&DiskInfo::raidType, "raid-type"},
    {&DiskInfo::id, "id"},
    {&DiskInfo::diskUid, "disk-uid"},
    {&DiskInfo::brokenDetails, "broken-details"},
    {&DiskInfo::firmwareRevision, "firmware-revision"},
    {&DiskInfo::diskType, "disk-type"},
    {&DiskInfo::vendorId, "vendor-id"},
    {&DiskInfo::serialNumber, "serial-number"},
    {&DiskInfo::diskModel, "disk-model"},
};

// One entry; false when the read must stop (the status says why).
bool addOneKAPIDisk(vq_elem* entry, const char* filter, WSIList* disks, BRISMStatus* status) noexcept {
  const char* name = getStringElement(entry, "name");
  if (name == nullptr) {
    setBRISMStatus(status, 0, "'name' tag missing");
    return false;
  }
  // The filter comes before the raid-state test, so a disk that is filtered out cannot fail the
  // read for lacking that tag.
  if (!passesStringFilter(filter, name)) return true;
  const char* state = getStringElement(entry, "raid-state");
  if (state == nullptr) {
    setBRISMStatus(status, 0, "'raid-state' tag missing");
    return false;
  }
  Disk disk(wbr::inv::new_record<DiskInfo>());
  if (!disk) {
    setBRISMStatusMemory(status);
    return false;
  }
  // copied turns false at the first text that cannot be duplicated; the later copies are skipped
  // and the test before the append reports it.
  bool copied = (disk->name = wsistrdup(name)) != nullptr && (disk->raidState = wsistrdup(state)) != nullptr;
  for (const auto& t : kOptionalTexts) {
    if (!copied) break;
    const char* value = getStringElement(entry, t.tag);
    copied = (disk.get()->*t.field = wsistrdup(value != nullptr ? value : kEmpty)) != nullptr;
  }
  disk->physicalBlocks = getInt64Element(entry, "physical-blocks", 0);
  disk->bytesPerSector = getIntElement(entry, "bytes-per-sector", 0);
  disk->rpm = getIntElement(entry, "rpm", 0);
  disk->physicalSpace = getInt64Element(entry, "physical-space", 0);
  disk->usedSpace = getInt64Element(entry, "used-space", 0);
  disk->isPrefailed = getBoolElement(entry, "is-prefailed", 0);
  disk->isReplacing = getBoolElement(entry, "is-replacing", 0);
  if (!copied || WSIList_append(disks, disk.get()) == 0) {
    setBRISMStatus(status, 0, "Insufficient Memory");
    return false;
  }
  // The list holds the record from here on; releasing it earlier would leak it if the append
  // failed.
  disk.release();
  return true;
}

// 1 when state equals a word of the NULL-terminated set, ignoring case.
bool in_set(const char* state, const char* const* words) noexcept {
  for (; *words != nullptr; ++words)
    if (strCompare(state, *words) == 0) return true;
  return false;
}

}  // namespace

extern "C" void getDiskInfoKAPI(vq_elem* reply, const char* nameFilter, WSIList* disks,
                                BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  vq_elem* details = getChildElement(reply, "disk-details");
  // A reply without disk-details adds no disks and sets no error.
  if (details == nullptr) return;
  Iter it(createIterator(details));
  if (!it) {
    setBRISMStatus(status, 0, "BRISMI: Iterator creation failed");
    return;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    if (!addOneKAPIDisk(entry, nameFilter, disks, status)) return;
  }
}

extern "C" void getDiskInfo(BRISMStatus* status, Filer* filer, const char* nameFilter, const char* const* include,
                            const char* const* exclude, WSIList* disks) noexcept {
  wbr::inv::tree::each_cached<DiskInfo>(status, filer, DEVICE_KIND_DISK, "DiskInfo:", [&](DiskInfo& disk) {
    // NULL for include or exclude switches that test off. With gOtherExcludeFilter as exclude, a
    // "spare" disk is passed over and a "zeroing" one is copied. Returning true here only moves
    // the walk on to the next disk.
    if (!passesStringFilter(nameFilter, disk.name) || (include != nullptr && !in_set(disk.raidState, include)) ||
        (exclude != nullptr && in_set(disk.raidState, exclude)))
      return true;
    // The walk runs under the cache lock and the record belongs to the cache, so the list gets a
    // copy that outlives the lock.
    DiskInfo* copy = copyDiskInfo(&disk);
    if (copy == nullptr || WSIList_append(disks, copy) == 0) {
      freeDisk(copy);
      setBRISMStatusMemory(status);
      return false;
    }
    return true;
  });
}

void changeDiskState(const char* state, DiskInfo* disk, BRISMStatus* status) noexcept {
  if (checkStatus(status) || disk == nullptr || state == nullptr) return;
  // Duplicated before the old text is freed, so state may even point at the disk's current
  // raid-state.
  char* copy = wsistrdup(state);
  if (copy == nullptr) {
    setBRISMStatusMemory(status);
    return;
  }
  wsifree(disk->raidState);
  disk->raidState = copy;
}
