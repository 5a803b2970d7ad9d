/* Worker pools for per-object requests ("fan-outs").

   A fan-out turns every entry of a list reply (or every volume node of a
   device tree) into a KAPIResultHolder, lets up to 30 detached worker
   threads send that object's requests, each on a connection of its own
   (a copy of the Filer), and returns the finished holders as a WSIList.
   The calling thread polls the pool every 2 seconds and asks the continue
   callback; an answer of 0 stops the pool.

   Results: the KAPIBlast_*Data entry points return a new list of holders,
   owned by the caller and freed with KAPIBlast_free, or NULL with the
   failure in the caller's BRISMStatus.  An empty item list starts no
   thread and gives an empty list.  Holders that a per-item failure skipped
   are not in the list; an unreachable storage system fails the fan-out.

   Borrowed: replies and node lists given to the entry points stay the
   caller's and must outlive the call; texts and replies returned by the
   getters belong to the holder.  NULL holders give 0 or NULL.

   Locks: each fan-out has its own mutexes.  The continue callback runs
   with the pool's mutex held and may take the cache settings lock (order:
   cache, pool, settings); it must not take the cache lock. */
#ifndef WBEMBRISMI_KAPIBLASTER_H
#define WBEMBRISMI_KAPIBLASTER_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct WSIList WSIList;
typedef struct vq_elem vq_elem;
typedef struct VolumeInfo VolumeInfo;
typedef struct LocalFSInfo LocalFSInfo;
typedef struct DeviceNodeList DeviceNodeList;
typedef struct WorkerThreadPool WorkerThreadPool;

/* Asked by the owner of a pool at every poll with a fresh ok status: 0
   stops the pool, and so does a failure recorded in the status (its
   message becomes the stop message). */
typedef int (*KAPIContinueFn)(BRISMStatus *status);

#define KAPIBLAST_MAX_THREADS 30
#define KAPIBLAST_SERIAL_SIZE 80

/* Thread slot states of a pool. */
#define KAPIBLAST_THREAD_NOT_ALLOCATED 0
#define KAPIBLAST_THREAD_ALLOCATED 1
#define KAPIBLAST_THREAD_STARTING 2
#define KAPIBLAST_THREAD_START_FAILED 3
#define KAPIBLAST_THREAD_STOPPED_ON_ERROR 5
#define KAPIBLAST_THREAD_RUNNING 6
#define KAPIBLAST_THREAD_FINISHED 7

/* The result of one item. */
typedef struct KAPIResultHolder {
  char *name;               /* LUN path or volume name (owned) */
  VolumeInfo *volume;       /* borrowed: holders made from volume nodes */
  char serialNumber[KAPIBLAST_SERIAL_SIZE]; /* LUNs: at most 79 characters */
  int32_t value;            /* LUNs: space reservation on (0/1); volumes:
                               snapshot reserve percent */
  uint64_t occupiedSize;    /* LUNs */
  vq_elem *reply;           /* owned: "snapshot-list-info",
                               "lun-map-list-info" or raw reserve reply */
  WSIList *localFS;         /* owned list of LocalFSInfo (volume nodes) */
  void (*freeLocalFS)(LocalFSInfo *fs); /* frees the items of localFS */
} KAPIResultHolder;

/* Fan-outs.  Each returns the holders or NULL (see the top). */

/* Per LUN of a "lun-list-info" reply: space reservation, then serial
   number and occupied size. */
WBEMBRISMI_EXPORT WSIList *KAPIBlast_LUNData(Filer *filer, vq_elem *lunReply, uint16_t workerLimit,
                                            KAPIContinueFn continueFn,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* With volume nodes: the local file systems of every named, visible
   volume node.  Else per volume of a "volume-list-info" reply: snapshot
   reserve (unless the reply carries it) and snapshot list. */
WBEMBRISMI_EXPORT WSIList *KAPIBlast_volumeData(Filer *filer, vq_elem *volumeReply,
                                               DeviceNodeList *volumeNodes, uint16_t workerLimit,
                                               KAPIContinueFn continueFn,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Per volume of a "volume-list-info" reply: its raw reserve counters. */
WBEMBRISMI_EXPORT WSIList *KAPIBlast_RAWVolumeReserveData(Filer *filer, vq_elem *volumeReply,
                                                         uint16_t workerLimit,
                                                         KAPIContinueFn continueFn,
                                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Per LUN of a "lun-list-info" reply: its "lun-map-list-info" reply. */
WBEMBRISMI_EXPORT WSIList *KAPIBlast_IGroupData(Filer *filer, vq_elem *lunReply, uint16_t workerLimit,
                                               KAPIContinueFn continueFn,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* 1 when the first "lun-info" of the reply's "luns" carries
   "serial-number", "size-used" and "is-space-reservation-enabled". */
WBEMBRISMI_EXPORT int areRequiredLUNTagsPresent(vq_elem *reply) WBEMBRISMI_NOEXCEPT;
/* 1 when the first "volume-info" of the reply's "volumes" carries
   "snapshot-percent-reserved". */
WBEMBRISMI_EXPORT int areRequiredVolumeTagsPresent(vq_elem *reply) WBEMBRISMI_NOEXCEPT;

/* The first holder whose name equals name ignoring case, or NULL. */
WBEMBRISMI_EXPORT KAPIResultHolder *KAPIBlast_findResultByName(const char *name,
                                                              WSIList *holders) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *KAPIBlast_getLUNSerialNumber(KAPIResultHolder *holder) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint64_t KAPIBlast_getLUNOccupiedSize(KAPIResultHolder *holder) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int KAPIBlast_getReservationInfoEnabled(KAPIResultHolder *holder) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int KAPIBlast_getVolumePercentReserved(KAPIResultHolder *holder) WBEMBRISMI_NOEXCEPT;
/* The kept reply (snapshot list, LUN mappings or raw reserve counters). */
WBEMBRISMI_EXPORT vq_elem *KAPIBlast_getVolumeSnapshots(KAPIResultHolder *holder) WBEMBRISMI_NOEXCEPT;
/* Frees a list of holders; NULL is ignored. */
WBEMBRISMI_EXPORT void KAPIBlast_free(WSIList *holders) WBEMBRISMI_NOEXCEPT;

/* Sets a thread slot's state under the pool's mutex; an index at or above
   the pool's thread count stops the pool instead. */
WBEMBRISMI_EXPORT void WorkerThreadPool_setThreadStatus(WorkerThreadPool *pool, uint16_t index,
                                                       int32_t state) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
