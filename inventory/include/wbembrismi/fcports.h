/* fcports.h: FCTPInfo, one FC target port; ISCSIProtEndPt, one iSCSI
   portal; ISCSIProtEndPtFilter, the caller's filter of the portal reader;
   and the WWN form of a port or node name.

   Records own their texts and the portal's interface-name list (malloc
   blocks).  The copies are deep (an absent text or list stays absent) and
   return NULL for NULL or when memory runs out, then with "Insufficient
   memory" in the status and nothing half-built.  The free calls free the
   texts, the name list and the record (NULL ignored).  A filter's texts are
   borrowed; a NULL filter or field tests nothing.  Texts from
   getWWNfromMACAddress come from malloc and are freed with wsifree.
   Nothing here locks. */
#ifndef WBEMBRISMI_FCPORTS_H
#define WBEMBRISMI_FCPORTS_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct WSIList WSIList;

typedef struct FCTPInfo {
  char *name;          /* never NULL as built */
  char *nodeName;      /* as the storage system gives it; may be NULL */
  int32_t portAddress;
  int32_t portId;
  int64_t packetSize;
  int64_t dataLinkRate;
  char *portWWN;       /* WWN form of "port-name"; never NULL as built */
  char *state;         /* may be NULL */
  char *systemName;    /* "BRISM:" and the system id */
} FCTPInfo;

typedef struct ISCSIProtEndPt {
  char *interfaceName;     /* never NULL as built */
  int32_t portalGroupTag;
  char *ipAddress;         /* may be NULL */
  int32_t ipPort;
  char *nodeName;          /* the storage system's iSCSI node name */
  uint16_t reserved;       /* always 0 */
  int32_t portalIndex;     /* 1-based portal row; 0 when none */
  WSIList *interfaceNames; /* of texts */
} ISCSIProtEndPt;

typedef struct ISCSIProtEndPtFilter {
  const char *portalGroupTag; /* decimal text */
  const char *interfaceName;
  const char *reserved1;      /* not read */
  const char *ipAddress;
  const char *reserved2;      /* not read */
  const char *port;           /* decimal number from its first digit */
} ISCSIProtEndPtFilter;

WBEMBRISMI_EXPORT FCTPInfo *copyFCTPInfo(const FCTPInfo *port, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeFCTPInfo(FCTPInfo *port) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT ISCSIProtEndPt *copyISCSIProtEndPt(const ISCSIProtEndPt *portal,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeISCSIProtEndPt(ISCSIProtEndPt *portal) WBEMBRISMI_NOEXCEPT;
/* The text up to its first line feed, without ':' and blanks, lower-case
   letters made upper case ("50:0a:09:81" gives "500A0981"); NULL for NULL
   or when memory runs out. */
WBEMBRISMI_EXPORT char *getWWNfromMACAddress(const char *text) WBEMBRISMI_NOEXCEPT;

/* ---- Readers and filtered copies ----

   Readers of a caching run use the Filer record's connection and return a
   new list (WSIList_free with freeFCTPInfo or freeISCSIProtEndPt), an empty
   one for a system without ports, NULL on failure with no partial list.
   The portal readers read the iSCSI node name first and send nothing more
   without one.  getFCTPList and getISCSIList copy from the cache entry
   (FilerCache_lockEntry): never call them with the cache lock held. */

typedef struct Filer Filer;
typedef struct vq_elem vq_elem;

/* One record of a reply entry; the Filer record's mode names the fields.
   NULL (status untouched) for a NULL entry. */
WBEMBRISMI_EXPORT FCTPInfo *createFCTPInfo(Filer *filer, vq_elem *entry, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT ISCSIProtEndPt *createISCSIProtEndPt(Filer *filer, vq_elem *entry, const char *nodeName,
                                                       uint16_t reserved, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Appends a record per child of a 7-mode adapter list; stops at the first
   failure. */
WBEMBRISMI_EXPORT void getFCPConfigAdapterInfo(Filer *filer, BRISMStatus *status, vq_elem *listElement,
                                               WSIList *list) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT WSIList *getFCPInterfaceInfoKAPI(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT WSIList *getFCPInterfaceInfoKAPICMode(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 7-mode portals with their index in the SNMP portal table. */
WBEMBRISMI_EXPORT WSIList *getISCSIInterfaceInfoKAPI(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT WSIList *getISCSIInterfaceInfoKAPICMode(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Copies of the cached ports whose name and port WWN equal the filters
   ignoring case (NULL passes all). */
WBEMBRISMI_EXPORT WSIList *getFCTPList(Filer *filer, const char *portWWNFilter, const char *nameFilter,
                                       BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Copies of the cached portals that pass the filter (NULL passes all); the
   third argument is not read.  A port text without a digit matches none. */
WBEMBRISMI_EXPORT WSIList *getISCSIList(Filer *filer, const ISCSIProtEndPtFilter *filter, const void *unused,
                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The first portal of list with that tag (borrowed), or NULL. */
WBEMBRISMI_EXPORT ISCSIProtEndPt *findPortalInList(WSIList *list, int32_t tag) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
