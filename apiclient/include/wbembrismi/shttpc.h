/* Client socket under both transports of the management API client.

   An shttpc is one TCP connection, optionally wrapped in TLS, whose connect,
   read and write calls honour one time-out in milliseconds through
   non-blocking I/O and poll (never signals or threads). A time-out of 0
   makes every call blocking without deadlines. Deadlines use the monotonic
   clock: the connect deadline covers the TCP connect and the TLS handshake
   together; each read or write call gets its own deadline.

   Errors: calls return -1 (or NULL) and leave the reason in errno:
   - the system's error number (ECONNREFUSED from the socket's pending error
     for a port where nothing listens, and so on);
   - ETIMEDOUT when a deadline passed;
   - ECONNREFUSED when the TLS context or connection object could not be
     set up (the one-time TLS set-up failed, or out of memory);
   - for TLS failures, the TLS library's error classification code
     (SSL_get_error: 1 SSL, 2 want read, 3 want write, 5 system call...).
     A peer that closes during the handshake is reported as 5 (system call),
     whatever the TLS library's version calls it.
   A failed call leaves the connection for its owner to delete; a connection
   is not reused after a failed connect.

   A TLS peer that ends the stream after the handshake without a close
   alert reads as end of stream (0), as a clean close does: many appliances
   never send one, and the reply's own framing detects a cut-off body.

   No write raises SIGPIPE (plain and TLS writes both send with
   MSG_NOSIGNAL); the process-wide signal disposition is never touched.
   Sockets are close-on-exec. Peer verification and the host check are
   those of the TLS library (subjectAltName first, then the common name;
   IP literals against IP subjectAltNames); TLS 1.2 is the minimum version.

   Threads: a connection is used by one thread at a time; every connection
   has its own TLS context and connection object. */
#ifndef WBEMBRISMI_SHTTPC_H
#define WBEMBRISMI_SHTTPC_H

#include <sys/socket.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct addrinfo;
struct ssl_st;     /* the TLS library's SSL */
struct ssl_ctx_st; /* the TLS library's SSL_CTX */

#define SHTTPC_TYPE_PLAIN 0
#define SHTTPC_TYPE_TLS 1

/* One connection: a default-pool (malloc) record owned by its creator and
   freed only with shttpc_delete. */
typedef struct shttpc {
  int type;                /* SHTTPC_TYPE_PLAIN or SHTTPC_TYPE_TLS */
  int fd;                  /* the socket */
  struct ssl_st *ssl;      /* made at the TLS handshake; NULL before */
  struct ssl_ctx_st *ctx;  /* made at the TLS handshake (one per connection); NULL before */
  int timeout;             /* milliseconds; 0 = blocking, no deadlines */
  /* Bytes received but not yet read: shttpc_read serves them first, so the
     line, body and reply readers share one read per arrival. Private. */
  char *ahead;             /* made on the first small read; NULL before */
  int ahead_start, ahead_end;
} shttpc;

/* Certificate options of a server handle, read during the TLS handshake.
   Every text but host is an owned malloc block (or NULL); host is borrowed
   from the handle. Made all empty with the host set. */
typedef struct cert_info {
  int use_client_cert;    /* load cert_file, key_file (with key_passwd) */
  int verify_server_cert; /* the peer must present a certificate that verifies */
  int verify_hostname;    /* with verify_server_cert: the certificate must name host */
  const char *host;       /* the host name or address expected in the certificate */
  char *cert_file;        /* PEM chain of the client certificate */
  char *key_file;         /* PEM private key of the client certificate */
  char *key_passwd;       /* pass phrase of key_file, given through the callback */
  char *ca_file;          /* trusted-CA file */
  char *ca_dir;           /* trusted-CA directory (hashed names) */
  char *error;            /* set by a failed TLS connect: a new malloc text
                             (a previous one is freed); the owner takes it */
} cert_info;

/* A connection with a new IPv4 TCP socket, or NULL with errno. A negative
   time-out is stored as 0. type 1 asks for TLS at connect time. */
WBEMBRISMI_EXPORT shttpc *shttpc_new(int type, int timeout) WBEMBRISMI_NOEXCEPT;

/* As shttpc_new, with a socket of the entry's family (IPv6 for an IPv6
   entry, otherwise IPv4). Families other than unspecified, IPv4 and IPv6
   are refused (NULL, EAFNOSUPPORT). */
