/* shareinfo.h: ShareInfo, one CIFS share or NFS export; ACLInfo, one
   access entry of a share; ShareInfoFilter, the caller's filter of the
   share readers; and the access-right code sets.

   Records own their texts and lists (malloc blocks): a share owns its
   access list (a WSIList of ACLInfo, never NULL in a record made here).
   newShareInfo and newACLInfo* copy the texts they are given (a NULL text
   stays NULL); copies are deep, keep absent texts absent and are NULL only
   when memory runs out (or for NULL).  The free calls ignore NULL.  A
   filter's texts are borrowed.  Nothing here locks. */
#ifndef WBEMBRISMI_SHAREINFO_H
#define WBEMBRISMI_SHAREINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WSIList WSIList;

/* ShareInfo type, and the filter's type (3 = any). */
enum {
  BRISM_SHARE_CIFS = 1,
  BRISM_SHARE_NFS = 2,
  BRISM_SHARE_ANY = 3
};

/* ACLInfo access rights. */
enum {
  BRISM_ACE_NO_ACCESS = 0,
  BRISM_ACE_READ = 1,
  BRISM_ACE_CHANGE = 2,
  BRISM_ACE_FULL_CONTROL = 3
};

typedef struct ShareInfo {
  int32_t type;     /* BRISM_SHARE_CIFS or BRISM_SHARE_NFS */
  char *name;       /* never NULL */
  char *path;       /* mount point; NULL when the storage system gave none */
  WSIList *aclList; /* of ACLInfo; empty for NFS exports */
} ShareInfo;

typedef struct ACLInfo {
  char *userName;      /* may be NULL */
  char *domain;        /* NULL when the entry names no domain */
  int32_t accessRight; /* BRISM_ACE_* */
} ACLInfo;

typedef struct ShareInfoFilter {
  int32_t type;            /* BRISM_SHARE_CIFS, _NFS or _ANY */
  const char *path;
  const char *volumeUUID;
  const char *reserved;    /* not read */
  const char *shareName;
  const char *aclUser;
  const char *aclDomain;
  const char *localFSName;
  int32_t placeholder;     /* 1 asks for the two fixed shares */
} ShareInfoFilter;

/* Access-right code sets: a count, then that many codes. */
WBEMBRISMI_EXPORT extern const uint16_t gAceNoAccess[];    /* 5: 8, 9, 11, 12, 13 */
WBEMBRISMI_EXPORT extern const uint16_t gAceRead[];        /* 2: 5, 7 */
WBEMBRISMI_EXPORT extern const uint16_t gAceChange[];      /* 5: 2, 3, 5, 6, 7 */
WBEMBRISMI_EXPORT extern const uint16_t gAceFullControl[]; /* 6: 2, 3, 5, 6, 7, 14 */

/* New share with an empty access list; NULL when name is NULL or memory
   runs out. */
WBEMBRISMI_EXPORT ShareInfo *newShareInfo(const char *name, const char *path,
                                          int32_t type) WBEMBRISMI_NOEXCEPT;
/* Appends a new share to the list: 1 when it was appended, else 0 (NULL
   list or name, no memory; nothing is left allocated). */
WBEMBRISMI_EXPORT int addShare(int32_t type, const char *path, const char *name,
                               WSIList *shares) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT ShareInfo *copyShareInfo(const ShareInfo *share) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeShareInfo(ShareInfo *share) WBEMBRISMI_NOEXCEPT;
/* New entry with copies of user and domain and the given right; NULL when
   memory runs out. */
WBEMBRISMI_EXPORT ACLInfo *newACLInfoHelper(const char *user, const char *domain,
                                            int32_t accessRight) WBEMBRISMI_NOEXCEPT;
/* The same with the right named by an access word ("No Access", "---",
   "no_access"; "Read", "r-x", "read"; "Change", "rwx", "change";
   "Full Control", "full_control"; compared ignoring case); NULL for any
   other word, for NULL, or when memory runs out. */
WBEMBRISMI_EXPORT ACLInfo *newACLInfo(const char *user, const char *domain,
                                      const char *accessWord) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT ACLInfo *copyACLInfo(const ACLInfo *acl) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeACLInfo(ACLInfo *acl) WBEMBRISMI_NOEXCEPT;

/* ---- Access entries, share lists and file share IDs ----

   Failures go into the caller's BRISMStatus (brism_status.h).  Nothing
   here sends a request or locks. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct FilerDevices FilerDevices;

/* Splits a user name qualified by a domain ("DOMAIN\USER") at its first
   backslash: the part before it is the domain, the part after it the
   user, an empty part giving NULL; a text without a backslash is the user
   with no domain.  The results are new copies (free with wsifree); either
   out cell may be NULL, and both are set to NULL first.  A NULL text
   records "Invalid parameters", a text holding ':' "Invalid username";
   then, and when memory runs out, nothing is handed out. */
