// The unit and mirror listings of one storage system from several threads
// at once, all sharing one Filer record: each call opens its own
// connection, so every thread gets the whole listing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/cim_broker.h"
#include "inventory/qtreequota_support.h"
#include "wbembrismi/storagesync.h"
#include "wbembrismi/vunitinfo.h"

namespace {

using namespace qq_test;

TEST(UncachedThreads, ListingsAtOnce) {
  igs_test::start_client();
  FakeFiler ff(wbr_test::model_options("7"));
  Json model = ff.model();
  const size_t units = model["vunits"].size();
  const size_t relations = model["tandrels"].size();
  igs_test::FakeFilerRecord filer(ff, 0);
  cim_test::Broker broker;
  constexpr int kThreads = 6;
  constexpr int kRounds = 5;
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        BRISMStatus st = BRISM_STATUS_INIT;
        WSIList* u = WSIList_new();
        WSIList* m = WSIList_new();
        getVUnitInfo(&st, filer.get(), nullptr, u);
        getTandrelInfo(broker.get(), &st, filer.get(), m);
        if (checkStatus(&st) == 0 && WSIList_getLength(u) == units && WSIList_getLength(m) == relations) ++whole;
        freeVUnitInfo(u);
        freeTandrelInfo(m);
        clearBRISMStatus(&st);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(whole.load(), kThreads * kRounds);
  EXPECT_TRUE(broker.calls().empty());
  EXPECT_EQ(ff.requests("vunit-list-info").size(), static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
