/* String utilities: formatting into new texts and growable buffers,
   concatenation, prefix and suffix tests, case conversion, trimming,
   quoting, code-set conversion and time formatting.

   Every text returned is a new block on the default pool; the caller frees
   it with pool_free(pool_default(), p). The exceptions say so: the quoting
   calls and str_trim_decimals return their argument itself when nothing
   changes (*changed is then 0 and the result must not be freed); str_trim,
   str_chop, str_chomp and str_strip_carriage_returns work in place.
   Out of memory gives NULL (logged as "Error: Unable to allocate memory
   for %s." where noted).

   Growable buffer: a text pointer (NULL at first) and its capacity in bytes
   (0 at first), both kept by the caller and updated by the calls; the buffer
   always holds a NUL-terminated text; the caller frees the text. On failure
   the text is freed and the pair reset to NULL and 0.

   A first-n-bytes copy (POSIX strndup semantics) is pstrndup in pool.h.
   No shared state: every call is safe from any thread on its own buffers. */
#ifndef WBEMBRISMI_STR_H
#define WBEMBRISMI_STR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct array;
struct pool;

#ifndef WBEMBRISMI_PRINTF
#if defined(__GNUC__)
#define WBEMBRISMI_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define WBEMBRISMI_SENTINEL __attribute__((sentinel))
#else
#define WBEMBRISMI_PRINTF(f, a)
#define WBEMBRISMI_SENTINEL
#endif
#endif

/* ---- Formatting and buffers ---- */

/* New formatted text, held in a buffer of at least 4097 bytes; NULL when out
   of memory or when the format cannot be applied. */
WBEMBRISMI_EXPORT char *str_sprintf(const char *format, ...) WBEMBRISMI_NOEXCEPT
    WBEMBRISMI_PRINTF(1, 2);
WBEMBRISMI_EXPORT char *str_vsprintf(const char *format, va_list ap) WBEMBRISMI_NOEXCEPT
    WBEMBRISMI_PRINTF(1, 0);

/* New formatted text; when an array is given it is also appended to it and
   the array owns it from then on. NULL (and nothing appended) on failure. */
WBEMBRISMI_EXPORT char *str_asprintf(struct array *a, const char *format, ...) WBEMBRISMI_NOEXCEPT
    WBEMBRISMI_PRINTF(2, 3);

/* New formatted text; with a pool (not NULL) its free is registered with the
   pool, so deleting the pool frees it. */
WBEMBRISMI_EXPORT char *str_psprintf(struct pool *p, const char *format, ...) WBEMBRISMI_NOEXCEPT
    WBEMBRISMI_PRINTF(2, 3);

/* Makes the buffer hold more than n bytes: nothing when *capacity > n;
   otherwise the capacity becomes n + 1 (a first buffer is zero-filled and
   holds the empty text). Returns *buffer; NULL (and the pair reset to NULL
   and 0, the old text freed) when the growth fails. */
WBEMBRISMI_EXPORT char *str_ensure(char **buffer, size_t *capacity, size_t n) WBEMBRISMI_NOEXCEPT;

/* Appends the formatted text after the buffer's current text (a new buffer
   holds at least 4097 bytes); returns the text pointer, NULL on failure. */
WBEMBRISMI_EXPORT char *str_append(char **buffer, size_t *capacity, const char *format, ...)
    WBEMBRISMI_NOEXCEPT WBEMBRISMI_PRINTF(3, 4);
WBEMBRISMI_EXPORT char *str_vappend(char **buffer, size_t *capacity, const char *format, va_list ap)
    WBEMBRISMI_NOEXCEPT WBEMBRISMI_PRINTF(3, 0);

/* Writes the formatted text at the offset (the caller keeps the text's
   length, offset <= its length) and returns the offset just past it; on
   failure the pair is reset to NULL and 0 and the result is 0. */
WBEMBRISMI_EXPORT size_t str_append_len(char **buffer, size_t *capacity, size_t offset,
                                        const char *format, ...) WBEMBRISMI_NOEXCEPT
    WBEMBRISMI_PRINTF(4, 5);
WBEMBRISMI_EXPORT size_t str_vappend_len(char **buffer, size_t *capacity, size_t offset,
                                         const char *format, va_list ap) WBEMBRISMI_NOEXCEPT
    WBEMBRISMI_PRINTF(4, 0);

/* New concatenation of the texts of a NULL-ended C array of texts. */
WBEMBRISMI_EXPORT char *str_vcat(const char *const *texts) WBEMBRISMI_NOEXCEPT;

/* New concatenation of the arguments up to the terminating NULL, allocated
   once at its exact size. */
WBEMBRISMI_EXPORT char *str_cat(const char *first, ...) WBEMBRISMI_NOEXCEPT WBEMBRISMI_SENTINEL;

/* New text of the array's items (texts; a NULL item counts as empty) joined
   by the separator; "" for an empty array. Both arguments must be given. */
