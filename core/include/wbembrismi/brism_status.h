/* Status record of the storage-access core and the inventory.

   A BRISMStatus belongs to its caller, usually on the stack, made ok with
   no message (BRISM_STATUS_INIT) and passed by pointer, nearly always as
   the last argument.  A function that fails writes the failure into it; a
   function that finds it already failed does nothing further.  The caller
   clears it with clearBRISMStatus before it goes out of scope (that frees
   the message) or before reusing it.

   Every setting that carries a message is posted as a warning line
   "At FILE:LINE in FUNCTION(): MESSAGE" with source "BRISMStatus" through
   the warning callback (brismi.h); with no callback the record is still
   set.  A NULL record is allowed everywhere: setters do nothing with it
   and checkStatus reports it as failed.

   Texts returned by getErrorWithIP come from malloc; free them with
   wsifree (brism_utils.h).  Nothing here locks: a record is used by one
   thread at a time. */
#ifndef WBEMBRISMI_BRISM_STATUS_H
#define WBEMBRISMI_BRISM_STATUS_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus {
  uint16_t ok;   /* 1 ok, 0 failed; any non-zero value counts as ok */
  char *message; /* owned failure text, or NULL */
} BRISMStatus;

#define BRISM_STATUS_INIT {1, NULL}

/* Ok flag 1, message freed; nothing for NULL. */
WBEMBRISMI_EXPORT void clearBRISMStatus(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Replaces the flag and the message by ok and a copy of message (NULL: no
   message) and posts the warning line when there is a message, also for
   ok 1.  function, file and line are the caller's own.  When the copy
   cannot be made the record keeps ok, no message, and nothing is posted. */
WBEMBRISMI_EXPORT void _setBRISMStatus(BRISMStatus *status, uint16_t ok, const char *message,
                                       const char *function, const char *file,
                                       unsigned int line) WBEMBRISMI_NOEXCEPT;
/* _setBRISMStatus(status, 0, "Insufficient memory", ...). */
WBEMBRISMI_EXPORT void _setBRISMStatusMemory(BRISMStatus *status, const char *function, const char *file,
                                             unsigned int line) WBEMBRISMI_NOEXCEPT;
/* 1 when the record is NULL or failed (flag 0), else 0. */
WBEMBRISMI_EXPORT int checkStatus(const BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Posts "At FILE:LINE in FUNCTION(): TEXT" (cut to 4095 characters) with
   the given source; nothing when any argument is NULL. */
WBEMBRISMI_EXPORT void logFormattedWarningMessage(const char *function, const char *file, unsigned int line,
                                                  const char *source, const char *text) WBEMBRISMI_NOEXCEPT;
/* New text (free with wsifree) describing a failed reply, ending with the
   connection's host and a full stop (cut to 511 characters):
   error number 5 "REASON If connecting via SSL, make sure SSL is enabled
   on storage system HOST.", 13002 "REASON with storage system HOST.",
   any other "REASON - With storage system HOST.".  A NULL reply reads as
   reason "Unknown", a NULL connection as host "<unknown host>".  NULL
   when out of memory. */
WBEMBRISMI_EXPORT char *getErrorWithIP(vq_elem *reply, VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;
/* Sets the record failed with "Filer return: TEXT" (TEXT from
   getErrorWithIP with every "quoril" read as "BRISM"; at most 510
   characters), or "Filer return: <No error message returned>" when no
   text could be made.  The warning line names setErrorBRISMI itself. */
WBEMBRISMI_EXPORT void setErrorBRISMI(BRISMStatus *status, vq_elem *reply,
                                      VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;

/* The setters with the calling place filled in. */
#define setBRISMStatus(status, ok, message) _setBRISMStatus((status), (ok), (message), __func__, __FILE__, __LINE__)
#define setBRISMStatusMemory(status) _setBRISMStatusMemory((status), __func__, __FILE__, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
