/* storagesync.h: TandrelInfo, one volume-mirror relation.

   A record owns its four texts (malloc blocks; all four present in a
   record built from a reply).  freeTandrel frees them and the record (NULL
   ignored); freeTandrelInfo frees a WSIList of records and the list.
   Nothing here locks. */
#ifndef WBEMBRISMI_STORAGESYNC_H
#define WBEMBRISMI_STORAGESYNC_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

typedef struct TandrelInfo {
  char *sourceLocation;      /* "system:volume" or "system:/vol/volume[/path]" */
  char *destinationLocation;
  char *state;
  char *status;
  int32_t mirrorTimestamp;   /* 0 when absent */
} TandrelInfo;

WBEMBRISMI_EXPORT void freeTandrel(TandrelInfo *relation) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeTandrelInfo(WSIList *relations) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
