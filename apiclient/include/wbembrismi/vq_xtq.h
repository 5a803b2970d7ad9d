/* The XTQ raw-socket transport (plain TCP).

   A request is the header block
     "BRISMI-D/1.0\r\nUser: %s\r\nPassword: %s\r\nContent-length: %zd\r\n\r\n"
   followed by exactly the announced number of document bytes.  The reply
   opens with "BRISMI-D/1.0 %d", "Content-length: %d" and an empty line
   (each line ending in LF, optionally after CR, at most 127 bytes), then
   the XML document, which the reply parser reads from the connection.
   The user and password travel in clear; the "secure" transport type 3
   is plain TCP too.  A connection serves one request and is then closed. */
#ifndef WBEMBRISMI_VQ_XTQ_H
#define WBEMBRISMI_VQ_XTQ_H

#include <stddef.h>

#include "wbembrismi/export.h"
#include "wbembrismi/shttpc.h"

#ifdef __cplusplus
extern "C" {
#endif


/* Opens a plain IPv4 connection to host:port (user, password and
   transport type are not used).  A dotted address is used as is; a name
   only with host_lookup on.  timeout in seconds (0 blocking).  0 with the
   connection; -22 without out; -2 for a name with lookup off or a failed
   lookup; minus the system error number when the socket cannot be made
   or connected. */
WBEMBRISMI_EXPORT int vq_xtq_socket_open(const char *user, const char *password, const char *host,
                                         int host_lookup, int transport_type, int port, int timeout,
                                         shttpc **out) WBEMBRISMI_NOEXCEPT;
/* Writes the header block and length document bytes, then reads the
   reply header.  Returns the reply status (200 success; content_length
   then holds the announced length, 0 until it was read) or a client
   transport code: 562 header block not written (also for a user or
   password holding CR or LF, before anything is written), 563 document
   written short, 559/560/561 header line 1/2/3 unreadable, 565 line 1 or
   2 empty, 557 line 1 not a status line, 556 line 2 not a length line. */
WBEMBRISMI_EXPORT int vq_xtq_send_request(shttpc *conn, const char *user, const char *password,
                                          const char *document, size_t length,
                                          int *content_length) WBEMBRISMI_NOEXCEPT;
/* Deletes the connection (NULL ignored). */
WBEMBRISMI_EXPORT void vq_xtq_socket_close(shttpc *conn) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
