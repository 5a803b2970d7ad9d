/* XML readers of the API client: the reply parser, which turns the body of
   a storage system's reply into a vq_elem tree, and the raw request reader,
   which turns an API request written as XML text into a vq_elem tree that
   can be sent as it is.

   Both run the XML library's push parser with handlers of their own that
   build the tree on a stack of open elements (at most 20 levels; a 21st
   stops the parse with "XML is too deeply nested!").  Neither loads a DTD
   or an external entity, and neither expands entities: every DTD, entity
   and external-subset hook is empty, and the XML library's per-thread
   defaults (entity substitution, DTD loading) are never used.  Any message of the XML library
   fails the parse, those it reports outside the handler record (failed
   character conversions) included, and so does CDATA text that is not
   strict UTF-8.

   All character data of an element, white space included, is joined into
   its content (text before, between and after its children); a child's
   text never reaches its parent, and an element without character data
   has no content.  Attribute values arrive decoded, except the "reason" of
   a reply's "results" element, which the reply parser stores XML-encoded as
   vq_results.h expects, and every attribute value of a raw request, which
   the request reader stores XML-encoded (tab, line feed and carriage
   return as character references) so that the encoder writes the request
   back as it came.

   A context is used by one thread at a time; any number of contexts may
   parse at once.  Elements come from malloc.  The error text belongs to
   the context: read it, never free or change it (xml_release and
   vq_xml_release free it). */
#ifndef WBEMBRISMI_VQ_XML_H
#define WBEMBRISMI_VQ_XML_H

#include "wbembrismi/export.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/vq_elem.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _xmlParserCtxt; /* the XML library's parser context */
struct _xmlSAXHandler; /* the XML library's handler record */

/* Open levels of element either reader accepts. */
#define VQ_XML_STACK_SIZE 20

/* Debug switch of the client, process-wide (set by the invocation from
   XMLDEBUG): above 0 the reply parser echoes the raw reply to standard
   error; non-zero the request reader traces every element on standard
   output.  Read without a lock. */
WBEMBRISMI_EXPORT extern int vq_xml_debug;

/* One open element and the text its parent had collected so far. */
typedef struct xml_stack_entry {
  vq_elem *elem;       /* the element (owned by its parent, entry 0 by the context) */
  char *saved_text;    /* the parent's current text, owned */
  int saved_capacity;  /* its buffer size */
  int saved_length;    /* its length */
} xml_stack_entry;

/* ---- Reply parser ---- */

typedef struct xml_parse_ctx {
  char *error;                                 /* every message of the parse, or NULL */
  char *current;                               /* character data of the innermost open element */
  int current_capacity;                        /* size of current's buffer */
  int current_length;                          /* bytes in current */
  xml_stack_entry elemStack[VQ_XML_STACK_SIZE];
  int stack_capacity;                          /* VQ_XML_STACK_SIZE */
  int depth;                                   /* innermost open element; -1 when none */
  struct _xmlParserCtxt *parser;               /* the running push parser, or NULL */
  int read_error;                              /* errno of a failed read of xml_parse, else 0 */
} xml_parse_ctx;

/* The reply parser's handler record (start and end element, characters,
   CDATA, warning, error, fatal error; nothing else).  CDATA text goes to
   wr_characters once it has passed the UTF-8 check. */
WBEMBRISMI_EXPORT extern struct _xmlSAXHandler SAXHandlerStruct;

