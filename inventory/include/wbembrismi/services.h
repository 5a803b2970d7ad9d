/* services.h: CIFSServerInfo, the CIFS server of one storage system.

   A record owns its four texts (malloc blocks; absent ones NULL).
   newCIFSServerInfo makes a zero-filled record ("Insufficient memory" in
   the status and NULL when it cannot).  copyCIFSServerInfo copies the four
   texts and two flags (an absent text stays absent; NULL for NULL or when
   memory runs out, nothing half-built).  freeCIFSServerInfo frees the texts
   and the record (NULL ignored).  Nothing here locks. */
#ifndef WBEMBRISMI_SERVICES_H
#define WBEMBRISMI_SERVICES_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;

typedef struct CIFSServerInfo {
  char *status;          /* 7-mode "status"; cluster mode "administrative-status" */
  char *authStyle;       /* cluster mode only */
  char *cifsServer;      /* cluster mode only */
  char *domainWorkgroup; /* cluster mode only */
  int32_t isSmb2Enabled; /* cluster mode only, 1 or 0 */
  int32_t isSmb3Enabled; /* cluster mode only, 1 or 0 */
} CIFSServerInfo;

WBEMBRISMI_EXPORT CIFSServerInfo *newCIFSServerInfo(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT CIFSServerInfo *copyCIFSServerInfo(const CIFSServerInfo *info) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeCIFSServerInfo(CIFSServerInfo *info) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
