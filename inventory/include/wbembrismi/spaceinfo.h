/* spaceinfo.h: the raw reserve counters of a volume, the space figures
   computed from them, and the storage system's performance counters
   ("perf-object-get-instances").

   A RawVolumeReserveInfo is a plain value (no owned memory) embedded in
   every VolumeInfo (volumeinfo.h); the counters are filled from the
   storage system's volume performance counters and are 0 when not read.

   The reads send one request on the Filer's own connection and write only
   the caller's outputs; outputs may be NULL where marked.  Failures go
   into the status record (brism_status.h); a call that finds it failed
   sends nothing.  A refused request reads "Filer return: REASON".
   Nothing here locks or touches the cache: calls may run on any thread
   (one thread per connection at a time). */
#ifndef WBEMBRISMI_SPACEINFO_H
#define WBEMBRISMI_SPACEINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Block counters are stored in the reported unit times 8; the two
   percentages as reported. */
typedef struct RawVolumeReserveInfo {
  uint64_t total;                  /* T: "wv_fsinfo_blks_total" */
  uint64_t reserve;                /* R: "wv_fsinfo_blks_reserve" */
  uint64_t snapshotReservePercent; /* "wv_fsinfo_blks_snap_reserve_pct" */
  uint64_t used;                   /* U: "wv_fsinfo_blks_used" */
  uint64_t usedByPlane0;           /* P: "wv_fsinfo_blks_used_by_plane0" */
  uint64_t reservedHoles;          /* H: "wv_fsinfo_blks_blks_rsrv_holes" */
  uint64_t reservedOverwrite;      /* O: "wv_fsinfo_blks_blks_rsrv_overwrite" */
  uint64_t overwriteSliderPercent; /* L: "wv_fsinfo_blks_overwrite_slider_pct" */
  uint64_t snapshotReserve;        /* S: "wvblk_snap_reserve" */
} RawVolumeReserveInfo;

/* Sets all nine counters to 0; NULL is ignored. */
WBEMBRISMI_EXPORT void zeroRawVolumeReserveInfo(RawVolumeReserveInfo *info) WBEMBRISMI_NOEXCEPT;

typedef struct vq_elem vq_elem;
typedef struct Filer Filer;
typedef struct BRISMStatus BRISMStatus;

/* The "perf-object-get-instances" request for object "volume" with the
   nine raw reserve counters, for one volume (NULL: every volume); freed
   with freeElement.  NULL with "Insufficient memory".  The Filer is not
   used. */
