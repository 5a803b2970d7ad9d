/* sysinfo.h: BRISMSysInfo, the identity of one storage system.

   A record owns its seven texts (malloc blocks).  copyBRISMSysInfo makes a
   deep copy (an absent text stays absent; NULL for NULL or when memory runs
   out, with nothing half-built); freeBRISMSysInfo frees the texts and the
   record (NULL ignored).  getBRISMSysInfoEmpty makes the placeholder of a
   storage system not yet read: valid 0, "unknown" texts, and the system id,
   host and port of the Filer record.  Nothing here locks. */
#ifndef WBEMBRISMI_SYSINFO_H
#define WBEMBRISMI_SYSINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;

typedef struct BRISMSysInfo {
  unsigned int valid;  /* 1 when read from the storage system */
  char *model;
  char *systemId;
  char *revision;
  char *name;
  char *serialNumber;
  char *host;
  int32_t port;
  char *prodType;
} BRISMSysInfo;

WBEMBRISMI_EXPORT BRISMSysInfo *copyBRISMSysInfo(const BRISMSysInfo *info) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeBRISMSysInfo(BRISMSysInfo *info) WBEMBRISMI_NOEXCEPT;
/* NULL with "Insufficient memory" in the status when it cannot be made; a
   NULL Filer gives a placeholder without system id and host, port 0. */
WBEMBRISMI_EXPORT BRISMSysInfo *getBRISMSysInfoEmpty(const Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Cached getters: they lock the system's cache entry (devicecacher.h), so
   they must not be called with the cache lock held.  When the entry cannot
   be locked they return NULL or write nothing, with the failure in the
   status. */
/* A copy of the cached identity (free with freeBRISMSysInfo); NULL when the
   cache holds none ("Insufficient memory" when the copy fails). */
WBEMBRISMI_EXPORT BRISMSysInfo *getBRISMSysInfo(BRISMStatus *status, Filer *filer) WBEMBRISMI_NOEXCEPT;
/* Writes each output given: the cached release numbers and a new copy of
   the version text (NULL when none is cached; free with wsifree). */
WBEMBRISMI_EXPORT void getSystemVersion(Filer *filer, BRISMStatus *status, int32_t *major, int32_t *minor,
                                        int32_t *micro, char **versionText) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
