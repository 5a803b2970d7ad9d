// The internal toolkit: owners free on every exit, statuses keep their
// text through copies and moves, locks and condition variables work across
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "wbr/errno_saver.h"
#include "wbr/lock.h"
#include "wbr/owner.h"
#include "wbr/status.h"

namespace {

// Owner takes count_free as a template argument, which has no state of its own, so the count is a
// global that a test must zero before use.
int g_freed = 0;
void count_free(int* p) {
  ++g_freed;
  delete p;
}

TEST(Kit, OwnerFreesUnlessReleased) {
  g_freed = 0;
  { wbr::Owner<int, count_free> a(new int(1)); }
  EXPECT_EQ(g_freed, 1);
  int* kept;
  {
    wbr::Owner<int, count_free> b(new int(2));
    kept = b.release();
  }
  // After release() the end of b's scope must leave the count at 1. The test then owns kept and
  // frees it itself, giving 2, and an owner that was never filled must add nothing.
  EXPECT_EQ(g_freed, 1);
  count_free(kept);
  { wbr::Owner<int, count_free> none; }
  EXPECT_EQ(g_freed, 2);
}

TEST(Kit, ScopeExitRunsOnceUnlessDismissed) {
  int n = 0;
  { wbr::ScopeExit e([&] { ++n; }); }
  {
    wbr::ScopeExit e([&] { ++n; });
    e.dismiss();
  }
  EXPECT_EQ(n, 1);
}

TEST(Kit, NoThrowTurnsBadAllocIntoTheResult) {
  EXPECT_EQ(wbr::no_throw(3, []() -> int { throw std::bad_alloc(); }), 3);
  EXPECT_EQ(wbr::no_throw(3, [] { return 0; }), 0);
  EXPECT_FALSE(wbr::no_throw_void([] { throw std::bad_alloc(); }));
}

TEST(Kit, StatusKeepsItsTextThroughCopyAndMove) {
  wbr::Status s(wbr::Code::kRefused, "Filer return: no", 0, 13114);
  wbr::Status c = s;
  wbr::Status m = std::move(s);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(s.text(), nullptr);
  for (const wbr::Status* x : {&c, &m}) {
    EXPECT_FALSE(x->ok());
    EXPECT_EQ(x->code(), wbr::Code::kRefused);
    EXPECT_EQ(x->api_errno(), 13114);
    EXPECT_STREQ(x->text(), "Filer return: no");
  }
  c = wbr::Status::Ok();
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.text(), nullptr);
}

TEST(Kit, ErrnoSaverPutsErrnoBack) {
  errno = EAGAIN;
  {
    wbr::ErrnoSaver keep;
    errno = ENOENT;
  }
  EXPECT_EQ(errno, EAGAIN);
}

wbr::Mutex g_mu;  // constant-initialised: usable before main and after exit

TEST(Kit, LockedCounterAndConditionAcrossThreads) {
  wbr::CondVar cv;
  int count = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        wbr::MutexLock l(g_mu);
        ++count;
        cv.broadcast();
      }
    });
  {
    // This block must close before the joins. If the wait timed out, a worker still queued for
    // g_mu could never finish while this thread held it.
    wbr::MutexLock l(g_mu);
    int64_t deadline = wbr::monotonic_ns() + int64_t{30} * 1000000000;
    // 8 threads times 1000 rounds make 8000. wait_until has to give up g_mu while it sleeps, or no
    // worker could raise count; the 30-second deadline turns a lost wake-up into a failure instead
    // of a hang.
    EXPECT_TRUE(cv.wait_until(g_mu, deadline, [&] { return count == 8000; }));
  }
  for (auto& t : ts) t.join();
  wbr::MutexLock l(g_mu);
  EXPECT_FALSE(cv.wait_until(g_mu, wbr::monotonic_ns() + 1000000, [] { return false; }));
}

}  // namespace