WBEMBRISMI_EXPORT vq_elem *prepareRAWVolumeReserveInfoAPI(Filer *filer, const char *volumeName,
                                                          BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

typedef struct vq_iterator vq_iterator;

/* Fills the counters of the volume (ignoring case) from a reply of
   "perf-object-get-instances" of object "volume"; counters the reply
   lacks keep their values, and a value times 8 that would not fit stays
   at the largest counter.  Nothing without a volume name.  Failures of the
   reply's shape go into the status (brism_status.h). */
WBEMBRISMI_EXPORT void setRAWVolumeReserveInfoKAPI(vq_elem *reply, const char *volumeName,
                                                   RawVolumeReserveInfo *info,
                                                   BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Space figures ----

   Differences that would go below 0 give 0, sums that would pass the
   largest 64-bit value stay at it, and percentages above 100 count as
   100.  Any output may be NULL. */

/* The figures of a volume from its stored counters (no request), with
   X = total - reserve - snapshot reserve, W = used - used by plane 0,
   C = W - snapshot reserve, F = reserved overwrite * (100 - slider) / 100
   and K = F + used by plane 0 + C + reserved holes, at most X:
   unused1 and unused3 0; overwriteReserve F; snapshotReserve the snapshot
   reserve; used W; size by the guarantee ("volume": total - reserve;
   "file": W + K; "none", or reservation disabled (0): W + K - holes; any
   other text or NULL: 0); available X - K; total; snapshotReservePercent. */
WBEMBRISMI_EXPORT void GetFlexVolumeReserveInfo(const RawVolumeReserveInfo *info, int spaceReservationEnabled,
                                                const char *spaceGuarantee, uint64_t *unused1,
                                                uint64_t *overwriteReserve, uint64_t *unused3,
                                                uint64_t *snapshotReserve, uint64_t *used, uint64_t *size,
                                                uint64_t *available, uint64_t *total,
                                                uint64_t *snapshotReservePercent) WBEMBRISMI_NOEXCEPT;
/* The same figures from the live counters of one instance of object
   ("volume" or "aggregate"), except that size is always total - reserve.
   1 once the reply was read (a counter without name or value then fails
   the status, and the figures hold what the counters before it gave), 0
   when the request or the reply failed (outputs untouched). */
WBEMBRISMI_EXPORT int GetVolumeReserveInfo(Filer *filer, const char *object, const char *instance,
                                           uint64_t *unused1, uint64_t *overwriteReserve, uint64_t *unused3,
                                           uint64_t *snapshotReserve, uint64_t *used, uint64_t *size,
                                           uint64_t *available, uint64_t *total, uint64_t *snapshotReservePercent,
                                           BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The live size (total - reserve) of an aggregate (kind holds "aggr") or
   a volume (any other kind, NULL too) into *size (0 when the read
   failed); the result of GetVolumeReserveInfo. */
WBEMBRISMI_EXPORT int getEntitySpaceData(Filer *filer, const char *instance, const char *kind, uint64_t *size,
                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Counters ---- */

/* Adds value * 8 of every counter of that name (exact) in the first
   instance of object to *total (not zeroed first); *timestamp (may be
   NULL) from the reply's "timestamp" when it has one.  1 once the reply
   was read, else 0. */
WBEMBRISMI_EXPORT int perfGetCounter(Filer *filer, const char *object, const char *counter, uint64_t *total,
                                     uint64_t *timestamp, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Sends the request for object with the counters (a list ending with
   NULL; NULL: all of them) of one instance (NULL: all) and returns its
   reply (freeElement) with *counters an iterator over the counters of its
   first "instance-data" (releaseIterator; counters may be NULL for none);
   *timestamp (may be NULL) as for perfGetCounter.  NULL on failure, with
   nothing to free. */
WBEMBRISMI_EXPORT vq_elem *perfGetObjectInstanceHelper(Filer *filer, const char *object,
                                                       const char *const *counterNames, const char *instance,
                                                       uint64_t *timestamp, vq_iterator **counters,
                                                       BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* One counter of one instance of object "lun" (the instance is the path,
   or PATH-SUFFIX with a suffix), "aggregate", "volume" or "disk": *value
   (may be NULL) the value as reported of the last counter of that name
   (exact) in the first instance, untouched when there is none; *timestamp
   as for perfGetCounter.  Without a counter name nothing is sent and the
   result is 0; otherwise 1 when the status is still ok. */
WBEMBRISMI_EXPORT int perfGetObjectInstanceLUN(Filer *filer, const char *path, const char *suffix,
                                               const char *counter, uint64_t *value, uint64_t *timestamp,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int perfGetObjectInstanceAGGR(Filer *filer, const char *instance, const char *counter,
                                                uint64_t *value, uint64_t *timestamp,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int perfGetObjectInstanceVOL(Filer *filer, const char *instance, const char *counter,
                                               uint64_t *value, uint64_t *timestamp,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int perfGetObjectInstanceDisk(Filer *filer, const char *instance, const char *counter,
                                                uint64_t *value, uint64_t *timestamp,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The value as reported of the last counter of that name (ignoring case)
   under the "counters" of an "instance-data" element; 0 when there is
   none. */
WBEMBRISMI_EXPORT uint64_t getPerfCounterValue(vq_elem *instanceData, const char *counter,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Zeroes the five outputs, then adds the values as reported of the first
   "fcp" instance's counters "fcp_ops", "fcp_read_data",
   "fcp_write_data", "fcp_partner_read_ops" and "fcp_partner_write_ops"
   (exact names) to them; any output may be NULL.  1 once the reply was
   read, else 0. */
WBEMBRISMI_EXPORT int getFCTargetPortInfo(Filer *filer, uint64_t *ops, uint64_t *readData, uint64_t *writeData,
                                          uint64_t *partnerReadOps, uint64_t *partnerWriteOps,
                                          BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The decimal text as an unsigned 64-bit number; 0 for NULL, for a text
   that does not begin with a digit (after white space) and for one too
   large. */
WBEMBRISMI_EXPORT uint64_t ATOLL(const char *text) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
