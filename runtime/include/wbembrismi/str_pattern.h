/* Splitting, replacing and matching texts with POSIX regular expressions.

   Every pattern is compiled on each call with extended syntax and case
   folding (REG_EXTENDED | REG_ICASE). A pattern that does not compile is
   logged at ERROR as "regcomp failed: %d: %s" and the call returns NULL
   (str_matches: 0). A pattern that can match the empty text advances one
   character after each empty match, so no call loops.

   Results are new objects on the default pool: texts are freed with
   pool_free(pool_default(), p), arrays (item destructor pool_default_free)
   with array_delete. NULL when out of memory. No shared state: safe from
   any thread. */
#ifndef WBEMBRISMI_STR_PATTERN_H
#define WBEMBRISMI_STR_PATTERN_H

#include <regex.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct array;

/* New array of the pieces of text between the matches of pattern (NULL:
   "([ \t]+)"). A leading separator and an empty last piece give no piece;
   two adjacent separators give an empty piece. With limit > 0 at most limit
   pieces, the last holding the rest of the text. NULL for a NULL text. */
WBEMBRISMI_EXPORT struct array *str_split(const char *text, const char *pattern,
                                          int limit) WBEMBRISMI_NOEXCEPT;

/* New text with every match of pattern replaced by replacement (taken
   literally). "^" and "$" never match. NULL when an argument is NULL. */
WBEMBRISMI_EXPORT char *str_replace(const char *text, const char *pattern,
                                    const char *replacement) WBEMBRISMI_NOEXCEPT;

/* New text: what the pattern's first group matched when that group took
   part, else the whole match; NULL when nothing matches (or text or pattern
   is NULL). */
WBEMBRISMI_EXPORT char *str_match(const char *text, const char *pattern) WBEMBRISMI_NOEXCEPT;

/* 1 when str_match finds something, else 0. */
WBEMBRISMI_EXPORT int str_matches(const char *text, const char *pattern) WBEMBRISMI_NOEXCEPT;

/* New array: the whole match, then each group's text in order, at most 20
   entries, ending before the first group that took no part; an empty array
   when nothing matches; NULL when text is NULL or pattern NULL or "". */
WBEMBRISMI_EXPORT struct array *str_get_matches(const char *text,
                                                const char *pattern) WBEMBRISMI_NOEXCEPT;

/* Matches a compiled expression against the bytes from start up to (not
   including) end; no NUL is needed at end. 0 on a match, else regexec's
   code (REG_NOMATCH). No positions are returned. */
WBEMBRISMI_EXPORT int ca_regexec(const regex_t *re, const char *start,
                                 const char *end) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
