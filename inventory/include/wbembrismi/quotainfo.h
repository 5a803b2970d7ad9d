/* quotainfo.h: QuotaInfo, one line of a cluster-mode storage system's
   quota report.

   A record owns its ten texts (malloc blocks; all present in a record built
   from a report).  freeQuotaInfo frees them and the record (NULL ignored).
   The constructor and copy are internal; a copy keeps absent texts absent.
   Nothing here locks. */
#ifndef WBEMBRISMI_QUOTAINFO_H
#define WBEMBRISMI_QUOTAINFO_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuotaInfo {
  char *quotaTarget;   /* parenthesised part removed */
  char *volume;
  char *tree;
  char *diskLimit;     /* kilobytes as decimal text, or "-" for none */
  char *diskUsed;      /* kilobytes */
  char *fileLimit;
  char *filesUsed;
  char *quotaType;
  char *softDiskLimit;
  char *softFileLimit;
} QuotaInfo;

WBEMBRISMI_EXPORT void freeQuotaInfo(QuotaInfo *quota) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
