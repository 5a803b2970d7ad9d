/* XML entity encoding for character data and attribute values, and back.

   The encoder writes the five predefined entities ("&quot;", "&amp;",
   "&apos;", "&lt;", "&gt;") and, when asked, a line feed as "&#xA;" (so it
   survives attribute-value normalisation); every other byte is copied
   unchanged. The decoder understands the five entities in any letter case
   and decodes "&amp;" last, so decoding an encoded text gives it back;
   numeric character references are left as they are.

   Results are new blocks on the default pool, freed with
   pool_free(pool_default(), p); NULL when out of memory. No shared state. */
#ifndef WBEMBRISMI_XML_ENTITY_H
#define WBEMBRISMI_XML_ENTITY_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* xml_encode_lf(text, 0). text must not be NULL. */
WBEMBRISMI_EXPORT char *xml_encode(const char *text) WBEMBRISMI_NOEXCEPT;
/* Escaped copy of text (not NULL); line feeds become "&#xA;" when lf is
   non-zero. */
WBEMBRISMI_EXPORT char *xml_encode_lf(const char *text, int lf) WBEMBRISMI_NOEXCEPT;
/* Unescaped copy; NULL for NULL, and NULL (logged as out of memory) when a
   step cannot be made. */
WBEMBRISMI_EXPORT char *xml_decode(const char *text) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
