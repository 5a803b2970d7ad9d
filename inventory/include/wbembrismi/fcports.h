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

#ifdef __cplusplus
}
#endif

#endif
