// The text utilities keep no shared state: the same calls from several
// threads at once give the same results (and ThreadSanitizer sees no race).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "text_test_util.h"
#include "wbembrismi/base64.h"
#include "wbembrismi/str.h"
#include "wbembrismi/str_pattern.h"
#include "wbembrismi/xml_entity.h"

using text_test::Text;

namespace {

// One round of every kind of call; the number of wrong results.
int round_of_calls(int seed) {
  int wrong = 0;
  std::string n = std::to_string(seed);
  Text s(str_sprintf("%s-%d", n.c_str(), seed));
  wrong += std::string(s.get()) != n + "-" + n;
  text_test::Array parts(str_split(("a:" + n + ":c").c_str(), ":", 0));
  wrong += text_test::items(parts.get()) != std::vector<std::string>{"a", n, "c"};
  Text rep(str_replace("x&AMP;y", "&amp;", "&"));
  wrong += std::string(rep.get()) != "x&y";
  Text enc(xml_encode(("<" + n + ">").c_str()));
  Text dec(xml_decode(enc.get()));
  wrong += std::string(dec.get()) != "<" + n + ">";
  Text b(base64_encode(n.c_str()));
  Text back(base64_decode(b.get()));
  wrong += std::string(back.get()) != n;
  Text t(str_ftime_utc("%Y-%m-%d", 86400LL * seed));
  wrong += t.get() == nullptr;
  Text conv(str_codeset_to_utf8("ISO-8859-1", "caf\xe9"));
  wrong += std::string(conv.get()) != "caf\xc3\xa9";
  getopt_state st;
  getopt_init(&st);
  char a0[] = "p", a1[] = "-qn", a2[] = "x";
  char* argv[] = {a0, a1, a2, nullptr};
  wrong += qorl_getopt(3, argv, "qn:", &st) != 'q';
  wrong += qorl_getopt(3, argv, "qn:", &st) != 'n' || std::string(st.optarg) != "x";
  return wrong;
}

TEST(TextThreads, ConcurrentCallsAgree) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 50; ++i) wrong += round_of_calls(t * 100 + i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
