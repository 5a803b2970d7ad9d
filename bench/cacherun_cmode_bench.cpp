// A caching run of a cluster-mode storage system of 10,000 volumes and
// 20,000 LUNs, served by the fake's model: the run's wall time against
// what it cannot do without, the fake's service time plus the fixed waits
// (the local-file-system fan-out's owner looks every 2 seconds); and the
// library's peak memory during the run and what the tree keeps.
//
// The fake's service time is the wall time of the run's own requests sent
// again by a bare client (a new connection each, as the library makes;
// the fan-out's requests by as many threads as the library's workers).
// Its CPU seconds are reported too: threads waiting for the interpreter
// make its wall time the larger.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/devicecontext.h"

namespace {

int Always(BRISMStatus*) { return 1; }

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using bench_clock::ProcessCpuSeconds;
using bench_clock::SelfCpuSeconds;

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
double StatusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1));
  return 0;
}

// The high-water mark of the resident set starts again from now.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// From the fan-out's last request to the run's next one: the owner's wait
// for its next look.
double PollSlack(wbr_test::FakeFiler& ff) {
  const std::vector<wbr_test::FakeRequest> log = ff.requests();
  double last = -1;
  for (const auto& q : log)
    if (q.api == "qtree-list-iter" && q.time > last) last = q.time;
  for (const auto& q : log)
    if (last >= 0 && q.api != "qtree-list-iter" && q.time >= last) return q.time - last;
  return 0;
}

constexpr int kDirWorkers = 10;  // the local-file-system fan-out's own limit

// Sends the logged requests again and returns the seconds they took.
double Replay(wbr_test::FakeFiler& ff) {
  const std::vector<wbr_test::FakeRequest> log = ff.requests();
  auto send = [&](const wbr_test::FakeRequest& q) {
    const std::string http = "POST " + q.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(q.body.size()) + "\r\n\r\n" + q.body;
    if (wbr_test::raw_exchange(ff.http_port(), http).status != 200) std::fprintf(stderr, "replay: no reply\n");
  };
  const double t0 = Now();
  for (size_t i = 0; i < log.size();) {
    if (log[i].api != "qtree-list-iter") {
      send(log[i++]);
      continue;
    }
    size_t end = i;
    while (end < log.size() && log[end].api == "qtree-list-iter") ++end;
    std::atomic<size_t> next{i};
    std::vector<std::thread> workers;
    for (int w = 0; w < kDirWorkers; ++w)
      workers.emplace_back([&] {
        for (size_t k = next++; k < end; k = next++) send(log[k]);
      });
    for (auto& t : workers) t.join();
    i = end;
  }
  return Now() - t0;
}

void BM_ClusterCachingRun(benchmark::State& state) {
  const int volumes = static_cast<int>(state.range(0));
  const int luns = static_cast<int>(state.range(1));
  wbr_test::FakeFilerOptions options = wbr_test::model_options(
      "cluster", {{"volumes", std::to_string(volumes)}, {"luns", std::to_string(luns)}});
  options.user = "";  // the replay sends no credentials
  wbr_test::FakeFiler ff(options);
  auto filer = wbr_test::NewFiler("bench", ff.http_port(), 1);
  double wall = 0, fakeCpu = 0, libCpu = 0, slack = 0, serve = 0, peak = 0, kept = 0;
  size_t volumeNodes = 0, lunNodes = 0, requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ff.control("POST", "/reset");  // quotas as they were, the log empty
    ResetPeak();
    const double rss0 = StatusKB("VmRSS");
    const size_t heap0 = mallinfo2().uordblks;
    state.ResumeTiming();
    const double t0 = Now(), f0 = ProcessCpuSeconds(ff.pid()), l0 = SelfCpuSeconds();
    BRISMStatus st = BRISM_STATUS_INIT;
    FilerSpecificData facts{};
    FilerDevices tree{};
    setFilerSpecificDataToDefaults(filer.get(), &facts, &st);
    setFilerDeviceListsToDefaults(&tree, &st);
    cacheFilerFromKAPI(filer.get(), filer->connection, 20, Always, &facts, &tree, &st);
    wall += Now() - t0;
    fakeCpu += ProcessCpuSeconds(ff.pid()) - f0;
    libCpu += SelfCpuSeconds() - l0;
    state.PauseTiming();
    peak = (StatusKB("VmHWM") - rss0) / 1024;
    kept = static_cast<double>(mallinfo2().uordblks - heap0) / (1024 * 1024);
    if (checkStatus(&st)) state.SkipWithError(st.message != nullptr ? st.message : "run failed");
    volumeNodes = DeviceNodeList_getLength(tree.lists[DEVICE_KIND_VOLUME]);
    lunNodes = DeviceNodeList_getLength(tree.lists[DEVICE_KIND_LUN]);
    slack += PollSlack(ff);
    requests = ff.requests().size();
    serve += Replay(ff);
    clearFilerDevices(&tree);
    clearFilerSpecificData(&facts);
    clearBRISMStatus(&st);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / n;
  state.counters["fake_service_s"] = serve / n;
  state.counters["fake_cpu_s"] = fakeCpu / n;
  state.counters["fixed_waits_s"] = slack / n;
  state.counters["ratio"] = wall / (serve + slack);
  state.counters["lib_cpu_s"] = libCpu / n;
  state.counters["peak_rss_mib"] = peak;
  state.counters["tree_heap_mib"] = kept;
  state.counters["volume_nodes"] = static_cast<double>(volumeNodes);
  state.counters["lun_nodes"] = static_cast<double>(lunNodes);
  state.counters["requests"] = static_cast<double>(requests);
}

BENCHMARK(BM_ClusterCachingRun)
    ->ArgNames({"volumes", "luns"})
    ->Args({10000, 20000})
    ->Args({1000, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
