// Client socket with deadlines, plain or TLS.
#include "wbembrismi/shttpc.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "shttpc_internal.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/ssl_util.h"
#include "wbembrismi/syslog.h"
#include "wbr/debug.h"
#include "wbr/errno_saver.h"

namespace wbr::net {

void timeval_add(struct timeval* out, const struct timeval* a, const struct timeval* b) {
  long long sec = static_cast<long long>(a->tv_sec) + b->tv_sec;
  long long usec = static_cast<long long>(a->tv_usec) + b->tv_usec;
  if (usec >= 1000000) {
    sec += usec / 1000000;
    usec %= 1000000;
  }
  out->tv_sec = static_cast<time_t>(sec);
  out->tv_usec = static_cast<suseconds_t>(usec);
}

int timeval_sub(struct timeval* out, const struct timeval* a, const struct timeval* b) {
  long long diff = (static_cast<long long>(a->tv_sec) - b->tv_sec) * 1000000LL +
                   (static_cast<long long>(a->tv_usec) - b->tv_usec);
  int negative = diff < 0;
  long long mag = negative ? -diff : diff;
  out->tv_sec = static_cast<time_t>(mag / 1000000);
  out->tv_usec = static_cast<suseconds_t>(mag % 1000000);
  return negative;
}

struct timeval monotonic_now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  struct timeval tv;
  tv.tv_sec = ts.tv_sec;
  tv.tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return tv;
}

struct timeval deadline_after(int ms) {
  struct timeval now = monotonic_now();
  struct timeval add;
  add.tv_sec = ms / 1000;
  add.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  struct timeval out;
  timeval_add(&out, &now, &add);
  return out;
}

