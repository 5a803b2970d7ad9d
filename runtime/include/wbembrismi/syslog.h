/* Application log with size-based rotation, custom log files, the
   library-wide out-of-memory report and a reader of log files.

   Every write opens the log file, appends one whole line with a single
   write call and closes it, so no opening step is needed and lines of
   concurrent writers never interleave within a line.  Files live in the
   installation's log directory (path_to(8)) unless a directory is forced.

   Application log line: "%s [%s:%s]: %s%s" with the local time
   ("Mon DD HH:MM:SS", English month names), the log identity
   ("application" when none is set), the five-character priority name,
   "[pid:0xtid]: " and the message; a line feed is added when the message
   lacks one.  Before each write a file of 3,000,000 bytes or more (custom
   logs: their own limit, 300,000 by default) is rotated into numbered
   copies NAME-0.log (newest) .. NAME-(copies-1).log; the number of copies
   is 3 unless the test point ("log-rotation", "log-copies") gives another.

   Levels are the syslog(3) levels 0..7 (LOG_EMERG..LOG_DEBUG); only the low
   three bits of a level choose its name.  Settings are process-wide and
   meant to be made at start-up. */
#ifndef WBEMBRISMI_SYSLOG_H
#define WBEMBRISMI_SYSLOG_H

#include <stdarg.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct array;

/* Five-character names of levels 0..7: "EMERG", "ALERT", " CRIT", "ERROR",
   " WARN", "NOTIC", " INFO", "DEBUG". */
WBEMBRISMI_EXPORT extern const char *const syslog_priorities[8];

/* Appends to the application log, then echoes the bare message to the
   terminal (stdout for NOTICE and INFO, stderr otherwise) while echo is on.
   The first time the chosen stream is not a terminal, echo is switched off
   for good and 0 is returned.  Otherwise the result is that of the flush,
   or of the file step when echo is off. */
WBEMBRISMI_EXPORT int qorl_log(int level, const char *format, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 3)));
WBEMBRISMI_EXPORT int qorl_vlog(int level, const char *format, va_list args) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 0)));

/* Appends to the application log and, unless the level is DEBUG, passes
   the bare message to syslog(3).  Returns the file step's result. */
WBEMBRISMI_EXPORT int qorl_syslog(int level, const char *format, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 3)));
WBEMBRISMI_EXPORT int qorl_vsyslog(int level, const char *format, va_list args) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 0)));

/* Appends to the application log at DEBUG only (no echo, no syslog). */
WBEMBRISMI_EXPORT int qorl_dbglog(const char *format, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 1, 2)));

/* Appends one application-format line to the log file NAME.log (NULL: the
   identity, else "application").  0 on success, -1 when the file cannot be
   opened, else the result of applying the file mode. */
WBEMBRISMI_EXPORT int qorl_applog(const char *name, int level, const char *format, ...)
    WBEMBRISMI_NOEXCEPT __attribute__((format(printf, 3, 4)));
WBEMBRISMI_EXPORT int qorl_vapplog(const char *name, int level, const char *format,
                                   va_list args) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 3, 0)));

/* Appends the bare message as a line to NAME.log, rotating at max_bytes
   (0: 300,000) into `copies` copies (0: the default).  A NULL name returns
   0; -1 when the file cannot be opened.  The _perm form creates the file
   with `mode` and applies it after the write; the others use the mode of
   syslog_set_file_permissions. */
WBEMBRISMI_EXPORT int qorl_customlog(const char *name, int max_bytes, int copies,
                                     const char *format, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 4, 5)));
WBEMBRISMI_EXPORT int qorl_vcustomlog(const char *name, int max_bytes, int copies,
                                      const char *format, va_list args) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 4, 0)));
WBEMBRISMI_EXPORT int qorl_vcustomlog_perm(const char *name, int max_bytes, int copies, int mode,
                                           const char *format, va_list args) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 5, 0)));

/* The library-wide report of a failed allocation: logs
   "Error: Unable to allocate memory for WHAT." at DEBUG through qorl_log.
   Allocates nothing for short texts. */
WBEMBRISMI_EXPORT void qorl_log_no_memory(const char *what) WBEMBRISMI_NOEXCEPT;

/* Sets the log identity (a private copy; it names the application log file
   and fills each line's identity field) and calls openlog(3) with it. */
WBEMBRISMI_EXPORT void qorl_openlog(const char *ident, int option, int facility) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void qorl_closelog(void) WBEMBRISMI_NOEXCEPT;

/* Every log file goes to DIRECTORY from now on; it is used unchanged as a
   prefix, so it should end in '/'. */
WBEMBRISMI_EXPORT void syslog_force_directory(const char *directory) WBEMBRISMI_NOEXCEPT;
/* Mode for creating log files and applying after each write (default
   0644); returns the mode. */
WBEMBRISMI_EXPORT int syslog_set_file_permissions(int mode) WBEMBRISMI_NOEXCEPT;
/* Switches the terminal echo of qorl_log on or off; returns the flag. */
WBEMBRISMI_EXPORT int syslog_echo_to_console(int flag) WBEMBRISMI_NOEXCEPT;

/* The name of a level; levels outside 0..7 give "DEBUG". */
WBEMBRISMI_EXPORT const char *syslog_priority_to_string(int level) WBEMBRISMI_NOEXCEPT;
/* The level whose name equals NAME ignoring case (the leading blank
   counts); 7 when none does. */
WBEMBRISMI_EXPORT int syslog_string_to_priority(const char *name) WBEMBRISMI_NOEXCEPT;
/* Does nothing; returns 1. */
WBEMBRISMI_EXPORT int syslog_assign_messages(const char *name) WBEMBRISMI_NOEXCEPT;

/* Reads the log file NAME.log (NULL or "": "monitor"; "sybase" selects the
   Sybase line format) back into a new array of string tables (item
   destructor: stab_delete) with the keys "logDate", "logTimestamp",
   "logSource", "logPriority" and "logMessage", each present when the line
   supplied it.  Lines above max_priority are dropped.  A missing file
   gives an empty array; NULL only when the array cannot be made. */
WBEMBRISMI_EXPORT struct array *syslog_report(const char *name, int max_priority) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
