// The 7-mode bulk fetch (newFilerKAPIStackInfo) of a large system served
// by the fake storage system from generated fixtures. Wall time is split
// into the fake's service time (its CPU time), the library's own time (this
// process's CPU time, workers included) and the fixed 2 s polls of the
// fan-outs: from the fake's request log, the time from each fan-out's last
// request to the fetch's next request (or its return).
//
// Args: volumes, LUNs, whether the lists carry the per-object facts (then
// only the snapshot-list and LUN-mapping fan-outs run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "bench_clock.h"
#include "kapi_internal.h"
#include "support/fakefiler.h"
#include "support/test_env.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/kapi.h"

namespace {

constexpr uint16_t kThreads = 20;  // the cache's default thread setting

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string Results(const std::string& inner) { return "<results status=\"passed\">" + inner + "</results>"; }

// A 7-mode system of `volumes` volumes in 10 aggregates and `luns` LUNs.
void MakeFixtures(const std::string& dir, int volumes, int luns, bool carry) {
  std::string aggrs = "<aggregates>";
  for (int a = 0; a < 10; ++a)
    aggrs += "<aggr-info><name>aggr" + std::to_string(a) + "</name><uuid>u" + std::to_string(a) +
             "</uuid><plexes><plex-info><name>/aggr" + std::to_string(a) + "/plex0</name></plex-info></plexes>"
             "</aggr-info>";
  Write(dir + "/aggr-list-info.xml", Results(aggrs + "</aggregates>"));
  std::string disks = "<disk-details>";
  for (int d = 0; d < 140; ++d)
    disks += "<disk-detail-info><name>0a." + std::to_string(d) + "</name><raid-state>present</raid-state>"
             "</disk-detail-info>";
  Write(dir + "/disk-list-info.xml", Results(disks + "</disk-details>"));
  Write(dir + "/volume-get-root-name.xml", Results("<volume>vol0</volume>"));
  std::string vols = "<volumes>";
  for (int v = 0; v < volumes; ++v)
    vols += "<volume-info><name>vol" + std::to_string(v) + "</name><uuid>vu" + std::to_string(v) +
            "</uuid><type>flex</type><containing-aggregate>aggr" + std::to_string(v % 10) +
            "</containing-aggregate><state>online</state><size-total>1073741824</size-total>" +
            (carry ? "<snapshot-percent-reserved>5</snapshot-percent-reserved>" : "") + "</volume-info>";
  Write(dir + "/volume-list-info.xml", Results(vols + "</volumes>"));
  Write(dir + "/snapshot-get-reserve.xml", Results("<percent-reserved>5</percent-reserved>"));
  Write(dir + "/snapshot-list-info.xml",
        Results("<snapshots><snapshot-info><name>hourly.0</name></snapshot-info></snapshots>"));
  std::string perf = "<instances>";
  for (int v = 0; v < volumes; ++v)
    perf += "<instance-data><name>vol" + std::to_string(v) +
            "</name><counters><counter-data><name>wv_fsinfo_blks_total</name><value>131072</value>"
            "</counter-data></counters></instance-data>";
  Write(dir + "/perf-object-get-instances.xml", Results(perf + "</instances>"));
  std::string lunList = "<luns>", stats = "<lun-stats>";
  for (int l = 0; l < luns; ++l) {
    std::string path = "/vol/vol" + std::to_string(l % volumes) + "/lun" + std::to_string(l);
    lunList += "<lun-info><path>" + path + "</path><uuid>lu" + std::to_string(l) +
               "</uuid><size>1048576</size><online>true</online><mapped>true</mapped>" +
               (carry ? "<serial-number>SN" + std::to_string(l) +
                            "</serial-number><size-used>4096</size-used>"
                            "<is-space-reservation-enabled>true</is-space-reservation-enabled>"
                      : "") +
               "</lun-info>";
    stats += "<lun-stats-info><path>" + path + "</path><block-size>512</block-size></lun-stats-info>";
  }
  Write(dir + "/lun-list-info.xml", Results(lunList + "</luns>"));
  Write(dir + "/lun-stats-list-info.xml", Results(stats + "</lun-stats>"));
  Write(dir + "/lun-get-space-reservation-info.xml", Results("<is-enabled>true</is-enabled>"));
  Write(dir + "/lun-get-serial-number.xml", Results("<serial-number>SN-0001</serial-number>"));
  Write(dir + "/lun-get-occupied-size.xml", Results("<occupied-size>4096</occupied-size>"));
  Write(dir + "/igroup-list-info.xml",
        Results("<initiator-groups><initiator-group-info><initiator-group-name>ig1</initiator-group-name>"
                "<initiators/></initiator-group-info></initiator-groups>"));
  Write(dir + "/lun-map-list-info.xml",
        Results("<initiator-groups><initiator-group-info><initiator-group-name>ig1</initiator-group-name>"
                "<lun-id>0</lun-id></initiator-group-info></initiator-groups>"));
}

// One fake (and its fixtures) per system shape, kept for the whole run.
struct System {
  wbr_test::TempDir dir;
  std::unique_ptr<wbr_test::FakeFiler> fake;
};

System& SystemFor(int volumes, int luns, bool carry) {
  static std::map<std::tuple<int, int, bool>, std::unique_ptr<System>> systems;
  auto& s = systems[{volumes, luns, carry}];
  if (!s) {
    s = std::make_unique<System>();
    MakeFixtures(s->dir.path(), volumes, luns, carry);
    wbr_test::FakeFilerOptions o;
    o.fixture_dirs.push_back(s->dir.path());
    s->fake = std::make_unique<wbr_test::FakeFiler>(o);
  }
  return *s;
}

using bench_clock::ProcessCpuSeconds;
using bench_clock::SelfCpuSeconds;

// The fan-outs' requests, by the step of the fetch that sends them.
int FanOutOf(const std::string& api) {
  if (api == "snapshot-get-reserve" || api == "snapshot-list-info") return 0;
  if (api == "perf-object-get-instances") return 1;  // per volume on 8.2 only
  if (api.rfind("lun-get-", 0) == 0) return 2;
  if (api == "lun-map-list-info") return 3;
  return -1;
}

// Seconds from each fan-out's last request to the next request of the
// fetch, or to its end: the owner's wait for its next poll.
double PollSlack(wbr_test::FakeFiler& ff, double end) {
  std::vector<wbr_test::FakeRequest> log = ff.requests();
  double slack = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    int f = FanOutOf(log[i].api);
    if (f < 0 || (f == 1 && log[i].arg("instance").empty())) continue;
    bool last = i + 1 == log.size() || FanOutOf(log[i + 1].api) != f;
    if (last) slack += (i + 1 < log.size() ? log[i + 1].time : end) - log[i].time;
  }
  return slack;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_BulkFetch(benchmark::State& state) {
  int volumes = static_cast<int>(state.range(0));
  int luns = static_cast<int>(state.range(1));
  bool carry = state.range(2) != 0;
  System& sys = SystemFor(volumes, luns, carry);
  wbr_test::FakeFiler& ff = *sys.fake;

  Filer filer{};
  filer.systemId = const_cast<char*>("bench");
  filer.host = const_cast<char*>("127.0.0.1");
  filer.user = const_cast<char*>(ff.user().c_str());
  filer.password = const_cast<char*>(ff.password().c_str());
  filer.port = ff.http_port();
  filer.connection = _createServerInfo(filer.host, filer.user, filer.password, 0, 0, filer.port, __FILE__, __LINE__);

  double fakeCpu = 0, libCpu = 0, slack = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ff.clear_log();
    state.ResumeTiming();
    double f0 = ProcessCpuSeconds(ff.pid()), l0 = SelfCpuSeconds();
    BRISMStatus st = BRISM_STATUS_INIT;
    FilerKAPIInfo* info = newFilerKAPIStackInfo(&filer, filer.connection, kThreads, &continueAlwaysFn, &st);
    double end = Now();
    fakeCpu += ProcessCpuSeconds(ff.pid()) - f0;
    libCpu += SelfCpuSeconds() - l0;
    if (info == nullptr) state.SkipWithError(st.message ? st.message : "fetch failed");
    freeFilerKAPIInfo(info);
    clearBRISMStatus(&st);
    state.PauseTiming();
    slack += PollSlack(ff, end);
    state.ResumeTiming();
  }
  destroyServerInfo(filer.connection);
  double n = static_cast<double>(state.iterations());
  state.counters["fake_cpu_s"] = fakeCpu / n;
  state.counters["lib_cpu_s"] = libCpu / n;
  state.counters["poll_wait_s"] = slack / n;
  // Per-object requests the fan-outs send.
  double perObject = carry ? volumes + luns : 2.0 * volumes + 4.0 * luns;
  state.counters["fanout_requests"] = perObject;
  state.counters["lib_cpu_us_per_request"] = libCpu / n / (perObject + 9) * 1e6;
}

// The scale with the facts in the lists; every fan-out at a tenth.
BENCHMARK(BM_BulkFetch)
    ->ArgNames({"volumes", "luns", "carry"})
    ->Args({10000, 20000, 1})
    ->Args({1000, 2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
