// Incremental updates from 8 provider threads on two systems (a 7-mode and
// a cluster-mode one) while the monitor keeps caching both again and 16
// readers read them. The model never changes, so whichever wrote last (an update or a
// caching run), an object just added is there exactly once: an update lost
// leaves it out, one applied twice (or a caching run's copy added to)
// lists it twice. Readers never see an ID twice in a kind list.
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>
#include <thread>

#include "core/deviceupdate_support.h"
#include "support/message_capture.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using namespace update_test;
namespace seam = wbr::core::time_seam;
using records_test::Fields;

constexpr int kAppliersPerSystem = 4;
constexpr int kReaders = 16;
constexpr int kMinRounds = 6;
constexpr int kMaxRounds = 400;
constexpr int kRunsWanted = 4;  // caching runs per system while the updates go on
// The second system's mode: 7-mode until the cluster-mode levels land.
constexpr bool kSecondClustered = false;
const char* const kIds[2] = {"sys7", kSecondClustered ? "sysc" : "sys7b"};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Failures seen by any thread, reported by the main thread.
class Faults {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> l(mu_);
    if (list_.size() < 20) list_.push_back(what);
  }
  std::vector<std::string> list() {
    std::lock_guard<std::mutex> l(mu_);
    return list_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> list_;
};

// How often the visible nodes of a kind carry that ID (ignoring case).
int Count(Filer* filer, int kind, const std::string& id) {
  int n = 0;
  for (const std::string& s : Ids(filer, kind)) n += lower(s) == lower(id);
  return n;
}

// How often the group's record maps that LUN path.
int Mapped(Filer* filer, const std::string& group, const std::string& path) {
  Fields g = NodeFields<IGroupInfo>(filer, DEVICE_KIND_IGROUP, group);
  if (g.count("absent")) return -1;
  int n = 0;
  for (int i = 0; i < std::stoi(g["records0"]); ++i) n += g["records0[" + std::to_string(i) + "].lunPath"] == path;
  return n;
}

// What one applier works on: a volume, one of its LUNs, and (when the
// model has them) a group mapping that LUN, a quota and a share on it.
struct Work {
  std::string volume, lun, group, quota, share;
};

Work WorkOn(const Json& model, const std::string& volume) {
  Work w{volume, "", "", "", ""};
  for (const Json& l : model["luns"].items)
    if (w.lun.empty() && l["path"].as_string().rfind("/vol/" + volume + "/", 0) == 0) w.lun = l["path"].as_string();
  for (const Json& m : model["lun-maps"].items)
    if (w.group.empty() && m["path"].as_string() == w.lun) w.group = m["initiator-group"].as_string();
  for (const Json& q : model["quotas"].items)
    if (w.quota.empty() && q["volume"].as_string() == volume) w.quota = q["quota-target"].as_string();
  for (const Json& s : model["cifs-shares"].items)
    if (w.share.empty() && s["volume"].as_string() == volume) w.share = s["share-name"].as_string();
  return w;
}

class UpdatesWhileCaching : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::install(0.00001);
    wbr_test::FakeFilerOptions options = wbr_test::model_options("7");
    wbr_test::FakeSystemOptions second;
    second.mode = kSecondClustered ? "cluster" : "7";
    options.more_systems.push_back(second);
    ff_ = std::make_unique<wbr_test::FakeFiler>(options);
  }
  void TearDown() override {
    FilerCache_terminate();
    ff_.reset();
    seam::uninstall();
  }
  std::unique_ptr<wbr_test::FakeFiler> ff_;
};

// One round of a 7-mode applier: the volume removed and added back, its LUN
// added, the volume read again, the LUN's mapping removed and added back.
void Round7(Filer* f, const Work& w, Faults& faults) {
  Status st;
  FilerCache_deleteVolume(f, w.volume.c_str(), st);
  FilerCache_addVolume(f, w.volume.c_str(), st);
  FilerCache_addLUN(f, w.lun.c_str(), st);
  if (!st.ok()) return faults.add(w.volume + ": " + st.message());
  if (int n = Count(f, DEVICE_KIND_VOLUME, w.volume); n != 1) faults.add(w.volume + " listed " + std::to_string(n));
  if (int n = Count(f, DEVICE_KIND_LUN, w.lun); n != 1) faults.add(w.lun + " listed " + std::to_string(n));
  if (int n = Count(f, DEVICE_KIND_LOCALFS, "/vol/" + w.volume); n != 1)
    faults.add("/vol/" + w.volume + " listed " + std::to_string(n));
  FilerCache_modifyVolume(f, w.volume.c_str(), st);
  if (!w.group.empty()) {
    FilerCache_removeMappedLUNFromIGroup(f, w.group.c_str(), w.lun.c_str(), st);
    FilerCache_addMappedLUNToIGroup(f, w.group.c_str(), w.lun.c_str(), st);
    if (int n = Mapped(f, w.group, w.lun); st.ok() && n != 1)
      faults.add(w.group + " maps " + w.lun + " " + std::to_string(n) + " times");
  }
  if (!st.ok()) faults.add(w.volume + ": " + st.message());
}