WBEMBRISMI_EXPORT char *str_join(struct array *items, const char *separator) WBEMBRISMI_NOEXCEPT;

/* ---- Tests and small edits ---- */

/* 1 when text begins with prefix (bytes as they are / through tolower). */
WBEMBRISMI_EXPORT int strprefix(const char *text, const char *prefix) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int strcaseprefix(const char *text, const char *prefix) WBEMBRISMI_NOEXCEPT;
/* 1 when text is at least as long as suffix and ends with it. */
WBEMBRISMI_EXPORT int strsuffix(const char *text, const char *suffix) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int strcasesuffix(const char *text, const char *suffix) WBEMBRISMI_NOEXCEPT;

/* Number of occurrences of the character c in text (0 for NULL). */
WBEMBRISMI_EXPORT int str_count(const char *text, int c) WBEMBRISMI_NOEXCEPT;

/* New copy with every byte through tolower / toupper; NULL for NULL. */
WBEMBRISMI_EXPORT char *str_tolower(const char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *str_toupper(const char *text) WBEMBRISMI_NOEXCEPT;

/* In place: removes the last character and returns it; 0 for NULL or "". */
WBEMBRISMI_EXPORT char str_chop(char *text) WBEMBRISMI_NOEXCEPT;
/* In place: removes all trailing "\n" and "\r"; returns how many. */
WBEMBRISMI_EXPORT int str_chomp(char *text) WBEMBRISMI_NOEXCEPT;
/* In place: removes every "\r"; returns text (NULL ignored). */
WBEMBRISMI_EXPORT char *str_strip_carriage_returns(char *text) WBEMBRISMI_NOEXCEPT;
/* In place: cuts trailing white space and returns a pointer past the leading
   white space (into text, not a new block). NULL and "" come back as given. */
WBEMBRISMI_EXPORT char *str_trim(char *text) WBEMBRISMI_NOEXCEPT;

/* New copy; when text is longer than n and n >= 3, the first n - 3
   characters followed by "..." (n characters in all). */
WBEMBRISMI_EXPORT char *str_truncate(const char *text, size_t n) WBEMBRISMI_NOEXCEPT;

/* When the number text has a "." followed by more than n characters: new
   copy ending n characters after the first "." (n = 0 keeps the "."),
   *changed 1; else the text itself, *changed 0. changed may be NULL. */
WBEMBRISMI_EXPORT char *str_trim_decimals(const char *text, size_t n, int *changed) WBEMBRISMI_NOEXCEPT;

/* ---- Quoting ----
   Each returns the text itself with *changed 0 when nothing needs changing,
   else a new text with *changed 1; NULL (and *changed 0) when the new text
   cannot be made. changed may be NULL. */

/* Every ' becomes '"'"'. Only safe inside a single-quoted shell word that the
   caller supplies: 'RESULT'. */
WBEMBRISMI_EXPORT char *str_quote_sh(const char *text, int *changed) WBEMBRISMI_NOEXCEPT;
/* Every \ becomes \\, then every ' becomes \' (inside a Perl '...' literal). */
WBEMBRISMI_EXPORT char *str_quote_perl(const char *text, int *changed) WBEMBRISMI_NOEXCEPT;
/* Every tab becomes a space (a spreadsheet cell). */
WBEMBRISMI_EXPORT char *str_quote_xls(const char *text, int *changed) WBEMBRISMI_NOEXCEPT;
/* Every "<" becomes "&lt;" and nothing else is escaped: not enough for XML
   built from outside text; use xml_encode (xml_entity.h) for that. */
WBEMBRISMI_EXPORT char *str_quote_xml(const char *text, int *changed) WBEMBRISMI_NOEXCEPT;
/* When the text holds a double quote, a comma, a line feed or a carriage
   return: every double quote doubled and the whole in double quotes. */
WBEMBRISMI_EXPORT char *str_quote_csv(const char *text, int *changed) WBEMBRISMI_NOEXCEPT;

/* ---- Code sets and time ---- */

/* New text converted through iconv; NULL when the converter cannot be
   opened, the input holds an invalid or incomplete sequence, or memory runs
   out. Equal code-set names give a plain copy. */
WBEMBRISMI_EXPORT char *str_codeset_to_utf8(const char *codeset, const char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *str_utf8_to_codeset(const char *codeset, const char *text) WBEMBRISMI_NOEXCEPT;
/* The same with the locale's code set (nl_langinfo(CODESET)). */
WBEMBRISMI_EXPORT char *str_local_to_utf8(const char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *str_utf8_to_local(const char *text) WBEMBRISMI_NOEXCEPT;

/* New text formatted by strftime from seconds since the epoch, in local
   time (TZ as last set with tzset) / in UTC; NULL when the time cannot be
   broken down or memory runs out. A format whose result is empty gives "". */
WBEMBRISMI_EXPORT char *str_ftime(const char *format, int64_t seconds) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *str_ftime_utc(const char *format, int64_t seconds) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
