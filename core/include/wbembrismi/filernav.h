/* Navigation in the storage hierarchy of a cached device tree:
   aggregate > plex > RAID group > disk (7-mode systems; a cluster-mode
   tree has none, so there every list stays empty and every lookup gives
   NULL or 0).

   Each call takes the cache lock for the system's entry
   (FilerCache_lockEntry, devicecacher.h) and releases it before it
   returns, so none may be called by a thread that holds it.  Nothing is
   sent to the storage system.

   Filters: NULL passes everything, a text passes a name (or uuid) equal
   to it ignoring case.  The names of RAID groups, plexes and aggregates
   that filters test, and the uuids, are read from the nodes' records;
   the names returned are node IDs.

   Ownership: returned texts and the texts appended to the caller's list
   are new copies (free with wsifree; a list with WSIList_free(list,
   wsifree)).  The list that getAllDiskNames returns is the caller's too.
   Failures go into the caller's status: the cache's own texts when the
   entry cannot be locked, "Insufficient memory" when a copy cannot be
   made (list building stops there), and the two chain errors of
   getAggregateUUIDFromDiskName.  A call whose status has already failed
   finds nothing. */
#ifndef WBEMBRISMI_FILERNAV_H
#define WBEMBRISMI_FILERNAV_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct WSIList WSIList;

/* A new list of disk names.  With all three filters NULL: every visible
   disk node (spares and name-only nodes included), in the disk list's
   order.  Otherwise only disks whose RAID group passes raidName, whose
   plex passes plexName and whose plex's aggregate has a record passing
   aggregateUUID; a disk without that whole chain is left out.  NULL when
   the list cannot be made; the empty list, with the status failed, when
   the entry cannot be locked. */
WBEMBRISMI_EXPORT WSIList *getAllDiskNames(BRISMStatus *status, Filer *filer, const char *aggregateUUID,
                                           const char *plexName, const char *raidName) WBEMBRISMI_NOEXCEPT;

/* The list calls below append to the caller's list and return 0, or 1
   when the entry cannot be locked. */

/* RAID groups passing raidName whose plex has a record passing plexName. */
WBEMBRISMI_EXPORT int getAllRAIDNames(BRISMStatus *status, Filer *filer, const char *plexName,
                                      const char *raidName, WSIList *list) WBEMBRISMI_NOEXCEPT;
/* Plexes passing plexName whose aggregate has a record whose name or uuid
   passes aggregate; with raidName, only when a RAID group of that name
   exists anywhere in the tree. */
WBEMBRISMI_EXPORT int getAllPlexNames(BRISMStatus *status, Filer *filer, const char *aggregate,
                                      const char *plexName, const char *raidName,
                                      WSIList *list) WBEMBRISMI_NOEXCEPT;
/* The plexes of the first aggregate with a record whose name or uuid
   passes aggregate; nothing when there is none. */
WBEMBRISMI_EXPORT int getAllPlexNamesInAggregate(BRISMStatus *status, Filer *filer, const char *aggregate,
                                                 WSIList *list) WBEMBRISMI_NOEXCEPT;
/* The RAID groups of the plex named plexName; nothing when there is none. */
WBEMBRISMI_EXPORT int getAllRAIDNamesInPlex(BRISMStatus *status, Filer *filer, const char *plexName,
                                            WSIList *list) WBEMBRISMI_NOEXCEPT;

/* Lookups: a new text, or NULL (no error) when the node, its owner or the
   owner's record is missing. */

/* The uuid of the aggregate above the disk.  A RAID group or plex on the
   way without an owner fails with "FilerNav: RAID without parent
   detected" or "FilerNav: Plex without parent detected". */
WBEMBRISMI_EXPORT char *getAggregateUUIDFromDiskName(BRISMStatus *status, Filer *filer,
                                                     const char *disk) WBEMBRISMI_NOEXCEPT;
/* The name of the disk's RAID group. */
WBEMBRISMI_EXPORT char *getRAIDFromDiskName(BRISMStatus *status, Filer *filer,
                                            const char *disk) WBEMBRISMI_NOEXCEPT;
/* The name of the plex that holds the RAID group. */
WBEMBRISMI_EXPORT char *getPlexFromRAIDName(BRISMStatus *status, Filer *filer,
                                            const char *raid) WBEMBRISMI_NOEXCEPT;
/* The uuid of the aggregate that holds the plex. */
WBEMBRISMI_EXPORT char *getAggregateUUIDFromPlexName(BRISMStatus *status, Filer *filer,
                                                     const char *plex) WBEMBRISMI_NOEXCEPT;

/* 1 when a visible RAID-group (plex) node has that name, else 0 (also when
   the entry cannot be locked). */
WBEMBRISMI_EXPORT int doesRAIDExist(BRISMStatus *status, Filer *filer, const char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int doesPlexExist(BRISMStatus *status, Filer *filer, const char *name) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
