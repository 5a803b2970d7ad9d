/* A small HTTP/1.1 client over shttpc connections (plain or TLS).

   It parses URLs, opens a connection (optionally from a reserved local
   port), writes one request with optional Basic authorization and reads
   the reply's status line and headers, leaving the body on the connection
   for the reply parser.

   Open results: 0, or a negative number: -22 invalid argument or unknown
   scheme, -12 out of memory, a negative getaddrinfo code, -1 when a
   reserved port was asked for and none could be bound, else minus the
   system error number of the failed step (-11 when none is set).

   Request results: the reply's HTTP status (200 is success), 500 when the
   request cannot be written or the status line or a header cannot be read
   (a time-out among them: errno then reads ETIMEDOUT), -12 out of memory,
   -22 for a missing argument.  Header tables are filled only for 200.

   The snoop level is process-wide: above 0 everything written is echoed
   to standard output (the Authorization value masked) and each header of
   a 200 reply is printed; above 1 an open prints the host. */
#ifndef WBEMBRISMI_HTTP_H
#define WBEMBRISMI_HTTP_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/vq_server.h"

#ifdef __cplusplus
extern "C" {
#endif

/* URL schemes (http_get_scheme), compared ignoring case, in this order. */
#define HTTP_SCHEME_NONE 0
#define HTTP_SCHEME_HTTP_BRACKET 1  /* "http://[" */
#define HTTP_SCHEME_HTTPS_BRACKET 2 /* "https://[" */
#define HTTP_SCHEME_HTTP 3          /* "http://" */
#define HTTP_SCHEME_HTTPS 4         /* "https://" */

/* The client's own transport codes (besides HTTP statuses); raised by the
   XTQ transport and invocation; vq_error_string renders their texts and
   vq_transport_errcode_to_api_errcode their API error numbers. */
#define VQ_ERR_DEBUG_BUFFER 551        /* debug style: no reply buffer */
#define VQ_ERR_REPLY_BUFFER 552        /* no reply parse context */
#define VQ_ERR_REQUEST_BUFFER 553      /* no request text buffer */
#define VQ_ERR_CONNECT 554             /* open failed */
#define VQ_ERR_HOSTEQUIV 555           /* no reserved port */
#define VQ_ERR_DECODE_LENGTH 556       /* line 2 not a length line */
#define VQ_ERR_DECODE_STATUS 557       /* line 1 not a status line */
#define VQ_ERR_ENCODE 558              /* request not encoded */
#define VQ_ERR_READ_LINE1 559          /* reply line 1 unreadable */
#define VQ_ERR_READ_LINE2 560          /* reply line 2 unreadable */
#define VQ_ERR_READ_LINE3 561          /* reply line 3 unreadable */
#define VQ_ERR_WRITE_HEADERS 562       /* header block not written */
#define VQ_ERR_WRITE_PAYLOAD 563       /* document written short */
#define VQ_ERR_DEBUG_CONSUMED 564      /* debug style read the reply */
#define VQ_ERR_DROPPED 565             /* empty reply line */

/* A parsed URL: text is a private copy, the other texts point into it. */
typedef struct http_url {
  char *text;
  char *host;     /* without brackets for the bracketed forms */
  uint16_t port;  /* 80, 443 for https, or as written */
  char *path;     /* after the first '/' following the host; "" if none */
  char *user;     /* user-info, NULL when absent */
  char *password; /* NULL when absent */
  int32_t secure; /* 1 for https */
} http_url;

/* Credentials of a request: heap texts owned by the caller.  A NULL user
   sends no Authorization header; a NULL password is sent empty. */
typedef struct http_auth {
  char *user;
  char *password;
} http_auth;

/* Sets the snoop level; returns the previous one. */
WBEMBRISMI_EXPORT int http_set_snoop(int level) WBEMBRISMI_NOEXCEPT;
/* HTTP_SCHEME_* of the URL (0 for NULL, "" or anything else). */
WBEMBRISMI_EXPORT int http_get_scheme(const char *url) WBEMBRISMI_NOEXCEPT;
/* 0; -22 for a NULL argument or unknown scheme; -12.  Release the record
   with http_free_url in every case. */
WBEMBRISMI_EXPORT int http_parse_url(const char *url, http_url *parsed) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void http_free_url(http_url *parsed) WBEMBRISMI_NOEXCEPT;

/* Opens a connection to host:port.  type 0 plain, 1 TLS (with cert, or
   NULL); timeout in seconds (0 blocking); reserved binds a local port
   from 1023 down to 1 first.  A failed open leaves no connection. */
WBEMBRISMI_EXPORT int http_open_socket_reserved_ex_wt_wcert(const char *host, uint16_t port, shttpc **out,
                                                            int reserved, int type, int timeout,
                                                            cert_info *cert) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_socket_reserved_ex_wt(const char *host, uint16_t port, shttpc **out,
                                                      int reserved, int type, int timeout) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_socket_reserved_ex(const char *host, uint16_t port, shttpc **out,
                                                   int reserved, int type) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_socket_reserved(const char *host, uint16_t port, shttpc **out,
                                                int reserved) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_socket_ex(const char *host, uint16_t port, shttpc **out,
                                          int type) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_socket(const char *host, uint16_t port, shttpc **out) WBEMBRISMI_NOEXCEPT;

/* Opens a connection to the URL's host and port.  auth is cleared, then
   filled with copies of the URL's user-info; on failure both are freed and
   cleared.  The full form takes TLS from type, not from the scheme. */
WBEMBRISMI_EXPORT int http_open_url_socket_reserved_ex_wt_wcert(const char *url, shttpc **out, http_auth *auth,
                                                                int reserved, int type, int timeout,
                                                                cert_info *cert) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_url_socket_reserved_ex_wt(const char *url, shttpc **out, http_auth *auth,
                                                          int reserved, int type, int timeout) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_url_socket_reserved_ex(const char *url, shttpc **out, http_auth *auth,
                                                       int reserved, int type) WBEMBRISMI_NOEXCEPT;
/* TLS from the scheme (https); -22 for an unknown scheme. */
WBEMBRISMI_EXPORT int http_open_url_socket_reserved(const char *url, shttpc **out, http_auth *auth,
                                                    int reserved) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int http_open_url_socket(const char *url, shttpc **out, http_auth *auth) WBEMBRISMI_NOEXCEPT;

/* One POST of exactly length body bytes, sent with a single write; then
   the status and headers are read.  headers, when given, receives a new
   case-insensitive table (delete it with stab_delete) for a 200 reply. */
WBEMBRISMI_EXPORT int http_post_request(shttpc *conn, const char *url, http_auth *auth, const char *body,
                                        unsigned int length, stab **headers) WBEMBRISMI_NOEXCEPT;
/* As http_post_request, with extra request headers (NULL none): their
   "expect: 100-continue" waits for the interim reply, their
   "transfer-encoding: chunked" sends the body as one chunk. */
WBEMBRISMI_EXPORT int http_post_request_ex(shttpc *conn, const char *url, http_auth *auth, const char *body,
                                           unsigned int length, stab *extra,
                                           stab **headers) WBEMBRISMI_NOEXCEPT;
/* A GET with Content-Length 0. */
WBEMBRISMI_EXPORT int http_get_request(shttpc *conn, const char *url, http_auth *auth,
                                       stab **headers) WBEMBRISMI_NOEXCEPT;
/* One chunk of a chunked body: 1 with a new buffer (free with pool_free)
   and its length, or with NULL and 0 after the last chunk; 0 on failure. */
WBEMBRISMI_EXPORT int http_read_chunk(shttpc *conn, char **data, int *length) WBEMBRISMI_NOEXCEPT;
/* Deletes the connection; 1. */
WBEMBRISMI_EXPORT int http_close(shttpc *conn) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
