/* Identifiers, filters, allocation wrappers and small string, number and
   file-name utilities of the storage-access core and the inventory.

   Every block the core and the inventory hand to callers comes from these
   wrappers (malloc underneath) and is freed with wsifree.  Texts returned
   here are new and owned by the caller unless a comment says they point
   into the caller's text.  Functions that take a status record report
   their failures there (brism_status.h) and, when it is already failed on
   entry, do nothing further unless a comment says otherwise; the others
   signal failure with NULL or 0 and record nothing.  Nothing here keeps
   state or locks; decodeInstanceID and trimWhitespace change the caller's
   text. */
#ifndef WBEMBRISMI_BRISM_UTILS_H
#define WBEMBRISMI_BRISM_UTILS_H

#include <stddef.h>

#include <stdint.h>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/export.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/wsilist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identifiers ---- */

/* "BRISM:" SYSTEMID ":" NAME; NULL when the filer, its system id or the
   name is missing, or out of memory. */
WBEMBRISMI_EXPORT char *encodeInstanceID(const Filer *filer, const char *name) WBEMBRISMI_NOEXCEPT;
/* Splits text in place at ':' (separators in a row count as one, a leading
   one is skipped): prefix (not compared), system id, and everything after
   the separator that ends the id as the name.  On success the given out
   cells point into text and the status is set ok with no message (also
   when it was failed before); on failure the status gets "Failed to
   indentify prefix from key", "Failed to identify filer ID from key" or
   "Failed to get name from key" and the out cells are left alone.  A NULL
   text does nothing. */
WBEMBRISMI_EXPORT void decodeInstanceID(BRISMStatus *status, char *text, char **system_id,
                                        char **name) WBEMBRISMI_NOEXCEPT;
/* "BRISM:" SYSTEMID; NULL with "Filer structure is NULL" or
   "Insufficient memory". */
WBEMBRISMI_EXPORT char *encodeSystemNameBRISM(const Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* ---- Filters ---- */

/* 0 when both are NULL, 1 when one is, else strcasecmp. */
WBEMBRISMI_EXPORT int strCompare(const char *a, const char *b) WBEMBRISMI_NOEXCEPT;
/* 1 when filter is NULL or value equals it ignoring case, else 0. */
WBEMBRISMI_EXPORT int passesStringFilter(const char *filter, const char *value) WBEMBRISMI_NOEXCEPT;
/* 1 when filter is NULL or value equals it exactly, else 0. */
WBEMBRISMI_EXPORT int passesStringFilterWithCase(const char *filter, const char *value) WBEMBRISMI_NOEXCEPT;
/* 1 when list (ending with NULL) is NULL or holds name ignoring case. */
WBEMBRISMI_EXPORT int isPropertyPresent(const char *name, const char **list) WBEMBRISMI_NOEXCEPT;

/* ---- Allocation ---- */

/* calloc, realloc, free and a copy of a text; NULL on failure (wsistrdup
   also for NULL).  wsifree ignores NULL. */
WBEMBRISMI_EXPORT void *wsicalloc(size_t count, size_t size) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *wsirealloc(void *block, size_t size) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void wsifree(void *block) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *wsistrdup(const char *text) WBEMBRISMI_NOEXCEPT;

/* ---- Strings and numbers ---- */

/* New copy of text with every occurrence of pattern (exact, left to right)
   replaced; replacements are not searched again.  A NULL or empty pattern
   gives an unchanged copy, a NULL replacement counts as empty.  NULL for
   a NULL text or when out of memory. */
WBEMBRISMI_EXPORT char *searchAndReplace(const char *text, const char *pattern,
                                         const char *replacement) WBEMBRISMI_NOEXCEPT;

/* Copies at most size - 1 bytes of source and terminates; the source's
   length.  0 (nothing written) for a NULL argument or a size below 1. */
WBEMBRISMI_EXPORT size_t strlcpy_safe(char *destination, const char *source, int size) WBEMBRISMI_NOEXCEPT;
/* Appends what fits of source to the text in a buffer of size bytes and
   terminates; the destination's length plus the source's.  A full or
   unterminated destination takes nothing.  0 for a NULL argument or a
   size of 0 or less. */
WBEMBRISMI_EXPORT size_t strlcat_safe(char *destination, const char *source, int size) WBEMBRISMI_NOEXCEPT;
/* The three texts one after the other (NULL counts as empty). */
WBEMBRISMI_EXPORT char *newDelimitedStringCat(const char *first, const char *second,
                                              const char *third) WBEMBRISMI_NOEXCEPT;
/* first followed by second (NULL counts as empty). */
WBEMBRISMI_EXPORT char *prependText(const char *first, const char *second) WBEMBRISMI_NOEXCEPT;
/* Cuts trailing white space in place; points at the first character that
   is not white space (the text's end for blanks only).  NULL for NULL. */
WBEMBRISMI_EXPORT char *trimWhitespace(char *text) WBEMBRISMI_NOEXCEPT;
/* "/vol/" VOLUME, then "/" PATH when a path is given (one leading '/' of
   the path dropped); NULL for a NULL volume or out of memory. */
WBEMBRISMI_EXPORT char *makeAbsolutePath(const char *volume, const char *path) WBEMBRISMI_NOEXCEPT;
/* text as an unsigned decimal 64-bit number times multiplier (modulo
   2^64).  0 without failure for a text beginning with '-' (after white
   space); 0 with " Failed to format string to UINT64" for a NULL text, a
   text without digits or a number above 2^64 - 1. */
WBEMBRISMI_EXPORT uint64_t strToUINT64Safe(const char *text, uint64_t multiplier,
                                           BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Appends a new uint16_t cell (free with wsifree) holding state unless
   one holds it already: 1 when the state is in the list afterwards, 0
   when it could not be added. */
WBEMBRISMI_EXPORT int addExtentStatusStateUnique(uint16_t state, WSIList *list) WBEMBRISMI_NOEXCEPT;

/* ---- Files ---- */

/* The paths matching a glob pattern (no flags: sorted), except "." and
   "..", as a new list of new texts (free with WSIList_free and wsifree);
   an empty list when nothing matches or a directory cannot be read.  NULL
   for a NULL or empty pattern, and when out of memory (after the warning
   "Insufficient memory: get matching files", source "wbembrismi"). */
WBEMBRISMI_EXPORT WSIList *getMatchingFiles(const char *pattern) WBEMBRISMI_NOEXCEPT;
/* getMatchingFiles of DIRECTORY "/" PATTERN, or DIRECTORY "/" "*" without a
   pattern; NULL for a NULL or empty directory, or when the pattern would
   not fit in 511 characters. */
WBEMBRISMI_EXPORT WSIList *getMatchingFilesInDir(const char *directory, const char *pattern) WBEMBRISMI_NOEXCEPT;

/* ---- Requests ---- */

/* New request element named request, with a string child child_name
   holding value (when value is given) and "verbose" "true" (when verbose
   is non-zero).  NULL when the element cannot be made (nothing recorded),
   or, after "Failed to add 'Name' parameter" or "Failed to add 'Verbose'
   parameter", whenever the status is then failed or NULL (also for a
   failure brought in). */
WBEMBRISMI_EXPORT vq_elem *createVerboseAPI(const char *value, const char *child_name, const char *request,
                                            int verbose, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
