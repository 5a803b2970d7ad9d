/* storagesync.h: TandrelInfo, one volume-mirror relation, the uncached
   listing of them ("tandrel-get-status") and the split of a mirror
   location.

   A record owns its four texts (malloc blocks; all four present in a
   record built from a reply).  freeTandrel frees them and the record (NULL
   ignored); freeTandrelInfo frees a WSIList of records and the list.

   The listing opens a connection of its own from the Filer's settings and
   closes it on every path.  A failed reply of the storage system is not a
   failure of the call: its text goes to the CIM server's broker (below),
   or, without one, to the warning callback with source
   "BRISM_TandrelInfo:: ", and the status stays ok.  Other failures go into
   the caller's status; relations appended before one stay in the list.
   Nothing here locks: calls may run at once. */
#ifndef WBEMBRISMI_STORAGESYNC_H
#define WBEMBRISMI_STORAGESYNC_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;
typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct VqServerInfo VqServerInfo;
typedef struct vq_elem vq_elem;

/* The part of the CIM server's broker that the mirror listing uses: the
   handle, the broker's own table and its encapsulated function table,
   whose logMessage entry receives (broker, severity 1, no message id, the
   text, no string object).  Its result is not looked at. */
typedef struct BRISMBrokerStatus {
  int32_t rc;
  void *msg;
} BRISMBrokerStatus;

typedef struct BRISMBroker BRISMBroker;

typedef struct BRISMBrokerEncFT {
  int32_t ftVersion;
  BRISMBrokerStatus (*logMessage)(const BRISMBroker *broker, int severity, const char *id, const char *text,
                                  const void *string);
} BRISMBrokerEncFT;

struct BRISMBroker {
  void *hdl;
  const void *bft;
  const BRISMBrokerEncFT *eft;
};

typedef struct TandrelInfo {
  char *sourceLocation;      /* "system:volume" or "system:/vol/volume[/path]" */
  char *destinationLocation;
  char *state;
  char *status;
  int32_t mirrorTimestamp;   /* 0 when absent */
} TandrelInfo;

/* Appends one relation per entry of the reply's "tandrel-status" (none
   without it) to list.  broker may be NULL. */
WBEMBRISMI_EXPORT void getTandrelInfo(const BRISMBroker *broker, BRISMStatus *status, Filer *filer,
                                      WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Builds one relation from a "tandrel-status-info" entry and appends it;
   an entry without one of the four texts, or a copy or append that fails,
   sets "BRISM_TandrelInfo:: Insufficient memory." and appends nothing.
   connection is not used. */
WBEMBRISMI_EXPORT void addOneTandrel(BRISMStatus *status, VqServerInfo *connection, vq_elem *entry,
                                     WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Splits "SYSTEM:VOLUME" or "SYSTEM:/vol/VOLUME[/REST]" in place (leading
   colons skipped): terminators are written into location and the outputs
   point into it.  A location without "/vol/" leaves *rest untouched; with
   it, *rest is the text after the volume's '/', or NULL when there is
   none.  Failures ("BRISM_TandrelInfo:: Failed to extract filer name.",
   "BRISM_TandrelInfo:: Failed to extract volume name.") write no output.
   Each output may be NULL. */
WBEMBRISMI_EXPORT void decodeLocationName(BRISMStatus *status, char *location, char **storageSystem,
                                          char **volume, char **rest) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeTandrel(TandrelInfo *relation) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeTandrelInfo(WSIList *relations) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
