/* uri.h: CIM object paths split into their parts.
 *
 * Three forms, told apart by the text:
 *   [protocol ':'] "//" host [':' port] ['/' namespace [':' class ['.' keys]]]
 *     when "//" comes before the first '.', '=' or '"';
 *   '/' namespace [':' class ['.' keys]]   (the namespace keeps its '/');
 *   [':'] class ['.' keys].
 * keys: key=value pairs separated by ',' outside double quotes; one double
 * quote at either end of a value is dropped. Texts are kept as written
 * otherwise: no unescaping, trimming or case folding. A part the path does
 * not hold is NULL; a part present but empty is "".
 *
 * parseURI returns 1 and a new record in *result, which the caller frees
 * with freeURI; or 0 with a message in the caller's buffer (always
 * terminated within size; nothing is written for a NULL buffer or a size of
 * 0 or less), *result untouched and nothing left allocated. Messages:
 * "Expected ':'", "Invalid port", "Expected '='", "Extra ','", the closing
 * quote message, each as "<message> in Substring [<text>]" (the text and the
 * "]" only when they fit), or "Insufficient memory".
 *
 * The accessors return texts that belong to the record (NULL for none).
 * getURIKeyValue compares key names ignoring case. No shared state, no lock.
 */
#ifndef WBEMBRISMI_URI_H
#define WBEMBRISMI_URI_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/wsilist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One key property: both texts owned by the record. */
typedef struct URIKeyPair {
  char *key;
  char *value;
} URIKeyPair;

typedef struct ParsedURI {
  char *protocol;  /* before "//", without its ':' */
  char *host;
  uint32_t port;   /* 0 when the path names none */
  char *nameSpace;
  char *className;
  WSIList *keys;   /* of URIKeyPair, in the order written */
} ParsedURI;

WBEMBRISMI_EXPORT int parseURI(const char *path, ParsedURI **result, char *message,
                               int size) WBEMBRISMI_NOEXCEPT;
/* Frees the record, its texts and key pairs; NULL is ignored. */
WBEMBRISMI_EXPORT void freeURI(ParsedURI *uri) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getURIProtocol(const ParsedURI *uri) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getURIHost(const ParsedURI *uri) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getURINamespace(const ParsedURI *uri) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getURIClass(const ParsedURI *uri) WBEMBRISMI_NOEXCEPT;
/* The value of the first key equal to name ignoring case, or NULL. */
WBEMBRISMI_EXPORT const char *getURIKeyValue(const ParsedURI *uri, const char *name) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
