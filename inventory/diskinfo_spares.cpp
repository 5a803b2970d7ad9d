// Spare-disk selection: the per-group maximum, pools of equal-sized spare
// disks, and the disks that satisfy a requested capacity.
#include <cstring>
#include <limits>

#include "diskinfo_internal.h"
#include "diskinfo_tree_internal.h"
#include "records_internal.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/sysinfo.h"

namespace {

using wbr::inv::tree::insertion_sort;

// Chooses spare disks that together give a requested capacity. getSpareDisksBySize has
// sortSpareDisksIntoEligiblePools read the cached spares, sort them by size, cut them into runs of
// equal size, trim each run to the group limit and keep those with enough disks. Pools therefore
// arrive in ascending disk size, and the last one that can hold the capacity supplies the names.
// Spare records move from list to run to pool without being copied, and each owner frees what it
// still holds on an early return.
void freeSpareList(WSIList* spares) noexcept {
  WSIList_free(spares, wbr::inv::free_as<SpareDisk, freeSpareDisk>);
}

using DiskList = wbr::Owner<WSIList, freeDiskInfo>;
using SpareList = wbr::Owner<WSIList, freeSpareList>;
using Pool = wbr::Owner<SpareDiskPool, freeSpareDiskPool>;
using PoolList = wbr::Owner<WSIList, freeSpareDiskPools>;
using NameList = wbr::Owner<WSIList, wbr::inv::free_text_list>;
using SysInfo = wbr::Owner<BRISMSysInfo, freeBRISMSysInfo>;

constexpr const char* kNotEnough =
    "There are not enough same-sized spare disks in the filer to satisfy the requested size";

// A status of our own, cleared on every exit.
struct PrivateStatus {
  BRISMStatus s = BRISM_STATUS_INIT;
  ~PrivateStatus() { clearBRISMStatus(&s); }
};

// True when at least one cached spare has the exact type "ATA". The private status hides a failed
// read from the caller, for whom it looks the same as having no ATA disks.
bool hasATADisks(Filer* filer) noexcept {
  PrivateStatus st;
  DiskList spares(WSIList_new());
  if (!spares) {
    setBRISMStatus(&st.s, 0, "Insufficient Memory");
    return false;
  }
  getDiskInfo(&st.s, filer, nullptr, gSpareIncludeFilter, nullptr, spares.get());
  if (checkStatus(&st.s)) return false;
  for (WSIListNode* n = WSIList_getFirst(spares.get()); n != nullptr; n = WSIList_getNext(n)) {
    const char* type = static_cast<const DiskInfo*>(WSIList_getElement(n))->diskType;
    if (type != nullptr && std::strcmp(type, "ATA") == 0) return true;
  }
  return false;
}

// The cached spare disks of that size (any size for 0), in cache order.
WSIList* getAllSpareDisks(Filer* filer, uint64_t sizeFilter, BRISMStatus* status) noexcept {
  DiskList disks(WSIList_new());
  SpareList spares(WSIList_new());
  if (!disks || !spares) {
    setBRISMStatus(status, 0, " Insufficient memory");
    return nullptr;
  }
  getDiskInfo(status, filer, nullptr, gSpareIncludeFilter, nullptr, disks.get());
  if (checkStatus(status)) return nullptr;
  for (WSIListNode* n = WSIList_getFirst(disks.get()); n != nullptr; n = WSIList_getNext(n)) {
    const DiskInfo* disk = static_cast<const DiskInfo*>(WSIList_getElement(n));
    if (sizeFilter != 0 && sizeFilter != disk->physicalSpace) continue;
    if (disk->name == nullptr) {
      setBRISMStatus(status, 0, " disk-detail-info.name is NULL");
      return nullptr;
    }
    SpareDisk* spare = newSpareDisk(disk->name, disk->physicalSpace);
    if (spare == nullptr || WSIList_append(spares.get(), spare) == 0) {
      freeSpareDisk(spare);
      setBRISMStatus(status, 0, " Insufficient memory");
      return nullptr;
    }
  }
  return spares.release();
}

// Moves the disks at the front of spares whose size equals the first one's
// into a new list; NULL when memory runs out (the disks moved so far are
// freed, the others stay in spares).
WSIList* pullSameSizedDisks(WSIList* spares) noexcept {
  SpareList run(WSIList_new());
  if (!run) return nullptr;
  // The list must not be empty, since its first element is read without a test, and must be sorted
  // by size, or equal disks further back would be missed.
  const uint64_t size = static_cast<const SpareDisk*>(WSIList_getFirstElement(spares, 0, nullptr))->size;
  for (WSIListNode* n = WSIList_getFirst(spares); n != nullptr; n = WSIList_getFirst(spares)) {
    auto* disk = static_cast<SpareDisk*>(WSIList_getElement(n));
    if (disk->size != size) break;
    if (WSIList_append(run.get(), disk) == 0) return nullptr;
    // Unlinked only after the append succeeded; the loop then takes the new front. Sizes 5, 5, 8
    // give a run of two and leave the 8.
    WSIList_removeIter(&n);
  }
  return run.release();
}

void lopOneDisk(WSIList* run) noexcept {
  WSIListNode* first = WSIList_getFirst(run);
  freeSpareDisk(static_cast<SpareDisk*>(WSIList_removeIter(&first)));
}

// Drops disks from the front until at most keep remain.
void lopExtraDisks(WSIList* run, uint64_t keep) noexcept {
  while (WSIList_getLength(run) > keep) lopOneDisk(run);
}

// The smallest count of data disks of that size holding more than wanted
// bytes, and their bytes (saturated); 0 when the pool has too few.
uint32_t getNumberDisksForSize(const SpareDiskPool& pool, uint64_t wanted, uint64_t* bytes) noexcept {
  if (pool.diskSize == 0) return 0;
  // The added 1 makes the capacity strictly larger than wanted: with 500-byte disks, 999 needs 2
  // (1000 bytes) and 1000 needs 3 (1500 bytes).
  const uint64_t need = wanted / pool.diskSize + 1;
  if (need > pool.dataDisks) return 0;
  *bytes = need > std::numeric_limits<uint64_t>::max() / pool.diskSize ? std::numeric_limits<uint64_t>::max()
                                                                       : need * pool.diskSize;
  return static_cast<uint32_t>(need);
}

// The first count names of the pool's disks, in name order.
WSIList* copyNDisksFromSparePool(SpareDiskPool& pool, uint64_t count) noexcept {
  // Sorts the pool's own list in place, so the choice follows the names and not the cache order.
  insertion_sort<SpareDisk>(pool.disks,
                            [](const SpareDisk& a, const SpareDisk& b) { return strCompare(a.name, b.name) > 0; });
  NameList names(WSIList_new());
  if (!names) return nullptr;
  for (WSIListNode* n = WSIList_getFirst(pool.disks); n != nullptr && count > 0; n = WSIList_getNext(n), --count) {
    char* name = wsistrdup(static_cast<const SpareDisk*>(WSIList_getElement(n))->name);
    if (name == nullptr || WSIList_append(names.get(), name) == 0) {
      wsifree(name);
      return nullptr;
    }
  }
  return names.release();
}

}  // namespace