namespace {

// Log lines keep errno: callers report it after logging.
void log_at(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_at(int level, const char* format, ...) {
  wbr::ErrnoSaver keep;
  va_list ap;
  va_start(ap, format);
  qorl_vlog(level, format, ap);
  va_end(ap);
}

void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_debug(const char* format, ...) {
  if (!wbr::DebugOn("http")) return;
  wbr::ErrnoSaver keep;
  va_list ap;
  va_start(ap, format);
  qorl_vsyslog(LOG_DEBUG, format, ap);
  va_end(ap);
}

bool retryable(int err) { return err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS; }

// Milliseconds for poll until the deadline, rounded up; -1 when it passed.
int remaining_ms(const struct timeval* deadline) {
  struct timeval now = monotonic_now();
  struct timeval left;
  if (timeval_sub(&left, deadline, &now)) return -1;
  long long ms = static_cast<long long>(left.tv_sec) * 1000 + (left.tv_usec + 999) / 1000;
  if (ms > INT_MAX) ms = INT_MAX;
  return static_cast<int>(ms);
}

enum class Ready { kReady, kExcept };

// Waits for the socket to be ready for `events` (POLLIN or POLLOUT) by the
// deadline (no limit when deadline is NULL), with poll standing in for
// select: an error or hang-up counts as ready (the next I/O call reports
// it). Only connect and handshake waits watch exceptional conditions
// (urgent data); a read or write wait must not end on an urgent byte,
// which is not part of the stream. Returns 0 with *ready set, or -1 with
// errno (ETIMEDOUT when the deadline passed).
int wait_socket(int fd, short events, const struct timeval* deadline, bool watch_except,
                Ready* ready) {
  for (;;) {
    int ms = -1;
    if (deadline != nullptr) {
      ms = remaining_ms(deadline);
      if (ms < 0) {
        errno = ETIMEDOUT;
        return -1;
      }
    }
    struct pollfd p;
    p.fd = fd;
    p.events = static_cast<short>(watch_except ? (events | POLLPRI) : events);
    p.revents = 0;
    int r = poll(&p, 1, ms);
    if (r < 0) {
      if (retryable(errno)) continue;
      return -1;
    }
    if (r == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    if (p.revents & (events | POLLERR | POLLHUP)) {
      *ready = Ready::kReady;
      return 0;
    }
    *ready = Ready::kExcept;
    return 0;
  }
}

// The socket's pending error; `fallback` when it cannot be read or is none.
int pending_error(int fd, int fallback) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err == 0) return fallback;
  return err;
}

// Waits until the socket is ready for `events`; a watched exceptional
// condition fails with the socket's pending error. 0, or -1 with errno.
int wait_ready(int fd, short events, const struct timeval* deadline, bool watch_except) {
  Ready ready;
  if (wait_socket(fd, events, deadline, watch_except, &ready) != 0) return -1;
  if (ready == Ready::kExcept) {
    errno = pending_error(fd, ECONNREFUSED);
    return -1;
  }
  return 0;
}

// The readiness a TLS call asks for before it can go on; 0 for failures.
short tls_wait_events(int code) {
  if (code == SSL_ERROR_WANT_READ) return POLLIN;
  if (code == SSL_ERROR_WANT_WRITE) return POLLOUT;
  return 0;
}

// After a TLS call that could not finish: waits for the readiness it asks
// for (0), or fails with errno = the TLS code (-1) after the matching
// debug line: `blocking` for a connection without deadlines, `failed` for
// any code but want read or want write. Both lines take (code, errno).
int tls_retry_wait(shttpc* conn, int code, int sys, const struct timeval* limit, bool watch_except,
                   const char* blocking, const char* failed) {
  short events = tls_wait_events(code);
  if (conn->timeout == 0 || events == 0) {
    log_debug(conn->timeout == 0 ? blocking : failed, code, sys);
    errno = code;
    return -1;
  }
  return wait_ready(conn->fd, events, limit, watch_except);
}

// Replaces the certificate options' error text.
void set_error_text(cert_info* certs, const char* text) {
  if (certs == nullptr) return;
  wbr::ErrnoSaver keep;
  char* copy = PSTRDUP(pool_default(), text);
  if (copy == nullptr) qorl_log_no_memory("certificate error text");
  pool_free(pool_default(), certs->error);
  certs->error = copy;
}

void set_error_textf(cert_info* certs, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error_textf(cert_info* certs, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  set_error_text(certs, buf);
}

const char* last_tls_reason() {
  const char* r = ERR_reason_error_string(ERR_peek_last_error());
  return r != nullptr ? r : "unknown error";
}

// An EOF without a close alert, as OpenSSL 3 reports it.
bool unexpected_eof(int code) {
  return code == SSL_ERROR_SSL &&
         ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// The host without the brackets of an IPv6 literal.
const char* bare_host(const char* host, char* buf, size_t size) {
  if (host == nullptr) return "";
  size_t n = strlen(host);
  if (n >= 2 && host[0] == '[' && host[n - 1] == ']' && n - 2 < size) {
    memcpy(buf, host + 1, n - 2);
    buf[n - 2] = '\0';
    return buf;
  }
  return host;
}

bool is_ip_literal(const char* host) {
  unsigned char addr[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
}

// The peer's leaf certificate (a new reference), also after a handshake
// that verification ended, when only the received chain holds it.
X509* peer_leaf(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (cert != nullptr) return cert;
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (chain == nullptr || sk_X509_num(chain) < 1) return nullptr;
  cert = sk_X509_value(chain, 0);
  if (cert != nullptr) X509_up_ref(cert);
  return cert;
}

// Whether the certificate has a subjectAltName address entry.
bool has_ip_name(X509* cert) {
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && !found; ++i)
    found = sk_GENERAL_NAME_value(names, i)->type == GEN_IPADD;
  GENERAL_NAMES_free(names);
  return found;
}

// Host-check texts are kept to this many characters.
constexpr size_t kMaxHostCheckText = 254;

// The host check on a certificate: 0 when it names the host, else -1 with
// the error text set.
int check_host(X509* cert, cert_info* certs) {
  char buf[640];
  if (cert == nullptr) {
    set_error_text(certs,
                   "Server certificate verification failed: Server certificate not present.");
    return -1;
  }
  char hostbuf[256];
  const char* host = bare_host(certs->host, hostbuf, sizeof hostbuf);
  bool address = *host != '\0' && is_ip_literal(host);
  int match;
  if (address)
    match = X509_check_ip_asc(cert, host, 0);
  else if (*host != '\0')
    match = X509_check_host(cert, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
  else
    match = 0;
  if (match == 1) return 0;
  char cn[256];
  int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  if (n < 0) {
    set_error_text(certs,
                   "Server certificate verification failed: Unable to obtain certificate name.");
    return -1;
  }
  // Systems registered by address often carry a certificate whose only name
  // is that address in the common name. A subjectAltName address, when
  // there is one, still decides (host names get the same rule from OpenSSL).
  if (address && !has_ip_name(cert) && static_cast<size_t>(n) == strlen(cn) &&
      strcasecmp(cn, host) == 0)
    return 0;
  snprintf(buf, sizeof buf,
           "Server certificate verification failed: Server certificate name (CN=%s), hostname "
           "(%s) mismatch.",
           cn, certs->host != nullptr ? certs->host : "");
  buf[kMaxHostCheckText] = '\0';
  set_error_text(certs, buf);
  return -1;
}

// Socket BIO whose writes never raise SIGPIPE; the socket stays open when
// the BIO goes (shttpc_delete closes it).
int bio_fd(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int bio_write(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n = send(bio_fd(b), data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && retryable(errno)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int bio_read(BIO* b, char* buf, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n = recv(bio_fd(b), buf, static_cast<size_t>(len), 0);
  if (n == 0) BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  if (n < 0 && retryable(errno)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

int bio_puts(BIO* b, const char* s) { return bio_write(b, s, static_cast<int>(strlen(s))); }

long bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
  (void)num;
  switch (cmd) {
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(b, BIO_FLAGS_IN_EOF) != 0;
    case BIO_C_GET_FD:
      if (ptr != nullptr) *static_cast<int*>(ptr) = bio_fd(b);
      return bio_fd(b);
    case BIO_CTRL_GET_CLOSE:
      return BIO_NOCLOSE;
    case BIO_CTRL_SET_CLOSE:
      return 1;
    default:
      return 0;
  }
}

int bio_create(BIO* b) {
  BIO_set_data(b, reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
  BIO_set_init(b, 0);
  return 1;
}

int bio_destroy(BIO* b) { return b != nullptr; }

const BIO_METHOD* nosig_bio_method() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    int index = BIO_get_new_index();
    if (index < 0) return;
    BIO_METHOD* m = BIO_meth_new(index | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "shttpc socket");
    if (m == nullptr) return;
    if (!BIO_meth_set_write(m, bio_write) || !BIO_meth_set_read(m, bio_read) ||
        !BIO_meth_set_puts(m, bio_puts) || !BIO_meth_set_ctrl(m, bio_ctrl) ||
        !BIO_meth_set_create(m, bio_create) || !BIO_meth_set_destroy(m, bio_destroy)) {
      BIO_meth_free(m);
      return;
    }
    method = m;
  });
  return method;
}

BIO* new_socket_bio(int fd) {
  const BIO_METHOD* m = nosig_bio_method();
  if (m == nullptr) return nullptr;
  BIO* b = BIO_new(m);
  if (b == nullptr) return nullptr;
  BIO_set_data(b, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(b, 1);
  return b;
}

// Loads the certificate options into the context; false with the error
// text set when a file cannot be loaded.
bool apply_cert_options(SSL_CTX* ctx, cert_info* certs) {
  // The callback is always ours: the TLS library's default would prompt
  // on the terminal for an encrypted key.
  SSL_CTX_set_default_passwd_cb(ctx, shttpc_certificate_passwd_cb);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  if (certs->use_client_cert) {
    if (certs->cert_file != nullptr &&
        SSL_CTX_use_certificate_chain_file(ctx, certs->cert_file) != 1) {
      set_error_textf(certs, "Failed to load certificate file: %s", last_tls_reason());
      return false;
    }
    if (certs->key_passwd != nullptr) SSL_CTX_set_default_passwd_cb_userdata(ctx, certs->key_passwd);
    if (certs->key_file != nullptr &&
        SSL_CTX_use_PrivateKey_file(ctx, certs->key_file, SSL_FILETYPE_PEM) != 1) {
      set_error_textf(certs, "Failed to load key file: %s", last_tls_reason());
      return false;
    }
  }
  if (certs->verify_server_cert)
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  if (certs->use_client_cert || certs->verify_server_cert) {
    if (certs->ca_file != nullptr || certs->ca_dir != nullptr) {
      if (SSL_CTX_load_verify_locations(ctx, certs->ca_file, certs->ca_dir) != 1) {
        set_error_textf(certs, "Failed to load trusted CA certificates: %s", last_tls_reason());
        return false;
      }
    } else if (certs->verify_server_cert) {
      // Without named locations, verification uses the system's trust
      // store rather than trusting nothing at all.
      SSL_CTX_set_default_verify_paths(ctx);
    }
  }
  return true;
}

// The host the handshake itself must find in the certificate.
void expect_host(SSL* ssl, const cert_info* certs) {
  char hostbuf[256];
  const char* host = bare_host(certs->host, hostbuf, sizeof hostbuf);
  if (*host == '\0') return;  // checked after the handshake, and refused there
  // An address is checked after the handshake: its certificate may name it
  // only in the common name, which OpenSSL's address check never reads.
  if (is_ip_literal(host)) return;
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  SSL_set1_host(ssl, host);
}

bool wants_host_check(const cert_info* certs) {
  return certs != nullptr && certs->verify_server_cert && certs->verify_hostname;
}

// Text for a failed verification: the host mismatch keeps its own wording.
void note_verify_failure(SSL* ssl, cert_info* certs) {
  long v = SSL_get_verify_result(ssl);
  if (v == X509_V_OK) return;
  if (v == X509_V_ERR_HOSTNAME_MISMATCH || v == X509_V_ERR_IP_ADDRESS_MISMATCH) {
    X509* leaf = peer_leaf(ssl);
    check_host(leaf, certs);
    X509_free(leaf);
    return;
  }
  char* text = shttpc_get_verify_cert_error_string(v);
  if (text != nullptr) set_error_text(certs, text);
  pool_free(pool_default(), text);
}

int do_connect(shttpc* conn, const struct sockaddr* addr, socklen_t len, cert_info* certs,
               const char* who) {
  if (conn == nullptr || addr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct timeval deadline = deadline_after(conn->timeout);
  if (shttpc_setsock_timeout(conn) != 0) return -1;
  if (connect(conn->fd, addr, len) != 0) {
    if (conn->timeout == 0) {
      log_debug("%s::connect error, errno=%d", who, errno);
      return -1;
    }
    if (!retryable(errno)) return -1;
    if (shttpc_get_connect_error(conn, &deadline) != 0) {
      log_debug("%s::shttpc_get_connect_error returned error, errno=%d", who, errno);
      return -1;
    }
  }
  if (shttpc_connect_ssl_with_cert(conn, &deadline, certs) != 0) {
    log_debug("%s::shttpc_connect_ssl returned error, errno=%d", who, errno);
    return -1;
  }
  return 0;
}

shttpc* new_record(int type, int timeout) {
  auto* c = static_cast<shttpc*>(POOL_ZALLOC(pool_default(), sizeof(shttpc)));
  if (c == nullptr) {
    qorl_log_no_memory("socket creation");
    errno = ENOMEM;
    return nullptr;
  }
  c->type = type;
  c->fd = -1;
  c->timeout = timeout < 0 ? 0 : timeout;
  return c;
}

void free_record(shttpc* c) {
  wbr::ErrnoSaver keep;
  pool_free(pool_default(), c);
}

}  // namespace

int initialize_ctx(shttpc* conn) {
  if (!ssl_util_init()) {
    log_at(LOG_ERR, "SSL Initialization error");
    errno = ECONNREFUSED;
    return -1;
  }
  const SSL_METHOD* method = TLS_client_method();
  if (method == nullptr) {
    log_at(LOG_ERR, "Not able to create SSL method");
    errno = ECONNREFUSED;
    return -1;
  }
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (ctx == nullptr) {
    log_at(LOG_ERR, "Not able to create SSL context");
    errno = ECONNREFUSED;
    return -1;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  conn->ctx = ctx;
  return 0;
}

int shttpc_setsock_timeout(shttpc* conn) {
  int flags = fcntl(conn->fd, F_GETFL);
  if (flags < 0) return -1;
  int want = conn->timeout != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (want != flags && fcntl(conn->fd, F_SETFL, want) != 0) return -1;
  return 0;
}

int shttpc_get_connect_error(shttpc* conn, const struct timeval* deadline) {
  Ready ready;
  if (wait_socket(conn->fd, POLLOUT, deadline, true, &ready) != 0) {
    if (errno != ETIMEDOUT) log_at(LOG_ERR, "shttpc_get_connect_error::socket is not selected, err=%d", errno);
    return -1;
  }
  if (ready == Ready::kExcept) {
    errno = pending_error(conn->fd, ECONNREFUSED);
    return -1;
  }
  int err = pending_error(conn->fd, 0);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

int shttpc_connect_ssl_with_cert(shttpc* conn, const struct timeval* deadline, cert_info* certs) {
  if (conn->type != SHTTPC_TYPE_TLS) return 0;
  if (conn->ctx == nullptr && initialize_ctx(conn) != 0) return -1;
  if (certs != nullptr && !apply_cert_options(conn->ctx, certs)) return -1;
  ERR_clear_error();
  if (conn->ssl == nullptr) {
    conn->ssl = SSL_new(conn->ctx);
    if (conn->ssl == nullptr) {
      errno = ECONNREFUSED;
      return -1;
    }
    BIO* bio = new_socket_bio(conn->fd);
    if (bio == nullptr) {
      log_at(LOG_ERR, "Failed: SSL_set_fd()\n");
      errno = ECONNREFUSED;
      return -1;
    }
    SSL_set_bio(conn->ssl, bio, bio);
    if (wants_host_check(certs)) expect_host(conn->ssl, certs);
  }
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int r = SSL_connect(conn->ssl);
    int sys = errno;
    if (r == 1) {
      // From here on a peer that hangs up without a close alert has just
      // ended the stream (many appliances never send one).
      SSL_set_options(conn->ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
      return wants_host_check(certs) ? shttpc_verify_server_certificate(conn->ssl, certs) : 0;
    }
    int code = SSL_get_error(conn->ssl, r);
    if (r < 0 && code == SSL_ERROR_SYSCALL && sys == EINTR) continue;
    // A peer that hangs up mid-handshake reads as a system-call failure,
    // as it did before OpenSSL 3.
    if (unexpected_eof(code)) code = SSL_ERROR_SYSCALL;
    if (certs != nullptr && certs->verify_server_cert) note_verify_failure(conn->ssl, certs);
    if (tls_retry_wait(conn, code, sys, deadline, true, "shttpc_connect_ssl::error errno=%d %d",
                       "shttpc_connect_ssl::SSL connect failed, errcode=%d %d") != 0)
      return -1;
  }
}

int shttpc_connect_ssl(shttpc* conn, const struct timeval* deadline) {
  return shttpc_connect_ssl_with_cert(conn, deadline, nullptr);
}

}  // namespace wbr::net

using namespace wbr::net;

extern "C" shttpc* shttpc_new(int type, int timeout) noexcept {
  shttpc* c = new_record(type, timeout);
  if (c == nullptr) return nullptr;
  c->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (c->fd < 0) {
    log_at(LOG_ERR, "shttpc_socket_new::Not able to create socket,error number = %d", errno);
    free_record(c);
    return nullptr;
  }
  return c;
}

extern "C" shttpc* shttpc_new_ipv6(int type, int timeout, const struct addrinfo* ai) noexcept {
  shttpc* c = new_record(type, timeout);
  if (c == nullptr) return nullptr;
  int family = ai != nullptr ? ai->ai_family : AF_UNSPEC;
  if (ai == nullptr || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6)) {
    log_at(LOG_ERR, "shttpc_new_ipv6::Unknown adrress family = %d", family);
    free_record(c);
    errno = ai == nullptr ? EINVAL : EAFNOSUPPORT;
    return nullptr;
  }
  c->fd = socket(family == AF_INET6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (c->fd < 0) {
    if (errno != EAFNOSUPPORT)
      log_at(LOG_ERR, "shttpc_new_ipv6::Not able to create socket, Reason: %s(%d)", strerror(errno),
             errno);
    free_record(c);
    return nullptr;
  }
  return c;
}

extern "C" void shttpc_delete(shttpc* conn) noexcept {
  if (conn == nullptr) return;
  wbr::ErrnoSaver keep;
  if (conn->ssl != nullptr) SSL_free(conn->ssl);
  if (conn->ctx != nullptr) {
    SSL_CTX_free(conn->ctx);
    ERR_clear_error();
  }
  if (conn->fd >= 0) close(conn->fd);
  free(conn->ahead);
  pool_free(pool_default(), conn);
}

extern "C" int shttpc_connect(shttpc* conn, const struct sockaddr* addr, socklen_t addrlen) noexcept {
  return do_connect(conn, addr, addrlen, nullptr, "shttpc_connect");
}

extern "C" int shttpc_connect_ipv6_with_cert(shttpc* conn, const struct addrinfo* ai,
                                             socklen_t addrlen, cert_info* certs) noexcept {
  if (ai == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return do_connect(conn, ai->ai_addr, addrlen, certs, "shttpc_connect_ipv6");
}

extern "C" int shttpc_connect_ipv6(shttpc* conn, const struct addrinfo* ai, socklen_t addrlen) noexcept {
  return shttpc_connect_ipv6_with_cert(conn, ai, addrlen, nullptr);
}

namespace {

// Read-ahead per connection: replies arrive in a few segments, while their
// status line and headers are read a byte at a time.
constexpr int kReadAhead = 16384;

int read_socket(shttpc* conn, void* buf, int size) {
  struct timeval deadline = deadline_after(conn->timeout);
  const struct timeval* limit = conn->timeout != 0 ? &deadline : nullptr;
  if (conn->ssl == nullptr) {
    for (;;) {
      ssize_t n = recv(conn->fd, buf, static_cast<size_t>(size), 0);
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      if (conn->timeout == 0 || !retryable(errno)) return -1;
      if (wait_ready(conn->fd, POLLIN, limit, false) != 0) return -1;
    }
  }
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int r = SSL_read(conn->ssl, buf, size);
    int sys = errno;
    if (r > 0) return r;
    int code = SSL_get_error(conn->ssl, r);
    // A close alert, or a peer that just hangs up: end of stream.
    if (code == SSL_ERROR_ZERO_RETURN || unexpected_eof(code) ||
        (code == SSL_ERROR_SYSCALL && r == 0 && sys == 0 && ERR_peek_error() == 0))
      return 0;
    if (code == SSL_ERROR_SYSCALL && sys == EINTR) continue;
    if (tls_retry_wait(conn, code, sys, limit, false, "shttpc_read::error, errcode=%d %d",
                       "shttpc_read::Internal error, errcode=%d %d") != 0)
      return -1;
  }
}

int take_ahead(shttpc* conn, void* buf, int size) {
  int n = conn->ahead_end - conn->ahead_start;
  if (n > size) n = size;
  memcpy(buf, conn->ahead + conn->ahead_start, static_cast<size_t>(n));
  conn->ahead_start += n;
  return n;
}

}  // namespace

extern "C" int shttpc_read(shttpc* conn, void* buf, int size) noexcept {
  if (conn == nullptr || (buf == nullptr && size > 0) || size < 0) {
    errno = EINVAL;
    return -1;
  }
  if (size == 0) return 0;
  if (conn->ahead_start < conn->ahead_end) return take_ahead(conn, buf, size);
  // Large reads go straight to the caller; without a buffer, so do small ones.
  if (size >= kReadAhead) return read_socket(conn, buf, size);
  if (conn->ahead == nullptr) conn->ahead = static_cast<char*>(malloc(kReadAhead));
  if (conn->ahead == nullptr) return read_socket(conn, buf, size);
  int n = read_socket(conn, conn->ahead, kReadAhead);
  if (n <= 0) return n;
  conn->ahead_start = 0;
  conn->ahead_end = n;
  return take_ahead(conn, buf, size);
}

namespace {

// End of a write wait: 1 to go on, 0 when the deadline ended the write
// (errno ETIMEDOUT), -1 on a poll error.
int write_wait(shttpc* conn, short events, const struct timeval* deadline) {
  Ready ready;
  const struct timeval* limit = conn->timeout != 0 ? deadline : nullptr;
  if (wait_socket(conn->fd, events, limit, false, &ready) == 0) return 1;
  if (errno == ETIMEDOUT) return 0;
  log_at(LOG_INFO, "shttpc_write: socket select error=%d", errno);
  return -1;
}

}  // namespace

extern "C" int shttpc_write(shttpc* conn, const void* data, int len) noexcept {
  if (conn == nullptr || len < 0 || (data == nullptr && len > 0)) {
    errno = EINVAL;
    return -1;
  }
  if (len == 0) return 0;
  struct timeval deadline = deadline_after(conn->timeout);
  if (conn->ssl == nullptr) {
    const char* p = static_cast<const char*>(data);
    int done = 0;
    for (;;) {
      ssize_t n = send(conn->fd, p + done, static_cast<size_t>(len - done), MSG_NOSIGNAL);
      if (n >= 0) {
        done += static_cast<int>(n);
        if (done == len) return len;
      } else {
        if (errno == EINTR) continue;
        if (conn->timeout == 0 || !retryable(errno)) return -1;
      }
      int w = write_wait(conn, POLLOUT, &deadline);
      if (w == 0) return done;
      if (w < 0) return -1;
    }
  }
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int r = SSL_write(conn->ssl, data, len);
    int sys = errno;
    if (r >= len) return r;
    int code = SSL_get_error(conn->ssl, r);
    if (code == SSL_ERROR_SYSCALL && sys == EINTR) continue;
    if (conn->timeout == 0) {
      errno = code;
      return -1;
    }
    short events = tls_wait_events(code);
    if (events == 0) {
      log_at(LOG_ERR, "shttpc_write::send failed, errcode=%d %d", code, sys);
      errno = code;
      return -1;
    }
    int w = write_wait(conn, events, &deadline);
    if (w == 0) return 0;
    if (w < 0) return -1;
  }
}

extern "C" int shttpc_bind(shttpc* conn, const struct sockaddr* addr, socklen_t addrlen) noexcept {
  if (conn == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return bind(conn->fd, addr, addrlen);
}

extern "C" int shttpc_setsockopt(shttpc* conn, int level, int optname, const void* optval,
                                 socklen_t optlen) noexcept {
  if (conn == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return setsockopt(conn->fd, level, optname, optval, optlen);
}

extern "C" int shttpc_can_retry_on_error(int err) noexcept {
  return err == EINTR || err == EAGAIN || err == EINPROGRESS;
}

extern "C" int shttpc_connect_status(int err) noexcept { return shttpc_can_retry_on_error(err) ? 0 : -1; }

extern "C" int shttpc_verify_server_certificate(struct ssl_st* ssl, cert_info* certs) noexcept {
  if (ssl == nullptr || certs == nullptr) {
    errno = EINVAL;
    return -1;
  }
  X509* cert = SSL_get1_peer_certificate(ssl);
  int r = check_host(cert, certs);
  X509_free(cert);
  return r;
}

extern "C" char* shttpc_get_verify_cert_error_string(long code) noexcept {
  const char* text;
  if (code == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
    text = "the passed certificate cannot be found in the list of trusted certificates";
  else if (code == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN)
    text =
        "the certificate chain could be built up using the untrusted certificates but the root "
        "could not be found locally";
  else
    text = X509_verify_cert_error_string(code);
  return PSTRDUP(pool_default(), text != nullptr ? text : "");
}

extern "C" int shttpc_certificate_passwd_cb(char* buf, int size, int rwflag, void* userdata) noexcept {
  (void)rwflag;
  if (buf == nullptr || size <= 0) return 0;
  const char* pass = static_cast<const char*>(userdata);
  if (pass == nullptr) {
    buf[0] = '\0';
    return 0;
  }
  size_t n = strlen(pass);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buf, pass, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}
