// A 7-mode storage system end to end, as the CIM server hosts the library:
// the stand-in registers the fake's model of a whole system, loads the test
// build of the library, waits for the cache-ready signal and reads every
// object kind through the providers' readers; each list equals the model,
// field by field. The caching run sends its requests in the run's order,
// and the cache follows the model once the refresh period has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/host_session.h"
#include "support/model_records.h"

namespace {

using wbr_test::Expected;
using wbr_test::FakeFiler;
using wbr_test::Fields;
using wbr_test::HostSession;
using wbr_test::Json;
using wbr_test::key_field;
using wbr_test::Records;

constexpr char kFailed[] = "Failed to cache the Storage System : 127.0.0.1";
constexpr char kStarted[] = "Caching the Storage System : 127.0.0.1";

wbr_test::HostOptions Host(const FakeFiler& ff) {
  wbr_test::HostOptions o;
  o.cimhost = WBR_CIMHOST;
  o.library = WBR_TESTSEAM_LIB;
  o.filers = {wbr_test::host_filer("sys7", ff.http_port(), '7')};
  return o;
}

// Every kind the providers read from the cache equals the model.
void ExpectInventory(HostSession& host, const Json& dump, int port) {
  std::map<std::string, Records> all = host.read_all();
  namespace m = wbr_test::model7;
  const Records& entry = all["sys7 entry"];
  ASSERT_TRUE(entry.ok) << entry.what;
  EXPECT_EQ(entry.items[0]["online"].as_string(), "1");
  EXPECT_EQ(entry.items[0]["rootVolumeName"].as_string(), dump["system"]["root-volume"].as_string());
  EXPECT_EQ(entry.items[0]["iscsiNodeName"].as_string(), dump["system"]["iscsi-node-name"].as_string());
  // The iSCSI service is on and a portal's interface is enabled.
  EXPECT_EQ(entry.items[0]["iscsiNodeState"].as_string(), "5");
  // The system facts.
  wbr_test::expect_records(all["sys7 sysinfo"], m::sysinfo(dump, port), key_field("systemId"), "identity");
  wbr_test::expect_records(all["sys7 ipinfo"], m::interfaces(dump), key_field("name"), "IP interface");
  wbr_test::expect_records(all["sys7 fcports"], m::fc_ports(dump, "sys7"), key_field("name"), "FC port");
  wbr_test::expect_records(all["sys7 iscsi"], m::portals(dump), key_field("interfaceName"), "iSCSI portal");
  wbr_test::expect_records(all["sys7 cifs"], {{"cifs", m::cifs(dump)}}, [](const Json&) { return "cifs"; },
                           "CIFS server");
  wbr_test::expect_records(all["sys7 cf"], {{"cf", m::failover(dump)}}, [](const Json&) { return "cf"; },
                           "failover");
  const Records& licenses = all["sys7 licenses"];
  ASSERT_TRUE(licenses.ok) << licenses.what;
  EXPECT_EQ(wbr_test::flatten(licenses.items)[""], m::licenses(dump));
  // The device tree.
  wbr_test::expect_records(all["sys7 disks"], m::disks(dump), key_field("name"), "disk");
  wbr_test::expect_records(all["sys7 aggregates"], m::aggregates(dump), key_field("name"), "aggregate");
  wbr_test::expect_records(all["sys7 volumes"], m::volumes(dump), key_field("name"), "volume");
  wbr_test::expect_records(all["sys7 luns"], m::luns(dump), key_field("path"), "LUN");
  wbr_test::expect_records(all["sys7 igroups"], m::igroups(dump), key_field("name"), "initiator group",
                           [](Fields f) { return wbr_test::sort_list(f, "mappedLUNs", "lunPath"); });
  wbr_test::expect_records(all["sys7 shares"], m::shares(dump), key_field("name"), "share");
  wbr_test::expect_records(all["sys7 localfs"], m::local_file_systems(dump), key_field("absolutePath"),
                           "local file system");
  wbr_test::expect_records(
      all["sys7 snapshots"], m::snapshots(dump),
      [](const Json& s) { return s["volume"].as_string() + "/" + s["name"].as_string(); }, "snapshot");
  // RAID groups and plexes are read one name at a time.
  for (const auto& [kind, expected] : {std::pair<std::string, Expected>{"plex", m::plexes(dump)},
                                       std::pair<std::string, Expected>{"raid", m::raid_groups(dump)}}) {
    for (const auto& [name, fields] : expected) {
      Records one = host.read("sys7", kind, name);
      wbr_test::expect_records(one, {{name, fields}}, key_field("name"), kind);
    }
  }
}

struct Scale {
  const char* name;
  std::map<std::string, std::string> keys;
};

void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }

class Inventory7 : public ::testing::TestWithParam<Scale> {};

