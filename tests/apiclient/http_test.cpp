// HTTP transport against real loopback peers: URL parsing, the exact
// request bytes, reply headers, failures (refused, time-out, cut-off,
// over-long lines), chunked bodies, snoop output and python's http.server
// as an independent HTTP implementation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/script_peer.h"
#include "support/test_env.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"

namespace {

using wbr_test::CaptureFd;
using wbr_test::PeerConn;
using wbr_test::ScriptPeer;

std::string url_for(int port, const std::string &path = "x") {
  return "http://[127.0.0.1]:" + std::to_string(port) + "/" + path;
}

std::string host_for(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// Opens a plain connection to the peer with a time-out in seconds.
shttpc *open_to(int port, int timeout = 10) {
  shttpc *conn = nullptr;
  int rc = http_open_socket_reserved_ex_wt("127.0.0.1", static_cast<uint16_t>(port), &conn, 0, 0, timeout);
  EXPECT_EQ(rc, 0);
  return conn;
}

// Reads what is left on the connection (the body after the headers).
std::string rest_of(shttpc *conn, size_t n) {
  std::string out;
  char buf[256];
  while (out.size() < n) {
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    int r = shttpc_read(conn, buf, static_cast<int>(want));
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// One POST to a peer that records the request and answers `reply`.
struct Exchange {
  std::string request;
  int status = 0;
  int saved_errno = 0;
  stab *headers = reinterpret_cast<stab *>(&headers);  // "untouched" marker
  std::string body;

  Exchange(const std::string &reply, http_auth *auth, const char *data, unsigned length, size_t body_bytes = 0,
           bool close_after_reply = true) {
    ScriptPeer peer([&](PeerConn &c) {
      request = c.read_http_request();
      c.send(reply);
      if (!close_after_reply) c.wait_released();
    });
    shttpc *conn = open_to(peer.port());
    if (conn == nullptr) return;
    status = http_post_request(conn, url_for(peer.port()).c_str(), auth, data, length, &headers);
    saved_errno = errno;
    if (body_bytes > 0) body = rest_of(conn, body_bytes);
    peer.release();
    http_close(conn);
    peer.join();
    port = peer.port();
  }
  ~Exchange() {
    if (status == 200 && headers != nullptr) stab_delete(headers);
  }
  bool headers_untouched() const { return static_cast<const void *>(headers) == static_cast<const void *>(&headers); }
  int port = 0;
};

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(HttpUrl, SchemesInOrder) {
  struct {
    const char *url;
    int scheme;
  } table[] = {{"http://[h]", 1}, {"HTTPS://[h]", 2}, {"http://h", 3}, {"Https://h", 4},
               {"ftp://h", 0},    {"", 0},           {nullptr, 0},    {"http:/h", 0}};
  for (auto &row : table) EXPECT_EQ(http_get_scheme(row.url), row.scheme) << (row.url ? row.url : "NULL");
}

TEST(HttpUrl, ParseTable) {
  struct {
    const char *url;
    const char *host;
    unsigned port;
    const char *path, *user, *password;
    int secure;
  } table[] = {
      {"http://[10.0.0.5]:8080/servlets/x", "10.0.0.5", 8080, "servlets/x", nullptr, nullptr, 0},
      {"http://[10.0.0.5]/servlets/x", "10.0.0.5", 80, "servlets/x", nullptr, nullptr, 0},
      {"https://h", "h", 443, "", nullptr, nullptr, 1},
      {"https://[fe80::1]:8443/a/b", "fe80::1", 8443, "a/b", nullptr, nullptr, 1},
      {"http://[::1]/", "::1", 80, "", nullptr, nullptr, 0},
      {"http://u:p@h:81/x", "h", 81, "x", "u", "p", 0},
      {"http://u@h/x", "h", 80, "x", "u", nullptr, 0},
      {"http://[u:p@10.0.0.5]:81/x", "10.0.0.5", 81, "x", "u", "p", 0},
      // '@' after the authority belongs to the path.
      {"http://h/a@b", "h", 80, "a@b", nullptr, nullptr, 0},
      {"http://h:8080/q?mail=a@b:c", "h", 8080, "q?mail=a@b:c", nullptr, nullptr, 0},
      // Port text is read like atoi into 16 bits.
      {"http://h:70000/", "h", 70000 & 0xFFFF, "", nullptr, nullptr, 0},
      {"http://h:abc/", "h", 0, "", nullptr, nullptr, 0},
  };
  for (auto &row : table) {
    http_url u;
    ASSERT_EQ(http_parse_url(row.url, &u), 0) << row.url;
    EXPECT_STREQ(u.host, row.host) << row.url;
    EXPECT_EQ(u.port, row.port) << row.url;
    EXPECT_STREQ(u.path, row.path) << row.url;
    if (row.user == nullptr) EXPECT_EQ(u.user, nullptr) << row.url;
    else EXPECT_STREQ(u.user, row.user) << row.url;
    if (row.password == nullptr) EXPECT_EQ(u.password, nullptr) << row.url;
    else EXPECT_STREQ(u.password, row.password) << row.url;
    EXPECT_EQ(u.secure, row.secure) << row.url;
    http_free_url(&u);
    EXPECT_EQ(u.text, nullptr);
  }
  http_url u;
  EXPECT_EQ(http_parse_url("gopher://h/x", &u), -22);
  http_free_url(&u);
  // A refused URL still leaves a record that can be released.
  memset(&u, 0xA5, sizeof u);
  EXPECT_EQ(http_parse_url(nullptr, &u), -22);
  EXPECT_EQ(u.text, nullptr);
  http_free_url(&u);
  EXPECT_EQ(http_parse_url("http://h", nullptr), -22);
  http_free_url(nullptr);
}

TEST(HttpRequest, PostBytesWithUserAndNoPassword) {
  char user[] = "u";
  http_auth auth{user, nullptr};
  Exchange x(kOk, &auth, "0123456789", 10);
  EXPECT_EQ(x.status, 200);
  EXPECT_EQ(x.request, "POST /x HTTP/1.1\r\nAuthorization: Basic dTo=\r\n" + host_for(x.port) +
                           "Content-Length: 10\r\n\r\n0123456789");
}

TEST(HttpRequest, BasicAuthorizationMatchesRfc7617) {
  char user[] = "Aladdin";
  char password[] = "open sesame";
  http_auth auth{user, password};
  Exchange x(kOk, &auth, "<a/>", 4);
  EXPECT_EQ(x.status, 200);
  EXPECT_NE(x.request.find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos)
      << x.request;
}

TEST(HttpRequest, NoUserNoAuthorizationAndTheBodyIsBinarySafe) {
  const char body[] = "ab\0cd\r\n\0";
  for (http_auth *auth : {static_cast<http_auth *>(nullptr), new http_auth{nullptr, nullptr}}) {
    Exchange x(kOk, auth, body, 8);
    EXPECT_EQ(x.status, 200);
    EXPECT_EQ(x.request, "POST /x HTTP/1.1\r\n" + host_for(x.port) + "Content-Length: 8\r\n\r\n" +
                             std::string(body, 8));
    delete auth;
  }
}

// The request bytes that `send` writes on a connection to a peer that
// answers kOk; `send` returns the request's result.
template <typename Send>
std::string captured(Send send, int *port = nullptr) {
  std::string request;
  ScriptPeer peer([&](PeerConn &c) {
    request = c.read_http_request();
    c.send(kOk);
  });
  shttpc *conn = open_to(peer.port());
  EXPECT_EQ(send(conn, peer.port()), 200);
  http_close(conn);
  peer.join();
  if (port != nullptr) *port = peer.port();
  return request;
}

TEST(HttpRequest, GetSendsZeroLengthAndNoBody) {
  int port = 0;
  std::string request = captured(
      [](shttpc *conn, int p) {
        stab *headers = nullptr;
        int rc = http_get_request(conn, url_for(p, "a/b").c_str(), nullptr, &headers);
        EXPECT_EQ(rest_of(conn, 5), "hello");
        EXPECT_STREQ(stab_get(headers, "content-length"), "5");
        stab_delete(headers);
        return rc;
      },
      &port);
  EXPECT_EQ(request, "GET /a/b HTTP/1.1\r\n" + host_for(port) + "Content-Length: 0\r\n\r\n");
}

TEST(HttpRequest, Ipv6HostGoesInBracketsInTheHostHeader) {
  std::string request = captured([](shttpc *conn, int) {
    return http_post_request(conn, "http://[fe80::1]:8080/x", nullptr, "", 0, nullptr);
  });
  EXPECT_EQ(request, "POST /x HTTP/1.1\r\nHost: [fe80::1]:8080\r\nContent-Length: 0\r\n\r\n");
}

TEST(HttpRequest, MissingArguments) {
  shttpc *conn = nullptr;
  EXPECT_EQ(http_post_request(conn, nullptr, nullptr, "", 0, nullptr), -22);
  EXPECT_EQ(http_post_request(conn, "http://h/x", nullptr, nullptr, 0, nullptr), -22);
  EXPECT_EQ(http_get_request(conn, nullptr, nullptr, nullptr), -22);
  EXPECT_EQ(http_post_request(conn, "nope://h/x", nullptr, "", 0, nullptr), -22);
}

TEST(HttpReply, StatusAndHeaderCases) {
  std::string long_value(1024 - strlen("X-Long: "), 'v');  // 1024 bytes before LF
  std::string fits_value(1023 - strlen("X-Long: ") - 1, 'v');  // 1023 with the CR
  // Table state after the request: 'T' a new table, 'N' set to NULL,
  // 'U' untouched.
  struct {
    const char *name;
    std::string reply;
    int status;
    char table;
    const char *content_length;  // expected table value, NULL: absent
  } table[] = {
      {"leading empty line", "\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, 'T', "5"},
      {"LF only", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", 200, 'T', "5"},
      {"repeated header keeps the last",
       "HTTP/1.1 200 OK\r\nContent-Length:   42\r\ncontent-length: 43\r\n\r\n", 200, 'T', "43"},
      {"line without colon skipped", "HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 1\r\n\r\nx", 200, 'T',
       "1"},
      {"no Content-Length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<x/>", 200, 'T', nullptr},
      {"1023-byte header line", "HTTP/1.1 200 OK\r\nX-Long: " + fits_value + "\r\n\r\n", 200, 'T', nullptr},
      {"1024-byte header line", "HTTP/1.1 200 OK\r\nX-Long: " + long_value + "\n\r\n", 500, 'N', nullptr},
      {"over-long status line", "HTTP/1.1 200 " + std::string(2000, 'O') + "\r\n\r\n", 500, 'U', nullptr},
      {"401", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=x\r\n\r\n", 401, 'U', nullptr},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 500, 'U', nullptr},
      {"closed in the headers", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 500, 'N', nullptr},
      {"closed in the status line", "HTTP/1.1 2", 500, 'U', nullptr},
      {"closed before anything", "", 500, 'U', nullptr},
      {"two empty lines", "\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 0, 'U', nullptr},
      {"no number in the status line", "SOMETHING ELSE\r\n\r\n", 0, 'U', nullptr},
      // 2^32 + 200 must not wrap into a success.
      {"status beyond int", "HTTP/1.1 4294967496 OK\r\nContent-Length: 0\r\n\r\n", 0, 'U', nullptr},
  };
  for (auto &row : table) {
    Exchange x(row.reply, nullptr, "", 0);
    EXPECT_EQ(x.status, row.status) << row.name;
    if (row.table == 'T') {
      ASSERT_NE(x.headers, nullptr) << row.name;
      EXPECT_GT(stab_size(x.headers), 0) << row.name;
      EXPECT_STREQ(stab_get_def(x.headers, "Content-Length", nullptr), row.content_length) << row.name;
    } else if (row.table == 'N') {
      EXPECT_EQ(x.headers, nullptr) << row.name;
    } else {
      EXPECT_TRUE(x.headers_untouched()) << row.name;
    }
  }
}

TEST(HttpReply, BodyAndNonOkHeadersStayOnTheConnection) {
  {
    Exchange x(kOk, nullptr, "", 0, 5);
    EXPECT_EQ(x.status, 200);
    EXPECT_EQ(x.body, "hello");
  }
  const std::string rest = "WWW-Authenticate: Basic realm=x\r\n\r\n";
  Exchange x("HTTP/1.1 401 Unauthorized\r\n" + rest, nullptr, "", 0, rest.size());
  EXPECT_EQ(x.status, 401);
  EXPECT_TRUE(x.headers_untouched());
  EXPECT_EQ(x.body, rest);
}

// Two replies that arrive together: the first exchange reads only its own
// status, headers and body; the second finds its reply on the connection.
TEST(HttpReply, RepliesThatArriveTogetherAreReadInTurn) {
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-N: 1\r\n\r\nhello";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-N: 2\r\n\r\nbye";
  std::string requests;
  ScriptPeer peer([&](PeerConn &c) {
    requests = c.read_http_request();
    c.send(first + second);
    requests += c.read_http_request();
  });
  shttpc *conn = open_to(peer.port());
  ASSERT_NE(conn, nullptr);
  std::string url = url_for(peer.port());
  const std::string want_n[] = {"1", "2"};
  const std::string want_body[] = {"hello", "bye"};
  for (int i = 0; i < 2; ++i) {
    stab *headers = nullptr;
    ASSERT_EQ(http_post_request(conn, url.c_str(), nullptr, "a", 1, &headers), 200) << i;
    EXPECT_STREQ(stab_get(headers, "x-n"), want_n[i].c_str()) << i;
    EXPECT_EQ(rest_of(conn, want_body[i].size()), want_body[i]) << i;
    stab_delete(headers);
  }
  http_close(conn);
  peer.join();
  EXPECT_EQ(requests.find("POST /x HTTP/1.1"), 0u);
  EXPECT_NE(requests.find("POST /x HTTP/1.1", 1), std::string::npos);
}

TEST(HttpReply, SilentPeerTimesOut) {
  ScriptPeer peer([](PeerConn &c) {
    c.read_http_request();
    c.wait_released();
  });
  shttpc *conn = open_to(peer.port(), 1);
  ASSERT_NE(conn, nullptr);
  stab *headers = nullptr;
  errno = 0;
  EXPECT_EQ(http_post_request(conn, url_for(peer.port()).c_str(), nullptr, "<a/>", 4, &headers), 500);
  EXPECT_EQ(errno, ETIMEDOUT);
  peer.release();
  http_close(conn);
}

TEST(HttpOpen, RefusedConnection) {
  int port = wbr_test::unused_port();
  shttpc *conn = reinterpret_cast<shttpc *>(&port);
  EXPECT_EQ(http_open_socket("127.0.0.1", static_cast<uint16_t>(port), &conn), -ECONNREFUSED);
  EXPECT_EQ(conn, reinterpret_cast<shttpc *>(&port));  // nothing stored
  // The URL opener frees the credentials it copied.
  http_auth auth{reinterpret_cast<char *>(1), reinterpret_cast<char *>(2)};
  std::string url = "http://u:p@127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_EQ(http_open_url_socket(url.c_str(), &conn, &auth), -ECONNREFUSED);
  EXPECT_EQ(auth.user, nullptr);
  EXPECT_EQ(auth.password, nullptr);
  EXPECT_EQ(http_open_socket("127.0.0.1", 80, nullptr), -22);
  EXPECT_EQ(http_open_url_socket("ftp://127.0.0.1/", &conn, &auth), -22);
  EXPECT_EQ(http_open_url_socket_reserved_ex_wt_wcert(nullptr, &conn, &auth, 0, 0, 0, nullptr), -22);
  EXPECT_EQ(http_open_url_socket_reserved_ex_wt_wcert(url.c_str(), &conn, nullptr, 0, 0, 0, nullptr), -22);
}

TEST(HttpOpen, UrlOpenerCopiesUserInfo) {
  ScriptPeer peer([](PeerConn &c) { c.read_all(); });
  http_auth auth{nullptr, nullptr};
  shttpc *conn = nullptr;
  std::string url = "http://Aladdin:open sesame@127.0.0.1:" + std::to_string(peer.port()) + "/x";
  ASSERT_EQ(http_open_url_socket(url.c_str(), &conn, &auth), 0);
  EXPECT_STREQ(auth.user, "Aladdin");
  EXPECT_STREQ(auth.password, "open sesame");
  http_close(conn);
  free(auth.user);
  free(auth.password);
}

TEST(HttpOpen, ReservedPort) {
  std::string peer_port;
  ScriptPeer peer([&](PeerConn &c) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getpeername(c.fd(), reinterpret_cast<sockaddr *>(&a), &len);
    peer_port = std::to_string(ntohs(a.sin_port));
    c.read_all();
  });
  shttpc *conn = nullptr;
  int rc = http_open_socket_reserved("127.0.0.1", static_cast<uint16_t>(peer.port()), &conn, 1);
  if (geteuid() != 0) {
    // Without privilege no port from 1023 down to 1 can be bound.
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(conn, nullptr);
    peer.release();
    return;
  }
  ASSERT_EQ(rc, 0);
  http_close(conn);
  peer.join();
  EXPECT_LE(std::stoi(peer_port), 1023);
}

TEST(HttpRequest, PeerGoneDuringALargeWriteGives500WithoutSigpipe) {
  int status = wbr_test::in_child([] {
    signal(SIGPIPE, SIG_DFL);
    // The reset comes once the connect has completed.
    ScriptPeer peer([](PeerConn &c) {
      c.wait_released();
      c.reset();
    });
    shttpc *conn = open_to(peer.port(), 5);
    peer.release();
    peer.join();
    std::string body(8 << 20, 'x');
    int rc = http_post_request(conn, url_for(peer.port()).c_str(), nullptr, body.data(),
                               static_cast<unsigned>(body.size()), nullptr);
    EXPECT_EQ(rc, 500);
    http_close(conn);
  });
  EXPECT_EQ(status, 0);
}

TEST(HttpRequest, ExtraHeadersExpectContinueAndChunked) {
  struct {
    const char *name;
    const char *expect, *encoding;
    const char *interim;
    int status;
    bool body_sent;
  } table[] = {
      {"plain", nullptr, nullptr, nullptr, 200, true},
      {"100-continue", "100-continue", nullptr, "HTTP/1.1 100 Continue\r\n", 200, true},
      {"417", "100-Continue", nullptr, "HTTP/1.1 417 Expectation Failed\r\n", 417, false},
      {"chunked", nullptr, "Chunked", nullptr, 200, true},
  };
  for (auto &row : table) {
    std::string head, body;
    ScriptPeer peer([&](PeerConn &c) {
      head = c.read_until("\r\n\r\n");
      if (row.interim != nullptr) {
        c.send(std::string(row.interim) + "\r\n");
        if (!row.body_sent) return;
      }
      body = c.read_n(row.encoding != nullptr ? strlen("a\r\n0123456789\r\n0\r\n\r\n") : 10);
      c.send(kOk);
    });
    stab *extra = stab_new("X-Test", "1", nullptr);
    if (row.expect != nullptr) stab_add(extra, "Expect", row.expect);
    if (row.encoding != nullptr) stab_add(extra, "Transfer-Encoding", row.encoding);
    std::string lines;
    hash_iter it;
    for (const char *k = stab_first(extra, &it); k != nullptr; k = stab_next(extra, &it))
      lines += std::string(k) + ": " + stab_get(extra, k) + "\r\n";
    shttpc *conn = open_to(peer.port());
    stab *headers = nullptr;
    int rc = http_post_request_ex(conn, url_for(peer.port()).c_str(), nullptr, "0123456789", 10, extra, &headers);
    EXPECT_EQ(rc, row.status) << row.name;
    http_close(conn);
    peer.join();
    stab_delete(extra);
    if (rc == 200) stab_delete(headers);
    std::string want = "POST /x HTTP/1.1\r\n" + host_for(peer.port()) + lines;
    if (row.encoding == nullptr) want += "Content-Length: 10\r\n";
    EXPECT_EQ(head, want + "\r\n") << row.name;
    if (!row.body_sent)
      EXPECT_EQ(body, "") << row.name;
    else if (row.encoding != nullptr)
      EXPECT_EQ(body, "a\r\n0123456789\r\n0\r\n\r\n") << row.name;
    else
      EXPECT_EQ(body, "0123456789") << row.name;
  }
}

TEST(HttpChunk, ReadChunkCases) {
  struct {
    const char *name;
    std::string wire;
    int result;
    std::string data;
  } table[] = {
      {"last chunk with trailer", "0\r\nX-Trailer: 1\r\n\r\n", 1, ""},
      {"hello", "5\r\nhello\r\n", 1, "hello"},
      {"extension", "5;name=v\r\nhello\r\n", 1, "hello"},
      {"hex size", "1A\r\n" + std::string(26, 'z') + "\r\n", 1, std::string(26, 'z')},
      {"bad terminator", "5\r\nhelloXY", 0, ""},
      {"not hexadecimal", "zz\r\n", 0, ""},
      {"too big", "7FFFFFFE\r\n", 0, ""},
      {"cut off", "5\r\nhel", 0, ""},
      {"cut off in the trailer", "0\r\nX-Trailer: 1\r\n", 0, ""},
  };
  for (auto &row : table) {
    ScriptPeer peer([&](PeerConn &c) { c.send(row.wire); });
    shttpc *conn = open_to(peer.port(), 5);
    char *data = reinterpret_cast<char *>(1);
    int length = -1;
    EXPECT_EQ(http_read_chunk(conn, &data, &length), row.result) << row.name;
    if (row.result == 1 && !row.data.empty()) {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(data, static_cast<size_t>(length)), row.data) << row.name;
      free(data);
    } else {
      EXPECT_EQ(data, nullptr) << row.name;
      EXPECT_EQ(length, 0) << row.name;
    }
    http_close(conn);
  }
}

TEST(HttpSnoop, EchoMasksCredentialsAndPrintsHeaders) {
  char user[] = "Aladdin";
  char password[] = "open sesame";
  http_auth auth{user, password};
  EXPECT_EQ(http_set_snoop(2), 0);
  std::string out;
  int port = 0;
  {
    ScriptPeer peer([](PeerConn &c) {
      c.read_http_request();
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A:  b\r\n\r\nhello");
    });
    port = peer.port();
    CaptureFd cap(1);
    shttpc *conn = open_to(peer.port());
    stab *headers = nullptr;
    EXPECT_EQ(http_post_request(conn, url_for(peer.port()).c_str(), &auth, "<a/>", 4, &headers), 200);
    http_close(conn);
    stab_delete(headers);
    out = cap.finish();
  }
  EXPECT_EQ(http_set_snoop(0), 2);
  EXPECT_EQ(out.find("QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), std::string::npos) << out;
  EXPECT_EQ(out, "  host: 127.0.0.1\nPOST /x HTTP/1.1\r\nAuthorization: ********\r\n" + host_for(port) +
                     "Content-Length: 4\r\n\r\n<a/>Content-Length: 5\nX-A: b\n");
}

// python3's http.server parses our requests and checks the credentials.
TEST(HttpInterop, PythonHttpServerAcceptsOurPost) {
  const char *script = R"PY(
import base64, http.server
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        auth = self.headers.get("Authorization", "")
        ok = auth.startswith("Basic ") and base64.b64decode(auth[6:]) == b"Aladdin:open sesame"
        out = (b"ok " if ok else b"denied ") + self.path.encode() + b" " + self.headers["Host"].encode() + b" " + body
        self.send_response(200 if ok else 401)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    def log_message(self, *args):
        pass
class S(http.server.HTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that closes after a 401 without reading its body
s = S(("127.0.0.1", 0), H)
s.timeout = 20
print(s.server_port, flush=True)
for _ in range(2):
    s.handle_request()
)PY";
  wbr_test::TempDir dir;
  wbr_test::write_file(dir.file("server.py"), script);
  FILE *p = popen((std::string(WBR_PYTHON) + " " + dir.file("server.py")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  int port = 0;
  ASSERT_EQ(fscanf(p, "%d", &port), 1);
  struct {
    const char *password;
    int status;
    const char *prefix;
  } rounds[] = {{"open sesame", 200, "ok"}, {"wrong", 401, nullptr}};
  for (auto &round : rounds) {
    char user[] = "Aladdin";
    std::string password = round.password;
    http_auth auth{user, password.data()};
    shttpc *conn = open_to(port);
    ASSERT_NE(conn, nullptr);
    stab *headers = nullptr;
    int rc = http_post_request(conn, url_for(port, "servlets/quoril.servlets.admin.XMLrequest_filer").c_str(),
                               &auth, "<quoril/>", 9, &headers);
    EXPECT_EQ(rc, round.status);
    if (rc == 200) {
      std::string want = std::string(round.prefix) + " /servlets/quoril.servlets.admin.XMLrequest_filer 127.0.0.1:" +
                         std::to_string(port) + " <quoril/>";
      EXPECT_STREQ(stab_get(headers, "content-length"), std::to_string(want.size()).c_str());
      EXPECT_EQ(rest_of(conn, want.size()), want);
      stab_delete(headers);
    }
    http_close(conn);
  }
  EXPECT_EQ(pclose(p), 0);
}

}  // namespace
