/* dirinfo.h: LocalFSInfo, one local file system (a volume root or, in
   cluster mode, a qtree of a volume); LocalFSInfoFilter, the caller's
   filter of the local-file-system readers; the file system ID.

   A record owns its four texts and its copy of the holding volume
   (volumeinfo.h), all malloc blocks.  newLocalFSInfo builds a record from a
   qtree name (NULL for a volume root) and the volume; copyLocalFSInfo makes
   a deep copy (an absent text stays absent); both return NULL when memory
   runs out, with nothing half-built.  freeLocalFSInfo frees the texts, the
   volume copy and the record (NULL ignored).  File system IDs come from
   malloc and are freed with wsifree.  A filter's texts are borrowed; a NULL
   text tests nothing.  Nothing here locks. */
#ifndef WBEMBRISMI_DIRINFO_H
#define WBEMBRISMI_DIRINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/volumeinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif
