// The HTTP transport when memory runs out, operator new included: every
// run gives a whole reply or the out-of-memory result, and leaks nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/alloc_seam.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"

namespace {

constexpr char kReply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nX-Reply: one\r\nContent-Length: 5\r\n\r\nhello";

// Answers every connection with kReply after reading its request. It runs
// while allocations fail, so it uses none: fixed buffers only.
class Server {
 public:
  Server() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      answer(c);
      close(c);
    }
  }
  static void answer(int c) {
    static char buf[65536];
    size_t have = 0;
    const char* end = nullptr;
    while (end == nullptr && have < sizeof buf - 1) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      ssize_t n = recv(c, buf + have, sizeof buf - 1 - have, 0);
      if (n <= 0) return;  // the client gave up (out of memory)
      have += static_cast<size_t>(n);
      buf[have] = '\0';
      end = strstr(buf, "\r\n\r\n");
    }
    if (end == nullptr) return;
    const char* cl = strcasestr(buf, "\r\nContent-Length:");
    size_t want = static_cast<size_t>(end + 4 - buf) + (cl ? strtoul(cl + 17, nullptr, 10) : 0);
    while (have < want && have < sizeof buf - 1) {
      ssize_t n = recv(c, buf + have, sizeof buf - 1 - have, 0);
      if (n <= 0) return;
      have += static_cast<size_t>(n);
    }
    send(c, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What one armed run gave.
struct Outcome {
  int open = 0;
  int status = 0;
  std::string reply_header;
  std::string body;
};

}  // namespace

TEST(HttpOom, EveryAllocationOfAnAuthorisedPostCanFail) {
  Server server;
  ASSERT_GT(server.port(), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/servlets/x";
  char user[] = "admin", password[] = "secret";
  http_auth auth{user, password};
  const char body[] = "<quoril><system-get-version/></quoril>";
  long n = 0;
  for (; n < 10000; ++n) {
    Outcome r;
    shttpc* conn = nullptr;
    stab* headers = nullptr;
    char got[16] = {};
    wbr_test::alloc_count_new(true);
    wbr_test::alloc_fail_after(n);
    r.open = http_open_socket_reserved_ex_wt("127.0.0.1", static_cast<uint16_t>(server.port()), &conn,
                                             0, SHTTPC_TYPE_PLAIN, 10);
    if (r.open == 0)
      r.status = http_post_request(conn, url.c_str(), &auth, body, sizeof body - 1, &headers);
    if (r.status == 200) shttpc_read(conn, got, sizeof got - 1);
    bool fired = wbr_test::alloc_failed();
    wbr_test::alloc_disarm();
    wbr_test::alloc_count_new(false);
    if (r.status == 200) {
      r.reply_header = stab_get(headers, "x-reply");
      r.body = got;
      stab_delete(headers);
    }
    if (conn != nullptr) http_close(conn);
    EXPECT_TRUE(r.open == 0 || r.open == -12) << n << ": open " << r.open;
    // Credentials that cannot be formatted or encoded make the request 500.
    if (r.open == 0) {
      EXPECT_TRUE(r.status == 200 || r.status == -12 || r.status == 500) << n << ": " << r.status;
    }
    if (r.status == 200) {
      EXPECT_EQ(r.reply_header, "one") << n;
      EXPECT_EQ(r.body, "hello") << n;
    }
    if (!fired) {
      EXPECT_EQ(r.status, 200);
      break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(n, 3);  // the transport allocates, through new as well
}
