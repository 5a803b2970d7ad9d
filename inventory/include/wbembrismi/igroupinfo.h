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
typedef struct vq_elem vq_elem;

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

/* ---- Parsers ----

   Parsers read replies the caller fetched (7-mode) or page through the
   cluster-mode listings themselves; they never take the cache lock, so
   they may run inside an incremental update of the cache.  Failures go
   into the caller's BRISMStatus with the texts below. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct FilerDevices FilerDevices;

/* 7-mode: a new IGroupInfo of the first entry of the "igroup-list-info"
   reply's "initiator-groups" whose "initiator-group-name" passes nameFilter
   (ignoring case; NULL passes any).  Its element name is the registry
   value "state.igroup.elementname." NAME ("registry-get" on the Filer's
   connection), else the name; its mapped LUNs come from lunHolders (a
   WSIList of KAPIResultHolder, kapiblaster.h, each holding one LUN's
   "lun-map-list-info" reply; NULL for none): one MappedLUN per holder
   whose reply lists the group by its exact name (the list is empty
   without holders, never NULL).  A missing
   "initiator-groups" or "initiators" list reads as empty.  NULL on
   failure ("IGroupInfo:IGroup does not exist in KAPI results" when no
   entry passes); free the record with freeIGroup. */
WBEMBRISMI_EXPORT IGroupInfo *getIGroupInfoKAPI(Filer *filer, vq_elem *reply, WSIList *lunHolders,
                                                const char *nameFilter, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Cluster mode: every group ("igroup-get-iter", only groupName's when
   given), paged on the Filer's connection, without mapped LUNs (the list
   stays NULL); the element name is the name.  devices must hold the root
   volume name of the tree being built ("Unable to retrieve root volume").
   A new list (free with freeIGroupInfo), returned also after a failure
   with the groups read before it: check the status.  NULL only when the
   list cannot be made. */
WBEMBRISMI_EXPORT WSIList *getIGroupInfoKAPICMode(Filer *filer, const char *groupName, FilerDevices *devices,
                                                  BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Cluster mode: every mapping ("lun-map-get-iter", only groupName's when
   given) as a list of MappedLUN (free with WSIList_free and
   freeMappedLUN), under the same rules. */
WBEMBRISMI_EXPORT WSIList *getMappedLUNInfoKAPICMode(Filer *filer, const char *groupName, FilerDevices *devices,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Direct reads of the storage system ----

   Each sends its request over the connection given (or the Filer's own)
   with the retrying invocation and records a failed reply as "Filer
   return: ..." unless said otherwise.  Nothing here takes the cache lock. */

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
