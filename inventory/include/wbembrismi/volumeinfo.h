/* volumeinfo.h: VolumeInfo, one volume of a storage system.

   A record owns its eight texts, its snapshot list (a WSIList of
   SnapshotInfo, snapshotinfo.h) and its plex-name list (a WSIList of
   texts); every owned block comes from malloc.  freeVolume frees all of it
   (NULL ignored); freeVolumeInfo frees a WSIList of records and the list.
   copyVolumeInfo copies every field; a text or list that is absent (NULL)
   in the source stays absent in the copy, and the copy is NULL only when
   memory runs out (what was made is freed).  The yank calls hand one text
   to the caller, who frees it with wsifree, and leave the field NULL.
   Nothing here locks: records in the cache are read under the cache lock
   of their holder. */
#ifndef WBEMBRISMI_VOLUMEINFO_H
#define WBEMBRISMI_VOLUMEINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/spaceinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

/* volumeType, and the type argument of the readers (3 = any). */
enum {
  BRISM_VOLUME_FLEXIBLE = 1,
  BRISM_VOLUME_TRADITIONAL = 2,
  BRISM_VOLUME_ANY = 3
};

/* clusterModeType: the cluster-mode "type" text. */
enum {
  BRISM_CMODE_VOLUME_RW = 0,
  BRISM_CMODE_VOLUME_LS = 1,
  BRISM_CMODE_VOLUME_DP = 2,
  BRISM_CMODE_VOLUME_DC = 3,
  BRISM_CMODE_VOLUME_TMP = 4
};

typedef struct VolumeInfo {
  char *uuid;
  char *name;                /* NULL only in placeholder volumes */
  char *containingAggregate;
  int32_t volumeType;        /* BRISM_VOLUME_FLEXIBLE or _TRADITIONAL */
  int32_t isRoot;
  int32_t spaceReservationEnabled;
  char *spaceGuarantee;      /* may be NULL */
  uint8_t online;
  uint8_t isFixtor;          /* write-once volume */
  char *junctionPath;        /* may be NULL */
  int32_t clusterModeType;   /* BRISM_CMODE_VOLUME_* */
  char *state;
  char *raidStatus;
  uint64_t filesTotal;
  uint64_t sizeUsed;         /* bytes */
  uint64_t sizeTotal;
  uint64_t sizeAvailable;
  int8_t plexCount;
  uint16_t redundancy;
  int8_t snapshotReservePercent;
  char *mirrorStatus;        /* may be NULL */
  uint8_t unrecoverable;
  RawVolumeReserveInfo rawReserve;
  WSIList *snapshots;        /* of SnapshotInfo */
  WSIList *plexNames;        /* of texts */
} VolumeInfo;

