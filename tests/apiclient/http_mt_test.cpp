// Concurrent HTTP exchanges on connections of their own, with the
// process-wide snoop level written meanwhile: no shared state races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/script_peer.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"

namespace {

using wbr_test::PeerConn;
using wbr_test::ScriptPeer;

constexpr int kThreads = 4;
constexpr int kRounds = 10;

TEST(HttpThreads, IndependentExchanges) {
  std::atomic<int> passed{0};
  std::atomic<bool> done{false};
  std::thread snooper([&] {
    while (!done.load()) http_set_snoop(0);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&passed, t] {
      const std::string body = "thread " + std::to_string(t);
      ScriptPeer peer(
          [&body](PeerConn &c) {
            std::string req = c.read_http_request();
            std::string echo = req.substr(req.size() - body.size());
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) + "\r\n\r\n" + echo);
          },
          kRounds);
      std::string url = "http://[127.0.0.1]:" + std::to_string(peer.port()) + "/x";
      for (int i = 0; i < kRounds; ++i) {
        shttpc *conn = nullptr;
        http_auth auth{nullptr, nullptr};
        if (http_open_url_socket_reserved_ex_wt_wcert(url.c_str(), &conn, &auth, 0, 0, 10, nullptr) != 0) continue;
        stab *headers = nullptr;
        int rc = http_post_request(conn, url.c_str(), &auth, body.data(), static_cast<unsigned>(body.size()),
                                   &headers);
        std::string got;
        char buf[64];
        while (rc == 200 && got.size() < body.size()) {
          int n = shttpc_read(conn, buf, sizeof buf);
          if (n <= 0) break;
          got.append(buf, static_cast<size_t>(n));
        }
        if (rc == 200 && got == body &&
            stab_getn(headers, "content-length") == static_cast<int>(body.size()))
          ++passed;
        if (rc == 200) stab_delete(headers);
        http_close(conn);
      }
      peer.join();
    });
  }
  for (auto &w : workers) w.join();
  done = true;
  snooper.join();
  EXPECT_EQ(passed.load(), kThreads * kRounds);
}

}  // namespace
