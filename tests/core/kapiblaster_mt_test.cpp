// The worker pool under load: 30 workers over 5,000 items while the owner
// stops the pool halfway. Every item is either done once (its request sent
// once, its holder in the output) or never taken; nothing is freed while a
// worker can still touch it (ThreadSanitizer, AddressSanitizer).
#include <atomic>
#include <set>
#include <thread>

#include "bg_thread_internal.h"
#include "kapi_test_util.h"
#include "kapiblaster_internal.h"
#include "time_seam_internal.h"

namespace {

using namespace kapi_test;
namespace seam = wbr::core::time_seam;

std::atomic<bool> g_stop{false};
int KeepGoing(BRISMStatus*) { return g_stop ? 0 : 1; }

TEST(FanOutUnderLoad, OwnerStopsThirtyWorkersHalfway) {
  wbr_test::FakeFiler ff(SevenMode());
  FilerPtr filer = MakeFiler(ff);
  seam::install(0.005);
  const int kItems = 5000;
  std::vector<std::string> paths = LunPaths(kItems);
  ElemPtr reply = ListReply("luns", "lun-info", "path", paths);

  // The items after the first half hold their worker in the fake, one item
  // per worker, so the pool cannot run out of items before the stop.
  for (int i = kItems / 2; i < kItems / 2 + 30; ++i)
    ff.add_script("{\"api\":\"lun-map-list-info\",\"match\":{\"path\":" + wbr_test::json_quote(paths[i]) +
                  "},\"steps\":[{\"delay\":3}],\"hold\":true}");
  // Clears the "update flag" once half of the items have been asked for:
  // the fake's log numbers its requests, so one entry past the half tells
  // (asking for the whole half would ship megabytes of log).
  std::thread watcher([&] {
    ff.wait_requests(1, "lun-map-list-info", 120, kItems / 2 - 1);
    g_stop = true;
  });
  Status st;
  KAPIFanOutTrace trace;
  std::vector<std::string> done, left;
  trace.done = &done;
  trace.left = &left;
  WSIList* out = getAdditionalData(filer.get(), 30, &KeepGoing, kWorkLUNMaps, reply.get(), "path", "luns",
                                   nullptr, st.get(), &trace);
  watcher.join();
  seam::uninstall();
  // The workers have left the pool; their threads are joined here.
  EXPECT_TRUE(wbr::core::bg::wait_for_all(60000));

  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(st.text(), "KAPI Blaster: Monitor Filer Cache Setting disabled");
  EXPECT_EQ(trace.threadCount, 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(trace.slots[i], KAPIBLAST_THREAD_FINISHED) << "slot " << i;

  std::multiset<std::string> asked;
  for (const auto& r : ff.requests("lun-map-list-info")) asked.insert(r.arg("path"));
  std::set<std::string> doneSet(done.begin(), done.end()), leftSet(left.begin(), left.end());
  EXPECT_EQ(doneSet.size(), done.size()) << "an item done twice";
  EXPECT_EQ(leftSet.size(), left.size());
  EXPECT_EQ(done.size() + left.size(), static_cast<size_t>(kItems)) << "items lost";
  EXPECT_GE(done.size(), static_cast<size_t>(kItems / 2));
  EXPECT_FALSE(left.empty()) << "the stop came after the last item";
  EXPECT_EQ(asked, std::multiset<std::string>(done.begin(), done.end()))
      << "every request is a done item, each asked once";
  for (const auto& p : left) EXPECT_EQ(asked.count(p), 0u) << p;
}

}  // namespace