/* The handlers; user_data is the xml_parse_ctx. */
WBEMBRISMI_EXPORT void wr_startElement(void *user_data, const unsigned char *name,
                                       const unsigned char **attributes) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void wr_endElement(void *user_data, const unsigned char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void wr_characters(void *user_data, const unsigned char *bytes, int length) WBEMBRISMI_NOEXCEPT;
/* Messages are formatted and appended to the error text. */
WBEMBRISMI_EXPORT void wr_warning(void *user_data, const char *format, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void wr_error(void *user_data, const char *format, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void wr_fatalError(void *user_data, const char *format, ...) WBEMBRISMI_NOEXCEPT;

/* A new context (depth -1, no texts, no parser), or NULL. */
WBEMBRISMI_EXPORT xml_parse_ctx *xml_create(void) WBEMBRISMI_NOEXCEPT;
/* Frees the context, its texts and the element of entry 0 unless it was
   taken out (set elemStack[0].elem to NULL to keep it).  NULL is ignored. */
WBEMBRISMI_EXPORT void xml_release(xml_parse_ctx *ctx) WBEMBRISMI_NOEXCEPT;
/* Reads the reply body from the connection in reads of 8192 bytes until
   content_length bytes have been read (a negative length: until the end
   of the stream or a failed read) and parses it.  1 when at least one byte
   was read, else 0.  After a failed read, read_error holds its errno
   (ETIMEDOUT for a time-out).  A push parser that cannot be made gives the
   error text "out of memory" and 0.  Any error text makes the reply a
   parse failure (vq_parse_error). */
WBEMBRISMI_EXPORT int xml_parse(shttpc *conn, xml_parse_ctx *ctx, int content_length) WBEMBRISMI_NOEXCEPT;
/* Parses a text in memory in slices of 1024 bytes.  1, also for an empty
   text; 0 when the push parser cannot be made (or an argument is
   missing). */
WBEMBRISMI_EXPORT int xml_parse_string(const char *text, xml_parse_ctx *ctx) WBEMBRISMI_NOEXCEPT;
/* A new failed results element with reason "Parsing error in results: %s"
   (the error text, "Unknown" when there is none; "Memory allocation
   failure" when the reason cannot be made) and error number 13001.  NULL
   only when no element can be made. */
WBEMBRISMI_EXPORT vq_elem *vq_parse_error(const xml_parse_ctx *ctx) WBEMBRISMI_NOEXCEPT;

/* ---- Raw request reader ---- */

typedef struct vq_xml_ctx {
  char *error;                                 /* the last message of the parse, or NULL */
  char *current;
  int current_capacity;
  int current_length;
  xml_stack_entry elemStack[VQ_XML_STACK_SIZE];
  int stack_capacity;                          /* VQ_XML_STACK_SIZE */
  int depth;                                   /* -1 when none is open */
  int keep_cdata;                              /* 1: CDATA sections keep their delimiters */
  struct _xmlParserCtxt *parser;
} vq_xml_ctx;

/* Reader state over a text. */
typedef struct vq_xml_string_context {
  char *text;      /* an owned copy */
  size_t offset;   /* next byte to hand out */
  size_t remaining;
} vq_xml_string_context;

/* A reader: places up to size bytes in the buffer and returns their
   number; 0 or less at the end. */
typedef int (*vq_xml_reader_fn)(void *reader_context, char *buffer, int size);

/* The request reader's handler record.  Its CDATA hook frames the text
   with "<![CDATA[" and "]]>" when keep_cdata is 1 (a section the XML
   library delivers in pieces becomes adjacent sections), otherwise it
   passes it on as vq_xml_characters does. */
WBEMBRISMI_EXPORT extern struct _xmlSAXHandler vq_xml_sax_handler;

/* The handlers; user_data is the vq_xml_ctx.  Messages replace the error
   text (only the last is kept). */
WBEMBRISMI_EXPORT void vq_xml_startElement(void *user_data, const unsigned char *name,
                                           const unsigned char **attributes) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_xml_endElement(void *user_data, const unsigned char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_xml_characters(void *user_data, const unsigned char *bytes, int length) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_xml_warning(void *user_data, const char *format, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_xml_error(void *user_data, const char *format, ...) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_xml_fatalError(void *user_data, const char *format, ...) WBEMBRISMI_NOEXCEPT;

/* The root element of the text's tree (freed with vq_elem_free), CDATA
   sections kept.  NULL + EINVAL after printing "Parse error: %s\n" (the
   last message) or "No elements in API request\n" to standard error, or
   for a NULL text; NULL + ENOMEM. */
WBEMBRISMI_EXPORT vq_elem *vq_kapi_get_elem_from_raw_xmlinput(const char *text) WBEMBRISMI_NOEXCEPT;
/* A new context (depth -1, keep_cdata 0), or NULL. */
WBEMBRISMI_EXPORT vq_xml_ctx *vq_xml_create(void) WBEMBRISMI_NOEXCEPT;
/* As xml_release. */
WBEMBRISMI_EXPORT void vq_xml_release(vq_xml_ctx *ctx) WBEMBRISMI_NOEXCEPT;
/* Reads through the reader in steps of 2048 bytes and parses, until the
   reader returns 0 or less, the parse is stopped, or (limit >= 0) limit
   bytes after the first step have been read.  Results are in the
   context. */
WBEMBRISMI_EXPORT void vq_xml_read_and_parse(vq_xml_ctx *ctx, int limit, vq_xml_reader_fn reader,
                                             void *reader_context) WBEMBRISMI_NOEXCEPT;
/* A reader context over a copy of the text, or NULL (EINVAL for NULL,
   ENOMEM). */
WBEMBRISMI_EXPORT vq_xml_string_context *vq_xml_string_context_new(const char *text) WBEMBRISMI_NOEXCEPT;
/* Frees the copy and the context.  NULL is ignored. */
WBEMBRISMI_EXPORT void vq_xml_string_context_free(vq_xml_string_context *context) WBEMBRISMI_NOEXCEPT;
/* The reader over a vq_xml_string_context: copies min(size, remaining)
   bytes and returns their number; at the end writes a NUL into buffer[0]
   (when size > 0) and returns 0. */
WBEMBRISMI_EXPORT int vq_xml_string_reader(void *context, char *buffer, int size) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
