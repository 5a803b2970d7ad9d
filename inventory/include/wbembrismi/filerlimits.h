/* filerlimits.h: CFStatus, the controller-failover state;
   FilerRAIDConfigInfo, the accepted RAID-group sizes; Battery, one NVRAM
   battery record.

   Records own their texts (malloc blocks).  newCFStatus copies the state
   ("Unknown" for NULL); copyCFStatus makes a deep copy; both are NULL when
   memory runs out (or for NULL), with nothing half-built.  getCFStatusEmpty
   makes the placeholder {0, "ERROR"} ("Insufficient memory" in the status
   and NULL when it cannot).  The free calls ignore NULL; freeBatteryInfo
   frees a WSIList of Battery records and the list.  Nothing here locks. */
#ifndef WBEMBRISMI_FILERLIMITS_H
#define WBEMBRISMI_FILERLIMITS_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct WSIList WSIList;

typedef struct CFStatus {
  unsigned int enabled;
  char *state;
} CFStatus;

typedef struct FilerRAIDConfigInfo {
  int32_t raid0Minimum;
  int32_t raid0Default;
  int32_t raid0Maximum;
  int32_t raid4Minimum;
  int32_t raid4Default;
  int32_t raid4Maximum;
  int32_t raidDpMinimum;
  int32_t raidDpDefault;
  int32_t raidDpMaximum;
} FilerRAIDConfigInfo;

typedef struct Battery {
  char *name;        /* "NVRAM Battery" */
  char *description; /* "Current NVRAM Battery Status" */
  uint16_t status;
} Battery;

WBEMBRISMI_EXPORT CFStatus *newCFStatus(unsigned int enabled, const char *state) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT CFStatus *copyCFStatus(const CFStatus *cf) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeCFStatus(CFStatus *cf) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT CFStatus *getCFStatusEmpty(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeFilerRAIDConfigInfo(FilerRAIDConfigInfo *config) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeBattery(Battery *battery) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeBatteryInfo(WSIList *batteries) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
