/* stab_url.h: the URL form of string tables and settings files.
 *
 * URL form: pairs key=value joined by "&". Letters, digits, bytes 0x80..0xFF
 * and ! ( ) * - . _ ~ stand for themselves, a space is "+", every other byte
 * is "%XX" (upper-case hex). Decoding turns "%xx" (either case) into the
 * byte and "+" into a space and copies anything else as it stands.
 *
 * Settings file: lines of URL-form pairs; "#" starts a comment running to
 * the end of the line; a pair without "=" means "1". All lines go into one
 * table (keys ignoring case; a later pair replaces the value of an earlier
 * one, the key keeping its first spelling). A written file holds one line,
 * the pairs in the table's iteration order, then "\n".
 *
 * Path of a settings file: DIR, "/" unless DIR ends in "/" or "\\", then
 * FILE; a NULL or empty DIR gives "/FILE".
 *
 * Growable buffers are the (text, capacity) pairs of str_ensure (str.h);
 * the caller keeps them across calls and frees the text. Messages put in a
 * holder are new texts the caller frees with free(); the holder is set to
 * NULL first. No shared state: safe from any thread on its own objects.
 */
#ifndef WBEMBRISMI_STAB_URL_H
#define WBEMBRISMI_STAB_URL_H

#include <stddef.h>

#include "wbembrismi/export.h"
#include "wbembrismi/stab.h"

#ifdef __cplusplus
extern "C" {
#endif

/* TEXT encoded into the buffer (grown as needed); "" for NULL or "";
   NULL when the buffer cannot be grown. */
WBEMBRISMI_EXPORT char *stab_encode_url(const char *text, char **buffer,
                                        size_t *capacity) WBEMBRISMI_NOEXCEPT;
/* TEXT decoded into the buffer; "" for NULL or ""; NULL when the buffer
   cannot be grown. */
WBEMBRISMI_EXPORT char *stab_decode_url(const char *text, char **buffer,
                                        size_t *capacity) WBEMBRISMI_NOEXCEPT;
/* New text (malloc) of the table's URL form; NULL for an empty table or
   out of memory. */
WBEMBRISMI_EXPORT char *stab_encode(const stab *table) WBEMBRISMI_NOEXCEPT;
/* Adds the pairs of one URL-form text to TABLE (pairs that cannot be
   decoded for lack of memory are skipped). */
WBEMBRISMI_EXPORT void stab_decode(stab *table, const char *text) WBEMBRISMI_NOEXCEPT;
/* Cuts the encoded TEXT in place to its longest prefix of at most MAX
   characters that ends with an (encoded) stop character (NULL or "":
   "\r\n\f\t "), or to "" when there is none; unchanged when MAX is not
   below its length. Returns TEXT. */
WBEMBRISMI_EXPORT char *stab_trim_encoded_url(char *text, size_t max,
                                              const char *stops) WBEMBRISMI_NOEXCEPT;
/* Reads the settings file DIR/FILE: 1 with the new table in *TABLE, or
   NULL there when the file is missing or empty; 0 on failure with a
   message in *MESSAGE (may be NULL). */
WBEMBRISMI_EXPORT int stab_read(stab **table, const char *dir, const char *file,
                                char **message) WBEMBRISMI_NOEXCEPT;
/* Writes TABLE to the settings file DIR/FILE (FILE must not be NULL or
   empty): 1 when written, or when the table is NULL or empty (the file is
   then left alone); 0 on failure (also a failed write, flush or close) with
   a message in *MESSAGE (may be NULL). */
WBEMBRISMI_EXPORT int stab_write(const stab *table, const char *dir, const char *file,
                                 char **message) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