TEST_P(Inventory7, EveryKindEqualsTheModel) {
  FakeFiler ff(wbr_test::model_options("7", GetParam().keys));
  const Json dump = ff.model();
  HostSession host(Host(ff));
  ASSERT_TRUE(host.ready()) << host.output();
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  ExpectInventory(host, dump, ff.http_port());
  EXPECT_EQ(host.finish(), 0) << host.output();
}

INSTANTIATE_TEST_SUITE_P(Scales, Inventory7,
                         ::testing::Values(Scale{"default", {}}, Scale{"thousand_volumes", {{"volumes", "1000"}}}),
                         [](const ::testing::TestParamInfo<Scale>& p) { return std::string(p.param.name); });

// ---- The requests of one caching run ----

// One request as the run's order names it: the API and its key argument
// (iterator tags are the fake's own and not named).
std::string Call(const wbr_test::FakeRequest& r) {
  for (const char* key : {"volume", "path", "object-id", "registry-key"})
    if (!r.arg(key).empty()) return r.api + " " + key + "=" + r.arg(key);
  return r.api;
}

TEST(Inventory7Run, RequestsFollowTheRunsOrderWithFanOutsAsMultisets) {
  FakeFiler ff(wbr_test::model_options("7"));
  const Json dump = ff.model();
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  host.finish();

  // The run's own requests in order; each fan-out's requests as a multiset
  // and where among the own requests they came.
  std::vector<std::string> own;
  std::map<std::string, std::multiset<std::string>> fan;
  std::map<std::string, std::set<size_t>> fan_at;
  for (const wbr_test::FakeRequest& r : ff.requests()) {
    if (!own.empty() && own.back() == "nfs-exportfs-list-rules") break;  // the run's last request
    if (r.api == "snapshot-list-info" || r.api == "lun-map-list-info") {
      fan[r.api].insert(Call(r));
      fan_at[r.api].insert(own.size());
    } else {
      own.push_back(Call(r));
    }
  }
  std::vector<std::string> want = {"system-get-version",  // the probe
                                   "system-get-version", "system-get-info", "fcp-node-get-name",
                                   "fcp-service-status", "iscsi-service-status", "cifs-status", "nfs-status",
                                   "cf-status", "snmp-get object-id=.1.3.6.1.4.1.43219.1.5.7.1.0",
                                   "disk-list-info", "net-ifconfig-get", "license-list-info",
                                   "fcp-adapter-list-info", "iscsi-node-get-name", "iscsi-portal-list-info"};
  // The portal table is scanned until a row fails, then read row by row.
  const size_t portals = dump["iscsi-portals"].size();
  for (size_t n = 1; n <= portals + 1; ++n)
    want.push_back("snmp-get object-id=.1.3.6.1.3.9999.1.3.1.1.5.1." + std::to_string(n));
  for (size_t n = 1; n <= portals; ++n)
    want.push_back("snmp-get object-id=.1.3.6.1.3.9999.1.4.1.1.2.1." + std::to_string(n));
  want.insert(want.end(), {"aggr-get-filer-info",
                           // the bulk fetch
                           "aggr-list-info", "disk-list-info", "volume-get-root-name", "volume-list-info",
                           "system-get-version", "perf-object-get-instances", "lun-list-info",
                           "lun-stats-list-info", "igroup-list-info"});
  // The tree: group element names, the iSCSI node, shares with their access
  // lists (pages until "records" is 0), NFS exports.
  for (const Json& g : dump["igroups"].items)
    want.push_back("registry-get registry-key=state.igroup.elementname." + g["initiator-group-name"].as_string());
  want.insert(want.end(), {"iscsi-node-get-name", "iscsi-service-status", "iscsi-interface-list-info",
                           "cifs-share-list-iter-start", "cifs-share-list-iter-next", "cifs-share-list-iter-next",
                           "cifs-share-list-iter-end", "cifs-share-acl-list-iter-start",
                           "cifs-share-acl-list-iter-next", "cifs-share-acl-list-iter-next",
                           "cifs-share-acl-list-iter-end", "nfs-exportfs-list-rules"});
  EXPECT_EQ(own, want);

  std::multiset<std::string> snapshots, maps;
  for (const Json& v : dump["volumes"].items) snapshots.insert("snapshot-list-info volume=" + v["name"].as_string());
  for (const Json& l : dump["luns"].items) maps.insert("lun-map-list-info path=" + l["path"].as_string());
  EXPECT_EQ(fan["snapshot-list-info"], snapshots);
  EXPECT_EQ(fan["lun-map-list-info"], maps);
  auto after = [&](const std::string& call) {
    return std::set<size_t>{size_t(std::find(want.begin(), want.end(), call) - want.begin()) + 1};
  };
  EXPECT_EQ(fan_at["snapshot-list-info"], after("volume-list-info"));
  EXPECT_EQ(fan_at["lun-map-list-info"], after("igroup-list-info"));
}

