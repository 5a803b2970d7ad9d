// Client socket on loopback: plain peers made in the test, TLS peers by
// `openssl s_server`, certificates made with the openssl command.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "shttpc_internal.h"
#include "support/test_certs.h"
#include "support/test_env.h"
#include "wbembrismi/shttpc.h"

namespace {

using wbr_test::SServer;
using wbr_test::test_certs;
using wbr_test::TestCerts;

// Drives the client socket through connecting, reading, writing and certificate checks against
// peers on loopback. Plain tests talk to a Listener, whose kernel queue completes connects before
// accept is called, and TLS tests start an SServer with arguments built by the Tls fixture. Conn
// owns the client socket, Options holds the certificate settings and the error text that comes
// back, and connect_plain or connect_with joins client and peer. Results are judged by return
// value and errno together, so errno is cleared or saved around calls where it matters.
struct sockaddr_in loopback(int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. If bind
  // or listen fails, port_ stays 0.
  explicit Listener(int backlog = 16) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = loopback(0);
    if (bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || listen(fd_, backlog) != 0)
      return;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<struct sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  int accept_one() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  // Whether the accept queue is full: further SYNs are then dropped. For a
  // listener the kernel reports the queue length and its limit in tcp_info.
  bool queue_full() const {
    struct tcp_info info;
    socklen_t len = sizeof info;
    if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
    // The comparison is strict because Linux still queues a connection when the length equals the
    // limit. With a backlog of 0, one queued connection gives 1 > 0, which is full.
    return info.tcpi_unacked > info.tcpi_sacked;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on which nothing listens.
int closed_port() {
  Listener l;
  // The port is read before the destructor closes the socket, so the number outlives the listener
  // and connects to it are refused.
  return l.port();
}

// "Plain" is the bare socket address form of the call, not the socket type: TLS tests use it too
// when they need no certificate options.
int connect_plain(shttpc* c, int port) {
  struct sockaddr_in a = loopback(port);
  return shttpc_connect(c, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
}

// Connects through the address-info form, as the HTTP transport does.
int connect_with(shttpc* c, const char* addr, int port, cert_info* certs) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  struct addrinfo* ai = nullptr;
  std::string service = std::to_string(port);
  // A failed address conversion gives -2, so that it cannot pass for the -1 of a failed connect
  // that tests expect.
  if (getaddrinfo(addr, service.c_str(), &hints, &ai) != 0) return -2;
  int r = shttpc_connect_ipv6_with_cert(c, ai, ai->ai_addrlen, certs);
  // Callers check errno after this returns, and freeaddrinfo may change it.
  int saved = errno;
  freeaddrinfo(ai);
  errno = saved;
  return r;
}

// Certificate options over test-owned texts; the error text is the
// library's and freed here.
struct Options {
  cert_info ci;
  std::string host;
  // All zero means no verification, no host check, no client certificate and null paths. The
  // setters below switch on single parts.
  Options() { memset(&ci, 0, sizeof ci); }
  ~Options() { free(ci.error); }
  // A copy would free ci.error a second time, and its ci.host would still point into the other
  // object's string.
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  Options& verify(const std::string& h, bool host_check = true) {
    // The name is stored in the member first because ci.host keeps only a pointer to its
    // characters.
    host = h;
    ci.host = host.c_str();
    ci.verify_server_cert = 1;
    ci.verify_hostname = host_check ? 1 : 0;
    return *this;
  }
  Options& ca_file(const std::string& f) {
    // Only the pointer is kept, so the caller's string must live, unchanged, until the connect is
    // done. The same holds for ca_dir and client.
    ci.ca_file = const_cast<char*>(f.c_str());
    return *this;
  }
  Options& ca_dir(const std::string& d) {
    ci.ca_dir = const_cast<char*>(d.c_str());
    return *this;
  }
  Options& client(const std::string& cert, const std::string& key, const std::string* pass) {
    ci.use_client_cert = 1;
    ci.cert_file = const_cast<char*>(cert.c_str());
    ci.key_file = const_cast<char*>(key.c_str());
    // A null pass means that no pass phrase is given at all, which is a different case from a
    // wrong one.
    ci.key_passwd = pass != nullptr ? const_cast<char*>(pass->c_str()) : nullptr;
    return *this;
  }
  std::string error() const { return ci.error != nullptr ? ci.error : ""; }
};

// Owns one client socket for a scope, so that an ASSERT that leaves the test early still releases
// it. Creation can fail and leave c null.
struct Conn {
  shttpc* c;
  Conn(int type, int timeout) : c(shttpc_new(type, timeout)) {}
  ~Conn() { shttpc_delete(c); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
};

std::string read_some(shttpc* c, int* result = nullptr) {
  char buf[4096];
  int n = shttpc_read(c, buf, sizeof buf);
  if (result != nullptr) *result = n;
  // End of stream (0) and failure (-1) both give an empty string. A test that must tell them apart
  // passes result.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Reads until `want` bytes arrived or the stream ends.
std::string read_n(shttpc* c, size_t want) {
  std::string got;
  // Starts above 0 so that the first read takes place. The last read may bring more than was asked
  // for, since read_some takes up to 4096 bytes at once.
  int n = 1;
  while (got.size() < want && n > 0) got += read_some(c, &n);
  return got;
}

class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(test_certs().error, ""); }
  const TestCerts& certs = test_certs();
  std::vector<std::string> serve(const std::string& cert, const std::string& key,
                                 std::vector<std::string> more = {}) {
    // With -naccept 1 the server stops after one connection, so a test needs a new SServer for
    // another connect. Extra arguments follow the common ones.
    std::vector<std::string> a = {"-cert", cert, "-key", key, "-naccept", "1"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
};

// ---------------------------------------------------------------- plain

TEST(ShttpcPlain, RoundTripAndEndOfStreamWithAndWithoutTimeout) {
  for (int timeout : {0, 2000}) {
    SCOPED_TRACE(timeout);
    Listener l;
    Conn c(SHTTPC_TYPE_PLAIN, timeout);
    ASSERT_NE(c.c, nullptr);
    ASSERT_EQ(connect_plain(c.c, l.port()), 0) << strerror(errno);
    int flags = fcntl(c.c->fd, F_GETFL);
    // A socket with a timeout is expected to stay non-blocking after the connect, and one without
    // a timeout to be blocking. Both ways of waiting are exercised below.
    EXPECT_EQ((flags & O_NONBLOCK) != 0, timeout != 0);
    EXPECT_TRUE(fcntl(c.c->fd, F_GETFD) & FD_CLOEXEC);
    int s = l.accept_one();
    ASSERT_GE(s, 0);
    EXPECT_EQ(shttpc_write(c.c, "hello", 5), 5);
    char buf[16] = {};
    EXPECT_EQ(recv(s, buf, 5, MSG_WAITALL), 5);
    EXPECT_STREQ(buf, "hello");
    ASSERT_EQ(send(s, "world", 5, 0), 5);
    EXPECT_EQ(read_n(c.c, 5), "world");
    close(s);
    // -7 is neither a byte count nor an error result, so the 0 checked below must come from the
    // read itself.
    int n = -7;
    read_some(c.c, &n);
    EXPECT_EQ(n, 0);
  }
}

TEST(ShttpcPlain, RefusedPortGivesTheSocketsRefusal) {
  int port = closed_port();
  for (int timeout : {0, 2000}) {
    SCOPED_TRACE(timeout);
    Conn c(SHTTPC_TYPE_PLAIN, timeout);
    errno = 0;
    EXPECT_EQ(connect_plain(c.c, port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
  }
  // A TLS socket fails here before any handshake, so errno holds the system's code and not an SSL
  // error code as in the handshake tests.
  Conn t(SHTTPC_TYPE_TLS, 2000);
  errno = 0;
  EXPECT_EQ(connect_with(t.c, "127.0.0.1", port, nullptr), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(ShttpcPlain, ConnectToAFullBacklogTimesOut) {
  // A listener that never accepts, with its queue filled: further SYNs are
  // dropped, so the connect can only end at its deadline.
  Listener l(0);
  // With a backlog of 0 one connect fills the queue and the others are left waiting. The
  // descriptors stay open until the end so that the queue remains full.
  std::vector<int> fill;
  for (int i = 0; i < 4; i++) {
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = loopback(l.port());
    connect(f, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    fill.push_back(f);
  }
  // The kernel completes loopback connects on its own time, so this polls in 1 ms steps, for about
  // 10 seconds at most.
  for (int i = 0; i < 10000 && !l.queue_full(); i++) usleep(1000);
  ASSERT_TRUE(l.queue_full());
  // Both types must give up in the TCP stage: the TLS socket never gets as far as its handshake.
  for (int type : {SHTTPC_TYPE_PLAIN, SHTTPC_TYPE_TLS}) {
    Conn c(type, 300);
    errno = 0;
    EXPECT_EQ(connect_with(c.c, "127.0.0.1", l.port(), nullptr), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
  }
  for (int f : fill) close(f);
}

TEST(ShttpcPlain, ReadTimesOutWhenNothingArrives) {
  Listener l;
  Conn c(SHTTPC_TYPE_PLAIN, 200);
  ASSERT_EQ(connect_plain(c.c, l.port()), 0);
  // The accepted socket is held open and silent. Closing it early would end the stream, and the
  // read would return 0 instead of timing out.
  int s = l.accept_one();
  char buf[8];
  errno = 0;
  EXPECT_EQ(shttpc_read(c.c, buf, sizeof buf), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  close(s);
}

TEST(ShttpcPlain, UrgentByteDoesNotEndAReadWait) {
  // A read waits for data only: an urgent byte (out of band, not in the
  // stream) neither fails the read nor ends its wait.
  Listener l;
  Conn c(SHTTPC_TYPE_PLAIN, 5000);
  ASSERT_EQ(connect_plain(c.c, l.port()), 0);
  int s = l.accept_one();
  ASSERT_GE(s, 0);
  // The urgent byte goes out after about 50 ms and the data about 100 ms later, both well inside
  // the 5000 ms timeout. A result of 4 bytes shows that the read waited past the first event.
  std::thread peer([s] {
    usleep(50 * 1000);
    (void)!send(s, "!", 1, MSG_OOB);
    usleep(100 * 1000);
    (void)!send(s, "data", 4, 0);
  });
  int n = -7;
  errno = 0;
  std::string got = read_some(c.c, &n);
  // Saved before the join, which may change errno, so that a failure message names the read's own
  // error.
  int e = errno;
  peer.join();
  EXPECT_EQ(n, 4) << strerror(e);
  EXPECT_EQ(got, "data");
  close(s);
}

TEST(ShttpcPlain, StalledWriteReturnsWhatWasWrittenWithTimeout) {
  Listener l;
  Conn c(SHTTPC_TYPE_PLAIN, 300);
  ASSERT_EQ(connect_plain(c.c, l.port()), 0);
  int s = l.accept_one();  // never read
  // 64 << 20 is 67108864 bytes, far more than the socket buffers are expected to take while the
  // peer reads nothing, so the write has to stall.
  std::vector<char> big(64 << 20, 'x');
  errno = 0;
  // A plain write that times out returns the count already sent and reports the timeout through
  // errno alone. The TLS write in the last test returns 0 instead.
  int n = shttpc_write(c.c, big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int>(big.size()));
  close(s);
}

TEST(ShttpcPlain, WriteToAPeerThatHasGoneFailsWithoutSigpipe) {
  // With the default action SIGPIPE ends the process, so the writes run in a child and a raised
  // signal shows up as a non-zero status.
  int st = wbr_test::in_child([] {
    signal(SIGPIPE, SIG_DFL);
    for (int timeout : {0, 1000}) {
      Listener l;
      Conn c(SHTTPC_TYPE_PLAIN, timeout);
      ASSERT_EQ(connect_plain(c.c, l.port()), 0);
      close(l.accept_one());
      int r = 0;
      // The first write can succeed, because the peer's reset arrives only in answer to it.
      // Repeating the write reaches the failure.
      for (int i = 0; i < 50 && r >= 0; i++) r = shttpc_write(c.c, "data", 4);
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    }
  });
  EXPECT_EQ(st, 0) << "child ended with " << st;
}

TEST(ShttpcPlain, CreationAndSmallCalls) {
  // A negative timeout is stored as 0, which means no timeout.
  shttpc* c = shttpc_new(SHTTPC_TYPE_PLAIN, -5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->timeout, 0);
  EXPECT_EQ(c->ssl, nullptr);
  EXPECT_EQ(c->ctx, nullptr);
  int one = 1;
  EXPECT_EQ(shttpc_setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one), 0);
  struct sockaddr_in any = loopback(0);
  EXPECT_EQ(shttpc_bind(c, reinterpret_cast<struct sockaddr*>(&any), sizeof any), 0);
  shttpc_delete(c);
  shttpc_delete(nullptr);

  struct addrinfo ai;
  memset(&ai, 0, sizeof ai);
  ai.ai_family = AF_UNIX;
  EXPECT_EQ(shttpc_new_ipv6(SHTTPC_TYPE_PLAIN, 0, &ai), nullptr);
  // An unspecified family falls back to IPv4, as the socket's own domain confirms below, while the
  // AF_UNIX family above is rejected.
  ai.ai_family = AF_UNSPEC;
  c = shttpc_new_ipv6(SHTTPC_TYPE_PLAIN, 0, &ai);
  ASSERT_NE(c, nullptr);
  int domain = 0;
  socklen_t len = sizeof domain;
  getsockopt(c->fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
  EXPECT_EQ(domain, AF_INET);
  shttpc_delete(c);

  // The two calls must agree on these codes: a retry is allowed and the connect is still pending
  // (0). For the second group, which includes error 0, there is no retry and the status is -1.
  for (int e : {EINTR, EAGAIN, EINPROGRESS}) {
    EXPECT_EQ(shttpc_can_retry_on_error(e), 1);
    EXPECT_EQ(shttpc_connect_status(e), 0);
  }
  for (int e : {0, ECONNREFUSED, ETIMEDOUT, EPIPE}) {
    EXPECT_EQ(shttpc_can_retry_on_error(e), 0);
    EXPECT_EQ(shttpc_connect_status(e), -1);
  }
}

TEST(ShttpcPlain, Ipv6Loopback) {
  int l = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in6 a;
  memset(&a, 0, sizeof a);
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // A machine without IPv6 loopback skips the test instead of failing it.
  if (l < 0 || bind(l, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || listen(l, 4) != 0) {
    if (l >= 0) close(l);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<struct sockaddr*>(&a), &len);
  struct addrinfo ai;
  memset(&ai, 0, sizeof ai);
  ai.ai_family = AF_INET6;
  ai.ai_addr = reinterpret_cast<struct sockaddr*>(&a);
  ai.ai_addrlen = sizeof a;
  shttpc* c = shttpc_new_ipv6(SHTTPC_TYPE_PLAIN, 1000, &ai);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(shttpc_connect_ipv6(c, &ai, sizeof a), 0) << strerror(errno);
  // Accepting after the connect works in one thread because the kernel has already queued the
  // finished connection.
  int s = accept(l, nullptr, nullptr);
  EXPECT_EQ(shttpc_write(c, "six", 3), 3);
  char buf[4] = {};
  EXPECT_EQ(recv(s, buf, 3, MSG_WAITALL), 3);
  close(s);
  close(l);
  shttpc_delete(c);
}

TEST(ShttpcTime, CarryAndSign) {
  using wbr::net::timeval_add;
  using wbr::net::timeval_sub;
  struct timeval a = {10, 700000}, b = {1, 500000}, r;
  // 10.7 s + 1.5 s: the microseconds add up to 1200000, so one second is carried and the result is
  // 12 s and 200000 us.
  timeval_add(&r, &a, &b);
  EXPECT_EQ(r.tv_sec, 12);
  EXPECT_EQ(r.tv_usec, 200000);
  EXPECT_EQ(timeval_sub(&r, &a, &b), 0);
  EXPECT_EQ(r.tv_sec, 9);
  EXPECT_EQ(r.tv_usec, 200000);
  // 1.5 s - 10.7 s is negative. The result holds the size of the difference, 9.2 s, and the return
  // value 1 carries the sign. Equal times give 0 with no sign.
  EXPECT_EQ(timeval_sub(&r, &b, &a), 1);
  EXPECT_EQ(r.tv_sec, 9);
  EXPECT_EQ(r.tv_usec, 200000);
  EXPECT_EQ(timeval_sub(&r, &a, &a), 0);
  EXPECT_EQ(r.tv_sec, 0);
  EXPECT_EQ(r.tv_usec, 0);
}

// ------------------------------------------------------------------ TLS

TEST_F(Tls, RoundTripWithAndWithoutTimeout) {
  for (int timeout : {0, 5000}) {
    SCOPED_TRACE(timeout);
    // With -rev the server sends back each line reversed, so the reply proves that the data went
    // through the peer. The newline is needed to end the line.
    SServer srv(serve(certs.server_cert, certs.server_key, {"-rev"}));
    ASSERT_TRUE(srv.ok()) << srv.output();
    Conn c(SHTTPC_TYPE_TLS, timeout);
    ASSERT_EQ(connect_plain(c.c, srv.port()), 0) << errno << srv.output();
    EXPECT_NE(c.c->ssl, nullptr);
    EXPECT_NE(c.c->ctx, nullptr);
    EXPECT_EQ(shttpc_write(c.c, "abc\n", 4), 4);
    EXPECT_EQ(read_n(c.c, 4), "cba\n");
  }
}

struct VerifyCase {
  const char* name;
  int server;  // 0 good, 1 wrong name, 2 upper-case CN only, 3 self-signed, 4 untrusted chain,
               // 5 address CN only, 6 address CN and another SAN address
  const char* host;
  int trust;   // 0 CA file, 1 CA directory, 2 none named (system store), 3 missing file
  bool host_check;
  bool ok;
  const char* error;  // exact text, or prefix when it ends in "*"
};

TEST_F(Tls, VerificationAndHostCheck) {
  const std::string mismatch = "Server certificate verification failed: Server certificate name ";
  const VerifyCase cases[] = {
      {"ip in SAN", 0, "127.0.0.1", 0, true, true, ""},
      {"dns in SAN, CA directory", 0, "localhost", 1, true, true, ""},
      {"letter case", 0, "LocalHost", 0, true, true, ""},
      {"CN only, other case", 2, "localhost", 0, true, true, ""},
      {"wrong name", 1, "localhost", 0, true, false,
       "Server certificate verification failed: Server certificate name (CN=wrong.example), "
       "hostname (localhost) mismatch."},
      {"wrong address", 1, "127.0.0.1", 1, true, false,
       "Server certificate verification failed: Server certificate name (CN=wrong.example), "
       "hostname (127.0.0.1) mismatch."},
      {"wrong name, host check off", 1, "localhost", 0, false, true, ""},
      {"address CN only", 5, "127.0.0.1", 0, true, true, ""},
      {"SAN address wins over CN", 6, "127.0.0.1", 0, true, false,
       "Server certificate verification failed: Server certificate name (CN=127.0.0.1), "
       "hostname (127.0.0.1) mismatch."},
      {"self-signed", 3, "127.0.0.1", 0, true, false,
       "the passed certificate cannot be found in the list of trusted certificates"},
      {"untrusted root in chain", 4, "127.0.0.1", 0, true, false,
       "the certificate chain could be built up using the untrusted certificates but the root "
       "could not be found locally"},
      {"system store only", 0, "127.0.0.1", 2, true, false, "unable to get local issuer certificate"},
      {"missing CA file", 0, "127.0.0.1", 3, true, false, "Failed to load trusted CA certificates: *"},
  };
  const std::string missing = certs.dir + "/no-such-ca.pem";
  for (const VerifyCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args;
    switch (k.server) {
      case 0: args = serve(certs.server_cert, certs.server_key); break;
      case 1: args = serve(certs.wrong_cert, certs.wrong_key); break;
      case 2: args = serve(certs.upper_cert, certs.upper_key); break;
      case 3: args = serve(certs.self_cert, certs.self_key); break;
      case 5: args = serve(certs.addr_cert, certs.addr_key); break;
      case 6: args = serve(certs.addrsan_cert, certs.addrsan_key); break;
      default:
        // Takes server 4. -cert_chain makes the server send its chain as well, so the client sees
        // a root that it does not trust, not merely a missing issuer.
        args = serve(certs.other_chain, certs.other_key, {"-cert_chain", certs.other_chain});
    }
    SServer srv(args);
    ASSERT_TRUE(srv.ok()) << srv.output();
    // Made anew for each row, so no error text or trust setting carries over. Trust 2 sets neither
    // a file nor a directory.
    Options o;
    o.verify(k.host, k.host_check);
    if (k.trust == 0) o.ca_file(certs.ca_cert);
    if (k.trust == 1) o.ca_dir(certs.ca_dir);
    if (k.trust == 3) o.ca_file(missing);
    Conn c(SHTTPC_TYPE_TLS, 5000);
    int r = connect_with(c.c, "127.0.0.1", srv.port(), &o.ci);
    EXPECT_EQ(r, k.ok ? 0 : -1) << o.error();
    std::string want = k.error;
    // The star marks a text whose ending can vary. It is removed, the rest is compared as a
    // prefix, and the error must then be longer than the prefix, so the detail cannot be empty.
    if (!want.empty() && want.back() == '*') {
      want.pop_back();
      EXPECT_EQ(o.error().substr(0, want.size()), want) << o.error();
      EXPECT_GT(o.error().size(), want.size());
    } else {
      EXPECT_EQ(o.error(), want);
    }
  }
}

TEST_F(Tls, PeerOfferingOnlyTls11IsRefused) {
  // Security level 0 lets the server itself offer TLS 1.1, so that the handshake reaches the
  // client's version check.
  SServer srv(serve(certs.server_cert, certs.server_key,
                    {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}));
  ASSERT_TRUE(srv.ok());
  Conn c(SHTTPC_TYPE_TLS, 3000);
  EXPECT_EQ(connect_plain(c.c, srv.port()), -1);
  // After a failed handshake errno carries the SSL error class and not a system error number. The
  // context stays in place, so its settings can still be read.
  EXPECT_EQ(errno, SSL_ERROR_SSL);
  // The system's security level refuses TLS 1.1 too; the floor is ours.
  ASSERT_NE(c.c->ctx, nullptr);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(c.c->ctx), TLS1_2_VERSION);
}

TEST_F(Tls, NoVerificationAcceptsAnyCertificate) {
  SServer srv(serve(certs.self_cert, certs.self_key, {"-rev"}));
  ASSERT_TRUE(srv.ok());
  Options o;  // every flag off
  Conn c(SHTTPC_TYPE_TLS, 5000);
  // The self-signed certificate that fails in the verification test is accepted here, and no error
  // text is left behind.
  EXPECT_EQ(connect_with(c.c, "127.0.0.1", srv.port(), &o.ci), 0);
  EXPECT_EQ(o.error(), "");
  EXPECT_EQ(shttpc_write(c.c, "xy\n", 3), 3);
  EXPECT_EQ(read_n(c.c, 3), "yx\n");
}

TEST_F(Tls, ClientCertificateWithEncryptedKey) {
  const std::string wrong = "not the pass phrase";
  const std::string missing = certs.dir + "/no-such-cert.pem";
  struct Case {
    const char* name;
    const std::string* cert;
    const std::string* pass;
    bool use;
    bool ok;
    const char* error;
  } cases[] = {
      {"right pass phrase", &certs.client_cert, &certs.client_pass, true, true, ""},
      {"wrong pass phrase", &certs.client_cert, &wrong, true, false, "Failed to load key file: "},
      {"no pass phrase", &certs.client_cert, nullptr, true, false, "Failed to load key file: "},
      {"missing certificate", &missing, &certs.client_pass, true, false,
       "Failed to load certificate file: "},
      {"no client certificate", &certs.client_cert, &certs.client_pass, false, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // -Verify with a capital letter makes a client certificate mandatory, where -verify would only
    // ask for one.
    SServer srv(serve(certs.server_cert, certs.server_key,
                      {"-Verify", "1", "-CAfile", certs.ca_cert, "-rev"}));
    ASSERT_TRUE(srv.ok());
    Options o;
    o.verify("127.0.0.1").ca_file(certs.ca_cert).client(*k.cert, certs.client_key, k.pass);
    // client() has switched the flag on. The last row clears it but keeps the paths, so paths
    // alone must not cause a certificate to be sent.
    o.ci.use_client_cert = k.use ? 1 : 0;
    Conn c(SHTTPC_TYPE_TLS, 5000);
    int r = connect_with(c.c, "127.0.0.1", srv.port(), &o.ci);
    // TLS 1.3 reports the server's refusal of a missing client certificate
    // only with the first read.
    if (r == 0 && !k.ok) {
      // The connect may look successful, so one exchange brings out the refusal: the read replaces
      // r, which must then be 0 or negative. The text checks below are skipped for this row.
      shttpc_write(c.c, "q\n", 2);
      read_some(c.c, &r);
      EXPECT_LE(r, 0);
      continue;
    }
    EXPECT_EQ(r, k.ok ? 0 : -1);
    std::string want = k.error;
    // Only the start is fixed text, and some detail must follow it. An empty want matches any
    // error text here.
    EXPECT_EQ(o.error().substr(0, want.size()), want) << o.error();
    if (!want.empty()) {
      EXPECT_GT(o.error().size(), want.size());
    }
    if (k.ok) {
      EXPECT_EQ(shttpc_write(c.c, "ok\n", 3), 3);
      EXPECT_EQ(read_n(c.c, 3), "ko\n");
      EXPECT_TRUE(srv.wait_for("wbr test client")) << srv.output();
    }
  }
}

TEST(ShttpcPassPhrase, CutToTheBuffer) {
  char buf[8];
  // Filled with a non-zero byte, so that a terminator found later must have been written by the
  // callback.
  memset(buf, 'z', sizeof buf);
  char pass[] = "0123456789";
  // A buffer of 8 takes 7 characters and the terminator, so the phrase is cut after "0123456" and
  // 7 is returned. With size 1, below, only the terminator fits and the result is 0.
  EXPECT_EQ(shttpc_certificate_passwd_cb(buf, sizeof buf, 0, pass), 7);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(shttpc_certificate_passwd_cb(buf, sizeof buf, 1, const_cast<char*>("abc")), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(shttpc_certificate_passwd_cb(buf, sizeof buf, 0, nullptr), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(shttpc_certificate_passwd_cb(buf, 1, 0, pass), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(Tls, VerifyTextsMatchTheOpensslCommand) {
  // `openssl verify` names the codes it finds; ours must read the same,
  // except the two codes with their own wording.
  struct Case {
    std::string args;
    int code;
  } cases[] = {
      {"-CAfile " + certs.ca_cert + " " + certs.self_cert, 18},
      {"-no-CAfile -no-CApath -no-CAstore " + certs.server_cert, 20},
      {"-CAfile " + certs.other_ca_cert + " " + certs.server_cert, 20},
  };
  for (const Case& k : cases) {
    int st = 0;
    std::string out = wbr_test::run_command("openssl verify " + k.args + " 2>&1", &st);
    // For code 20 the key is "error 20 at 0 depth lookup: ", and what follows it up to the end of
    // the line is the text to compare.
    std::string key = "error " + std::to_string(k.code) + " at 0 depth lookup: ";
    size_t at = out.find(key);
    ASSERT_NE(at, std::string::npos) << out;
    std::string text = out.substr(at + key.size());
    text = text.substr(0, text.find('\n'));
    char* ours = shttpc_get_verify_cert_error_string(k.code);
    ASSERT_NE(ours, nullptr);
    if (k.code == 18)
      EXPECT_STREQ(ours, "the passed certificate cannot be found in the list of trusted certificates");
    else
      EXPECT_EQ(std::string(ours), text);
    // The returned text belongs to the caller.
    free(ours);
  }
}

TEST_F(Tls, SilentPeerTimesOutTheHandshake) {
  Listener l;  // the kernel completes the TCP handshake; nobody answers TLS
  Conn c(SHTTPC_TYPE_TLS, 300);
  errno = 0;
  // The TCP connect succeeds at once, so the 300 ms run out in the handshake. The timeout must
  // show as ETIMEDOUT and not as an SSL error class.
  EXPECT_EQ(connect_plain(c.c, l.port()), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(Tls, PeerClosingMidHandshakeIsASystemCallFailure) {
  for (int timeout : {0, 3000}) {
    // The peer hangs up either after taking up to 64 bytes of the client's first message or
    // without reading at all. Both must give the same error.
    for (bool read_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << timeout << " " << read_first);
      Listener l;
      std::thread peer([&] {
        int s = l.accept_one();
        if (read_first) {
          char buf[64];
          struct pollfd p = {s, POLLIN, 0};
          poll(&p, 1, 3000);
          (void)!recv(s, buf, sizeof buf, 0);  // part of the client hello
        }
        // Ending only the sending side gives the client a clean end of stream first. A close with
        // unread data can send a reset, so it comes 50 ms later.
        shutdown(s, SHUT_WR);
        usleep(50 * 1000);
        close(s);
      });
      Conn c(SHTTPC_TYPE_TLS, timeout);
      errno = 0;
      int r = connect_plain(c.c, l.port());
      // Saved before the join, which may change errno.
      int e = errno;
      peer.join();
      EXPECT_EQ(r, -1);
      EXPECT_EQ(e, SSL_ERROR_SYSCALL);
    }
  }
}

TEST_F(Tls, PeerEndingTheReplyEndsTheStreamAndWritesDoNotSignal) {
  for (bool alert : {false, true}) {
    SCOPED_TRACE(alert ? "close alert" : "gone without a close alert");
    int st = wbr_test::in_child([&] {
      signal(SIGPIPE, SIG_DFL);
      // Without -rev the server passes its standard input on to the client, which is how the reply
      // and the close command are sent.
      SServer srv(serve(certs.server_cert, certs.server_key));
      ASSERT_TRUE(srv.ok());
      Conn c(SHTTPC_TYPE_TLS, 3000);
      ASSERT_EQ(connect_plain(c.c, srv.port()), 0);
      // The client can finish its handshake before the server does, so the test waits here before
      // it feeds the server any input.
      ASSERT_TRUE(srv.wait_for("Shared ciphers"));  // s_server's end of the handshake
      srv.send_stdin("partial reply");
      EXPECT_EQ(read_n(c.c, 13), "partial reply");
      if (alert) {
        srv.send_stdin("Q\n");  // s_server: send a close alert and stop
        srv.wait_for("CONNECTION CLOSED");
      }
      // In the case without an alert the stream ends with no TLS close message. OpenSSL can report
      // that as an error, but the read has to give 0, as for a proper close.
      srv.kill_now();
      int n = -7;
      read_some(c.c, &n);
      EXPECT_EQ(n, 0);
      // A second read must report the end again and not turn into an error.
      read_some(c.c, &n);
      EXPECT_EQ(n, 0);
      int r = 0;
      // Early writes may still be taken by the local socket buffer, so the write is repeated until
      // the failure shows. Child status 0 then proves that no SIGPIPE was raised.
      for (int i = 0; i < 50 && r >= 0; i++) r = shttpc_write(c.c, "more", 4);
      EXPECT_EQ(r, -1);
    });
    EXPECT_EQ(st, 0) << "child ended with " << st;
  }
}

TEST_F(Tls, ReadTimesOutAndStalledWriteReturnsZero) {
  SServer srv(serve(certs.server_cert, certs.server_key, {"-rev"}));
  ASSERT_TRUE(srv.ok());
  Conn c(SHTTPC_TYPE_TLS, 300);
  ASSERT_EQ(connect_plain(c.c, srv.port()), 0);
  ASSERT_TRUE(srv.wait_for("CONNECTION ESTABLISHED"));
  char buf[16];
  errno = 0;
  EXPECT_EQ(shttpc_read(c.c, buf, sizeof buf), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The stopped process keeps its connection open, so the socket buffers fill up and the write
  // stalls without an error from the peer.
  srv.signal(SIGSTOP);  // stops reading
  std::vector<char> big(64 << 20, 'y');
  errno = 0;
  // By default SSL_write gives no count until the whole buffer is written, so a stalled write
  // returns 0 even though some bytes may have left.
  EXPECT_EQ(shttpc_write(c.c, big.data(), static_cast<int>(big.size())), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
  // Lets the server run again before srv goes out of scope.
  srv.signal(SIGCONT);
}

}  // namespace
