/* quotainfo.h: QuotaInfo, one line of a cluster-mode storage system's
   quota report; reading the report, switching quotas on or resizing them,
   the cached quota lines and the space figures of a line.

   A record owns its ten texts (malloc blocks; all present in a record built
   from a report).  freeQuotaInfo frees them and the record (NULL ignored).
   The constructor and copy are internal; a copy keeps absent texts absent.
   Lists handed out are freed with WSIList_free and freeQuotaInfo.

   Failures go into the caller's status.  Trouble with one volume's
   switch-on or resize (a refused request, a job that fails or never ends)
   is only posted as debug text with source "QuotaInfo:", so the status
   stays ok; a request that cannot be built, a failed poll and a failed
   listing page are failures.  Waits go through waitSeconds (wsi_thread.h):
   a switch-on or resize may hold its caller for up to 210 seconds of polls
   plus up to 9 seconds of resends.

   Locks: getQuotaInfosKAPI and turnQuotaOnAndResize take none (the
   caching run and the cache's updates call them, the latter holding the
   cache lock).  getQuotaInfo and findQuotaInfo take the cache entry of
   the storage system for their walk and must not be called by a thread
   that holds one.  The Filer's own connection carries the requests (one
   thread at a time). */
#ifndef WBEMBRISMI_QUOTAINFO_H
#define WBEMBRISMI_QUOTAINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct FilerDevices FilerDevices;
typedef struct WSIList WSIList;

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

/* The quota report ("quota-report-iter", pages of 1000): for one path, or,
   with path NULL, first the switch-on or resize of every volume of
   devices (the tree being built) that has quota rules, then the whole
   report.  devices must hold its root volume name ("Unable to retrieve
   root volume").  Records without all ten fields, and targets with a "("
   but no parenthesised text after the part before it, are passed over.  A new list (empty
   for a 7-mode Filer, which is sent nothing), NULL on failure, and NULL
   with the status untouched for a NULL filer. */
WBEMBRISMI_EXPORT WSIList *getQuotaInfosKAPI(Filer *filer, const char *path, FilerDevices *devices,
                                             BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Switches quotas on for the volume ("quota-on", polled with
   "quota-status") or, when they are on, resizes them ("quota-resize",
   its job polled with "job-get"): at most 20 polls, waiting 1, 2, ... 20
   seconds after each that shows no end. */
WBEMBRISMI_EXPORT void turnQuotaOnAndResize(Filer *filer, const char *volume, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Copies of the cached quota lines whose quota target, volume and quota
   type equal the filters exactly (NULL passes).  A new list, NULL on
   failure and for a NULL filer. */
WBEMBRISMI_EXPORT WSIList *getQuotaInfo(Filer *filer, const char *quotaTarget, const char *volume,
                                        const char *quotaType, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The first cached line of the target; without a target, of the absolute
   path of the local file system localFSName (dirinfo.h).  NULL when there
   is none (the caller frees a line with freeQuotaInfo). */
WBEMBRISMI_EXPORT QuotaInfo *findQuotaInfo(Filer *filer, const char *quotaTarget, const char *localFSName,
                                           BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The disk limit in bytes: 0 for no limit ("-") and for NULL. */
WBEMBRISMI_EXPORT uint64_t getMaxQuotaSpace(const QuotaInfo *quota, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Disk limit minus disk used, in bytes; 0 for no limit, for NULL, and,
   with the warning "Qtree TARGET is exceeding allocated space." (source
   "Filer Cache: "), when the use reaches the limit.  A text that is not a
   number gives 0 with " Failed to format string to UINT64". */
WBEMBRISMI_EXPORT uint64_t getAvailableQuotaSpace(const QuotaInfo *quota, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
