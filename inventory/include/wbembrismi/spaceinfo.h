/* spaceinfo.h: the raw reserve counters of a volume.

   A RawVolumeReserveInfo is a plain value (no owned memory) embedded in
   every VolumeInfo (volumeinfo.h); the counters are filled from the
   storage system's volume performance counters and are 0 when not read.
   Nothing here locks. */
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

typedef struct BRISMStatus BRISMStatus;
typedef struct vq_elem vq_elem;

/* Fills the counters of the volume (ignoring case) from a reply of
   "perf-object-get-instances" of object "volume"; counters the reply
   lacks keep their values, and a value times 8 that would not fit stays
   at the largest counter.  Nothing without a volume name.  Failures of the
   reply's shape go into the status (brism_status.h). */
WBEMBRISMI_EXPORT void setRAWVolumeReserveInfoKAPI(vq_elem *reply, const char *volumeName,
                                                   RawVolumeReserveInfo *info,
                                                   BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
