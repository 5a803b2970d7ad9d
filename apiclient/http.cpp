// The HTTP/1.1 client of the management API: URLs, opening, requests, the
// status line and headers of replies, chunked bodies.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "http_internal.h"
#include "wbembrismi/base64.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"
#include "wbembrismi/utils.h"
#include "wbr/debug.h"

namespace wbr::http {

// Carries one HTTP exchange over an shttpc connection: a URL is cut into host, port, path and
// credentials, a socket is opened, a request is written and the reply's status line and headers
// are read. The open variants funnel into http_open_socket_reserved_ex_wt_wcert, and POST and GET
// into method_request, which ends in strip_headers. Reply lines come through read_line, which
// stops at the line feed, so a 200 reply's body stays on the connection, to be fetched afterwards,
// for instance with http_read_chunk. Calls share the snoop level, an atomic that turns on echoing
// to standard output.
Line read_line(shttpc *conn, char *buffer, int size, int *length) noexcept {
  for (int i = 0; i < size; ++i) {
    int n;
    do {
      // An interrupted read is repeated into the same slot, so no byte is skipped. Single-byte
      // reads stay cheap because shttpc_read serves them from its read-ahead buffer.
      n = shttpc_read(conn, buffer + i, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Line::failed;
    if (n == 0) return Line::closed;
    if (buffer[i] == '\n') {
      buffer[i] = '\0';
      // For "OK\r\n" the line feed is at i = 3 and the carriage return before it lowers the length
      // to 2. A bare "\n" gives length 0, and the i > 0 test keeps the look-back inside the
      // buffer.
      int n = i;
      if (i > 0 && buffer[i - 1] == '\r') buffer[--n] = '\0';
      if (length != nullptr) *length = n;
      return Line::ok;
    }
  }
  // The size bytes read so far are gone and the rest of the line is still on the connection, so a
  // caller cannot simply carry on with the next line.
  return Line::too_long;
}

bool scan_int(const char *line, const char *format, int *value) noexcept {
  // Read wider than int so that a value such as 4294967496 is seen as out of range instead of
  // wrapping to 200.
  long long number = 0;
  // The comparison with 1 also catches the EOF result that sscanf gives for an empty line. *value
  // is written only on success.
  if (sscanf(line, format, &number) != 1 || number < INT_MIN || number > INT_MAX) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace wbr::http

namespace {

using wbr::http::Line;
using wbr::http::read_line;

// The NUL replaces the line feed and needs no room of its own, so a line may fill all 1024 bytes
// with its line feed included.
constexpr int kLineSize = 1024;

// Relaxed access is enough because no other data is published together with the level.
std::atomic<int> g_snoop{0};

int snoop_level() { return g_snoop.load(std::memory_order_relaxed); }

// Debug line gated by the ("http", "debug") test point; errno is kept.
#define HTTP_DEBUG(...)                                         \
  do {                                                          \
    wbr::ErrnoSaver keep_errno_;                                \
    if (wbr::DebugOn("http")) qorl_syslog(LOG_DEBUG, __VA_ARGS__); \
  } while (0)

struct Scheme {
  const char *prefix;
  int value;
};

// Bracketed forms first: "http://" is a prefix of "http://[".
constexpr Scheme kSchemes[] = {
    {"http://[", HTTP_SCHEME_HTTP_BRACKET},
    {"https://[", HTTP_SCHEME_HTTPS_BRACKET},
    {"http://", HTTP_SCHEME_HTTP},
    {"https://", HTTP_SCHEME_HTTPS},
};

// The first match wins, so the table order decides. The result points into the constant table and
// needs no release.
const Scheme *find_scheme(const char *url) {
  if (url == nullptr) return nullptr;
  for (const Scheme &s : kSchemes)
    if (strncasecmp(url, s.prefix, strlen(s.prefix)) == 0) return &s;
  return nullptr;
}

bool scheme_secure(int value) { return value == HTTP_SCHEME_HTTPS_BRACKET || value == HTTP_SCHEME_HTTPS; }

// Port text read like atoi, kept in 16 bits.
uint16_t port_number(const char *text) {
  return static_cast<uint16_t>(static_cast<unsigned long>(strtol(text, nullptr, 10)));
}

// Echo of written bytes for the snoop level; the value of an
// Authorization line is masked, since it carries the credentials.
void snoop_echo(const char *data, size_t length) {
  static const char kAuth[] = "Authorization:";
  const size_t auth_len = sizeof kAuth - 1;
  size_t i = 0;
  while (i < length) {
    const char *nl = static_cast<const char *>(memchr(data + i, '\n', length - i));
    // One past the line feed, so each line is echoed with its own ending; a last piece without a
    // line feed runs up to length.
    size_t end = nl != nullptr ? static_cast<size_t>(nl - data) + 1 : length;
    // The length test comes first because data need not be NUL-terminated. Matching works on line
    // starts within one call, so an Authorization line has to be passed to http_write whole, as
    // both request paths do.
    if (end - i >= auth_len && strncasecmp(data + i, kAuth, auth_len) == 0) {
      fputs("Authorization: ********\r\n", stdout);
    } else {
      fwrite(data + i, 1, end - i, stdout);
    }
    i = end;
  }
  fflush(stdout);
}

bool http_write(shttpc *conn, const char *data, size_t length) {
  // Callers rely on this: an empty authorization text or an empty body is passed in
  // unconditionally and counts as written.
  if (length == 0) return true;
  if (snoop_level() > 0) snoop_echo(data, length);
  while (length > 0) {
    // shttpc_write takes an int length, so longer data goes out in pieces of at most INT_MAX
    // bytes.
    int piece = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    int n = shttpc_write(conn, data, piece);
    // shttpc_write returns a short count only after a time-out, so anything but the full piece is
    // a failure and is not resumed.
    if (n != piece) {
      HTTP_DEBUG("Failed to write to HTTP socket, error: %d\n", errno);
      return false;
    }
    data += piece;
    length -= static_cast<size_t>(piece);
  }
  return true;
}

bool http_write(shttpc *conn, const std::string &text) { return http_write(conn, text.data(), text.size()); }

template <typename... Args>
std::string format(const char *fmt, Args... args) {
  // The first pass only measures. The second writes size() + 1 bytes, where the extra one is the
  // NUL that std::string already keeps behind its text.
  int n = snprintf(nullptr, 0, fmt, args...);
  // A formatting error is thrown as bad_alloc too, so callers have a single failure to catch.
  if (n < 0) throw std::bad_alloc();
  std::string out(static_cast<size_t>(n), '\0');
  snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

// The Authorization line for auth into *line (empty when no user).  False
// when the credentials cannot be formatted or encoded; neither they nor
// their encoding are ever logged.
bool auth_line(const http_auth *auth, std::string *line) {
  line->clear();
  if (auth == nullptr || auth->user == nullptr) return true;
  const char *password = auth->password != nullptr ? auth->password : "";
  // Both strings live outside the try blocks so that they can still be wiped after an exception.
  std::string login;
  std::string encoded;
  try {
    login = format("%s:%s", auth->user, password);
  } catch (const std::bad_alloc &) {
    qorl_syslog(LOG_DEBUG, "failed to format credentials for %s\n", auth->user);
    return false;
  }
  try {
    encoded.resize(base64_encode_len(login.size()));
    size_t n = base64_encode_binary(encoded.data(), login.data(), login.size());
    // n counts one byte more than the encoded text; cutting it off keeps that byte out of the
    // header line.
    encoded.resize(n - 1);
    *line = "Authorization: Basic " + encoded + "\r\n";
  } catch (const std::bad_alloc &) {
    qorl_syslog(LOG_DEBUG, "failed to encode the login text for %s\n", auth->user);
    explicit_bzero(login.data(), login.size());
    return false;
  }
  // Unlike a plain memset just before the strings die, explicit_bzero is not optimized away.
  explicit_bzero(login.data(), login.size());
  explicit_bzero(encoded.data(), encoded.size());
  return true;
}

// "Host: " value: an IPv6 literal goes in brackets.
std::string host_line(const http_url &url) {
  bool bracket = strchr(url.host, ':') != nullptr;
  return format(bracket ? "Host: [%s]:%u\r\n" : "Host: %s:%u\r\n", url.host, static_cast<unsigned>(url.port));
}

// One reply line into a kLineSize buffer; false on a failed read, the end
// of stream or a line too long for the buffer.
bool http_getline(shttpc *conn, char *line, int size, int *length = nullptr) {
  Line r = read_line(conn, line, size, length);
  // Only a failed read leaves a meaningful errno; a closed stream and an overlong line are
  // reported by the false result alone.
  if (r == Line::failed) HTTP_DEBUG("http_getline failed, error: %d\n", errno);
  return r == Line::ok;
}

// A status line: a word (not checked), then a decimal status.  0 when no
// number can be read or it does not fit an int.
int parse_status(const char *line) {
  int status = 0;
  // For "HTTP/1.1 200 OK" the "%*s" skips "HTTP/1.1" without counting as a conversion, so scan_int
  // still sees exactly one number, 200.
  if (!wbr::http::scan_int(line, "%*s %lld", &status)) return 0;
  return status;
}

// Reads the status line and, for 200, the headers (into a new table when
// out is given).  The body is left on the connection.
int strip_headers(shttpc *conn, stab **out) {
  char line[kLineSize];
  int length = 0;
  auto get = [&]() { return http_getline(conn, line, sizeof line, &length); };
  if (!get()) return 500;
  // An interim reply is read only up to its status line in request_with_headers, so the empty line
  // that ends it is still waiting here. One such line is skipped.
  if (length == 0 && !get()) return 500;  // after an interim 100 reply
  int status = parse_status(line);
  // Any other status, including 0 for an unreadable one, returns at once with the headers and body
  // unread and *out untouched.
  if (status != 200) return status;
  stab *table = nullptr;
  if (out != nullptr) {
    table = stab_new(nullptr);
    *out = table;
    if (table == nullptr) return -12;
  }
  for (;;) {
    if (!get()) {
      if (out != nullptr) {
        // A partly filled table is never handed out: the caller gets either all the headers or
        // NULL.
        stab_delete(table);
        *out = nullptr;
      }
      return 500;
    }
    // The length is tested, not the first character, because a line starting with a NUL byte is
    // not the end of the headers.
    if (length == 0) break;
    char *colon = strchr(line, ':');
    // Without a table the loop still consumes the header lines, since the body starts only after
    // the empty line. Lines without a colon are passed over.
    if (colon == nullptr || table == nullptr) continue;
    *colon = '\0';
    char *value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    if (snoop_level() > 0) printf("%s: %s\n", line, value);
    // The result 3 is handled as out of memory; other results let the loop go on.
    if (stab_add(table, line, value) == 3) {
      stab_delete(table);
      *out = nullptr;
      return -12;
    }
  }
  return 200;
}

bool header_is(const stab *table, const char *name, const char *value) {
  // An absent header gives NULL and so never matches. The whole value is compared, so "gzip,
  // chunked" does not count as "chunked".
  const char *v = stab_get_def(table, name, nullptr);
  return v != nullptr && strcasecmp(v, value) == 0;
}

// Extra headers given: the request is written piece by piece.
int request_with_headers(shttpc *conn, const http_url &url, const char *method, const std::string &auth,
                         const char *body, unsigned int length, stab *extra, stab **out) {
  // The request line has to come first. The chain stops at the first failed write, so nothing
  // follows a broken piece.
  if (!http_write(conn, format("%s /%s HTTP/1.1\r\n", method, url.path)) || !http_write(conn, auth) ||
      !http_write(conn, host_line(url)))
    return 500;
  hash_iter it;
  for (const char *key = stab_first(extra, &it); key != nullptr; key = stab_next(extra, &it))
    if (!http_write(conn, format("%s: %s\r\n", key, stab_get(extra, key)))) return 500;
  // A chunked body carries its own length, and HTTP/1.1 does not allow Content-Length beside
  // Transfer-Encoding, so only one of them is sent.
  bool chunked = header_is(extra, "transfer-encoding", "chunked");
  if (!chunked && !http_write(conn, format("Content-Length: %u\r\n", length))) return 500;
  if (!http_write(conn, "\r\n", 2)) return 500;
  // The wait comes after the empty line that ends the headers and before the body. Any status but
  // 100 is returned at once and the body is not sent.
  if (header_is(extra, "expect", "100-continue")) {
    char line[kLineSize];
    if (!http_getline(conn, line, sizeof line)) return 500;
    int status = parse_status(line);
    if (status != 100) return status;
  }
  if (chunked) {
    // A zero-length body is the closing chunk alone.
    if (length > 0 && (!http_write(conn, format("%x\r\n", length)) || !http_write(conn, body, length)))
      return 500;
    // A body of 26 bytes goes out as "1a\r\n", the bytes, then "\r\n0\r\n\r\n": the first line end
    // closes the data chunk, the rest is the closing chunk.
    const char *end = length > 0 ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
    if (!http_write(conn, end, strlen(end))) return 500;
  } else if (!http_write(conn, body, length)) {
    return 500;
  }
  return strip_headers(conn, out);
}

int method_request(shttpc *conn, const char *url_text, http_auth *auth, const char *method, const char *body,
                   unsigned int length, stab *extra, stab **out) {
  if (conn == nullptr || url_text == nullptr || method == nullptr) return -22;
  http_url url;
  // Only the path, host and port of the URL are used here. Credentials come from auth, so
  // user-info written in the URL is not sent by itself.
  int rc = http_parse_url(url_text, &url);
  if (rc != 0) {
    http_free_url(&url);
    return rc;
  }
  // The exported callers are noexcept, so a bad_alloc leaving this function would end the process;
  // it becomes -12 instead.
  try {
    std::string auth_text;
    if (!auth_line(auth, &auth_text)) {
      rc = 500;
    } else if (extra != nullptr) {
      rc = request_with_headers(conn, url, method, auth_text, body, length, extra, out);
    } else {
      // One text, one write: request line, credentials, host, length, body.
      std::string request = format("%s /%s HTTP/1.1\r\n", method, url.path);
      request += auth_text;
      request += host_line(url);
      request += format("Content-Length: %u\r\n\r\n", length);
      if (length > 0) request.append(body, length);
      explicit_bzero(auth_text.data(), auth_text.size());
      rc = http_write(conn, request) ? strip_headers(conn, out) : 500;
      // The request text contains the base64 credentials, which anyone can decode, so it is wiped
      // once written and the reply read.
      explicit_bzero(request.data(), request.size());
    }
  } catch (const std::bad_alloc &) {
    rc = -12;
  }
  // Reached after success, failure and a caught exception alike; url.host and url.path are used up
  // to this point.
  http_free_url(&url);
  return rc;
}

void clear_auth(http_auth *auth) {
  // The texts come from strdup, hence free. Clearing the pointers makes a second call harmless.
  free(auth->user);
  free(auth->password);
  auth->user = nullptr;
  auth->password = nullptr;
}

}  // namespace

extern "C" {

// exchange sets the new level and fetches the old one in a single step, so concurrent callers each
// get the value they replaced.
int http_set_snoop(int level) noexcept { return g_snoop.exchange(level, std::memory_order_relaxed); }

int http_get_scheme(const char *url) noexcept {
  const Scheme *s = find_scheme(url);
  return s == nullptr ? HTTP_SCHEME_NONE : s->value;
}

int http_parse_url(const char *url, http_url *parsed) noexcept {
  if (parsed == nullptr) return -22;
  // Emptied first, so that http_free_url is safe after every result.
  memset(parsed, 0, sizeof *parsed);
  if (url == nullptr) return -22;
  parsed->port = 80;
  // The parser cuts this copy apart by writing NULs into it, which leaves the caller's URL intact.
  parsed->text = strdup(url);
  if (parsed->text == nullptr) return -12;
  const Scheme *scheme = find_scheme(url);
  // The copy is already allocated at this point, so even this failure needs http_free_url.
  if (scheme == nullptr) return -22;
  if (scheme_secure(scheme->value)) {
    parsed->secure = 1;
    parsed->port = 443;
  }
  // The prefix length also fits the copy, since matching ignores case but not length. For the
  // bracketed forms it includes the "[".
  char *rest = parsed->text + strlen(scheme->prefix);
  // The authority ends at the first '/'; user-info is looked for only
  // there, so an '@' in the path cannot take over the host.
  char *slash = strchr(rest, '/');
  if (slash != nullptr) {
    *slash = '\0';
    parsed->path = slash + 1;
  } else {
    // Points at the terminating NUL, so a URL without a path gets "" and not NULL.
    parsed->path = rest + strlen(rest);
  }
  // The last '@' is the separator, so a password may contain one: "u:p@q@h" gives user "u",
  // password "p@q" and host "h".
  char *at = strrchr(rest, '@');
  if (at != nullptr) {
    *at = '\0';
    parsed->user = rest;
    // The first colon splits user and password, so later colons belong to the password. Without a
    // colon the password stays NULL.
    char *colon = strchr(rest, ':');
    if (colon != nullptr) {
      *colon = '\0';
      parsed->password = colon + 1;
    }
    rest = at + 1;
  }
  parsed->host = rest;
  if (scheme->value == HTTP_SCHEME_HTTP_BRACKET || scheme->value == HTTP_SCHEME_HTTPS_BRACKET) {
    // Looking for "]:" skips the colons inside the address: from "::1]:5988" the host becomes
    // "::1" and the port 5988. A "]" without a port keeps the scheme's default.
    char *close = strstr(rest, "]:");
    if (close != nullptr) {
      *close = '\0';
      parsed->port = port_number(close + 2);
    } else if ((close = strchr(rest, ']')) != nullptr) {
      *close = '\0';
    }
  } else {
    char *colon = strchr(rest, ':');
    if (colon != nullptr) {
      *colon = '\0';
      parsed->port = port_number(colon + 1);
    }
  }
  return 0;
}

void http_free_url(http_url *parsed) noexcept {
  if (parsed == nullptr) return;
  free(parsed->text);
  // Clearing the record removes the pointers into the freed text and makes a repeated call
  // harmless.
  memset(parsed, 0, sizeof *parsed);
}

int http_open_socket_reserved_ex_wt_wcert(const char *host, uint16_t port, shttpc **out, int reserved, int type,
                                          int timeout, cert_info *cert) noexcept {
  if (out == nullptr || host == nullptr) return -22;
  // Room for "65535" and its NUL.
  char port_text[8];
  snprintf(port_text, sizeof port_text, "%u", static_cast<unsigned>(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  int rc = getaddrinfo(host, port_text, &hints, &list);
  if (rc != 0) {
    HTTP_DEBUG("getaddrinfo failed for %s, error = %s\n", host, gai_strerror(rc));
    return rc;
  }
  if (snoop_level() > 1) {
    printf("  host: %s\n", host);
    fflush(stdout);
  }
  TESTPOINT_HITN(0, "http", "open");
  // Seconds become milliseconds without overflow: 2147483 gives 2147483000, anything larger is
  // capped at INT_MAX, and a negative value becomes 0, which means blocking.
  int timeout_ms = timeout > INT_MAX / 1000 ? INT_MAX : (timeout < 0 ? 0 : timeout * 1000);
  // Only the first address from getaddrinfo is used, both for the socket's family here and for the
  // connect below.
  shttpc *conn = shttpc_new_ipv6(type, timeout_ms, list);
  if (conn == nullptr) {
    rc = -errno;
  } else {
    if (reserved) {
      // The local address must have the family of the socket, which was made from this same entry.
      const int family = list->ai_family;
      if (family == AF_INET || family == AF_INET6) {
        // Assumes failure until a bind succeeds; if every port is refused, -1 stays and the
        // connect is skipped.
        rc = -1;
        // Ports below 1024 normally need privileges. The search goes from the top down and stops
        // at the first port that can be bound.
        for (int p = 1023; p >= 1; --p) {
          sockaddr_storage local{};
          socklen_t len;
          if (family == AF_INET) {
            auto *a = reinterpret_cast<sockaddr_in *>(&local);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_ANY);
            a->sin_port = htons(static_cast<uint16_t>(p));
            len = sizeof(sockaddr_in);
          } else {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&local);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            a->sin6_port = htons(static_cast<uint16_t>(p));
            len = sizeof(sockaddr_in6);
          }
          if (shttpc_bind(conn, reinterpret_cast<sockaddr *>(&local), len) == 0) {
            rc = 0;
            break;
          }
        }
      }
    }
    if (rc == 0) {
      if (shttpc_connect_ipv6_with_cert(conn, list, list->ai_addrlen, cert) == 0) {
        *out = conn;
        // The list is released only after the connect, which reads the address from it.
        freeaddrinfo(list);
        TESTPOINT_HITN(0, "http", "finish-open");
        return 0;
      }
      // Taken before the debug line and the clean-up, which could otherwise change errno.
      rc = -errno;
      if (type == SHTTPC_TYPE_TLS && errno != ECONNREFUSED)
        HTTP_DEBUG("SSL connect to %s:%hu failed: ", host, port);
    }
  }
  // Zero here means that a step failed with errno 0. The pending socket error is used then, or
  // -11, so a failed open is never returned as 0.
  if (rc == 0) {
    int err = utils_get_sock_err();
    rc = err != 0 ? -err : -11;
  }
  // conn is NULL when its creation failed, which shttpc_delete ignores. *out has not been written
  // on this path.
  shttpc_delete(conn);
  freeaddrinfo(list);
  return rc;
}

// Leaves out the certificate options, so a TLS connection made this way is not verified.
int http_open_socket_reserved_ex_wt(const char *host, uint16_t port, shttpc **out, int reserved, int type,
                                    int timeout) noexcept {
  return http_open_socket_reserved_ex_wt_wcert(host, port, out, reserved, type, timeout, nullptr);
}

int http_open_socket_reserved_ex(const char *host, uint16_t port, shttpc **out, int reserved, int type) noexcept {
  return http_open_socket_reserved_ex_wt_wcert(host, port, out, reserved, type, 0, nullptr);
}

int http_open_socket_reserved(const char *host, uint16_t port, shttpc **out, int reserved) noexcept {
  return http_open_socket_reserved_ex_wt_wcert(host, port, out, reserved, SHTTPC_TYPE_PLAIN, 0, nullptr);
}

int http_open_socket_ex(const char *host, uint16_t port, shttpc **out, int type) noexcept {
  return http_open_socket_reserved_ex_wt_wcert(host, port, out, 0, type, 0, nullptr);
}

int http_open_socket(const char *host, uint16_t port, shttpc **out) noexcept {
  return http_open_socket_reserved_ex_wt_wcert(host, port, out, 0, SHTTPC_TYPE_PLAIN, 0, nullptr);
}

int http_open_url_socket_reserved_ex_wt_wcert(const char *url, shttpc **out, http_auth *auth, int reserved,
                                              int type, int timeout, cert_info *cert) noexcept {
  if (url == nullptr || out == nullptr || auth == nullptr) return -22;
  // Old pointers are overwritten, not freed, so the caller must release earlier texts first.
  // Clearing before the parse lets clear_auth run after any later failure.
  auth->user = nullptr;
  auth->password = nullptr;
  http_url parsed;
  int rc = http_parse_url(url, &parsed);
  if (rc == 0 && parsed.user != nullptr) {
    // The copies outlive the parsed record, which is freed below. If the second strdup fails,
    // clear_auth releases the first.
    if ((auth->user = strdup(parsed.user)) == nullptr ||
        (parsed.password != nullptr && (auth->password = strdup(parsed.password)) == nullptr))
      rc = -12;
  }
  if (rc == 0) rc = http_open_socket_reserved_ex_wt_wcert(parsed.host, parsed.port, out, reserved, type, timeout, cert);
  if (rc < 0) clear_auth(auth);
  // parsed.host points into the record's text, so the record may go only after the open has
  // finished.
  http_free_url(&parsed);
  return rc;
}

int http_open_url_socket_reserved_ex_wt(const char *url, shttpc **out, http_auth *auth, int reserved, int type,
                                        int timeout) noexcept {
  return http_open_url_socket_reserved_ex_wt_wcert(url, out, auth, reserved, type, timeout, nullptr);
}

int http_open_url_socket_reserved_ex(const char *url, shttpc **out, http_auth *auth, int reserved,
                                     int type) noexcept {
  return http_open_url_socket_reserved_ex_wt_wcert(url, out, auth, reserved, type, 0, nullptr);
}

int http_open_url_socket_reserved(const char *url, shttpc **out, http_auth *auth, int reserved) noexcept {
  int scheme = http_get_scheme(url);
  if (scheme == HTTP_SCHEME_NONE) {
    // Matches the full form, which clears auth before it can fail, so the caller may inspect or
    // free the fields after either.
    if (auth != nullptr) auth->user = auth->password = nullptr;
    return -22;
  }
  // Here the scheme picks plain or TLS, whereas the full form leaves that choice to its caller.
  int type = scheme_secure(scheme) ? SHTTPC_TYPE_TLS : SHTTPC_TYPE_PLAIN;
  return http_open_url_socket_reserved_ex_wt_wcert(url, out, auth, reserved, type, 0, nullptr);
}

int http_open_url_socket(const char *url, shttpc **out, http_auth *auth) noexcept {
  return http_open_url_socket_reserved(url, out, auth, 0);
}

int http_post_request_ex(shttpc *conn, const char *url, http_auth *auth, const char *body, unsigned int length,
                         stab *extra, stab **headers) noexcept {
  // A NULL body is refused even when length is 0; an empty POST passes "".
  if (url == nullptr || body == nullptr) return -22;
  TESTPOINT_HITN(0, "http", "post");
  int rc = method_request(conn, url, auth, "POST", body, length, extra, headers);
  TESTPOINT_HITN(0, "http", "finish-post");
  return rc;
}

int http_post_request(shttpc *conn, const char *url, http_auth *auth, const char *body, unsigned int length,
                      stab **headers) noexcept {
  return http_post_request_ex(conn, url, auth, body, length, nullptr, headers);
}

int http_get_request(shttpc *conn, const char *url, http_auth *auth, stab **headers) noexcept {
  if (url == nullptr) return -22;
  TESTPOINT_HITN(0, "http", "get");
  // A GET shares the single-write path of a plain POST, with an empty body and no extra headers.
  int rc = method_request(conn, url, auth, "GET", "", 0, nullptr, headers);
  TESTPOINT_HITN(0, "http", "finish-get");
  return rc;
}

int http_read_chunk(shttpc *conn, char **data, int *length) noexcept {
  if (conn == nullptr || data == nullptr || length == nullptr) return 0;
  *data = nullptr;
  *length = 0;
  char line[kLineSize];
  if (!http_getline(conn, line, sizeof line)) return 0;
  // A hexadecimal size, optionally followed by white space or a chunk
  // extension; sizes whose buffer (size + 2) would not fit an int are
  // refused.
  char *end = nullptr;
  errno = 0;
  unsigned long size = strtoul(line, &end, 16);
  // The first character must be a hex digit because strtoul would also accept leading blanks or a
  // sign, as in "-1". errno catches overflow. "1a;x=y" is read as 26, with the extension ignored.
  bool valid = isxdigit(static_cast<unsigned char>(line[0])) != 0 && errno == 0 &&
               (*end == '\0' || *end == ';' || *end == ' ' || *end == '\t') && size < 0x7FFFFFFEul;
  if (!valid) {
    qorl_log(LOG_ERR, "Invalid chunked transfer coding: \"%s\"\n", line);
    return 0;
  }
  if (size == 0) {
    // Trailer lines up to the empty line.
    int n = 0;
    // The trailer has to be consumed too, or its lines would be taken for the start of the next
    // reply on this connection.
    do {
      if (!http_getline(conn, line, sizeof line, &n)) return 0;
    } while (n != 0);
    return 1;
  }
  // The two extra bytes are the line end after the chunk data: a size of 26 reads 28 bytes. The
  // largest size accepted, 0x7FFFFFFD, gives exactly INT_MAX.
  const int want = static_cast<int>(size) + 2;
  char *buffer = static_cast<char *>(malloc(static_cast<size_t>(want)));
  if (buffer == nullptr) {
    qorl_log_no_memory("chunk buffer");
    return 0;
  }
  // A read may deliver fewer bytes than asked for, so the loop goes on until the chunk and its
  // line end are complete.
  for (int got = 0; got < want;) {
    int n = shttpc_read(conn, buffer + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    // A stream that ends inside a chunk is a failure, and the partial data is dropped.
    if (n <= 0) {
      free(buffer);
      return 0;
    }
    got += n;
  }
  // Checking the line end proves that the size matched the data. Those two bytes stay in the
  // buffer behind the chunk and no NUL is added, so callers must go by *length.
  unsigned char cr = static_cast<unsigned char>(buffer[want - 2]);
  unsigned char lf = static_cast<unsigned char>(buffer[want - 1]);
  if (cr != '\r' || lf != '\n') {
    qorl_log(LOG_ERR, "Invalid chunk terminator: %02Xh %02Xh\n", cr, lf);
    free(buffer);
    return 0;
  }
  *data = buffer;
  *length = static_cast<int>(size);
  return 1;
}

int http_close(shttpc *conn) noexcept {
  shttpc_delete(conn);
  return 1;
}

}  // extern "C"
