/* diskinfo.h: DiskInfo, one physical disk of a 7-mode storage system;
   SpareDisk and SpareDiskPool, the records of spare-disk selection; and
   the raid-state word sets of the disk reader.

   A record owns its texts (malloc blocks).  copyDiskInfo makes a deep copy
   (an absent text stays absent; NULL only when memory runs out, nothing
   half-built); freeDisk frees a record (NULL ignored); freeDiskInfo frees a
   WSIList of records and the list.  A SpareDiskPool owns its list of
   SpareDisk; freeSpareDiskPools frees a list of pools, their disks and the
   list.  The word sets are constant NULL-terminated lists that callers only
   read.  The record calls and the reply parser take no lock; the cached
   reader and the spare selection take the cache lock themselves. */
#ifndef WBEMBRISMI_DISKINFO_H
#define WBEMBRISMI_DISKINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

/* Absent reply texts read "Empty" (name and raid-state are required). */
typedef struct DiskInfo {
  char *name;
  char *raidState;         /* as the storage system reports it */
  uint64_t physicalBlocks;
  char *raidType;          /* "data", "parity", "dparity", ... */
  char *id;
  char *diskUid;
  char *brokenDetails;
  char *firmwareRevision;
  char *diskType;          /* "ATA" marks an ATA disk */
  int32_t bytesPerSector;
  int32_t rpm;
  uint64_t physicalSpace;  /* bytes */
  uint64_t usedSpace;      /* bytes */
  int32_t isPrefailed;
  int32_t isReplacing;
  char *vendorId;
  char *serialNumber;
  char *diskModel;
} DiskInfo;

/* One spare disk during selection. */
typedef struct SpareDisk {
  char *name;
  uint64_t size; /* the disk's physical space, bytes */
} SpareDisk;

/* The spare disks of one size that may form one RAID group. */
typedef struct SpareDiskPool {
  uint16_t parityDisks; /* per group, as requested: 1 or 2 */
  uint32_t dataDisks;
  int32_t mirrored;
  uint32_t diskCount;
  uint64_t diskSize;    /* bytes, equal for every disk of the pool */
  WSIList *disks;       /* of SpareDisk, owned */
} SpareDiskPool;

/* Raid-state word sets for the include and exclude arguments of the disk
   reader. */
WBEMBRISMI_EXPORT extern const char *const gPresentIncludeFilter[];  /* "present" */
WBEMBRISMI_EXPORT extern const char *const gSpareIncludeFilter[];    /* "spare" */
WBEMBRISMI_EXPORT extern const char *const gOtherExcludeFilter[];    /* "present", "spare" */
WBEMBRISMI_EXPORT extern const char *const gChangingIncludeFilter[]; /* "zeroing", "copy", "reconstructing", "pending" */

/* Deep copy; NULL for NULL or when memory runs out. */
WBEMBRISMI_EXPORT DiskInfo *copyDiskInfo(const DiskInfo *disk) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeDisk(DiskInfo *disk) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeDiskInfo(WSIList *disks) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeSpareDiskPools(WSIList *pools) WBEMBRISMI_NOEXCEPT;

/* ---- Reading disks ----

   Every call takes the caller's BRISMStatus and does nothing once it has
   failed; failures go into it with the texts given.  Name filters pass
   everything when NULL, else a name equal to them ignoring case. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct vq_elem vq_elem;

/* Appends to disks a new DiskInfo per "disk-detail-info" entry of the
   "disk-list-info" reply's "disk-details" whose name passes nameFilter
   (nothing, and no failure, without "disk-details").  An entry without
   "name" ("'name' tag missing") or, once its name passed, without
   "raid-state" ("'raid-state' tag missing") ends the read; the records
   appended before it stay.  Takes no lock: the cache's builders call it. */
WBEMBRISMI_EXPORT void getDiskInfoKAPI(vq_elem *reply, const char *nameFilter, WSIList *disks,
                                       BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Appends to disks (the caller's list) a copy of every cached disk of the
   storage system whose name passes nameFilter, whose raid-state equals a
   word of include (ignoring case; NULL passes every disk, an empty set
   none) and equals no word of exclude (NULL drops none).  Name-only
   placeholders are skipped with one warning per call.  The copies made
   before a failure stay in the list; free it with freeDiskInfo.  Takes
   and releases the cache lock: never call it while holding a cache entry. */
WBEMBRISMI_EXPORT void getDiskInfo(BRISMStatus *status, Filer *filer, const char *nameFilter,
                                   const char *const *include, const char *const *exclude,
                                   WSIList *disks) WBEMBRISMI_NOEXCEPT;

/* ---- Spare-disk selection ----

   These read the cache several times in sequence (each read takes and
   releases the cache lock), so they must not be called while holding a
   cache entry, and what they see is not one snapshot of the cache. */

/* The most disks one RAID group may hold for this parity count (1 or 2)
   on the storage system, by its model and its spare disks' types; 7 when
   its system information cannot be read, and for other parity counts.
   Nothing is reported. */
WBEMBRISMI_EXPORT int32_t getMaximumNumDisksPerRAID(Filer *filer, uint16_t parity) WBEMBRISMI_NOEXCEPT;

/* Appends to pools (the caller's list, free with freeSpareDiskPools) the
   cached spare disks in pools of one size each, in ascending order of
   size: only disks of physical space sizeFilter unless it is 0; per size
   at most getMaximumNumDisksPerRAID - subtract disks (twice as many,
   an even number, when mirrored), the last ones the storage system
   listed; sizes with fewer than parity + 1 disks (2 x parity + 2 when
   mirrored) give no pool, and a per-size maximum of 0 or less gives
   none.  *maximum (NULL allowed) receives that per-size maximum when any
   size was examined.  The pools appended before a failure stay. */
WBEMBRISMI_EXPORT void sortSpareDisksIntoEligiblePools(Filer *filer, uint16_t parity, int32_t mirrored,
                                                       uint64_t sizeFilter, int32_t subtract, int32_t *maximum,
                                                       WSIList *pools, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* The names of the spare disks to take for a RAID group of more than
   wanted bytes of data: from the eligible pools (above), the pool of the
   largest disks that can hold it, with the fewest data disks that give
   more than wanted bytes, plus the parity disks (doubled when mirrored),
   the first in name order (ignoring case).  *capacity (NULL allowed)
   receives those data disks' bytes, *maximum as above.  A new list of
   new texts (free with WSIList_free and wsifree), or NULL: "There are not
   enough same-sized spare disks in the filer to satisfy the requested
   size" when no pool can hold it. */
WBEMBRISMI_EXPORT WSIList *getSpareDisksBySize(Filer *filer, uint64_t wanted, uint16_t parity, int32_t mirrored,
                                               uint64_t sizeFilter, int32_t subtract, int32_t *maximum,
                                               uint64_t *capacity, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