// One round of a cluster-mode applier: the LUN removed and added back, the
// volume, the quota and the share read again.
void RoundC(Filer* f, const Work& w, Faults& faults) {
  Status st;
  FilerCache_deleteLUN(f, w.lun.c_str(), st);
  FilerCache_addLUN(f, w.lun.c_str(), st);
  if (!st.ok()) return faults.add(w.lun + ": " + st.message());
  if (int n = Count(f, DEVICE_KIND_LUN, w.lun); n != 1) faults.add(w.lun + " listed " + std::to_string(n));
  FilerCache_modifyVolume(f, w.volume.c_str(), st);
  if (!w.quota.empty()) {
    FilerCache_modifyQuota(f, w.quota.c_str(), st);
    if (int n = Count(f, DEVICE_KIND_QUOTA, w.quota); n != 1) faults.add(w.quota + " listed " + std::to_string(n));
  }
  if (!w.share.empty()) {
    ShareInfoFilter filter{};
    FilerCache_updateShare(f, w.share.c_str(), &filter, st);
    if (int n = Count(f, DEVICE_KIND_SHARE, w.share); n != 1) faults.add(w.share + " listed " + std::to_string(n));
  }
  if (!st.ok()) faults.add(w.volume + ": " + st.message());
}

TEST_F(UpdatesWhileCaching, NoUpdateLostNoneAppliedTwice) {
  wbr_cache::begin_load();
  FilerCache_initialize();
  wbr_test::FilerPtr filers[2] = {wbr_test::NewFiler("sys7", ff_->http_port()),
                                  wbr_test::NewFiler(kIds[1], ff_->system(1).http_port(), kSecondClustered)};
  const Json models[2] = {ff_->model(), ff_->system(1).model()};
  for (auto& f : filers) {
    Status st;
    FilerCache_addEntry(f.get(), 1, st);
    ASSERT_TRUE(st.ok()) << st.message();
  }
  ASSERT_EQ(Ids(filers[0].get(), DEVICE_KIND_LUN).size(), models[0]["luns"].size());
  ASSERT_EQ(Ids(filers[1].get(), DEVICE_KIND_LUN).size(), models[1]["luns"].size());

  // Every entry is due at once, over and over.
  wbr_test::MessageCapture posted;
  FilerCache_setCacheSettingDuration(0);
  wbr_cache::end_load();
  auto runs = [&] {
    size_t n = 0;
    for (const std::string& text : posted.debug()) n += text.find("Successfully cached") != std::string::npos;
    return n;
  };
  std::vector<Work> work[2];
  for (int s = 0; s < 2; ++s)
    for (int t = 0; t < kAppliersPerSystem; ++t) {
      // 7-mode: vol2 to vol5; cluster mode: vol1 to vol4.
      const bool clustered = s == 1 && kSecondClustered;
      work[s].push_back(WorkOn(models[s], "vol" + std::to_string(t + (clustered ? 1 : 2))));
      ASSERT_FALSE(work[s].back().lun.empty()) << work[s].back().volume;
    }

  Faults faults;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i)
    threads.emplace_back([&, i] {
      Filer* f = filers[i % 2].get();
      while (!stop.load()) {
        for (int kind : {DEVICE_KIND_AGGREGATE, DEVICE_KIND_VOLUME, DEVICE_KIND_LUN, DEVICE_KIND_LOCALFS,
                         DEVICE_KIND_IGROUP, DEVICE_KIND_QUOTA}) {
          std::set<std::string> seen;
          for (const std::string& id : Ids(f, kind))
            if (!seen.insert(lower(id)).second) faults.add("reader saw " + id + " twice");
        }
        Status st;
        wbr::Owner<VolumeInfo, freeVolume> v(findVolume(f, nullptr, "vol2", BRISM_VOLUME_ANY, st));
        reads.fetch_add(1);
      }
    });
  std::atomic<int> appliersLeft{2 * kAppliersPerSystem};
  std::atomic<int> rounds{0};
  const size_t before = runs();
  for (int s = 0; s < 2; ++s)
    for (const Work& w : work[s]) {
      threads.emplace_back([&, s, w] {
        Filer* f = filers[s].get();
        for (int r = 0; r < kMaxRounds && !stop.load(); ++r) {
          if (s == 0 || !kSecondClustered)
            Round7(f, w, faults);
          else
            RoundC(f, w, faults);
          rounds.fetch_add(1);
          if (r + 1 >= kMinRounds && runs() >= before + 2 * kRunsWanted) break;
        }
        appliersLeft.fetch_sub(1);
      });
    }
  // The readers stop with the last applier.
  while (appliersLeft.load() > 0) std::this_thread::yield();
  stop.store(true);
  for (auto& t : threads) t.join();

  EXPECT_EQ(faults.list(), std::vector<std::string>{});
  EXPECT_GE(runs(), before + 2 * kRunsWanted) << "caching runs while the updates went on";
  EXPECT_GT(reads.load(), 0);
  // Once the monitor has stopped and its last run is in, every object an
  // applier added last is there once.
  Status st;
  FilerCache_shutdownKAPIUpdating(st);
  for (int s = 0; s < 2; ++s) {
    while (wbr_test::ReadEntry(kIds[s]).inProgress) std::this_thread::yield();
    for (const Work& w : work[s]) {
      EXPECT_EQ(Count(filers[s].get(), DEVICE_KIND_VOLUME, w.volume), 1) << w.volume;
      EXPECT_EQ(Count(filers[s].get(), DEVICE_KIND_LUN, w.lun), 1) << w.lun;
    }
  }
}

}  // namespace