WBEMBRISMI_EXPORT void parseACLUserName(const char *qualifiedName, char **user, char **domain,
                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Appends an entry of copies of user and domain with the right the access
   word names (see newACLInfo) to the share's access list.  Nothing is added
   for a word that names no right, a NULL share, or when the status has
   already failed. */
WBEMBRISMI_EXPORT void addACLToShareInfo(ShareInfo *share, const char *user, const char *domain,
                                         const char *accessWord, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The first share of the list (of ShareInfo) whose name equals name
   exactly (case counts); NULL when none or either argument is NULL.  The
   share stays the list's. */
WBEMBRISMI_EXPORT ShareInfo *findShareInfoInList(WSIList *shares, const char *name) WBEMBRISMI_NOEXCEPT;

/* File share ID: "BRISM:" SYSTEMID ":" PROTOCOL ":" PATH ":(" NAME ")",
   PROTOCOL "cifs" or "nfs" by the share's type, PATH empty for a share
   without one.  A new text (free with wsifree); NULL for a missing filer,
   system id or share, another type, or when memory runs out. */
WBEMBRISMI_EXPORT char *encodeFileShareID(const Filer *filer, const ShareInfo *share) WBEMBRISMI_NOEXCEPT;
/* Splits a file share ID in place.  Every out cell given is set to NULL
   (the type to 0) first; reserved is neither read nor written.  On success
   systemId, path and name point into the caller's text and type is
   BRISM_SHARE_CIFS or _NFS: the protocol is the text up to the next ':',
   the name lies between the last ":(" and the final ")", the path between
   the two (it may be empty).  A failure of the instance-ID split keeps its
   own text; a missing or unknown protocol, a missing path, a name part
   without the final ")" or an empty name records "Unable to isolate share
   protocol in 'InstanceID'".  An ID whose parts after the path hold no
   ":(" returns with nothing set and nothing recorded. */
WBEMBRISMI_EXPORT void decodeFileShareID(char *fileShareID, char **systemId, char **reserved, int32_t *type,
                                         char **path, char **name, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* ---- Reading the shares of a storage system ----

   getShareInfosKAPI sends its requests on the Filer's own connection and
   never takes the cache lock, so it may run inside a share update of the
   cache.  By the filter's type (no filter: any): 1 the CIFS shares with
   their access lists, 2 the NFS exports (7-mode only; a cluster-mode
   system has none), any other value all of them; a share name in the
   filter reads only that share.  7-mode reads its CIFS shares and access
   lists through the storage system's iterators (the access lists through
   its command line when their iterator cannot be started); a CIFS or NFS
   service that is off (13008, 13200, 13201 at the start of the CIFS
   listing, 13008 for the NFS one) lists nothing and is no failure.
   Cluster mode pages through its listings; devices must hold the root
   volume name of the tree being built ("Unable to retrieve root
   volume").  A new list of ShareInfo (free with WSIList_free and
   freeShareInfo), or NULL with the failure in the status. */
WBEMBRISMI_EXPORT WSIList *getShareInfosKAPI(Filer *filer, const ShareInfoFilter *filter, FilerDevices *devices,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Readers of the cache ----

   They take the system's cache entry (FilerCache_lockEntry) for their
   walk, after the local-file-system lookup, and must not be called by a
   thread that holds it.  Results are deep copies: free a list with
   WSIList_free and freeShareInfo, a share with freeShareInfo. */

/* The cached shares that pass every word of the filter (NULL: any type,
   no other word), in this order, texts compared exactly: share name, path
   (a share without one fails a path word), type (1 drops NFS exports, 2
   CIFS shares), access-entry user and domain (sharePassesUsernameFilter),
   then the share's local file system: it must have one, on the volume of
   the file system named by localFSName (and in its qtree when that names
   a qtree), on a volume of that uuid.  With the placeholder flag 1 the
   cache is not read: the CIFS share "static" (unless the type is 2) and
   the NFS share "/" (unless the type is 1), both at "/".  NULL on failure,
   and NULL with the status untouched for a NULL filer. */
WBEMBRISMI_EXPORT WSIList *getShareInfo(Filer *filer, const ShareInfoFilter *filter,
                                        BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The first share getShareInfo returns, NULL when none. */
WBEMBRISMI_EXPORT ShareInfo *findShareInfo(Filer *filer, const ShareInfoFilter *filter,
                                           BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Placement of shares and their access-entry filter ---- */

typedef struct LocalFSInfo LocalFSInfo;
typedef struct VolumeInfo VolumeInfo;

/* 1 when the share lies in the local file system, else 0.  Cluster mode:
   its path is the file system's junction path or lies below it (a share
   without a path lies in every file system, a file system without a
   junction path holds no share with one).  7-mode: the volume its path
   names ("/vol/VOLUME/..."; any other path names the root volume) is the
   file system's volume (a share without a path lies in none; "/vol/"
   without a volume records "Invalid mount format").  rootVolumeName NULL:
   read from the cache (the cache lock is taken), and 0 when that fails. */
WBEMBRISMI_EXPORT int isShareInFileSystem(const ShareInfo *share, const LocalFSInfo *fs, Filer *filer,
                                          const char *rootVolumeName, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Whether a cluster-mode share enters the device tree under a file
   system of that volume: 0 when its volume is a root volume, its path is
   the volume's junction path or "/", or an argument is NULL; else 1.
   Every share passes on a 7-mode Filer. */
WBEMBRISMI_EXPORT int passesCModeShareFilter(Filer *filer, const ShareInfo *share,
                                             const VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
/* 1 when both users and both domains are equal: two NULLs are equal, a
   NULL and a text are not, texts compare ignoring case. */
WBEMBRISMI_EXPORT int areUsernamesEqual(const char *user1, const char *domain1, const char *user2,
                                        const char *domain2) WBEMBRISMI_NOEXCEPT;
/* 1 when user and domain are both NULL, or an access entry of the share
   has that user and domain (areUsernamesEqual); else 0. */
WBEMBRISMI_EXPORT int sharePassesUsernameFilter(const ShareInfo *share, const char *user,
                                                const char *domain) WBEMBRISMI_NOEXCEPT;

/* BRISM_SHARE_CIFS for a text beginning with 'c' or 'C', BRISM_SHARE_NFS
   for one beginning with 'n' or 'N', else 0 (also for NULL). */
WBEMBRISMI_EXPORT int32_t getShareTypeFromProtocol(const char *protocol) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