// Upper limit on the disks of one side of a group: 7 or 14 with one parity disk, 16 or 28 with
// two, and 7 for other counts. The lower figure applies to model K090 or when ATA spares exist,
// except that KM110 with one parity disk gets 14 without a look at the spares. If the system
// information cannot be read the answer is 7, and the caller sees no error.
extern "C" int32_t getMaximumNumDisksPerRAID(Filer* filer, uint16_t parity) noexcept {
  PrivateStatus st;
  SysInfo info(getBRISMSysInfo(&st.s, filer));
  if (checkStatus(&st.s) || !info) return 7;
  const char* model = info->model;
  const bool small = strCompare(model, "K090") == 0;
  switch (parity) {
    case 1:
      if (small) return 7;
      if (model != nullptr && std::strcmp(model, "KM110") == 0) return 14;
      return hasATADisks(filer) ? 7 : 14;
    case 2:
      return small || hasATADisks(filer) ? 16 : 28;
    default:
      return 7;
  }
}

extern "C" void sortSpareDisksIntoEligiblePools(Filer* filer, uint16_t parity, int32_t mirrored,
                                                uint64_t sizeFilter, int32_t subtract, int32_t* maximum,
                                                WSIList* pools, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  // Each side needs its parity disks and one data disk: with parity 2 that is 3 disks, or 6 when
  // mirrored.
  const uint64_t minimum = mirrored ? 2u * parity + 2 : parity + 1u;
  SpareList spares(getAllSpareDisks(filer, sizeFilter, status));
  if (!spares) return;
  // pullSameSizedDisks looks only at the front, so equal sizes must be neighbours;
  // getSpareDisksBySize also relies on the ascending order.
  insertion_sort<SpareDisk>(spares.get(), [](const SpareDisk& a, const SpareDisk& b) { return a.size > b.size; });
  while (!WSIList_isEmpty(spares.get()) && !checkStatus(status)) {
    SpareList run(pullSameSizedDisks(spares.get()));
    if (!run) {
      setBRISMStatusMemory(status);
      return;
    }
    // Worked out in 64 bits so that the subtraction cannot overflow; a negative subtract raises
    // the cap, hence the clamp below.
    const int64_t cap = int64_t{getMaximumNumDisksPerRAID(filer, parity)} - subtract;
    if (maximum != nullptr)
      *maximum = static_cast<int32_t>(cap > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                                  : cap);
    // A cap of 0 or less leaves no room for any group.
    if (cap <= 0) continue;
    if (mirrored) {
      // The two sides must be equal, so an odd disk goes first. With a cap of 14, 31 disks become
      // 30 and then 28.
      if (WSIList_getLength(run.get()) % 2 != 0) lopOneDisk(run.get());
      lopExtraDisks(run.get(), 2 * static_cast<uint64_t>(cap));
    } else {
      lopExtraDisks(run.get(), static_cast<uint64_t>(cap));
    }
    const uint32_t count = WSIList_getLength(run.get());
    if (count < minimum) continue;
    Pool pool(wbr::inv::new_record<SpareDiskPool>());
    if (!pool) {
      setBRISMStatusMemory(status);
      return;
    }
    pool->parityDisks = parity;
    // The minimum test above keeps this at 1 or more: 28 mirrored disks with parity 1 give 14 - 1
    // = 13 data disks.
    pool->dataDisks = (mirrored ? count / 2 : count) - parity;
    pool->mirrored = mirrored;
    pool->diskCount = count;
    pool->diskSize = static_cast<const SpareDisk*>(WSIList_getFirstElement(run.get(), 0, nullptr))->size;
    // The size has to be read before this line, because release empties run; from here on the pool
    // frees the disks.
    pool->disks = run.release();
    if (WSIList_append(pools, pool.get()) == 0) {
      setBRISMStatusMemory(status);
      return;
    }
    pool.release();
  }
}

