/* Results elements and the API error numbers of the client.

   Every invocation returns one results element: a vq_elem named "results"
   whose attribute "status" is "passed" or "failed" (compared exactly),
   with "reason" (stored XML-encoded, since the encoder writes attribute
   values verbatim) and "errno" (decimal) when failed.  Its children are
   the reply's data.  The caller owns it and frees it with vq_elem_free.
   Errors are reported through errno (EINVAL for a missing argument) as in
   vq_elem.h.

   The storage system sends many error numbers of its own; they pass
   through unchanged.  The ones below are those the client produces. */
#ifndef WBEMBRISMI_VQ_RESULTS_H
#define WBEMBRISMI_VQ_RESULTS_H

#include <stddef.h>

#include "wbembrismi/export.h"
#include "wbembrismi/vq_elem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The request could not be encoded or its buffers allocated, the reply
   could not be parsed, or a debug style consumed the reply. */
#define EAPIERROR 13001
/* HTTP status 401 or 407, or an unknown authentication style. */
#define VQ_EAPIAUTH 13002
/* No usable root or results element, the RPC style, or any transport code
   not mapped to another number. */
#define EAPITRANSMISSION 13011
/* The XTQ connection could not be opened (transport codes 554, 555). */
#define VQ_EAPIXTQCONNECT 13055
/* An XTQ reply header could not be read (559, 560, 561) or a debug style
   consumed an XTQ reply (564). */
#define VQ_EAPIXTQREPLY 13057
/* Out of memory around an XTQ exchange (551, 552, 553). */
#define VQ_EAPIXTQNOMEM 13922
/* Out of memory around an HTTP exchange. */
#define VQ_EAPIHTTPNOMEM 12
/* An HTTP reply parsed without error but the reading timed out. */
#define VQ_EAPITIMEOUT 60
/* The storage system's internal error (never produced by the client);
   callers retry on it. */
#define EINTERNALERROR 13114

#define VQ_EAPIERROR EAPIERROR
#define VQ_EAPITRANSMISSION EAPITRANSMISSION
#define VQ_EINTERNALERROR EINTERNALERROR

/* Status texts. */
#define VQ_RESULTS_PASSED "passed"
#define VQ_RESULTS_FAILED "failed"

/* New element "results" with "status" set to the status text, "reason" to
   the XML-encoded reason when one is given (a reason that cannot be
   encoded is left out), and "errno" to "%d" of api_errno when it is 0 or
   more.  NULL + EINVAL without a status; NULL when the element or an
   attribute cannot be made (nothing is left behind). */
WBEMBRISMI_EXPORT vq_elem *vq_results_new(const char *status, const char *reason, int api_errno) WBEMBRISMI_NOEXCEPT;

/* Frees every child, sets "status" to "failed", "errno" to "%d" of
   api_errno and, when a reason is given, "reason" to its XML encoding (an
   earlier reason stays when none is given).  EINVAL for NULL. */
WBEMBRISMI_EXPORT void vq_results_set_failed(vq_elem *results, int api_errno, const char *reason) WBEMBRISMI_NOEXCEPT;
/* The same with the reason's line feeds encoded as "&#xA;" as well. */
WBEMBRISMI_EXPORT void vq_results_set_failed_encode_lf(vq_elem *results, int api_errno,
                                                       const char *reason) WBEMBRISMI_NOEXCEPT;

/* 1 when "status" is exactly "passed", else 0; 0 + EINVAL for NULL. */
WBEMBRISMI_EXPORT int vq_results_status(const vq_elem *results) WBEMBRISMI_NOEXCEPT;
/* "errno" read as a decimal number, -1 when absent; 0 + EINVAL for NULL. */
WBEMBRISMI_EXPORT int vq_results_errno(const vq_elem *results) WBEMBRISMI_NOEXCEPT;
/* NULL when "status" is "passed"; "Unknown" when the reason is absent or
   empty; otherwise the reason decoded.  The decoded text is stored back as
   "reason" and owned by the element; it is decoded only once, so later
   calls return the same text ("Can't decode error message." when the
   decoding failed).  Setting "reason" again makes it encoded anew.
   NULL + EINVAL for NULL. */
WBEMBRISMI_EXPORT const char *vq_results_reason(vq_elem *results) WBEMBRISMI_NOEXCEPT;

/* The API error number of a transport code: 401, 407 -> 13002; 551-553 ->
   13922; 554, 555 -> 13055; 559-561, 564 -> 13057; any other -> 13011. */
WBEMBRISMI_EXPORT int vq_transport_errcode_to_api_errcode(int code) WBEMBRISMI_NOEXCEPT;

/* Writes the failure reason text of a transport code into the buffer (at
   most size bytes, always terminated when size > 0; buffer may be NULL
   with size 0) and returns the length of the complete text.  Transport 0
   and 1 give the prefix "HTTP POST", 2 "XTQ", 3 "XTQ-S"
   (any other transport "HTTP POST").  Forms:
   "%s - %s (%d)" (prefix, text, detail) for a known code with a non-zero
   detail, "%s - %s" with detail 0, "%s - failed, status code = %d" for a
   code without a text.  Code 500 reads the thread's errno at the call:
   "Timed out" for ETIMEDOUT, else "Unable to send the API
   request(err=%d)."; call it before anything else can change errno. */
WBEMBRISMI_EXPORT int vq_error_string(int code, int transport, int detail, char *buffer,
                                      size_t size) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
