/* cli.h: the access lists of a 7-mode storage system's CIFS shares, read
   through its command line ("system-cli" running "cifs shares") when the
   structured listing is not available.

   Both calls add access entries (shareinfo.h) to shares already in the
   caller's list; a share the output names but the list lacks ends the
   reading without a failure.  Failures go into the caller's BRISMStatus;
   entries added before a failure stay.  The share name is passed to the
   command only when it names a share of the list, does not begin with '-'
   and holds no white space or control character; otherwise every share
   is listed.  Nothing here takes the cache lock, so both may run under it;
   the request goes over the Filer record's own connection. */
#ifndef WBEMBRISMI_CLI_H
#define WBEMBRISMI_CLI_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct WSIList WSIList;

/* Runs "cifs shares" (with shareName, may be NULL) and parses its output
   into shareList (a WSIList of ShareInfo). */
WBEMBRISMI_EXPORT void getShareACLInfoCLI(BRISMStatus *status, const char *shareName, WSIList *shareList,
                                          Filer *filer) WBEMBRISMI_NOEXCEPT;
/* Parses the command's output: two heading lines, then share lines each
   followed by access lines that begin with white space.  The text (may be
   NULL) is changed in place and stays the caller's. */
WBEMBRISMI_EXPORT void processACLCliResult(char *text, WSIList *shareList,
                                           BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
