/* qtreeinfo.h: QTreeInfo, one qtree of a plain qtree listing.

   A record owns its five texts (malloc blocks, absent ones NULL).  freeQTree
   frees them and the record (NULL ignored); freeQTreeInfo frees a WSIList
   of records and the list.  Nothing here locks. */
#ifndef WBEMBRISMI_QTREEINFO_H
#define WBEMBRISMI_QTREEINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

typedef struct QTreeInfo {
  int32_t id;           /* 0 when absent */
  char *oplocks;
  char *qtree;
  char *securityStyle;
  char *status;
  char *volume;
} QTreeInfo;

WBEMBRISMI_EXPORT void freeQTree(QTreeInfo *qtree) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeQTreeInfo(WSIList *qtrees) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
