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

/* ---- Readers and cached getters ----

   Readers of a caching run take the storage system's connection; the
   cluster-mode twins send nothing and answer fixed values.  Failures go
   into the status with the readers' own texts.  The cached getters lock
   the system's cache entry (FilerCache_lockEntry): never call them with
   the cache lock held.  The battery calls open (and close) a connection
   of their own and append exactly one record unless memory runs out. */

typedef struct Filer Filer;
typedef struct FilerSpecificData FilerSpecificData;
typedef struct VqServerInfo VqServerInfo;

/* "cf-status": a new record; after a failed reply {0, the error text}. */
WBEMBRISMI_EXPORT CFStatus *getCFStatusKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* {1, "connected"}. */
WBEMBRISMI_EXPORT CFStatus *getCFStatusKAPICMode(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 5 when the file-system SNMP value begins with '1', else 10; 0 when it
   cannot be read.  The cluster-mode twin answers 10. */
WBEMBRISMI_EXPORT uint16_t getFileSystemStatusKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint16_t getFileSystemStatusKAPICMode(VqServerInfo *connection,
                                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 1 when "disk-list-info" lists a spare, pending or reconstructing disk;
   the cluster-mode twin answers 0. */
WBEMBRISMI_EXPORT int getSparesKAPI(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getSparesKAPICMode(VqServerInfo *connection, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The nine RAID-group sizes into data: from "aggr-get-filer-info" (types
   the reply does not list keep what data held), or the cluster-mode
   constants raid0 1/8/26, raid4 2/8/14, raid_dp 3/16/28. */
WBEMBRISMI_EXPORT void getSystemRAIDConfigKAPI(VqServerInfo *connection, FilerSpecificData *data,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void getSystemRAIDConfigKAPICMode(VqServerInfo *connection, FilerSpecificData *data,
                                                    BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The most volumes and LUNs the model may hold at that release (the model
   compared ignoring case); releases without a rule, and a NULL model,
   write nothing.  The outputs may be NULL. */
WBEMBRISMI_EXPORT void getVolLunLimits(const char *model, int32_t major, int32_t minor, int32_t clusterFlag,
                                       int32_t *maxVolumes, int32_t *maxLuns,
                                       BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* A copy of the cached record; NULL when none is cached or the entry
   cannot be locked. */
WBEMBRISMI_EXPORT CFStatus *getCFStatus(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The cached spare flag; 0 when the entry cannot be locked (not reported). */
WBEMBRISMI_EXPORT int filerHasSpares(Filer *filer) WBEMBRISMI_NOEXCEPT;
/* The cached limits; 200 volumes and 1048 LUNs when the entry cannot be
   locked. */
WBEMBRISMI_EXPORT int getMaxVolumes(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getMaxLuns(Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A new record of the cached sizes (free with freeFilerRAIDConfigInfo);
   zero-filled when the entry cannot be locked; NULL when out of memory. */
WBEMBRISMI_EXPORT FilerRAIDConfigInfo *getFilerRAIDConfigInfo(BRISMStatus *status, Filer *filer) WBEMBRISMI_NOEXCEPT;
/* Appends the NVRAM battery, read over a connection of its own; the first
   argument is not read. */
WBEMBRISMI_EXPORT void getBatteryInfo(const void *unused, BRISMStatus *status, Filer *filer,
                                      WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Appends a battery of status 1; the first and third arguments are not
   read. */
WBEMBRISMI_EXPORT void getBatteryInfoCMode(const void *unused, BRISMStatus *status, const void *unused2,
                                           WSIList *list) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
