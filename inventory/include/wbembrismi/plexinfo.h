/* plexinfo.h: PlexInfo, one plex of a 7-mode aggregate, and the
   extent-status lists of plexes and aggregates.

   An extent-status list is a WSIList whose elements are separately
   allocated uint16_t cells (malloc blocks, each freed with wsifree), each
   code (raidinfo.h) at most once, in the order first added.

   A record owns its name, its extent-status list and its list of RAID-group
   names (texts).  copyPlexInfo makes a deep copy: a list the source lacks
   stays absent; NULL only when memory runs out, or for NULL.  freePlexInfo
   frees the name, both lists with their elements and the record (NULL
   ignored).  Nothing here locks. */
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

#ifdef __cplusplus
}
#endif

#endif