WBEMBRISMI_EXPORT shttpc *shttpc_new_ipv6(int type, int timeout,
                                          const struct addrinfo *ai) WBEMBRISMI_NOEXCEPT;

/* Frees the TLS connection and context (no close alert is sent), clears the
   calling thread's TLS error queue when a context existed, closes the
   socket and frees the record. NULL is ignored. */
WBEMBRISMI_EXPORT void shttpc_delete(shttpc *conn) WBEMBRISMI_NOEXCEPT;

/* Connects to the address (TCP, then for type 1 the TLS handshake without
   certificate options: no verification). 0, or -1 with errno. */
WBEMBRISMI_EXPORT int shttpc_connect(shttpc *conn, const struct sockaddr *addr,
                                     socklen_t addrlen) WBEMBRISMI_NOEXCEPT;

/* Connects to the entry's address (ai->ai_addr, addrlen bytes) and, for
   type 1, performs the handshake with the certificate options (NULL: none).
   A load failure, a failed verification or a host mismatch puts its text in
   certs->error. 0, or -1 with errno. */
WBEMBRISMI_EXPORT int shttpc_connect_ipv6_with_cert(shttpc *conn, const struct addrinfo *ai,
                                                    socklen_t addrlen,
                                                    cert_info *certs) WBEMBRISMI_NOEXCEPT;

/* shttpc_connect_ipv6_with_cert without certificate options. */
WBEMBRISMI_EXPORT int shttpc_connect_ipv6(shttpc *conn, const struct addrinfo *ai,
                                          socklen_t addrlen) WBEMBRISMI_NOEXCEPT;

/* Up to size bytes: the count read, 0 when the peer closed, or -1 with
   errno (ETIMEDOUT when nothing arrived before the deadline). */
WBEMBRISMI_EXPORT int shttpc_read(shttpc *conn, void *buf, int size) WBEMBRISMI_NOEXCEPT;

/* Writes all len bytes: len when all were written; on a time-out the number
   written so far (0 for TLS) with errno ETIMEDOUT; -1 with errno on an
   error. A peer that has gone gives EPIPE or ECONNRESET (plain) or the TLS
   code 5 (TLS), never a signal. */
WBEMBRISMI_EXPORT int shttpc_write(shttpc *conn, const void *data, int len) WBEMBRISMI_NOEXCEPT;

/* bind(2) and setsockopt(2) on the connection's socket; their results. */
WBEMBRISMI_EXPORT int shttpc_bind(shttpc *conn, const struct sockaddr *addr,
                                  socklen_t addrlen) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int shttpc_setsockopt(shttpc *conn, int level, int optname,
                                        const void *optval,
                                        socklen_t optlen) WBEMBRISMI_NOEXCEPT;

/* 1 for EINTR, EAGAIN and EINPROGRESS, else 0. */
WBEMBRISMI_EXPORT int shttpc_can_retry_on_error(int err) WBEMBRISMI_NOEXCEPT;

/* 0 for EINTR, EAGAIN and EINPROGRESS (a connect goes on in the
   background), else -1. */
WBEMBRISMI_EXPORT int shttpc_connect_status(int err) WBEMBRISMI_NOEXCEPT;

/* Host check of an established TLS connection: 0 when the peer certificate
   names certs->host (DNS name or IP address, letter case ignored), else -1
   with certs->error set ("Server certificate verification failed: ..."). */
WBEMBRISMI_EXPORT int shttpc_verify_server_certificate(struct ssl_st *ssl,
                                                       cert_info *certs) WBEMBRISMI_NOEXCEPT;

/* A new malloc text describing a certificate verification result code
   (SSL_get_verify_result), or NULL when out of memory. */
WBEMBRISMI_EXPORT char *shttpc_get_verify_cert_error_string(long code) WBEMBRISMI_NOEXCEPT;

/* Pass-phrase callback of the TLS library: copies userdata (the pass
   phrase) into buf, cut to size - 1 characters and terminated; returns its
   length (0 for no pass phrase or no room). */
WBEMBRISMI_EXPORT int shttpc_certificate_passwd_cb(char *buf, int size, int rwflag,
                                                   void *userdata) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
