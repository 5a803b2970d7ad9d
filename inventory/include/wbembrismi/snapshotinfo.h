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

/* ---- Readers and deletion ----

   Failures go into the status record (brism_status.h); a call that finds
   it failed does nothing.  Lists returned are new and the caller's (free
   with freeSnapshotInfoList); records appended to a caller's list are the
   caller's too.  getSnapshotInfo and deleteBackingSnapshot lock the
   system's cache entry themselves: never call them while holding it. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct vq_elem vq_elem;

/* Appends a record built from a reply entry; its volume is volumeName, or
   the entry's "volume" when volumeName is NULL.  An entry without name,
   dependency or volume is not kept: "Insufficient memory". */
WBEMBRISMI_EXPORT void addOneSnapshot(BRISMStatus *status, vq_elem *entry, const char *volumeName,
                                      WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Cluster mode: the snapshots of "snapshot-get-iter" on the Filer's
   connection, narrowed to a volume name and/or a volume provenance uuid
   (either may be NULL).  The list holds what was read before a failure;
   NULL only when it could not be made. */
WBEMBRISMI_EXPORT WSIList *getSnapshotInfoKAPICMode(Filer *filer, const char *volumeName,
                                                    const char *provenanceUUID,
                                                    BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Moves the records whose volume equals volumeName, or whose provenance
   uuid equals volumeUUID (both exactly; a NULL argument matches nothing),
   out of list into a new list, in order.  NULL when both are NULL. */
WBEMBRISMI_EXPORT WSIList *removeSnapshotsFromList(WSIList *list, const char *volumeName,
                                                   const char *volumeUUID,
                                                   BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Appends copies of the cached snapshots of every volume whose state is
   exactly "online" (of the named volume only when volumeName is given). */
WBEMBRISMI_EXPORT void getSnapshotInfo(BRISMStatus *status, Filer *filer, const char *volumeName,
                                       WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Sends "snapshot-delete" for the snapshot of the volume; the cache keeps
   the snapshot until the next caching run. */
WBEMBRISMI_EXPORT void deleteSnapshot(Filer *filer, const char *volumeName, const char *snapshotName,
                                      BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Deletes the snapshot backing the cached, mapped LUN at lunPath (compared
   exactly).  No such LUN: nothing is sent and the status stays ok. */
WBEMBRISMI_EXPORT void deleteBackingSnapshot(Filer *filer, const char *lunPath,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Splits "/vol/VOLUME/.snapshot/SNAPSHOT" in place: *volume and *snapshot
   point into path (anything after the snapshot name is cut off).  Any
   other shape fails ("Failed to extract leading '/'", "... volume
   prefix", "... volume name", "... snapshot name") and leaves path as it
   was; the outputs are NULL unless the split succeeds. */
WBEMBRISMI_EXPORT void decodeBackingSnapshot(BRISMStatus *status, char *path, char **volume,
                                             char **snapshot) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
