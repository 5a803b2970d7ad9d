/* Bulk per-system fetch of a 7-mode storage system.

   A FilerKAPIInfo keeps whole list replies ("aggr-list-info",
   "disk-list-info", "volume-list-info", "lun-list-info", ...) and the
   fan-out results of the per-object facts the lists lack; the device-tree
   builders and the inventory readers walk them.  newFilerKAPIStackInfo
   fetches everything; the other newFilerKAPI* calls fetch one named object
   (and what it stands on) with one worker thread.

   Results: the newFilerKAPI* calls return a new record, freed with
   freeFilerKAPIInfo, or NULL with the first failure in the caller's
   BRISMStatus (nothing partial is kept).  A fan-out list left NULL means
   that fan-out did not run; an existing one is the set of entries to keep.

   Ownership: a KAPIResult owns its reply; its list element, entry and name
   point into the reply and live as long as it.  The Filer and connection
   are borrowed and must outlive the record.  yankRootVolumeFromKAPIInfo
   hands the root volume name over (free it with wsifree).

   Locks: none are taken here.  The record belongs to the thread that made
   it; the fan-outs have finished before a call returns. */
#ifndef WBEMBRISMI_KAPI_H
#define WBEMBRISMI_KAPI_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/kapiblaster.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VqServerInfo VqServerInfo;

/* The result of one list request; all NULL: nothing fetched. */
typedef struct KAPIResult {
  vq_elem *reply;        /* the whole "results" element (owned) */
  vq_elem *listElement;  /* whole-list fetch: the reply's list child */
  vq_elem *entryElement; /* named fetch: the first entry of the list */
  const char *entryName; /* named fetch: that entry's name text */
} KAPIResult;

typedef struct FilerKAPIInfo {
  Filer *filer;              /* borrowed; copied per worker */
  VqServerInfo *connection;  /* borrowed; carries the list requests */
  uint16_t workerLimit;      /* most workers per fan-out */
  KAPIContinueFn continueFn; /* asked by the fan-outs every 2 s */
  char *rootVolumeName;      /* "volume-get-root-name" (owned) */
  KAPIResult disks;            /* "disk-list-info" */
  KAPIResult aggregates;       /* "aggr-list-info" */
  KAPIResult volumes;          /* "volume-list-info" */
  KAPIResult rawVolumeReserve; /* "perf-object-get-instances" of "volume" */
  KAPIResult luns;             /* "lun-list-info" */
  KAPIResult lunStats;         /* "lun-stats-list-info" */
  KAPIResult igroups;          /* "igroup-list-info" */
  WSIList *volumeFanOut;     /* KAPIResultHolder: snapshot reserve and list */
  WSIList *lunFanOut;        /* KAPIResultHolder: reservation, serial, size */
  WSIList *igroupFanOut;     /* KAPIResultHolder: "lun-map-list-info" */
  WSIList *rawReserveFanOut; /* KAPIResultHolder: raw reserve counters */
  /* The release read by the raw-reserve step ("system-get-version"), so
     that readers of this record need not ask the cache for it. */
  int32_t versionKnown;      /* 1 once the fields below are set */
  int32_t majorVersion;
  int32_t minorVersion;
  int32_t microVersion;
  int32_t isClustered;       /* the storage system's own answer */
} FilerKAPIInfo;

/* Sends request on connection and fills result.  Without nameFilter the
   result keeps the reply and its listTag child; with one, the reply's
   first entryTag entry must carry nameTag equal to nameFilter ignoring
   case.  Nothing happens without request, listTag or result. */
WBEMBRISMI_EXPORT void runAPI(vq_elem *request, VqServerInfo *connection, const char *nameFilter,
                             const char *nameTag, const char *entryTag, const char *listTag,
                             KAPIResult *result, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Frees the reply and empties the slot; NULL is ignored. */
WBEMBRISMI_EXPORT void clearKAPIResult(KAPIResult *result) WBEMBRISMI_NOEXCEPT;

/* Everything: aggregates, disks, volumes with their fan-out, raw volume
   reserve, LUNs with statistics and fan-out, initiator groups with the
   LUN-mapping fan-out. */
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPIStackInfo(Filer *filer, VqServerInfo *connection,
                                                      uint16_t workerLimit,
                                                      KAPIContinueFn continueFn,
                                                      BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPIAggregateInfo(Filer *filer, VqServerInfo *connection,
                                                          const char *aggregateName,
                                                          BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The volume, its containing aggregate and its raw reserve counters. */
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPIVolumeStackInfo(Filer *filer, VqServerInfo *connection,
                                                            const char *volumeName,
                                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPILUNInfo(Filer *filer, VqServerInfo *connection,
                                                    const char *lunPath,
                                                    BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The LUN and the volume stack of its volume. */
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPILUNStackInfo(Filer *filer, VqServerInfo *connection,
                                                         const char *lunPath,
                                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPIIGroupStackInfo(Filer *filer, VqServerInfo *connection,
                                                            const char *igroupName,
                                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The aggregate and every disk. */
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPIAggregateStackInfo(Filer *filer, VqServerInfo *connection,
                                                               const char *aggregateName,
                                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT FilerKAPIInfo *newFilerKAPIDiskInfo(Filer *filer, VqServerInfo *connection,
                                                     const char *diskName,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Frees the record and everything it owns; NULL is ignored. */
WBEMBRISMI_EXPORT void freeFilerKAPIInfo(FilerKAPIInfo *info) WBEMBRISMI_NOEXCEPT;
/* The root volume name, now the caller's; the field becomes NULL. */
WBEMBRISMI_EXPORT char *yankRootVolumeFromKAPIInfo(FilerKAPIInfo *info) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
