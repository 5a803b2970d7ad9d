/* diskinfo.h: DiskInfo, one physical disk of a 7-mode storage system;
   SpareDisk and SpareDiskPool, the records of spare-disk selection; and
   the raid-state word sets of the disk reader.

   A record owns its texts (malloc blocks).  copyDiskInfo makes a deep copy
   (an absent text stays absent; NULL only when memory runs out, nothing
   half-built); freeDisk frees a record (NULL ignored); freeDiskInfo frees a
   WSIList of records and the list.  A SpareDiskPool owns its list of
   SpareDisk; freeSpareDiskPools frees a list of pools, their disks and the
   list.  The word sets are constant NULL-terminated lists that callers only
   read.  Nothing here locks. */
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

#ifdef __cplusplus
}
#endif

#endif
