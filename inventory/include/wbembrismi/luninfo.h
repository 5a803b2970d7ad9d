/* luninfo.h: LunInfo, one LUN with the facts of its volume, and
   LunInfoFilter, the caller's filter of the LUN readers.

   A record owns its six texts (malloc blocks).  freeLun frees them and the
   record (NULL ignored); freeLunInfo frees a WSIList of records and the
   list.  Copies (internal) keep absent texts absent.  A filter is the
   caller's: its texts are borrowed, and a zero-filled filter (or none)
   passes every LUN.  Nothing here locks. */
#ifndef WBEMBRISMI_LUNINFO_H
#define WBEMBRISMI_LUNINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

typedef struct LunInfo {
  char *path;
  char *serialNumber;
  char *uuid;
  int32_t mapped;
  int32_t online;
  int32_t readOnly;
  uint64_t size;                   /* bytes */
  uint64_t occupiedSize;
  uint64_t blockSize;
  char *backingSnapshot;           /* may be NULL */
  int32_t spaceReservationEnabled;
  int32_t volumeIsRoot;
  int32_t deltaReservation;
  char *volumeState;
  char *volumeRAIDStatus;
  uint16_t redundancy;
  uint16_t plexCount;
} LunInfo;

typedef struct LunInfoFilter {
  const char *path;          /* equal, case counts */
  const char *volumeName;    /* equal, case counts */
  const char *volumeUUID;    /* equal, case counts */
  const char *serialNumber;  /* equal, case counts */
  const char *uuid;          /* equal ignoring case */
  const char *igroup;        /* the group's name (7-mode) or uuid (cluster mode) */
  int32_t mappedOnly;
  int32_t withBackingSnapshotOnly;
  int32_t redundancyFilterOn;
  int32_t redundancy;
  int32_t plexCountFilterOn;
  int32_t plexCount;
} LunInfoFilter;

WBEMBRISMI_EXPORT void freeLun(LunInfo *lun) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeLunInfo(WSIList *luns) WBEMBRISMI_NOEXCEPT;
/* 1 when a record of the list has that path, ignoring case; else 0 (also
   for a NULL list or path). */
WBEMBRISMI_EXPORT int isLUNNamePresent(WSIList *luns, const char *path) WBEMBRISMI_NOEXCEPT;

typedef struct BRISMStatus BRISMStatus;

/* The volume a LUN path names ("/vol/VOLUME/..."; repeated '/' after the
   prefix are skipped), a new text freed with wsifree; NULL with
   "LunInfo:Failed to isolate volume name in LUN path" for any other path. */
WBEMBRISMI_EXPORT char *getVolumeNameFromLUNPath(const char *path, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Readers ----

   Failures go into the status record (brism_status.h); a call that finds
   it failed does nothing.  Records appended to a caller's list, and the
   lists and records returned, are the caller's (freeLun, freeLunInfo); a
   list returned with a failed status holds what was read before the
   failure.

   The builders (getLunInfoKAPI, getLunInfoKAPICMode,
   addVolumeInfoToLUNCMode) take no lock and may run under the cache lock.
   getLunInfo and findLunInfo lock the system's cache entry themselves
   (devicecacher.h): never call them while holding it. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct FilerKAPIInfo FilerKAPIInfo;
typedef struct DeviceNode DeviceNode;
typedef struct FilerDevices FilerDevices;
typedef struct VolumeInfo VolumeInfo;

/* 7-mode: appends a record for every "lun-info" entry of the bulk fetch's
   LUN reply whose path passes the filter (ignoring case; NULL passes) and
   names the volume node's volume (exactly). */
WBEMBRISMI_EXPORT void getLunInfoKAPI(FilerKAPIInfo *kapi, const char *pathFilter, DeviceNode *volumeNode,
                                      WSIList *list, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Cluster mode: a new list of the "lun-get-iter" records on the Filer's
   connection (narrowed to the path when given); the tree must know its
   root volume name.  The volume's facts are added later
   (addVolumeInfoToLUNCMode).  NULL only when the list could not be made. */
WBEMBRISMI_EXPORT WSIList *getLunInfoKAPICMode(Filer *filer, const char *pathFilter, FilerDevices *tree,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Completes a cluster-mode record with its volume's facts. */
WBEMBRISMI_EXPORT void addVolumeInfoToLUNCMode(const VolumeInfo *volume, LunInfo *lun,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A new list of copies of the cached LUNs that pass the filter (NULL:
   every LUN) and whose volume is online.  A filter with a path, uuid or
   serial number gives at most one LUN. */
WBEMBRISMI_EXPORT WSIList *getLunInfo(BRISMStatus *status, Filer *filer,
                                      const LunInfoFilter *filter) WBEMBRISMI_NOEXCEPT;
/* The first such copy, or NULL (also when the status failed). */
WBEMBRISMI_EXPORT LunInfo *findLunInfo(BRISMStatus *status, Filer *filer,
                                       const LunInfoFilter *filter) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
