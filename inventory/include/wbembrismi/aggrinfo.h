/* aggrinfo.h: AggregateInfo, one aggregate or traditional volume of a
   7-mode storage system.

   A record owns its four texts and its extent-status list (plexinfo.h).
   copyAggregateInfo makes a deep copy (an absent text or list stays
   absent; NULL only when memory runs out, or for NULL); freeAggregate frees
   the texts, the list with its cells and the record (NULL ignored);
   freeAggregateInfo frees a WSIList of records and the list.
   copyAggregateExtentStatus returns a new copy of the record's list;
   yankAggregateExtentStatus hands the record's own list to the caller and
   leaves the field NULL.  Either list is freed with WSIList_free and
   wsifree.  The builder takes no lock; the cached readers take the cache
   lock themselves. */
#ifndef WBEMBRISMI_AGGRINFO_H
#define WBEMBRISMI_AGGRINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

/* type; the readers' type filter also takes BRISM_AGGREGATE_ANY_TYPE */
enum {
  BRISM_AGGREGATE = 1,
  BRISM_AGGREGATE_TRADITIONAL_VOLUME = 2,
  BRISM_AGGREGATE_ANY_TYPE = 3
};

typedef struct AggregateInfo {
  char *name;
  char *uuid;
  uint8_t raid4;
  uint8_t raid0;
  uint8_t raidDp;
  uint8_t reconstruct;
  char *mirrorStatus;
  uint8_t growing;
  uint8_t initializing;
  uint8_t online;
  uint64_t sizeUsed;          /* bytes */
  uint64_t sizeTotal;
  uint64_t sizeAvailable;
  uint16_t diskCount;
  int32_t type;               /* BRISM_AGGREGATE or _TRADITIONAL_VOLUME */
  char *state;
  WSIList *extentStatuses;    /* of uint16_t cells */
  uint16_t plexCount;
  uint16_t parityCount;
  uint16_t raidGroupCount;
  uint64_t totalBlocks;
  uint64_t dataBlocks;
  uint16_t healthState;
} AggregateInfo;

WBEMBRISMI_EXPORT AggregateInfo *copyAggregateInfo(const AggregateInfo *aggregate) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeAggregate(AggregateInfo *aggregate) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeAggregateInfo(WSIList *aggregates) WBEMBRISMI_NOEXCEPT;
/* NULL for NULL, for a record without a list, or when memory runs out. */
WBEMBRISMI_EXPORT WSIList *copyAggregateExtentStatus(const AggregateInfo *aggregate) WBEMBRISMI_NOEXCEPT;
/* The record's list (may be NULL), now the caller's; NULL for NULL. */
WBEMBRISMI_EXPORT WSIList *yankAggregateExtentStatus(AggregateInfo *aggregate) WBEMBRISMI_NOEXCEPT;

typedef struct BRISMStatus BRISMStatus;
typedef struct DeviceNodeList DeviceNodeList;
typedef struct Filer Filer;
typedef struct vq_elem vq_elem;

/* A new AggregateInfo of the first entry of the "aggr-list-info" reply's
   "aggregates" whose "name" equals nameFilter ignoring case (NULL: the
   first), rolled up over the PlexInfo records of the member plex nodes
   (name-only placeholders are left out).  Every entry examined must have
   "uuid" and "name"; the one built also "raid-status", "mirror-status"
   and "plexes".  NULL on failure, with the texts "AggregateInfo:..."
   (among them "AggregateInfo:Aggregate does not exist in KAPI results"
   when no entry passes).  Takes no lock: the cache's builders and updates
   call it. */
WBEMBRISMI_EXPORT AggregateInfo *getAggregateInfoKAPI(vq_elem *reply, const char *nameFilter,
                                                      DeviceNodeList *plexes,
                                                      BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Appends to aggregates (the caller's list, free with freeAggregateInfo)
   a copy of every cached aggregate whose uuid and name equal the filters
   ignoring case (NULL passes) and whose type equals type (or type is
   BRISM_AGGREGATE_ANY_TYPE).  reserved is not read.  The copies made
   before a failure ("AggregateInfo:Insufficient memory") stay.  Takes and
   releases the cache lock: never call it while holding a cache entry. */
WBEMBRISMI_EXPORT void getAggregateInfo(BRISMStatus *status, Filer *filer, const char *uuidFilter,
                                        const char *nameFilter, int32_t type, int32_t reserved,
                                        WSIList *aggregates) WBEMBRISMI_NOEXCEPT;
/* A copy of the one cached aggregate that passes the same filters; NULL
   when none or more than one does (no failure then), or on failure.
   Free with freeAggregate. */
WBEMBRISMI_EXPORT AggregateInfo *findAggregateInfo(BRISMStatus *status, Filer *filer, const char *uuidFilter,
                                                   const char *nameFilter, int32_t type) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
