/* plexinfo.h: PlexInfo, one plex of a 7-mode aggregate, and the
   extent-status lists of plexes and aggregates.

   An extent-status list is a WSIList whose elements are separately
   allocated uint16_t cells (malloc blocks, each freed with wsifree), each
   code (raidinfo.h) at most once, in the order first added.

   A record owns its name, its extent-status list and its list of RAID-group
   names (texts).  copyPlexInfo makes a deep copy: a list the source lacks
   stays absent; NULL only when memory runs out, or for NULL.  freePlexInfo
   frees the name, both lists with their elements and the record (NULL
   ignored).  The builder takes no lock; the cached reader takes the cache
   lock itself. */
#ifndef WBEMBRISMI_PLEXINFO_H
#define WBEMBRISMI_PLEXINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

typedef struct PlexInfo {
  char *name;
  WSIList *extentStatuses;  /* of uint16_t cells */
  WSIList *raidGroupNames;  /* of texts, in node order */
  uint16_t minimumParityCount;
  uint16_t raidGroupCount;
  uint64_t totalBlocks;
  uint64_t dataBlocks;
  uint16_t healthState;
} PlexInfo;

WBEMBRISMI_EXPORT PlexInfo *copyPlexInfo(const PlexInfo *plex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freePlexInfo(PlexInfo *plex) WBEMBRISMI_NOEXCEPT;
/* A new list with a new cell per cell, in order; NULL for NULL or when
   memory runs out (then nothing is left allocated). */
WBEMBRISMI_EXPORT WSIList *copyPlexExtentStatusList(WSIList *statuses) WBEMBRISMI_NOEXCEPT;
/* A new cell holding the same code; NULL for NULL or no memory. */
WBEMBRISMI_EXPORT uint16_t *copyExtentStatusValue(const uint16_t *cell) WBEMBRISMI_NOEXCEPT;

typedef struct BRISMStatus BRISMStatus;
typedef struct DeviceNodeList DeviceNodeList;
typedef struct Filer Filer;

/* A new PlexInfo named name, rolled up from the RAIDInfo records of the
   member RAID-group nodes in order (name-only placeholders are left out):
   their names, their extent statuses (each once), the smallest parity
   count, the sums of their blocks, their count, and health 5 when the
   smallest parity count is above 0, else 10.  Without members: extent
   statuses {10}, health 10, counts 0.  NULL on failure
   ("PlexInfo:Insufficient memory", "PlexInfo:Insufficient Memory").
   Takes no lock. */
WBEMBRISMI_EXPORT PlexInfo *getPlexInfoKAPI(const char *name, DeviceNodeList *raidGroups,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A copy of the first cached plex whose name equals nameFilter ignoring
   case (NULL: the first), or NULL (also on failure,
   "PlexInfo:Insufficient memory").  Free with freePlexInfo.  Takes and
   releases the cache lock: never call it while holding a cache entry. */
WBEMBRISMI_EXPORT PlexInfo *getPlexInfo(BRISMStatus *status, Filer *filer,
                                        const char *nameFilter) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
