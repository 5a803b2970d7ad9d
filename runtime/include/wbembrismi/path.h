/* Installation paths: the top directory of the installation, located once
   per process, and a fixed table of eighteen directories below it.

   The top directory is QUORIL_DIR when set, else deduced from
   SCRIPT_FILENAME, else from the program path given to path_init; unset
   means "/".  Entries are the top directory followed by the entry's text
   without normalising, so a top directory of "/" gives "//log/".

   path_init runs at start-up before other threads use the paths; later
   reads are of unchanging texts and take no lock. */
#ifndef WBEMBRISMI_PATH_H
#define WBEMBRISMI_PATH_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index of a directory of the table (the text appended to the top). */
typedef unsigned path_dir;
enum {
  PATH_DIR_TOP = 0,          /* "/" */
  PATH_DIR_BIN = 1,          /* "/bin/" */
  PATH_DIR_CGI_BIN = 2,      /* "/web/cgi-bin/" */
  PATH_DIR_CONF = 3,         /* "/conf/" */
  PATH_DIR_DATA = 4,         /* "/data/" */
  PATH_DIR_MISC = 5,         /* "/misc/" */
  PATH_DIR_LIB = 6,          /* "/lib/" */
  PATH_DIR_LIBEXEC = 7,      /* "/libexec/" */
  PATH_DIR_LOG = 8,          /* "/log/" */
  PATH_DIR_MISC2 = 9,        /* "/misc/" */
  PATH_DIR_WEBRELAY = 10,    /* "/plugins/webrelay/" */
  PATH_DIR_SBIN = 11,        /* "/sbin/" */
  PATH_DIR_WEB = 12,         /* "/web/" */
  PATH_DIR_FILER = 13,       /* "/plugins/filer/" */
  PATH_DIR_REPORTS = 14,     /* "/reports/" */
  PATH_DIR_DATA_EXPORT = 15, /* "/dataExport/" */
  PATH_DIR_JAVA_BIN = 16,    /* "/java/bin/" */
  PATH_DIR_JETTY = 17,       /* "/jetty/" */
  PATH_DIR_COUNT = 18
};

/* First call: sets the top directory (PROGRAM may be NULL) and builds the
   table; returns the result of registering path_shutdown with the global
   pool.  Later calls change nothing and return 0. */
WBEMBRISMI_EXPORT int path_init(const char *program) WBEMBRISMI_NOEXCEPT;
/* The table entry DIR (built from the current top directory when missing);
   an index above 17 gives the top directory itself. */
WBEMBRISMI_EXPORT const char *path_to(path_dir dir) WBEMBRISMI_NOEXCEPT;
/* The top directory, "/" when unset. */
WBEMBRISMI_EXPORT const char *path_get_top_dir(void) WBEMBRISMI_NOEXCEPT;
/* Frees the top directory and the table. */
WBEMBRISMI_EXPORT void path_shutdown(void) WBEMBRISMI_NOEXCEPT;

/* Free space of the file system holding PATH: 1 with the percentage and
   the bytes free (either output may be NULL; the percentage is left alone
   when the file system reports no blocks), 0 when it cannot be queried. */
WBEMBRISMI_EXPORT int path_df(const char *path, double *percent_free, double *bytes_free)
    WBEMBRISMI_NOEXCEPT;
/* Non-zero when PATH is exactly "/". */
WBEMBRISMI_EXPORT int path_is_root(const char *path) WBEMBRISMI_NOEXCEPT;
/* Non-zero when PATH begins with '/'. */
WBEMBRISMI_EXPORT int path_is_absolute(const char *path) WBEMBRISMI_NOEXCEPT;
/* Collapses every run of '/' into one, in place; returns the new end (the
   terminating NUL). */
WBEMBRISMI_EXPORT char *path_collaspe_slashes(char *path) WBEMBRISMI_NOEXCEPT;
/* Collapses every run of '/' and '\\' characters, in any mix, into the
   run's first character, in place; returns the new end. */
WBEMBRISMI_EXPORT char *path_collapse_all_slashes(char *path) WBEMBRISMI_NOEXCEPT;
/* Nothing to change on this platform; returns SEPARATOR. */
WBEMBRISMI_EXPORT int path_change_slashes(char *path, int separator) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
