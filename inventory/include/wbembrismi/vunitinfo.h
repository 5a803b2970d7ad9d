/* vunitinfo.h: VUnitInfo, one virtual storage unit of a 7-mode storage
   system, with its stores and network addresses, and the uncached listing
   of them ("vunit-list-info").

   A record owns its three texts and the texts of the used entries of its
   two arrays (malloc blocks; absent texts NULL).  freeVUnit frees them and
   the record (NULL ignored); freeVUnitInfo frees a WSIList of records and
   the list.

   The listing opens a connection of its own from the Filer's settings and
   closes it on every path; failures go into the caller's status, units
   appended before a failure stay in the caller's list.  Nothing here
   locks: calls for one storage system may run at once. */
#ifndef WBEMBRISMI_VUNITINFO_H
#define WBEMBRISMI_VUNITINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;
typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct vq_elem vq_elem;

/* A unit keeps at most this many stores and addresses, in reply order. */
#define BRISM_VUNIT_MAX_ENTRIES 25

typedef struct VUnitStoreInfo {
  char *isEtc;  /* "is-etc" */
  char *path;
  char *status;
} VUnitStoreInfo;

typedef struct VUnitNetInfo {
  char *ipAddress;
  char *interfaceName;
} VUnitNetInfo;

typedef struct VUnitInfo {
  char *name;
  char *ipspace;
  char *uuid;
  VUnitStoreInfo stores[BRISM_VUNIT_MAX_ENTRIES];
  int32_t storeCount;    /* entries used in stores, 0 to 25 */
  VUnitNetInfo addresses[BRISM_VUNIT_MAX_ENTRIES];
  int32_t addressCount;  /* entries used in addresses, 0 to 25 */
} VUnitInfo;

/* Appends one unit per entry of the reply's "vunits" (none without it) to
   list; with a name only that unit is asked for. */
WBEMBRISMI_EXPORT void getVUnitInfo(BRISMStatus *status, Filer *filer, const char *name,
                                    WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Builds one unit from a "vunit-info" entry (the first 25 "vunets" and
   "vustores" entries) and appends it; "VUnitInfo:Insufficient memory"
   when it cannot be made or appended. */
WBEMBRISMI_EXPORT void addOneVUnit(BRISMStatus *status, vq_elem *entry, WSIList *list) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeVUnit(VUnitInfo *unit) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeVUnitInfo(WSIList *units) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
