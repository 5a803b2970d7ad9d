// Host look-ups and child processes from several threads at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "wbembrismi/array.h"
#include "wbembrismi/proc.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/utils.h"

namespace {

// array_delete wants an array; results may be NULL.
void drop(array* a) {
  if (a != nullptr) array_delete(a);
}

}  // namespace

TEST(PeripheryThreads, EachThreadKeepsItsOwnHostRecord) {
  constexpr int kThreads = 4, kRounds = 200;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      std::string name = "127.0.0." + std::to_string(t + 1);
      in_addr_t want = inet_addr(name.c_str());
      struct hostent* first = nullptr;
      for (int i = 0; i < kRounds; ++i) {
        struct hostent* h = utils_gethostbyname(name.c_str());
        if (h == nullptr || *reinterpret_cast<in_addr_t*>(h->h_addr_list[0]) != want)
          ++mismatches;
        if (first == nullptr) first = h;
        if (h != first) ++mismatches;  // one record per thread, reused
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(PeripheryThreads, ChildrenStartedFromSeveralThreads) {
  // Pipe ends are close-on-exec, so no child holds another's input open and
  // every cat sees its own end of file.
  syslog_echo_to_console(0);
  constexpr int kThreads = 4, kRounds = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      std::string input(100000 + t, static_cast<char>('a' + t));
      input += "\n";
      for (int i = 0; i < kRounds; ++i) {
        int status = -2;
        array* lines = proc_mysystem_pipe("cat", 0, nullptr, input.c_str(), &status);
        if (lines == nullptr || status != 0 || array_size(lines) != 1 ||
            input != static_cast<const char*>(array_get(lines, 0)))
          ++failures;
        drop(lines);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
