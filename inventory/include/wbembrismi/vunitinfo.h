/* vunitinfo.h: VUnitInfo, one virtual storage unit of a 7-mode storage
   system, with its stores and network addresses.

   A record owns its three texts and the texts of the used entries of its
   two arrays (malloc blocks; absent texts NULL).  freeVUnit frees them and
   the record (NULL ignored); freeVUnitInfo frees a WSIList of records and
   the list.  Nothing here locks. */
#ifndef WBEMBRISMI_VUNITINFO_H
#define WBEMBRISMI_VUNITINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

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

WBEMBRISMI_EXPORT void freeVUnit(VUnitInfo *unit) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeVUnitInfo(WSIList *units) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
