// The fake storage system's starter used from many threads at once, as the
// tests of worker pools use it: concurrent starts, requests and control calls.
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// The texts of every <tag>...</tag> in a reply body.
std::vector<std::string> texts_of(const std::string& body, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
    at += open.size();
    out.push_back(body.substr(at, body.find(close, at) - at));
  }
  return out;
}

TEST(FakeFilerThreads, ModelPagesStayWholeWhileConfigurationCallsRun) {
  constexpr int kReaders = 28;
  FakeFiler ff(wbr_test::model_options("cluster", {{"volumes", "300"}}));
  size_t volumes = ff.model()["volumes"].size();
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      std::set<std::string> seen;
      std::string tag;
      for (int page = 0; page < 100; ++page) {
        // The tag goes back escaped, as the client's encoder writes it.
        std::string esc;
        for (char c : tag) esc += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
        auto r = ff.post("<volume-get-iter><max-records>40</max-records>" + (tag.empty() ? "" : "<tag>" + esc + "</tag>") +
                         "</volume-get-iter>");
        for (const auto& n : texts_of(r.body, "name")) seen.insert(n);
        auto next = texts_of(r.body, "next-tag");
        if (next.empty()) break;
        // The reply escapes the tag's markup once.
        tag = next[0];
        for (auto [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
          for (size_t at; (at = tag.find(from)) != std::string::npos;) tag.replace(at, from.size(), to);
        }
      }
      if (seen.size() == volumes) ++whole;
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&ff, t] {
      for (int i = 1; i <= 20; ++i)
        ff.post("<volume-size><new-size>" + std::to_string(200 + i) + "g</new-size><volume>vol" +
                std::to_string(t * 20 + i) + "</volume></volume-size>");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(whole.load(), kReaders);
  EXPECT_EQ(ff.model_problems(), std::vector<std::string>());
  EXPECT_EQ((*ff.model()["volumes"].find("name", "vol40"))["size-total"].as_uint(), 220ull << 30);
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