extern "C" WSIList* getSpareDisksBySize(Filer* filer, uint64_t wanted, uint16_t parity, int32_t mirrored,
                                        uint64_t sizeFilter, int32_t subtract, int32_t* maximum, uint64_t* capacity,
                                        BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  PoolList pools(WSIList_new());
  if (!pools) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  sortSpareDisksIntoEligiblePools(filer, parity, mirrored, sizeFilter, subtract, maximum, pools.get(), status);
  if (checkStatus(status)) return nullptr;
  NameList chosen;
  for (WSIListNode* n = WSIList_getFirst(pools.get()); n != nullptr; n = WSIList_getNext(n)) {
    SpareDiskPool& pool = *static_cast<SpareDiskPool*>(WSIList_getElement(n));
    uint64_t bytes = 0;
    const uint32_t data = getNumberDisksForSize(pool, wanted, &bytes);
    if (data == 0) continue;
    // Parity and data disks, doubled for a mirror: parity 2 with 3 data disks takes 10 names
    // mirrored, 5 otherwise. The reported capacity counts the data disks of one side only.
    const uint64_t take = (uint64_t{parity} + data) * (mirrored ? 2 : 1);
    if (capacity != nullptr) *capacity = bytes;
    // A later pool holds larger disks: its answer replaces this one.
    chosen.reset(copyNDisksFromSparePool(pool, take));
    if (!chosen) {
      setBRISMStatusMemory(status);
      return nullptr;
    }
  }
  // chosen is still empty when no pool had enough data disks, which includes having no pools at
  // all; the result is then NULL.
  if (!chosen) setBRISMStatus(status, 0, kNotEnough);
  return chosen.release();
}
