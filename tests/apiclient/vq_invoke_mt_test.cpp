// Many invocations at once, one handle per thread, over HTTP (with and
// without keep-alive), verified HTTPS and XTQ, beside threads whose peer
// refuses them: every one gets its own complete result.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "invoke_util.h"
#include "support/fakefiler.h"
#include "support/script_peer.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"

namespace {

using invoke_test::Elem;
using invoke_test::Handle;
using wbr_test::FakeFiler;

::testing::Environment *const log_env = ::testing::AddGlobalTestEnvironment(new invoke_test::LogDirEnvironment);

TEST(InvokeThreads, ManyHandlesAtOnce) {
  // As a host does: the client is started once before the threads run.
  char message[128];
  ASSERT_EQ(vq_startup(message, sizeof message), 1) << message;
  FakeFiler ff;
  constexpr int kPerKind = 3;
  constexpr int kCalls = 15;
  enum Kind { http, keep_alive, https, xtq, refused, kinds };
  int refused_port = wbr_test::unused_port();
  std::atomic<int> passed{0}, refused_ok{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int kind = 0; kind < kinds; ++kind) {
    for (int t = 0; t < kPerKind; ++t) {
      threads.emplace_back([&, kind, t] {
        Handle s;
        switch (kind) {
          case https: s = invoke_test::https_handle(ff); break;
          case xtq: s = invoke_test::xtq_handle(ff); break;
          default: s = invoke_test::http_handle(ff); break;
        }
        if (kind == keep_alive) {
          vq_server_set_server_type(s.get(), VQ_SERVER_TYPE_PMX);
          vq_server_set_keep_alive(s.get(), 1);
        }
        if (kind == refused) vq_server_set_port(s.get(), refused_port);
        std::string volume = "vol" + std::to_string(kind) + "_" + std::to_string(t);
        for (int i = 0; i < kCalls; ++i) {
          Elem r(vq_server_invoke(s.get(), "system-get-version", "volume", volume.c_str(), nullptr));
          if (!r) {
            ++wrong;
          } else if (kind == refused) {
            (vq_results_errno(r.get()) == 111 ? refused_ok : wrong)++;
          } else if (vq_results_status(r.get()) == 1 && vq_child_get_string(r.get(), "version") != nullptr) {
            ++passed;
          } else {
            ++wrong;
          }
        }
      });
    }
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(passed.load(), 4 * kPerKind * kCalls);
  EXPECT_EQ(refused_ok.load(), kPerKind * kCalls);

  // The fake saw each thread's requests, each with its own parameter.
  auto reqs = ff.wait_requests(4 * kPerKind * kCalls, "system-get-version");
  ASSERT_EQ(reqs.size(), static_cast<size_t>(4 * kPerKind * kCalls));
  std::map<std::string, int> per_volume;
  for (auto &q : reqs) per_volume[q.arg("volume")]++;
  EXPECT_EQ(per_volume.size(), static_cast<size_t>(4 * kPerKind));
  for (auto &[volume, count] : per_volume) EXPECT_EQ(count, kCalls) << volume;
  vq_shutdown();
}

}  // namespace
