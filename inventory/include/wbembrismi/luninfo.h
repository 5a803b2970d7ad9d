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

#ifdef __cplusplus
}
#endif

#endif
