// Allocation failures in the TLS set-up and the client socket.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/alloc_seam.h"
#include "support/test_env.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/ssl_util.h"
#include "wbembrismi/syslog.h"

namespace {

// Makes allocations fail at successive points in the TLS set-up, in socket creation and in the
// lookup of verify texts, and checks what the caller gets back. The set-up test uses one child per
// failure position, whose exit status and application log carry the result to the parent. The
// other test stays in the process and lets alloc_each run its lambdas. Peer listens without
// accepting, which is enough for a TCP connect to complete.
struct Peer {
  int fd = -1;
  struct sockaddr_in addr;
  Peer() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len);
  }
  ~Peer() { close(fd); }
  const struct sockaddr* sa() const { return reinterpret_cast<const struct sockaddr*>(&addr); }
};

// The set-up runs once per process, so every injected failure gets a
// fresh child. A failed set-up stays failed; TLS connects are then refused
// while plain ones keep working.
TEST(ShttpcOom, FailedSetUpRefusesTlsForGood) {
  int failures = 0;
  bool completed = false;
  std::string logs;
  // The loop ends at the first n that the set-up outlives without reaching the injected failure.
  // The bound of 64 stops a set-up that keeps failing, and completed then stays false.
  for (long n = 0; n < 64 && !completed; n++) {
    wbr_test::TempDir dir;
    int st = wbr_test::in_child([n, &dir] {
      syslog_force_directory((dir.path() + "/").c_str());
      syslog_echo_to_console(0);
      wbr_test::alloc_fail_after(n);
      int ready = ssl_util_init();
      bool fired = wbr_test::alloc_failed();
      // Disarmed before the checks, so that later allocations by Peer, shttpc_new or the test
      // macros are not hit. The fired state is read first.
      wbr_test::alloc_disarm();
      if (!fired) {
        EXPECT_EQ(ready, 1);
        // Status 42 tells the parent that no failure fired, while 0 means that the checks after an
        // injected failure passed.
        _exit(ready == 1 ? 42 : 1);
      }
      EXPECT_EQ(ready, 0);
      EXPECT_EQ(ssl_util_init(), 0);
      Peer peer;
      shttpc* tls = shttpc_new(SHTTPC_TYPE_TLS, 1000);
      ASSERT_NE(tls, nullptr);
      errno = 0;
      EXPECT_EQ(shttpc_connect(tls, peer.sa(), sizeof peer.addr), -1);
      // The peer does listen, so this refusal comes from the client code and not from the network.
      EXPECT_EQ(errno, ECONNREFUSED);
      shttpc_delete(tls);
      shttpc* plain = shttpc_new(SHTTPC_TYPE_PLAIN, 1000);
      ASSERT_NE(plain, nullptr);
      EXPECT_EQ(shttpc_connect(plain, peer.sa(), sizeof peer.addr), 0);
      shttpc_delete(plain);
    });
    if (st == 42) {
      completed = true;
    } else {
      EXPECT_EQ(st, 0) << "failure at allocation " << n;
      failures++;
      std::string log = wbr_test::read_file(dir.file("application.log"));
      EXPECT_NE(log.find("SSL Initialization error"), std::string::npos) << log;
      logs += log;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GE(failures, 2);  // the lock table and its mutex
  EXPECT_NE(logs.find("Error: Unable to allocate memory for ssl_util_locks."), std::string::npos)
      << logs;
  EXPECT_NE(logs.find("Failed to create SSL lock 0."), std::string::npos) << logs;
}

TEST(ShttpcOom, CreationAndTexts) {
  long runs = wbr_test::alloc_each([](bool) {
    shttpc* c = shttpc_new(SHTTPC_TYPE_PLAIN, 100);
    if (wbr_test::alloc_failed()) {
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(errno, ENOMEM);
    } else {
      EXPECT_NE(c, nullptr);
    }
    // Also reached with a null pointer when creation failed, which the delete has to accept.
    shttpc_delete(c);
  });
  EXPECT_GE(runs, 2);
  runs = wbr_test::alloc_each([](bool) {
    char* text = shttpc_get_verify_cert_error_string(18);
    if (!wbr_test::alloc_failed()) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, "the passed certificate cannot be found in the list of trusted certificates");
    } else {
      EXPECT_EQ(text, nullptr);
    }
    free(text);
  });
  EXPECT_GE(runs, 2);
}

}  // namespace
