// The fake storage system's starter used from many threads at once, as the
// tests of worker pools use it: concurrent starts, requests and control calls.
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fakefiler.h"

namespace {

using wbr_test::FakeFiler;

TEST(FakeFilerThreads, ConcurrentRequestsAndControlCalls) {
  constexpr int kThreads = 32;
  constexpr int kEach = 3;
  FakeFiler ff;
  // Every reply waits a little, so that the connections overlap.
  ff.add_script(R"({"api": "volume-list-info", "hold": true, "steps": [{"delay": 0.2, "body": )" +
                wbr_test::json_quote("<results status=\"passed\"><volumes><volume-info><name>v</name>"
                                     "</volume-info></volumes></results>") +
                "}]}");
  std::atomic<int> passed{0}, seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = ff.post("<volume-list-info><volume>vol" + std::to_string(t * kEach + i) +
                         "</volume></volume-list-info>");
        if (r.status == 200 && r.body.find("<name>v</name>") != std::string::npos) ++passed;
        seen += static_cast<int>(ff.requests("volume-list-info").size() > 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(passed.load(), kThreads * kEach);
  EXPECT_EQ(seen.load(), kThreads * kEach);
  auto reqs = ff.wait_requests(kThreads * kEach, "volume-list-info", 30);
  ASSERT_EQ(reqs.size(), static_cast<size_t>(kThreads * kEach));
  std::set<std::string> volumes;
  for (const auto& r : reqs) volumes.insert(r.arg("volume"));
  EXPECT_EQ(volumes.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(FakeFilerThreads, FakesStartInParallel) {
  std::vector<int> ports(4, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ports.size(); ++i) {
    threads.emplace_back([&ports, i] {
      try {
        FakeFiler ff;
        if (ff.post("<system-get-version/>").status == 200) ports[i] = ff.http_port();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int> distinct(ports.begin(), ports.end());
  EXPECT_EQ(distinct.size(), ports.size());
  EXPECT_EQ(distinct.count(0), 0u);
}

}  // namespace
