// Log lines of the client socket: debug lines only under the ("http",
// "debug") test point, error lines always. Each case runs in a child so
// that test points and the log directory start fresh.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"

namespace {

// A socket bound to 127.0.0.1 on an ephemeral port, whose address goes in *a.
int bound_loopback(struct sockaddr_in* a) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  memset(a, 0, sizeof *a);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof *a;
  bind(fd, reinterpret_cast<struct sockaddr*>(a), sizeof *a);
  getsockname(fd, reinterpret_cast<struct sockaddr*>(a), &len);
  return fd;
}

struct sockaddr_in refused_address() {
  struct sockaddr_in a;
  close(bound_loopback(&a));
  return a;
}

// Runs fn with the log in dir and POINTS as the test-point file; returns
// the application log afterwards.
std::string logged_with(const std::string& points, void (*fn)()) {
  wbr_test::TempDir dir;
  int st = wbr_test::in_child([&] {
    std::string tp = dir.file("testpoints.txt");
    wbr_test::write_file(tp, points);
    setenv("QUORIL_TESTPOINTS", tp.c_str(), 1);
    syslog_force_directory((dir.path() + "/").c_str());
    syslog_echo_to_console(0);
    testpoint_start("shttpc_log_test", 0);
    fn();
    testpoint_stop();
  });
  EXPECT_EQ(st, 0);
  return wbr_test::read_file(dir.file("application.log"));
}

// The same with the ("http", "debug") test point on or off.
std::string logged(bool debug, void (*fn)()) {
  return logged_with(debug ? "testpoint -m http -n debug -e 1 -r 1\n" : "", fn);
}

void refused_blocking_connects() {
  struct sockaddr_in a = refused_address();
  for (int type : {SHTTPC_TYPE_PLAIN, SHTTPC_TYPE_TLS}) {
    shttpc* c = shttpc_new(type, 0);
    errno = 0;
    EXPECT_EQ(shttpc_connect(c, reinterpret_cast<struct sockaddr*>(&a), sizeof a), -1);
    EXPECT_EQ(errno, ECONNREFUSED);  // logging keeps errno
    shttpc_delete(c);
  }
  struct addrinfo ai;
  memset(&ai, 0, sizeof ai);
  ai.ai_family = AF_INET;
  ai.ai_addr = reinterpret_cast<struct sockaddr*>(&a);
  shttpc* c = shttpc_new(SHTTPC_TYPE_PLAIN, 1000);
  EXPECT_EQ(shttpc_connect_ipv6(c, &ai, sizeof a), -1);
  shttpc_delete(c);
  ai.ai_family = AF_UNIX;
  EXPECT_EQ(shttpc_new_ipv6(SHTTPC_TYPE_PLAIN, 0, &ai), nullptr);
}

// TLS connects to a peer that takes the connection and hangs up.
void handshakes_cut_short() {
  struct sockaddr_in a;
  int l = bound_loopback(&a);
  ASSERT_NE(a.sin_port, 0);
  ASSERT_EQ(listen(l, 4), 0);
  for (int timeout : {0, 2000}) {
    std::thread peer([l] { close(accept(l, nullptr, nullptr)); });
    shttpc* c = shttpc_new(SHTTPC_TYPE_TLS, timeout);
    EXPECT_EQ(shttpc_connect(c, reinterpret_cast<struct sockaddr*>(&a), sizeof a), -1);
    shttpc_delete(c);
    peer.join();
  }
  close(l);
}

// HTTPS opens to a peer that takes the connection and hangs up.
void https_opens_cut_short() {
  struct sockaddr_in a;
  int l = bound_loopback(&a);
  ASSERT_EQ(listen(l, 4), 0);
  std::thread peer([l] { close(accept(l, nullptr, nullptr)); });
  shttpc* c = nullptr;
  EXPECT_LT(http_open_socket_ex("127.0.0.1", ntohs(a.sin_port), &c, SHTTPC_TYPE_TLS), 0);
  EXPECT_EQ(c, nullptr);
  peer.join();
  close(l);
}

// One gate for the transport and the sockets: on only when the test point
// fires with a value other than 0.
TEST(ShttpcLog, DebugGateNeedsANonZeroValue) {
  struct Case {
    const char* points;
    bool on;
  } cases[] = {
      {"testpoint -m http -n debug -e 1 -r 1\n", true},
      {"testpoint -m http -n debug -e 1 -r 7\n", true},
      {"testpoint -m http -n debug -e 1\n", false},
      {"testpoint -m http -n debug -e 1 -r 0\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string log = logged_with(c.points, https_opens_cut_short);
    for (const char* line : {"SSL connect to 127.0.0.1:", "shttpc_connect_ssl::error errno="})
      EXPECT_EQ(log.find(line) != std::string::npos, c.on) << c.points << line << "\n" << log;
  }
}

TEST(ShttpcLog, HandshakeDebugLines) {
  std::string on = logged(true, handshakes_cut_short);
  for (const char* line : {"shttpc_connect_ssl::error errno=5 ",
                           "shttpc_connect_ssl::SSL connect failed, errcode=5 ",
                           "shttpc_connect::shttpc_connect_ssl returned error, errno=5"})
    EXPECT_NE(on.find(line), std::string::npos) << line << "\n" << on;
  EXPECT_EQ(logged(false, handshakes_cut_short).find("shttpc_connect"), std::string::npos);
}

TEST(ShttpcLog, DebugLinesOnlyUnderTheTestPoint) {
  std::string on = logged(true, refused_blocking_connects);
  EXPECT_NE(on.find("shttpc_connect::connect error, errno=111"), std::string::npos) << on;
  EXPECT_NE(on.find("shttpc_connect_ipv6::shttpc_get_connect_error returned error, errno=111"),
            std::string::npos)
      << on;
  EXPECT_NE(on.find("shttpc_new_ipv6::Unknown adrress family = 1"), std::string::npos) << on;

  std::string off = logged(false, refused_blocking_connects);
  EXPECT_EQ(off.find("shttpc_connect"), std::string::npos) << off;
  // Error lines do not depend on the test point.
  EXPECT_NE(off.find("shttpc_new_ipv6::Unknown adrress family = 1"), std::string::npos) << off;
}

}  // namespace
