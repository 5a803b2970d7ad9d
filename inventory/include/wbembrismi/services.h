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

/* ---- Protocol services and licences of a storage system ----

   Readers of a caching run, over the storage system's connection (the
   licence reader uses the Filer record's own).  Results are new and the
   caller's: a CIFSServerInfo freed with freeCIFSServerInfo, the node name
   with wsifree, the licence list with WSIList_free(list, wsifree).  The
   three flag readers and getCIFSServerInfoKAPI only warn about a failed
   reply (source "wbembrismi") and leave the status ok; the others leave
   their failure in it.

   Cached getters lock the system's cache entry (FilerCache_lockEntry) and
   must not be called with the cache lock held.  When the entry cannot be
   locked they return 0 or NULL with the failure in the status. */

typedef struct Filer Filer;
typedef struct VqServerInfo VqServerInfo;
typedef struct WSIList WSIList;

/* "fcp-service-status" / "iscsi-service-status": "is-available";
   "nfs-status": "is-enabled"; 1 or 0. */
WBEMBRISMI_EXPORT int getFCPStatusKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getISCSIStatusKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getNFSStatusKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 7-mode "cifs-status": a record holding only the status text. */
WBEMBRISMI_EXPORT CIFSServerInfo *getCIFSServerInfoKAPI(VqServerInfo *connection,
                                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Cluster mode "cifs-server-get-iter": the first record; NULL with the
   status untouched when there is none. */
WBEMBRISMI_EXPORT CIFSServerInfo *getCIFSServerInfoKAPICMode(VqServerInfo *connection,
                                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Cluster mode "cifs-options-get-iter": the SMB 2 and 3 flags of the
   first record into cifsInfo (nothing is sent for NULL). */
WBEMBRISMI_EXPORT void getCIFSVersionsKAPICMode(VqServerInfo *connection, BRISMStatus *status,
                                                CIFSServerInfo *cifsInfo) WBEMBRISMI_NOEXCEPT;
/* "fcp-node-get-name": the WWN form of "node-name" (fcports.h). */
WBEMBRISMI_EXPORT char *getFCPNodeNameKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Before release 8.2 the licensed services ("license-list-info"), from
   8.2 on the enabled features ("feature-status-list-info"); NULL with the
   status untouched for a NULL filer. */
WBEMBRISMI_EXPORT WSIList *getLicensedServicesKAPI(Filer *filer, BRISMStatus *status, int major,
                                                   int minor) WBEMBRISMI_NOEXCEPT;

/* Cached flags (0 when the entry cannot be locked). */
WBEMBRISMI_EXPORT int getFCPStatus(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getISCSIStatus(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getNFSStatus(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A copy of the cached CIFS server; NULL (status untouched) when none. */
WBEMBRISMI_EXPORT CIFSServerInfo *getCIFSServerInfo(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A copy of the cached names; "LicensedServices is NULL." and NULL when
   the cache holds no list (an empty list is copied). */
WBEMBRISMI_EXPORT WSIList *getLicensedServices(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 1 when the cached names hold service (ignoring case), else 0.  With what
   given, an unlicensed service posts "Unable to get WHAT. Check to see if
   SERVICE is licensed on HOST." (source "wbembrismi"). */
WBEMBRISMI_EXPORT int isServiceLicensed(Filer *filer, const char *service, BRISMStatus *status,
                                        const char *what) WBEMBRISMI_NOEXCEPT;
/* One code per service: 0 missing argument, failed status or unknown CIFS
   state; 1 not licensed; 2 running; 3 CIFS starting; 4 CIFS stopping;
   5 stopped, and any other service name. */
WBEMBRISMI_EXPORT int getServiceOperatingStatus(Filer *filer, const char *service, BRISMStatus *status,
                                                const char *what) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
