/* Invocation: one request element sent to a storage system, one results
   element back.

   vq_server_invoke_elem wraps the request in the API's root element
   "quoril" with the envelope attributes, encodes it behind the XML
   declaration and a DOCTYPE line naming the server type's DTD, sends it
   over HTTP or HTTPS (styles 0, 2 and 4) or over the XTQ raw socket
   (style 3), parses the reply and returns its "results" element.  Every
   transport or protocol failure comes back as a failed results element
   (vq_results.h) with a reason and an API error number, never as NULL;
   NULL means a missing argument (EINVAL) or no memory even for the
   failure (ENOMEM).

   The envelope text is
     "<?xml version='1.0' encoding='utf-8' ?>\n"
     "<!DOCTYPE quoril SYSTEM '<dtd>'>\n"
     <quoril version="M.m" xmlns="..." ...>request</quoril>   (compact)
   with the handle's namespace prefix before every element and attribute
   name.  Attribute values (vunit, originator_id, app-name, api-intent)
   are XML-encoded.  A request named "quoril" is sent as the root itself
   and keeps the envelope attributes; any other request comes back to the
   caller unchanged and without a parent.

   An invocation runs in the caller's thread and uses the handle
   exclusively; handles are not locked.  XMLDEBUG (non-empty) makes every
   invocation print its request and the raw reply to standard error. */
#ifndef WBEMBRISMI_VQ_INVOKE_H
#define WBEMBRISMI_VQ_INVOKE_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"
#include "wbembrismi/vq_xml.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The envelope's fixed lines. */
#define VQ_XML_DECLARATION "<?xml version='1.0' encoding='utf-8' ?>\n"
#define VQ_DOCTYPE_FORMAT "<!DOCTYPE quoril SYSTEM '%s'>\n"
/* Name of the root element of requests and replies. */
#define VQ_ROOT_ELEMENT "quoril"
/* Longest URL an invocation builds. */
#define VQ_URL_MAX 2047

/* Sends the request and returns a new results element that the caller
   frees with vq_elem_free; the caller keeps and frees its request.
   NULL + EINVAL for a missing argument. */
WBEMBRISMI_EXPORT vq_elem *vq_server_invoke_elem(VqServerInfo *s, vq_elem *request) WBEMBRISMI_NOEXCEPT;

/* Builds a request named api with one string child per name and value
   (the list ends at the first NULL name or value), invokes it, frees it
   and returns the results element.  A child that cannot be added fails
   the call with error number 12.  NULL + EINVAL without handle or api;
   NULL when the request element cannot be made. */
WBEMBRISMI_EXPORT vq_elem *vq_server_invoke(VqServerInfo *s, const char *api, ...) WBEMBRISMI_NOEXCEPT;

/* The results element of a parsed reply, from the reply parser's element
   stack (xml_parse_ctx.elemStack); the root is taken out of entry 0 in
   every case, so releasing the context frees nothing of the result.
   Without a stack, a root named "quoril" or a "results" child: a failed
   element with error number 13011.  A root with one child gives that
   "results" child, detached; with more children the root itself. */
WBEMBRISMI_EXPORT vq_elem *vq_kapi_get_result(xml_stack_entry *stack) WBEMBRISMI_NOEXCEPT;

/* An API context: an owner value and an API name; the two further texts
   are owned but set by no operation.  Nothing in the library uses it. */
typedef struct vq_apicontext {
  intptr_t owner;  /* non-zero */
  char *name;      /* copy of the API name */
  char *text1;     /* owned, or NULL */
  char *text2;     /* owned, or NULL */
} vq_apicontext;

/* NULL + EINVAL for a zero owner or a missing name; NULL + ENOMEM. */
WBEMBRISMI_EXPORT vq_apicontext *vq_apicontext_new(intptr_t owner, const char *name) WBEMBRISMI_NOEXCEPT;
/* Releases the texts and the record; NULL is ignored. */
WBEMBRISMI_EXPORT void vq_apicontext_free(vq_apicontext *context) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