// ---- The cache follows the storage system ----

TEST(Inventory7Run, TheCacheFollowsAddedVolumesAndRemovedLunsAfterTheRefreshPeriod) {
  FakeFiler ff(wbr_test::model_options("7"));
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  ExpectInventory(host, ff.model(), ff.http_port());

  auto created = ff.post("<volume-create><containing-aggr-name>aggr2</containing-aggr-name><size>20g</size>"
                         "<volume>vol_added</volume><space-reserve>volume</space-reserve></volume-create>");
  ASSERT_NE(created.body.find("status=\"passed\""), std::string::npos) << created.body;
  const std::string gone = "/vol/vol3/lun1";
  ff.set_reply("lun-list-info", wbr_test::reply_without_lun(ff, "lun-list-info", "lun-info", gone));
  const Json changed = wbr_test::without_lun(ff.model(), gone);
  ASSERT_NE(changed["volumes"].find("name", "vol_added"), nullptr);

  ASSERT_TRUE(host.cached_after_now("sys7")) << host.output();
  ExpectInventory(host, changed, ff.http_port());
  EXPECT_EQ(host.finish(), 0) << host.output();
}

// ---- Faults during a run ----

TEST(Inventory7Run, AnUnreachableFanOutItemKeepsTheOldTreeOffline) {
  FakeFiler ff(wbr_test::model_options("7"));
  const Json dump = ff.model();
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  ff.add_script(R"({"api": "snapshot-list-info", "match": {"volume": "vol2"}, "hold": true,
                    "steps": [{"errno": 113, "reason": "No route to host"}]})");
  ASSERT_TRUE(host.wait(1, kFailed) && host.settle("sys7")) << host.output();
  Records entry = host.read("sys7", "entry");
  ASSERT_TRUE(entry.ok) << entry.what;
  EXPECT_EQ(entry.items[0]["online"].as_string(), "0");
  EXPECT_EQ(entry.items[0]["cachedOnce"].as_string(), "1");
  wbr_test::expect_records(host.read("sys7", "volumes"), wbr_test::model7::volumes(dump), key_field("name"),
                           "volume");
  EXPECT_EQ(host.finish(), 0);
  bool reported = false;
  for (const std::string& l : host.logs()) reported = reported || l.find("KAPI Blaster: Filer no longer reachable") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST(Inventory7Run, ASystemThatGoesAwayMidRunKeepsItsTreeAndComesBack) {
  FakeFiler ff(wbr_test::model_options("7"));
  const Json dump = ff.model();
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  // The next run gets as far as the aggregate list; then every connection
  // closes without a reply.
  const int64_t away = ff.add_script(R"({"api": "*", "after": {"api": "aggr-list-info"}, "hold": true,
                                         "steps": [{"close": true}]})");
  ASSERT_TRUE(host.wait(1, kFailed) && host.settle("sys7")) << host.output();
  Records entry = host.read("sys7", "entry");
  ASSERT_TRUE(entry.ok) << entry.what;
  EXPECT_EQ(entry.items[0]["online"].as_string(), "0");
  wbr_test::expect_records(host.read("sys7", "luns"), wbr_test::model7::luns(dump), key_field("path"), "LUN");
  (void)away;
  ff.clear_scripts();
  ASSERT_TRUE(host.cached(2, "sys7")) << host.output();
  ExpectInventory(host, dump, ff.http_port());
  EXPECT_EQ(host.finish(), 0);
}

TEST(Inventory7Run, ReadersDuringARefreshSeeTheOldTreeOrTheNewOneNeverAMixture) {
  FakeFiler ff(wbr_test::model_options("7"));
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  const Expected before = wbr_test::model7::volumes(ff.model());
  ASSERT_NE(ff.post("<volume-create><containing-aggr-name>aggr0</containing-aggr-name><size>10g</size>"
                    "<volume>vol_during</volume><space-reserve>none</space-reserve></volume-create>")
                .body.find("passed"),
            std::string::npos);
  const Expected after = wbr_test::model7::volumes(ff.model());
  // From now until the run after the next one starts: the next run and its
  // swap happen while the provider reads.
  std::vector<Records> reads = host.read_while(3, "sys7", "volumes", kStarted);
  size_t old_reads = 0, new_reads = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i));
    const bool is_new = reads[i].find("name", "vol_during") != nullptr;
    (is_new ? new_reads : old_reads)++;
    if (!is_new && new_reads > 0) ADD_FAILURE() << "an old tree after the new one";
    wbr_test::expect_records(reads[i], is_new ? after : before, key_field("name"), "volume");
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(old_reads, 0u);
  EXPECT_GT(new_reads, 0u);
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
