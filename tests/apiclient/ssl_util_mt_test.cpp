// The TLS set-up under threads: many first callers at once, the lock
// table, and TLS connections made in parallel.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shttpc_internal.h"
#include "support/test_certs.h"
#include "support/test_env.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/ssl_util.h"
#include "wbembrismi/xthread.h"

namespace {

// Drives the TLS set-up and its callbacks from several threads at once. One test starts its own
// binary again so that sixteen callers race on a set-up that has not yet run, one calls the lock
// and thread-id callbacks directly, and one makes four TLS connections side by side. Workers leave
// their results in atomics, in a vector slot of their own or behind the lock under test, and the
// main thread judges them only after joining.
constexpr int kThreads = 16;

// The set-up runs once per process, so the race of the first callers runs
// in a fresh process of its own (this test alone), whatever ran before.
TEST(SslUtilThreads, ConcurrentFirstCallsRunTheSetUpOnce) {
  // The variable tells the two roles apart: without it the test only starts the child and reads
  // its result, with it the test runs the race and starts nothing further.
  if (getenv("WBR_SSL_FIRST_CALLS") == nullptr) {
    char self[4096];
    // readlink writes no terminator, so one byte is held back for it and n says where it goes.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    int status = -1;
    std::string out = wbr_test::run_command(
        std::string("WBR_SSL_FIRST_CALLS=1 GTEST_SHUFFLE=0 '") + self +
            "' --gtest_filter=SslUtilThreads.ConcurrentFirstCallsRunTheSetUpOnce 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    // An exit status of 0 could also come from a filter that matched no test, so the summary line
    // must show that one test ran. The filter spells out this test's name and has to change with
    // it.
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    return;
  }
  ASSERT_EQ(wbr::net::ssl_util_setup_runs(), 0);
  std::latch start(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&] {
      // No thread passes until the sixteenth has arrived, which brings the first calls close
      // together.
      start.arrive_and_wait();
      if (ssl_util_init() == 1) ready.fetch_add(1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ready.load(), kThreads);
  EXPECT_EQ(wbr::net::ssl_util_setup_runs(), 1);
  EXPECT_EQ(ssl_util_init(), 1);
  EXPECT_EQ(wbr::net::ssl_util_setup_runs(), 1);
}

TEST(SslUtilThreads, LockTableSerialisesAndThreadIdsAreTheLogIds) {
  ASSERT_EQ(ssl_util_init(), 1);
  ASSERT_GE(CRYPTO_num_locks_func(), 1);
  long counter = 0;  // guarded only by lock 0 of the table
  // Sized before the threads start; each thread then writes only slot i, so these need no lock.
  std::vector<unsigned long> ids(kThreads);
  std::vector<unsigned long> log_ids(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int k = 0; k < 1000; k++) {
        ssl_util_lock_callback(CRYPTO_LOCK | CRYPTO_WRITE, 0, __FILE__, __LINE__);
        counter++;
        ssl_util_lock_callback(CRYPTO_UNLOCK | CRYPTO_WRITE, 0, __FILE__, __LINE__);
      }
      ids[i] = ssl_util_thread_id_callback();
      log_ids[i] = xthread_id();
    });
  for (auto& t : threads) t.join();
  // 16 threads of 1000 rounds give 16000; an update lost between two threads would leave less.
  EXPECT_EQ(counter, 1000L * kThreads);
  EXPECT_EQ(ids, log_ids);
  EXPECT_EQ(std::set<unsigned long>(ids.begin(), ids.end()).size(), static_cast<size_t>(kThreads));
  // Numbers outside the table are ignored.
  ssl_util_lock_callback(CRYPTO_LOCK, CRYPTO_num_locks_func(), __FILE__, __LINE__);
  ssl_util_lock_callback(CRYPTO_LOCK, -1, __FILE__, __LINE__);
}

TEST(SslUtilThreads, ParallelVerifiedConnections) {
  const wbr_test::TestCerts& certs = wbr_test::test_certs();
  ASSERT_EQ(certs.error, "");
  constexpr int kConns = 4;
  std::vector<std::unique_ptr<wbr_test::SServer>> servers;
  for (int i = 0; i < kConns; i++) {
    // With -naccept 1 a server ends after one connection, so each client thread gets its own; -rev
    // sends every line back reversed.
    servers.push_back(std::make_unique<wbr_test::SServer>(std::vector<std::string>{
        "-cert", certs.server_cert, "-key", certs.server_key, "-naccept", "1", "-rev"}));
    ASSERT_TRUE(servers.back()->ok()) << servers.back()->output();
  }
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kConns; i++)
    threads.emplace_back([&, i] {
      cert_info ci;
      // Zeroing leaves error null, so the free at the end is harmless when no error was reported.
      memset(&ci, 0, sizeof ci);
      ci.verify_server_cert = 1;
      ci.verify_hostname = 1;
      ci.host = "127.0.0.1";
      ci.ca_file = const_cast<char*>(certs.ca_cert.c_str());
      shttpc* c = shttpc_new(SHTTPC_TYPE_TLS, 5000);
      struct sockaddr_in a;
      memset(&a, 0, sizeof a);
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(servers[i]->port()));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      struct addrinfo ai;
      memset(&ai, 0, sizeof ai);
      ai.ai_family = AF_INET;
      ai.ai_addr = reinterpret_cast<struct sockaddr*>(&a);
      ai.ai_addrlen = sizeof a;
      char buf[8] = {};
      if (c != nullptr && shttpc_connect_ipv6_with_cert(c, &ai, sizeof a, &ci) == 0 &&
          shttpc_write(c, "abc\n", 4) == 4) {
        int got = 0;
        // One read may bring fewer than the 4 bytes, so the loop gathers them until the end or an
        // error.
        while (got < 4) {
          int n = shttpc_read(c, buf + got, 4 - got);
          if (n <= 0) break;
          got += n;
        }
        if (got == 4 && std::string(buf) == "cba\n") good.fetch_add(1);
      }
      free(ci.error);
      shttpc_delete(c);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kConns);
}

}  // namespace