/* Deep copy; NULL for NULL or when memory runs out. */
WBEMBRISMI_EXPORT VolumeInfo *copyVolumeInfo(const VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeVolume(VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeVolumeInfo(WSIList *volumes) WBEMBRISMI_NOEXCEPT;
/* The field's text, now the caller's; NULL for a NULL record. */
WBEMBRISMI_EXPORT char *yankVolumeName(VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *yankVolumeUUID(VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *yankVolumeState(VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *yankVolumeRAIDStatus(VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
/* 1 when a record of the list has that name, ignoring case; else 0 (also
   for a NULL list or name). */
WBEMBRISMI_EXPORT int isVolumeNamePresent(WSIList *volumes, const char *name) WBEMBRISMI_NOEXCEPT;

typedef struct VqServerInfo VqServerInfo;
typedef struct BRISMStatus BRISMStatus;

/* The root volume's name ("volume-get-root-name" on connection), a new
   text freed with wsifree; NULL with the failure in status. */
WBEMBRISMI_EXPORT char *getRootVolumeNameKAPI(VqServerInfo *connection,
                                              BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Readers ----

   Failures go into the status record (brism_status.h); a call that finds
   it failed does nothing, and records appended before a failure stay in
   the caller's list.  Records appended to a caller's list, and those
   returned, are the caller's (freeVolume, freeVolumeInfo).

   The builders (getVolumeInfoKAPI, getVolumeIterKAPICMode) take no lock
   and may run under the cache lock.  The cached readers (getVolumeInfo,
   findVolume, isVolumeOnline, getRootVolumeName) lock the system's cache
   entry themselves (devicecacher.h): never call them while holding it. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct VqServerInfo VqServerInfo;
typedef struct FilerKAPIInfo FilerKAPIInfo;
typedef struct DeviceNode DeviceNode;

/* 7-mode: appends a record for every "volume-info" entry of the bulk
   fetch's volume reply that passes the name filter (ignoring case; NULL
   passes) and stands in the aggregate node's record.  The snapshot
   reserve of a volume that is not online follows the release the fetch
   read, never the cache. */
WBEMBRISMI_EXPORT void getVolumeInfoKAPI(FilerKAPIInfo *kapi, const char *nameFilter, DeviceNode *aggregateNode,
                                         WSIList *list, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Cluster mode: appends a record for every "volume-get-iter" record on
   the connection (narrowed to the name when given), except vserver root
   volumes and records without a name. */
WBEMBRISMI_EXPORT void getVolumeIterKAPICMode(Filer *filer, VqServerInfo *connection, const char *nameFilter,
                                              WSIList *list, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Mounts a cluster-mode volume at "/" NAME ("volume-mount" on the Filer's
   connection) and records the junction path; nothing is sent for a volume
   without a name, with a junction path, or of type dp or tmp. */
WBEMBRISMI_EXPORT void populateJunction(Filer *filer, BRISMStatus *status, VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;

/* Appends a copy of every cached volume whose uuid, name and containing
   aggregate pass their filters (ignoring case; NULL passes) and whose
   type is volumeType (BRISM_VOLUME_ANY: any).  unused is ignored. */
WBEMBRISMI_EXPORT void getVolumeInfo(BRISMStatus *status, Filer *filer, const char *uuid, const char *name,
                                     const char *aggregate, int volumeType, int unused,
                                     WSIList *list) WBEMBRISMI_NOEXCEPT;
/* The first such copy, or NULL. */
WBEMBRISMI_EXPORT VolumeInfo *findVolume(Filer *filer, const char *uuid, const char *name, int volumeType,
                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 1 when the cached volume with that uuid has the state "online" exactly. */
WBEMBRISMI_EXPORT int isVolumeOnline(Filer *filer, const char *uuid, int volumeType,
                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A copy of the cached root volume name (free with wsifree); none cached
   reads as "Insufficient memory". */
WBEMBRISMI_EXPORT char *getRootVolumeName(BRISMStatus *status, Filer *filer) WBEMBRISMI_NOEXCEPT;

/* ---- Resizing ----

   Sizes are bytes.  The size text of a request is the first of t (2^40),
   g (2^30), m (2^20) and k (2^10) whose whole quotient exceeds 100, that
   quotient plus one with the unit's letter ("201g"), or the size plus
   one without a letter; a new text freed with wsifree, NULL with the
   failure in the status (also when it was failed already).

   changeFlexibleVolumeSize sends "volume-size" on the Filer's connection;
   once it passed, the cache entry is brought up to date
   (FilerCache_modifyVolume, devicecacher.h), whose failure is logged and
   not reported.  growLUNFlexibleVolume reads the LUN and its volume from
   the cache (each read locks the entry for its length) and then resizes
   the volume when the LUN needs more room: never call either while
   holding the entry.  Their first argument is not used. */

WBEMBRISMI_EXPORT char *getFlexibleVolumeSizeString(uint64_t size, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void changeFlexibleVolumeSize(void *unused, VolumeInfo *volume, Filer *filer, uint64_t newSize,
                                                BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Grows the volume of the cached LUN at path (exact) so that the LUN can
   reach size bytes (growthType 2: twice its present size), with 6 %
   headroom, counting nine tenths of the volume's free space; nothing is
   sent when the LUN is not smaller or the free space is enough.  5 when
   the LUN is not in the cache (or its volume is offline), else 4, also on
   failure: the outcome is in the status. */
WBEMBRISMI_EXPORT int growLUNFlexibleVolume(void *unused, Filer *filer, const char *lunPath, int growthType,
                                            uint64_t size, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* x*c + floor(x/10)*f + h, modulo 2^64. */
WBEMBRISMI_EXPORT uint64_t getOffsetSize(uint64_t x, uint64_t c, uint64_t f, uint64_t h) WBEMBRISMI_NOEXCEPT;
/* floor((x - h) * 10 / (10*c + f)), modulo 2^64; 0 when the divisor is
   0 (modulo 2^64). */
WBEMBRISMI_EXPORT uint64_t getInverseOffsetSize(uint64_t x, uint64_t c, uint64_t f,
                                                uint64_t h) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
