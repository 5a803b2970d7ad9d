/* qtreeinfo.h: QTreeInfo, one qtree of a plain qtree listing, and the
   uncached listing itself (7-mode "qtree-list", cluster mode
   "qtree-list-iter", chosen by the Filer's cluster-mode flag).

   A record owns its five texts (malloc blocks, absent ones NULL).  freeQTree
   frees them and the record (NULL ignored); freeQTreeInfo frees a WSIList
   of records and the list.

   The listing uses the Filer's own connection (one thread at a time);
   failures go into the caller's status, and qtrees appended before one
   stay in the caller's list.  Nothing here locks. */
#ifndef WBEMBRISMI_QTREEINFO_H
#define WBEMBRISMI_QTREEINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;
typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct vq_elem vq_elem;

typedef struct QTreeInfo {
  int32_t id;           /* 0 when absent */
  char *oplocks;
  char *qtree;
  char *securityStyle;
  char *status;
  char *volume;
} QTreeInfo;

/* Appends one QTreeInfo per qtree (of that volume when one is named) to
   list. */
WBEMBRISMI_EXPORT void getQTreeInfo(BRISMStatus *status, Filer *filer, const char *volume,
                                    WSIList *list) WBEMBRISMI_NOEXCEPT;
/* The cluster-mode half of getQTreeInfo: pages of 1000 records. */
WBEMBRISMI_EXPORT void getQTreeInfoCMode(BRISMStatus *status, Filer *filer, const char *volume,
                                         WSIList *list) WBEMBRISMI_NOEXCEPT;
/* A new record from a "qtree-info" entry; NULL with "Insufficient memory"
   when it cannot be made. */
WBEMBRISMI_EXPORT QTreeInfo *createQTree(vq_elem *entry, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* createQTree and append; "Insufficient memory" when either fails. */
WBEMBRISMI_EXPORT void addOneQTree(BRISMStatus *status, vq_elem *entry, WSIList *list) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeQTree(QTreeInfo *qtree) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeQTreeInfo(WSIList *qtrees) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
