/* igroupinfo.h: IGroupInfo, one initiator group; MappedLUN, one mapping of
   a LUN to a group; IGroupInfoFilter, the caller's filter of the group
   readers.

   Records own their texts and lists (malloc blocks): a group owns its
   initiator list (texts) and its list of MappedLUN.  newMappedLUN copies
   both texts (NULL when either is NULL or memory runs out);
   copyMappedLUN makes a deep copy (NULL for NULL or no memory).  The free
   calls ignore NULL; freeIGroup frees the texts, both lists with their
   elements and the record; freeIGroupInfo frees a WSIList of groups and the
   list.  A filter's texts are borrowed; a NULL text tests nothing.  Nothing
   here locks. */
#ifndef WBEMBRISMI_IGROUPINFO_H
#define WBEMBRISMI_IGROUPINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

typedef struct MappedLUN {
  char *lunPath;
  int32_t lunId;     /* -1 when unknown */
  char *igroupName;
} MappedLUN;

typedef struct IGroupInfo {
  char *name;
  char *elementName;
  char *osType;
  char *type;          /* protocol */
  char *uuid;          /* NULL in 7-mode */
  int32_t aluaEnabled;
  WSIList *initiators; /* of texts */
  WSIList *mappedLUNs; /* of MappedLUN; may be NULL */
} IGroupInfo;

typedef struct IGroupInfoFilter {
  const char *mappedLunPath;
  const char *igroupName;
  const char *igroupUUID;
  const char *initiatorName;
  const char *protocolType;
  const char *osType;
} IGroupInfoFilter;

WBEMBRISMI_EXPORT MappedLUN *newMappedLUN(const char *lunPath, int32_t lunId,
                                          const char *igroupName) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT MappedLUN *copyMappedLUN(const MappedLUN *mapping) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeMappedLUN(MappedLUN *mapping) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeIGroup(IGroupInfo *group) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeIGroupInfo(WSIList *groups) WBEMBRISMI_NOEXCEPT;

/* ---- Direct reads of the storage system ----

   Each sends its request over the connection given (or the Filer's own)
   with the retrying invocation and records a failed reply as "Filer
   return: ..." unless said otherwise.  Nothing here takes the cache lock. */

typedef struct BRISMStatus BRISMStatus;
typedef struct VqServerInfo VqServerInfo;

/* "iscsi-node-get-name": a new copy of "node-name" (free with wsifree), or
   NULL.  A reply failing with 13008 or 15661 (no iSCSI service) is posted
   as a debug message (source "wbembrismi") and leaves the status
   untouched, as does a request that cannot be built. */
WBEMBRISMI_EXPORT char *getISCSINodeNameKAPI(BRISMStatus *status,
                                             VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
