// Disk records, spare-disk records and the raid-state word sets.
#include "wbembrismi/diskinfo.h"

#include "diskinfo_internal.h"
#include "records_internal.h"

extern "C" {
// Holds the raid-state word sets and the copy and free routines for disks, spare disks and spare
// pools. Ownership is nested: a list of pools frees its pools, a pool its disk list, and a disk
// its texts. The creators return either a complete record or NULL, freeing a half-built one on the
// way out.
const char* const gPresentIncludeFilter[] = {"present", nullptr};
const char* const gSpareIncludeFilter[] = {"spare", nullptr};
const char* const gOtherExcludeFilter[] = {"present", "spare", nullptr};
const char* const gChangingIncludeFilter[] = {"zeroing", "copy", "reconstructing",
                                                                "pending", nullptr};
}

namespace {

// One table drives both copyDiskInfo and freeDisk, so a text field added to DiskInfo belongs here
// too; left out, a copy would share the source's string and neither would free it.
constexpr char* DiskInfo::* kTexts[] = {
    &DiskInfo::name,          &DiskInfo::raidState,        &DiskInfo::raidType,
    &DiskInfo::id,            &DiskInfo::diskUid,          &DiskInfo::brokenDetails,
    &DiskInfo::firmwareRevision, &DiskInfo::diskType,      &DiskInfo::vendorId,
    &DiskInfo::serialNumber,  &DiskInfo::diskModel};

}  // namespace

extern "C" DiskInfo* copyDiskInfo(const DiskInfo* disk) noexcept {
  if (disk == nullptr) return nullptr;
  wbr::Owner<DiskInfo, freeDisk> copy(wbr::inv::new_record<DiskInfo>());
  if (!copy) return nullptr;
  *copy = *disk;
  // The struct assignment above also copied the source's text pointers; they are replaced here so
  // that each record frees strings of its own.
  if (!wbr::inv::copy_texts(*copy, *disk, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeDisk(DiskInfo* disk) noexcept {
  if (disk == nullptr) return;
  wbr::inv::free_texts(*disk, kTexts);
  wsifree(disk);
}

extern "C" void freeDiskInfo(WSIList* disks) noexcept {
  WSIList_free(disks, wbr::inv::free_as<DiskInfo, freeDisk>);
}

SpareDisk* newSpareDisk(const char* name, uint64_t size) noexcept {
  if (name == nullptr) return nullptr;
  wbr::Owner<SpareDisk, freeSpareDisk> disk(wbr::inv::new_record<SpareDisk>());
  if (!disk || (disk->name = wsistrdup(name)) == nullptr) return nullptr;
  disk->size = size;
  return disk.release();
}

void freeSpareDisk(SpareDisk* disk) noexcept {
  if (disk == nullptr) return;
  wsifree(disk->name);
  wsifree(disk);
}

void freeSpareDiskPool(SpareDiskPool* pool) noexcept {
  if (pool == nullptr) return;
  WSIList_free(pool->disks, wbr::inv::free_as<SpareDisk, freeSpareDisk>);
  wsifree(pool);
}

extern "C" void freeSpareDiskPools(WSIList* pools) noexcept {
  WSIList_free(pools, wbr::inv::free_as<SpareDiskPool, freeSpareDiskPool>);
}
