// The library as a CIM server hosts it: the stand-in (cimhost, plain C)
// registers fake storage systems in a filer-list file, dlopens the test
// build of the library, waits for the cache-ready signal, reads the facts
// through the exported getters and dlcloses within a bound. The test build
// runs every wait of the library at a thousandth of its length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/test_env.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::FakeFilerOptions;

FakeFilerOptions Mode(const char* dir) {
  FakeFilerOptions o;
  o.fixture_dirs = {std::string(WBR_SOURCE_DIR) + "/tests/data/cache/" + dir};
  o.default_fixtures = false;
  return o;
}

struct HostRun {
  int status = -1;
  std::string out;
  std::map<std::string, std::string> systems, sysinfo, facts, mirrors;  // id -> rest of the line
  std::vector<std::string> mirror_lines;                                  // "ID SOURCE ...", in order
  std::vector<std::string> logs, seen, missing;
  double ready_ms = -1, unload_ms = -1;
  int readies = 0, unloads = 0;
  bool has_log(const std::string& text) const {
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

struct HostOptions {
  std::vector<std::string> filers;  // ID,HOST,PORT,MODE[,USER,PASSWORD]
  std::vector<std::string> wait_texts;
  int cycles = 1;
  std::string env;  // extra NAME=VALUE words
  double ready_timeout = 30, unload_timeout = 20;
  // Every wait of the library lasts this share of its length. At 0.001 the
  // ready signal's polling bound (185 s) passes in 185 ms; where the signal
  // must follow the caching, 0.01 leaves 1.85 s for it.
  double scale = 0.001;
  bool mirrors = false;  // also list the mirror relations with the broker
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

HostRun RunHost(const HostOptions& o) {
  static std::atomic<int> serial{0};
  wbr_test::TempDir home;
  std::ostringstream cmd;
  const std::string shm = "/wbr-cimhost-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++serial);
  cmd << "env QUORIL_DIR=" << Quote(home.path()) << " WBR_TEST_TIME_SCALE=" << o.scale << " WBR_TEST_SHM_NAME=" << shm
      << " " << o.env << " " << WBR_CIMHOST << " --lib " << WBR_TESTSEAM_LIB << " --home " << Quote(home.path())
      << " --shm " << shm << " --cycles " << o.cycles << " --ready-timeout " << o.ready_timeout
      << " --unload-timeout " << o.unload_timeout;
  for (const auto& f : o.filers) cmd << " --filer " << Quote(f);
  for (const auto& t : o.wait_texts) cmd << " --wait-text " << Quote(t);
  if (o.mirrors) cmd << " --mirrors";
  HostRun r;
  r.out = wbr_test::run_command(cmd.str() + " 2>&1", &r.status);
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    auto rest = [&](size_t n) { return line.substr(n); };
    auto split = [&](size_t n, std::map<std::string, std::string>& to) {
      std::string s = rest(n);
      to[s.substr(0, s.find(' '))] = s.substr(s.find(' ') + 1);
    };
    if (line.rfind("system: ", 0) == 0) split(8, r.systems);
    else if (line.rfind("sysinfo: ", 0) == 0) split(9, r.sysinfo);
    else if (line.rfind("facts: ", 0) == 0) split(7, r.facts);
    else if (line.rfind("mirrors: ", 0) == 0) split(9, r.mirrors);
    else if (line.rfind("mirror: ", 0) == 0) r.mirror_lines.push_back(rest(8));
    else if (line.rfind("log: ", 0) == 0) r.logs.push_back(rest(5));
    else if (line.rfind("seen: ", 0) == 0) r.seen.push_back(rest(6));
    else if (line.rfind("missing: ", 0) == 0) r.missing.push_back(rest(9));
    else if (line.rfind("ready: ", 0) == 0 && line.find("timeout") == std::string::npos) {
      r.ready_ms = std::stod(rest(7));
      ++r.readies;
    } else if (line.rfind("unload: ", 0) == 0) {
      r.unload_ms = std::stod(rest(8));
      ++r.unloads;
    }
  }
  return r;
}

std::string Filer(const std::string& id, int port, char mode, const std::string& password = "secret") {
  return id + ",127.0.0.1," + std::to_string(port) + "," + mode + ",admin," + password;
}

// The facts the stand-in should print for a model system, from its dump
// and the limit rule for its model and release.
std::string ExpectedSystem(const wbr_test::Json& sys, int online, int clustered) {
  std::string version = sys["version"].as_string();
  return "locked=1 online=" + std::to_string(online) + " cached=1 clustered=" + std::to_string(clustered) +
         " version=" + (clustered ? "8.3.0" : "7.3.6") + " text=" + version +
         (clustered ? " maxvolumes=0 maxluns=0" : " maxvolumes=500 maxluns=2048");
}

TEST(CimHost, BothModesAreCachedAndReadThroughTheGetters) {
  FakeFiler seven(wbr_test::model_options("7")), cluster(wbr_test::model_options("cluster"));
  const wbr_test::Json s7 = seven.model()["system"], sc = cluster.model()["system"];
  HostOptions o;
  o.filers = {Filer("sys7", seven.http_port(), '7'), Filer("sysc", cluster.http_port(), 'c')};
  o.wait_texts = {"Successfully cached the Storage System : 127.0.0.1"};
  o.scale = 0.01;
  HostRun r = RunHost(o);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_GE(r.ready_ms, 0) << r.out;
  EXPECT_EQ(r.systems["sys7"], ExpectedSystem(s7, 1, 0));
  EXPECT_EQ(r.sysinfo["sys7"], "valid=1 model=" + s7["system-model"].as_string() + " id=" +
                                   s7["system-id"].as_string() + " name=" + s7["system-name"].as_string() +
                                   " serial=" + s7["system-serial-number"].as_string() + " revision=" +
                                   s7["system-revision"].as_string() + " prodtype=" + s7["prod-type"].as_string() +
                                   " host=127.0.0.1 port=" + std::to_string(seven.http_port()));
  EXPECT_EQ(r.systems["sysc"], ExpectedSystem(sc, 1, 1));
  EXPECT_EQ(r.sysinfo["sysc"], "valid=1 model=Empty id=" + sc["uuid"].as_string() + " name=" +
                                   sc["vserver-name"].as_string() +
                                   " serial=Empty revision=Empty prodtype=Empty host=127.0.0.1 port=" +
                                   std::to_string(cluster.http_port()));
  // The protocol services through the exported getters.
  const std::string services = "fcp=1 iscsi=1 nfs=1 cifs=up " + sc["cifs-server"].as_string() +
                               " failover=1/connected fs=10 spares=0 ";
  EXPECT_EQ(r.facts["sysc"].rfind(services, 0), 0u) << r.facts["sysc"];
  EXPECT_TRUE(r.has_log("debug|Filer Cache: |Caching the Storage System : 127.0.0.1")) << r.out;
  // Posted while the library was loading, before any callback existed.
  EXPECT_FALSE(r.has_log("Setting the Cache Refresh Duration")) << r.out;
}

// The mirror listing as a provider calls it from the server: the server's
// broker goes in, and a failed listing reaches only that broker's log.
TEST(CimHost, MirrorRelationsWithTheServersBroker) {
  FakeFiler seven(wbr_test::model_options("7")), cluster(wbr_test::model_options("cluster"));
  cluster.fail_times("tandrel-get-status", 13040, "mirror %s down");
  HostOptions o;
  o.filers = {Filer("sys7", seven.http_port(), '7'), Filer("sysc", cluster.http_port(), 'c')};
  o.mirrors = true;
  HostRun r = RunHost(o);
  ASSERT_EQ(r.status, 0) << r.out;
  const wbr_test::Json model = seven.model();
  std::vector<std::string> want;
  for (const wbr_test::Json& t : model["tandrels"].items)
    want.push_back("sys7 " + t["source-location"].as_string() + " " + t["destination-location"].as_string() + " " +
                   t["state"].as_string() + " " + t["status"].as_string() + " " +
                   std::to_string(t["mirror-timestamp"].as_int()));
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(r.mirror_lines, want);
  EXPECT_EQ(r.mirrors["sys7"], "ok");
  EXPECT_EQ(r.mirrors["sysc"], "ok") << "a failed listing is no failure of the call";
  std::vector<std::string> logged;
  for (const auto& l : r.logs)
    if (l.rfind("broker|", 0) == 0) logged.push_back(l);
  EXPECT_EQ(logged, std::vector<std::string>{"broker|severity 1|mirror %s down - With storage system 127.0.0.1."})
      << r.out;
}

TEST(CimHost, SystemsThatFailTheProbeStayOffline) {
  FakeFiler stall(Mode("7mode")), garbage(Mode("7mode"));
  stall.add_script(R"({"api": "system-get-version", "hold": true, "steps": [{"delay": 3}]})");
  garbage.add_script(R"({"api": "system-get-version", "hold": true, "steps": [{"garbage": true}]})");
  const int down = wbr_test::closed_port();
  struct Row {
    const char* what;
    int port;
    const char* password;
    std::string reason;
  } rows[] = {
      {"unreachable", down, "secret", "Can't connect to host (err=111). - With storage system"},
      {"401", stall.http_port(), "wrong", "HTTP POST - Authorization failed with storage system"},
      {"stalls past the time-out", stall.http_port(), "secret", "HTTP POST - Timed out - With storage system"},
      {"garbage", garbage.http_port(), "secret", "HTTP POST - failed, status code = 0 - With storage system"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string warning = "in setErrorBRISMI(): Filer return: " + row.reason + " 127.0.0.1.";
    HostOptions o;
    o.filers = {Filer("sys", row.port, '7', row.password)};
    o.wait_texts = {warning};
    o.env = "BRISMI_TIMEOUT_SEC=1";
    HostRun r = RunHost(o);
    ASSERT_EQ(r.status, 0) << r.out;
    // Never cached: the signal came after the bounded polling.
    EXPECT_EQ(r.systems["sys"],
              "locked=1 online=0 cached=0 clustered=0 version=7.3.0 text=- maxvolumes=200 maxluns=1048");
    EXPECT_EQ(r.sysinfo["sys"],
              "valid=0 model=unknown id=sys name=unknown serial=unknown revision=unknown prodtype=unknown "
              "host=127.0.0.1 port=" + std::to_string(row.port));
    EXPECT_TRUE(r.has_log("warning|BRISMStatus|At ")) << r.out;
    EXPECT_FALSE(r.has_log("Successfully cached")) << r.out;
  }
}

TEST(CimHost, SystemThatDisappearsKeepsItsFactsOffline) {
  FakeFiler ff(wbr_test::model_options("7"));
  const wbr_test::Json sys = ff.model()["system"];
  // The probe and the two version reads of the first run (the facts' and
  // the bulk fetch's) pass; then the system closes every probe's connection
  // without a reply.
  ff.add_script(R"({"api": "system-get-version", "hold": true, "steps": [{"repeat": 3}, {"close": true}]})");
  HostOptions o;
  o.filers = {Filer("sys", ff.http_port(), '7')};
  // The second failed probe follows the first one's offline marking.
  const std::string failed = "in setErrorBRISMI(): Filer return: HTTP POST - ";
  o.wait_texts = {"Successfully cached the Storage System : 127.0.0.1", failed, failed};
  HostRun r = RunHost(o);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.systems["sys"], ExpectedSystem(sys, 0, 0));
  EXPECT_EQ(r.sysinfo["sys"].rfind("valid=1 model=" + sys["system-model"].as_string() + " ", 0), 0u);
}

TEST(CimHost, UnloadWaitsForARunningCachingThreadWithinItsBound) {
  FakeFiler ff(Mode("7mode"));
  ff.add_script(R"({"api": "system-get-version", "hold": true, "steps": [{"delay": 1.5}]})");
  HostOptions o;
  o.filers = {Filer("sys", ff.http_port(), '7')};
  o.env = "BRISMI_TIMEOUT_SEC=5";
  o.unload_timeout = 10;  // the request time-out and its margin
  HostRun r = RunHost(o);
  ASSERT_EQ(r.status, 0) << r.out;
  // The signal came before the probe's reply, so the probe was in flight.
  EXPECT_EQ(r.systems["sys"].substr(0, 27), "locked=1 online=0 cached=0 ");
  EXPECT_GT(r.unload_ms, 100) << "unload waited for the caching thread";
}

TEST(CimHost, LoadsAndUnloadsRepeatedlyInOneProcess) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  HostOptions o;
  o.filers = {Filer("sysc", ff.http_port(), 'c')};
  o.cycles = 3;
  o.scale = 0.01;
  HostRun r = RunHost(o);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.readies, 3) << r.out;
  EXPECT_EQ(r.unloads, 3) << r.out;
  EXPECT_EQ(r.systems["sysc"].substr(0, 27), "locked=1 online=1 cached=1 ") << r.out;
}

}  // namespace
