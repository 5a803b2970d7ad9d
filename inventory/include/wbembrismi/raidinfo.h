/* raidinfo.h: RAIDInfo, one RAID group of a 7-mode storage system, and the
   extent-status and health-state codes shared by RAID groups, plexes and
   aggregates.

   A record owns its name (a malloc block).  copyRAIDInfo makes a deep copy
   (NULL only when memory runs out, or for NULL); freeRAIDInfo frees the
   name and the record (NULL ignored).  The builder takes no lock; the
   cached reader takes the cache lock itself. */
#ifndef WBEMBRISMI_RAIDINFO_H
#define WBEMBRISMI_RAIDINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Extent statuses (the CIM ExtentStatus values). */
enum {
  BRISM_EXTENT_OTHER = 0,
  BRISM_EXTENT_UNKNOWN = 1,
  BRISM_EXTENT_NONE = 2,             /* None/Not Applicable */
  BRISM_EXTENT_BROKEN = 3,
  BRISM_EXTENT_READYING = 10,
  BRISM_EXTENT_REBUILD = 11,
  BRISM_EXTENT_SPARE_IN_USE = 13,
  BRISM_EXTENT_VERIFY_IN_PROGRESS = 14
};

/* Health states (the CIM HealthState values). */
enum {
  BRISM_HEALTH_OK = 5,
  BRISM_HEALTH_DEGRADED = 10         /* Degraded/Warning */
};

typedef struct RAIDInfo {
  char *name;
  uint16_t extentStatus;
  uint16_t parityDiskCount;
  uint16_t diskCount;
  uint64_t totalBlocks;
  uint64_t dataBlocks;
  uint16_t healthState;
} RAIDInfo;

WBEMBRISMI_EXPORT RAIDInfo *copyRAIDInfo(const RAIDInfo *raid) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeRAIDInfo(RAIDInfo *raid) WBEMBRISMI_NOEXCEPT;

typedef struct BRISMStatus BRISMStatus;
typedef struct DeviceNodeList DeviceNodeList;
typedef struct Filer Filer;

/* A new RAIDInfo named name, rolled up from the DiskInfo records of the
   member disk nodes (name-only placeholders are left out): parity disks
   ("parity", "dparity") and blocks (all, and "data" disks'), the disk
   count, and the extent status and health of the first disk that is not
   "present".  NULL on failure ("Insufficient memory").  Takes no lock:
   the cache's builders call it on a tree they hold. */
WBEMBRISMI_EXPORT RAIDInfo *getRAIDInfoKAPI(const char *name, DeviceNodeList *disks,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A copy of the first cached RAID group of the storage system whose name
   equals nameFilter ignoring case (NULL: the first), or NULL (also on
   failure, "Insufficient memory").  Free with freeRAIDInfo.  Takes and
   releases the cache lock: never call it while holding a cache entry. */
WBEMBRISMI_EXPORT RAIDInfo *getRAIDInfo(BRISMStatus *status, Filer *filer,
                                        const char *nameFilter) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
