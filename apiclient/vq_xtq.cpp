// The XTQ raw-socket transport: header block, document, reply header.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "http_internal.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/utils.h"
#include "wbembrismi/vq_xtq.h"

namespace {

using wbr::http::Line;

// Reply header lines: at most 127 bytes before the line feed.
constexpr int kLineSize = 128;

// Negative result of a failed open that left no error number.
int neg_errno() { return errno != 0 ? -errno : -11; }

// Both characters count, so a lone carriage return or a lone line feed is enough to refuse the
// text.
bool has_line_break(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

// shttpc_write takes an int count, so longer data goes out in pieces of at most INT_MAX bytes. A
// short write ends the call as a failure; length 0 writes nothing and succeeds, whatever the
// pointer.
bool write_all(shttpc *conn, const char *data, size_t length) {
  while (length > 0) {
    int piece = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    if (shttpc_write(conn, data, piece) != piece) return false;
    data += piece;
    length -= static_cast<size_t>(piece);
  }
  return true;
}

// The three reply header lines; the document stays on the connection.
int process_reply_headers(shttpc *conn, int *content_length) {
  char line[kLineSize];
  int n = 0;
  *content_length = 0;
  if (wbr::http::read_line(conn, line, sizeof line, &n) != Line::ok) return VQ_ERR_READ_LINE1;
  if (n == 0) return VQ_ERR_DROPPED;
  int status = 0;
  if (!wbr::http::scan_int(line, "BRISMI-D/1.0 %lld", &status)) return VQ_ERR_DECODE_STATUS;
  // Any other status goes back as it came, with the length still 0 and the later lines unread.
  if (status != 200) return status;
  if (wbr::http::read_line(conn, line, sizeof line, &n) != Line::ok) return VQ_ERR_READ_LINE2;
  if (n == 0) return VQ_ERR_DROPPED;
  int length = 0;
  // A negative length cannot frame a document.
  if (!wbr::http::scan_int(line, "Content-length: %lld", &length) || length < 0) return VQ_ERR_DECODE_LENGTH;
  *content_length = length;
  // The header must end with an empty third line.
  if (wbr::http::read_line(conn, line, sizeof line, &n) != Line::ok || n != 0) return VQ_ERR_READ_LINE3;
  return 200;
}

}  // namespace

extern "C" {

// Returns 0 with the connection in *out, which the caller then owns, or a negative number with
// *out untouched.
int vq_xtq_socket_open(const char * /*user*/, const char * /*password*/, const char *host, int host_lookup,
                       int /*transport_type*/, int port, int timeout, shttpc **out) noexcept {
  if (out == nullptr || host == nullptr) return -22;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Only dotted IPv4 text yields 1; anything else needs a lookup, or fails with -2 when
  // host_lookup is 0.
  if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    if (!host_lookup) return -2;
    hostent *entry = utils_gethostbyname(host);
    // The copy below fills a four-byte IPv4 address, so other address families are refused.
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
        entry->h_addr_list[0] == nullptr) {
      int err = errno;
      qorl_syslog(LOG_DEBUG, "gethostbyname failed for %s, error = %d\n", host, err);
      return -2;
    }
    memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
  }
  // Seconds become milliseconds without overflow: 2147483 gives 2147483000, 2147484 gives INT_MAX,
  // and a negative timeout gives 0.
  int timeout_ms = timeout > INT_MAX / 1000 ? INT_MAX : (timeout < 0 ? 0 : timeout * 1000);
  // Clears what the lookup may have left, so that neg_errno() cannot report a stale error.
  errno = 0;
  shttpc *conn = shttpc_new(SHTTPC_TYPE_PLAIN, timeout_ms);
  if (conn == nullptr) {
    int rc = neg_errno();
    printf("vq_xtq_socket_open(): shttpc_new() returns failure\n");
    fflush(stdout);
    return rc;
  }
  int rc = shttpc_connect(conn, reinterpret_cast<sockaddr *>(&address), sizeof address);
  if (rc != 0) {
    // Taken before the printing and the delete, either of which may change errno.
    int result = neg_errno();
    printf("vq_xtq_socket_open(): shttpc_connect() returns %d\n", rc);
    fflush(stdout);
    shttpc_delete(conn);
    return result;
  }
  // Header and document are separate writes; without Nagle's algorithm a small second one need not
  // wait for an acknowledgement.
  int one = 1;
  rc = shttpc_setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Not fatal: the connection is still handed out.
  if (rc != 0) {
    printf("vq_xtq_socket_open(): shttpc_setsockopt() returns %d\n", rc);
    fflush(stdout);
  }
  *out = conn;
  return 0;
}

int vq_xtq_send_request(shttpc *conn, const char *user, const char *password, const char *document, size_t length,
                        int *content_length) noexcept {
  int ignored = 0;
  if (content_length == nullptr) content_length = &ignored;
  *content_length = 0;
  if (user == nullptr) user = "";
  if (password == nullptr) password = "";
  // A line break in the credentials would inject header lines.
  if (conn == nullptr || has_line_break(user) || has_line_break(password)) return VQ_ERR_WRITE_HEADERS;
  if (document == nullptr && length > 0) return VQ_ERR_WRITE_PAYLOAD;
  // Sized to its contents: long credentials are never cut.
  const char *format = "BRISMI-D/1.0\r\nUser: %s\r\nPassword: %s\r\nContent-length: %zu\r\n\r\n";
  // The first pass only measures: empty credentials and length 5 give 55 bytes.
  int n = snprintf(nullptr, 0, format, user, password, length);
  if (n < 0) return VQ_ERR_WRITE_HEADERS;
  std::string header;
  // The function is noexcept, so an escaping bad_alloc would end the process.
  try {
    header.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return VQ_ERR_WRITE_HEADERS;
  }
  // The extra byte is the string's own terminator, which snprintf overwrites with the same zero.
  snprintf(header.data(), header.size() + 1, format, user, password, length);
  bool written = write_all(conn, header.data(), header.size());
  // Wipes the password before the result is looked at, so a failed write clears it too.
  explicit_bzero(header.data(), header.size());
  if (!written) return VQ_ERR_WRITE_HEADERS;
  if (!write_all(conn, document, length)) return VQ_ERR_WRITE_PAYLOAD;
  return process_reply_headers(conn, content_length);
}

void vq_xtq_socket_close(shttpc *conn) noexcept { shttpc_delete(conn); }

}  // extern "C"
