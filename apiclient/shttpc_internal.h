// Internal steps of the client socket and the TLS set-up, visible to the
// tests through the static layer.
#pragma once

#include <openssl/ssl.h>
#include <sys/time.h>

#include "wbembrismi/shttpc.h"

namespace wbr::net {

// Time arithmetic on struct timeval with the microsecond carry.
void timeval_add(struct timeval* out, const struct timeval* a, const struct timeval* b);
// out = a - b; returns 1 when the result is negative (out then holds the
// negative difference normalised to 0 <= tv_usec < 1000000), else 0.
int timeval_sub(struct timeval* out, const struct timeval* a, const struct timeval* b);

// The monotonic clock as a timeval, and now + ms.
struct timeval monotonic_now();
struct timeval deadline_after(int ms);

// A new TLS context for the connection (stored in conn->ctx), made only
// after a successful one-time set-up; -1 with errno ECONNREFUSED otherwise.
int initialize_ctx(shttpc* conn);

// Blocking mode when the time-out is 0, else non-blocking; 0 or -1.
int shttpc_setsock_timeout(shttpc* conn);

// Waits for a background connect to finish by the deadline; 0 connected,
// -1 with errno.
int shttpc_get_connect_error(shttpc* conn, const struct timeval* deadline);

// The TLS step of a connect (type 1 only; type 0 passes at once).
int shttpc_connect_ssl_with_cert(shttpc* conn, const struct timeval* deadline, cert_info* certs);
int shttpc_connect_ssl(shttpc* conn, const struct timeval* deadline);

// Number of times the one-time TLS set-up has run in this process.
int ssl_util_setup_runs();

}  // namespace wbr::net
