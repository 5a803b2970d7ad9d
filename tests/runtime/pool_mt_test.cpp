#include <gtest/gtest.h>

#include <vector>

#include "wbembrismi/pool.h"
#include "wbembrismi/xthread.h"

namespace {

struct Shared {
  pool* p;
  int rounds;
};

// Each worker allocates from the shared pool, frees half of its blocks
// through it, and meanwhile frees default-pool blocks (the global pool's
// lock) and registers and releases in the global pool.
void* worker(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  int tag;
  for (int i = 0; i < s->rounds; ++i) {
    void* kept = POOL_ALLOC(s->p, 24);
    char* dropped = PSTRDUP(s->p, "dropped");
    void* moved = POOL_REALLOC(s->p, POOL_ALLOC(s->p, 8), 4096);
    if (kept == nullptr || dropped == nullptr || moved == nullptr) return arg;
    pool_free(s->p, dropped);
    pool_free(pool_default(), PSTRDUP(pool_default(), "plain"));
    pool_add_cleanup(nullptr, pool_default_free, &tag);
    if (pool_release(nullptr, &tag) != 1) return arg;
  }
  return nullptr;
}

TEST(PoolMt, ThreadsShareAPoolAndTheGlobalPool) {
  Shared s{pool_new(), 200};
  ASSERT_NE(s.p, nullptr);
  int global_before = pool_size(nullptr);
  std::vector<xthread_s*> threads;
  for (int i = 0; i < 6; ++i) {
    threads.push_back(xthread_create(worker, &s));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (xthread_s* t : threads) {
    void* r = &s;
    EXPECT_EQ(xthread_join(t, &r), 0);
    EXPECT_EQ(r, nullptr);
  }
  // Per round: the kept block and the moved one stay registered.
  EXPECT_EQ(pool_size(s.p), 6 * 200 * 2);
  EXPECT_EQ(pool_size(nullptr), global_before);
  pool_delete(s.p);
}

}  // namespace
