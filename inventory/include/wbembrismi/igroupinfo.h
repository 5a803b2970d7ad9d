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

/* ---- Readers of the cache ----

   They take the system's cache entry (FilerCache_lockEntry) for their
   walk and must not be called by a thread that holds it.  Results are
   deep copies: free a list with freeIGroupInfo, a group with freeIGroup,
   a name with wsifree. */

/* The cached groups that pass every word of the filter (NULL: all words
   NULL), in this order: the name (ignoring case); the uuid (ignoring case;
   a group without one, as in 7-mode, passes); the protocol (ignoring
   case; a group of type "mixed" passes); the OS type (passesOSFilter); a
   mapped LUN of exactly that path; an initiator exactly equal to the
   initiator word; and at least one initiator.  With a name word only the
   first passing group is returned.  NULL on failure. */
WBEMBRISMI_EXPORT WSIList *getIGroupInfo(Filer *filer, const IGroupInfoFilter *filter,
                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The first group getIGroupInfo finds, NULL when none. */
WBEMBRISMI_EXPORT IGroupInfo *findIGroupInfo(Filer *filer, const IGroupInfoFilter *filter,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* A copy of the name of the first cached group the uuid word alone finds;
   NULL with "TEXT : SPC not present in the cache." (TEXT the caller's,
   the whole at most 511 characters) when none. */
WBEMBRISMI_EXPORT char *getIGroupNameFromUUID(Filer *filer, const char *uuid, const char *text,
                                              BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* 1 when osFilter is NULL, equals groupOSType ignoring case, or the group's
   OS type is "default" (ignoring case); else 0. */
WBEMBRISMI_EXPORT int passesOSFilter(const char *osFilter, const char *groupOSType) WBEMBRISMI_NOEXCEPT;
/* Puts text into the filter's uuid word for a cluster-mode Filer, into its
   name word otherwise; nothing for a NULL filter or Filer. */
WBEMBRISMI_EXPORT void populateGroupNameOrUUIDFilter(Filer *filer, IGroupInfoFilter *filter,
                                                     const char *text) WBEMBRISMI_NOEXCEPT;

/* ---- Telling the cache about mappings ----

   For a provider that has just made or removed mappings on the system:
   the group's cache entry follows through the cache's group updates
   (devicecacher.h), which take the cache lock themselves.  Each step stops
   at the first failure, which stays in the status. */

/* An initiator as these calls take it: its name comes first, and a
   provider's own record may carry more after it. */
typedef struct InitiatorInfo {
  char *initiatorName;
} InitiatorInfo;

/* With newGroup, the group is read and added first; then each LUN path of
   lunPaths (texts; NULL: none) is mapped and each initiator of initiators
   (InitiatorInfo; NULL: none) added, in list order. */
WBEMBRISMI_EXPORT void updateCachedMappingInfo(Filer *filer, int newGroup, const char *igroupName,
                                               WSIList *lunPaths, WSIList *initiators,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* With deleteGroup only the group goes (the lists are not read); without
   it the mapped LUNs, then the initiators, are removed from the group. */
WBEMBRISMI_EXPORT void updateCachedUnMappingInfo(Filer *filer, int deleteGroup, const char *igroupName,
                                                 WSIList *lunPaths, WSIList *initiators,
                                                 BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Direct reads of the storage system ----

   Each sends its request over the connection given (or the Filer's own)
   with the retrying invocation and records a failed reply as "Filer
   return: ..." unless said otherwise.  Nothing here takes the cache lock. */

typedef struct VqServerInfo VqServerInfo;

/* "lun-map-list-info" of the LUN: the "lun-id" (-1 without one) of the
   last entry whose "initiator-group-name" equals groupName exactly; -1
   when none, when the reply has no "initiator-groups", on failure, and at
   once (nothing sent) without a path or a group name. */
WBEMBRISMI_EXPORT int32_t findLunIDKAPI(Filer *filer, const char *lunPath, const char *groupName,
                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The iSCSI node state: 10 when the iSCSI service is not available
   ("iscsi-service-status", services.h); else by "iscsi-interface-list-info":
   5 when an entry of "iscsi-interface-list-entries" has
   "is-interface-enabled" true, 0 without that list, 1 when no entry is
   enabled, when the reply fails (13008 posted as a debug message with
   source "wbembrismi", any other error recorded) or the request cannot be
   built. */
WBEMBRISMI_EXPORT int32_t getNodeState(BRISMStatus *status, Filer *filer) WBEMBRISMI_NOEXCEPT;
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
