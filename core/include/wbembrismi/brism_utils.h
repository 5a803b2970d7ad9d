/* Allocation wrappers and small string utilities of the storage-access
   core and the inventory.

   Every block the core and the inventory hand to callers comes from these
   wrappers (malloc underneath) and is freed with wsifree.  Texts returned
   here are new and owned by the caller unless a comment says they point
   into the caller's text.  Nothing here keeps state or locks. */
#ifndef WBEMBRISMI_BRISM_UTILS_H
#define WBEMBRISMI_BRISM_UTILS_H

#include <stddef.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* calloc, realloc, free and a copy of a text; NULL on failure (wsistrdup
   also for NULL).  wsifree ignores NULL. */
WBEMBRISMI_EXPORT void *wsicalloc(size_t count, size_t size) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *wsirealloc(void *block, size_t size) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void wsifree(void *block) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *wsistrdup(const char *text) WBEMBRISMI_NOEXCEPT;

/* New copy of text with every occurrence of pattern (exact, left to right)
   replaced; replacements are not searched again.  A NULL or empty pattern
   gives an unchanged copy, a NULL replacement counts as empty.  NULL for
   a NULL text or when out of memory. */
WBEMBRISMI_EXPORT char *searchAndReplace(const char *text, const char *pattern,
                                         const char *replacement) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
