/* snapshotinfo.h: SnapshotInfo, one snapshot of a volume.

   Every text of a record is owned by it (malloc blocks); a copy owns
   copies, and a text that is absent (NULL) in the source stays absent in
   the copy.  Copies return NULL only when memory runs out, with nothing
   half-built left behind.  Free a record with freeSnapshotInfo and a
   WSIList of records (the list itself included) with freeSnapshotInfoList;
   both ignore NULL.  Nothing here locks. */
#ifndef WBEMBRISMI_SNAPSHOTINFO_H
#define WBEMBRISMI_SNAPSHOTINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

typedef struct SnapshotInfo {
  char *name;                                /* "name"; required as built */
  int32_t reserved1;                         /* always 1024 as built */
  int32_t reserved2;                         /* always 0 as built */
  int32_t accessTime;                        /* "access-time", 0 when absent */
  int32_t busy;                              /* "busy", 1 or 0 */
  int32_t cumulativePercentageOfTotalBlocks; /* 0 when absent */
  int32_t cumulativePercentageOfUsedBlocks;  /* 0 when absent */
  int32_t percentageOfTotalBlocks;           /* 0 when absent */
  int32_t percentageOfUsedBlocks;            /* 0 when absent */
  uint64_t cumulativeTotal;                  /* "cumulative-total", 0 when absent */
  char *dependency;                          /* "dependency"; required as built */
  char *volume;                              /* the volume's name; required as built */
  char *volumeProvenanceUUID;                /* may be NULL */
} SnapshotInfo;

/* Deep copy; NULL for NULL or when memory runs out. */
WBEMBRISMI_EXPORT SnapshotInfo *copySnapshotInfo(const SnapshotInfo *snapshot) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeSnapshotInfo(SnapshotInfo *snapshot) WBEMBRISMI_NOEXCEPT;
/* Frees every SnapshotInfo of the list and the list. */
WBEMBRISMI_EXPORT void freeSnapshotInfoList(WSIList *snapshots) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
