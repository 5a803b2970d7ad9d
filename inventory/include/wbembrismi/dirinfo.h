/* dirinfo.h: LocalFSInfo, one local file system (a volume root or, in
   cluster mode, a qtree of a volume); LocalFSInfoFilter, the caller's
   filter of the local-file-system readers; the file system ID; the reading
   of one volume's file systems from the storage system, and the split of
   volume paths.

   A record owns its four texts and its copy of the holding volume
   (volumeinfo.h), all malloc blocks.  newLocalFSInfo builds a record from a
   qtree name (NULL for a volume root) and the volume; copyLocalFSInfo makes
   a deep copy (an absent text stays absent); both return NULL when memory
   runs out, with nothing half-built.  freeLocalFSInfo frees the texts, the
   volume copy and the record (NULL ignored).  File system IDs come from
   malloc and are freed with wsifree.  A filter's texts are borrowed; a NULL
   text tests nothing.

   getLocalFSInfoKAPI and its cluster-mode steps use the Filer's own
   connection (one thread at a time) and take no lock, so the caching run
   and the cache's updates may call them.  The cached readers take the
   storage system's cache entry (devicecacher.h) for their walk and must
   not be called by a thread that holds one.  Failures go into the caller's
   status; returned lists are freed with WSIList_free and freeLocalFSInfo. */
#ifndef WBEMBRISMI_DIRINFO_H
#define WBEMBRISMI_DIRINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/volumeinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct WSIList WSIList;
typedef struct vq_elem vq_elem;

typedef struct LocalFSInfo {
  char *qtreeName;     /* NULL for a volume root and the default entries */
  VolumeInfo *volume;  /* owned copy of the holding volume */
  char *junctionPath;
  char *absolutePath;  /* also the ID of its directory node */
  char *fileSystemId;  /* "uuid:qtree", "uuid:" for a root; "fixtor" or
                          "no-fixtor" for the default entries */
} LocalFSInfo;

typedef struct LocalFSInfoFilter {
  const char *absolutePath;
  const char *volumeName;
  const char *volumeUUID;
  const char *aggregateName;
  const char *aggregateUUID;
  const char *shareName;
  const char *localFSName;    /* a file system ID */
  const char *qtreeName;
  int32_t fixtorSelector;     /* 0 no, 1 yes, 2 any */
  int32_t volumeTypeSelector; /* BRISM_VOLUME_FLEXIBLE, _TRADITIONAL or _ANY */
  int32_t defaultsOnly;
} LocalFSInfoFilter;

/* NULL also when the volume is NULL or has no name or uuid, and for a
   qtree of a volume without a junction path. */
WBEMBRISMI_EXPORT LocalFSInfo *newLocalFSInfo(const char *qtreeName,
                                              const VolumeInfo *volume) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT LocalFSInfo *copyLocalFSInfo(const LocalFSInfo *fs) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeLocalFSInfo(LocalFSInfo *fs) WBEMBRISMI_NOEXCEPT;
/* "UUID:QTREE", or "UUID:" without a qtree; a NULL part counts as an empty
   text.  NULL when memory runs out. */
WBEMBRISMI_EXPORT char *encodeFileSystemID(const char *volumeUUID, const char *qtree) WBEMBRISMI_NOEXCEPT;
/* Splits a file system ID in place at its first ':' after any leading
   colons: the uuid is the text before it, the qtree the whole text after it
   (written only when not empty).  Without such a ':' neither output is
   written.  Outputs point into name; each may be NULL. */
WBEMBRISMI_EXPORT void decodeLocalFSName(char *name, char **volumeUUID, char **qtree) WBEMBRISMI_NOEXCEPT;

/* Splits "/vol/VOLUME/REST" (further '/' after "/vol/" skipped) into new
   copies of the volume and the rest (free with wsifree); an output is NULL
   when its part is absent or empty, both for a path not beginning with
   "/vol/".  Each output may be NULL.  1, or 0 when memory ran out (both
   outputs NULL then). */
WBEMBRISMI_EXPORT int decodeVolDirName(const char *path, char **volume, char **rest) WBEMBRISMI_NOEXCEPT;

/* ---- Readers of the cache ---- */

/* Copies of the cached local file systems that pass the filter (NULL:
   any), the tests as LocalFSInfoFilter lists them; a localFSName replaces
   the volume uuid and qtree name words by its two parts, and a share name
   keeps only the file systems that hold that share (one no share has
   filters nothing).  A filter asking for defaults only answers, without
   the cache, the "fixtor" entry (fixtor selector 1), the "no-fixtor" entry
   (0), both in that order (2), or none.  Name-only nodes, and nodes whose
   volume or aggregate is one, are passed over with one warning "One or
   more nodes not populated correctly." (source "DirInfo:") per call.  A
   new list, or NULL with the failure in the status. */
WBEMBRISMI_EXPORT WSIList *getLocalFSInfo(Filer *filer, BRISMStatus *status,
                                          const LocalFSInfoFilter *filter) WBEMBRISMI_NOEXCEPT;
/* The first file system getLocalFSInfo returns (the caller frees it), or
   NULL. */
WBEMBRISMI_EXPORT LocalFSInfo *findLocalFSInfo(Filer *filer, BRISMStatus *status,
                                               const LocalFSInfoFilter *filter) WBEMBRISMI_NOEXCEPT;
/* A new copy (free with wsifree) of the absolute path, or of the junction
   path, of the cached file system with that file system ID; NULL when
   there is none or anything fails (nothing is reported). */
WBEMBRISMI_EXPORT char *getRootNameFromLocalFSName(Filer *filer, const char *localFSName) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *getJunctionPathFromLocalFSName(Filer *filer, const char *localFSName) WBEMBRISMI_NOEXCEPT;

/* ---- Reading from the storage system ---- */

/* The local file systems of one volume: 7-mode its root (qtreeName is not
   used, nothing is sent); cluster mode its qtrees from "qtree-list-iter"
   (only qtreeName when given; none for a root, data-protection or
   temporary volume; a qtree with an empty name, or on a volume without a
   junction path, gives no record).  A listing that fails with error 2 is
   sent again after 2 seconds, three times at most between records.  A new
   list (empty for a NULL volume), or NULL with the failure in the status. */
WBEMBRISMI_EXPORT WSIList *getLocalFSInfoKAPI(Filer *filer, VolumeInfo *volume, const char *qtreeName,
                                              BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The cluster-mode listing of getLocalFSInfoKAPI into list. */
WBEMBRISMI_EXPORT void getLocalFSInfoKAPICModeFromVolume(Filer *filer, WSIList *list, VolumeInfo *volume,
                                                         const char *qtreeName,
                                                         BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* One "qtree-info" record of that listing: its file system appended to
   list ("Insufficient memory" when it cannot be made or appended). */
WBEMBRISMI_EXPORT void getLocalFSInfoKAPIResultsCMode(vq_elem *record, VolumeInfo *volume, WSIList *list,
                                                      BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
