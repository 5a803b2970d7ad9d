// A cluster-mode storage system end to end, as the CIM server hosts the
// library: the stand-in registers the fake's model of a whole system,
// loads the test build of the library, waits for the cache-ready signal
// and reads every object kind through the providers' readers; each list
// equals the model, field by field. The caching run sends its requests in
// the run's order, the cache follows the model once the refresh period
// has passed, and a run that cannot read the root volume's name keeps the
// old tree, offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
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

// The model of a cluster-mode system that, like a real one, answers only
// the attributes it is asked for.
wbr_test::FakeFilerOptions Model(std::map<std::string, std::string> keys = {}) {
  keys["desired"] = "honour";
  return wbr_test::model_options("cluster", keys);
}

wbr_test::HostOptions Host(const FakeFiler& ff) {
  wbr_test::HostOptions o;
  o.cimhost = WBR_CIMHOST;
  o.library = WBR_TESTSEAM_LIB;
  o.filers = {wbr_test::host_filer("vs1", ff.http_port(), 'c')};
  return o;
}

// Every kind the providers read from the cache equals the model (dumped
// after the run).
void ExpectInventory(HostSession& host, const Json& dump, int port) {
  std::map<std::string, Records> all = host.read_all();
  namespace m = wbr_test::modelC;
  const Records& entry = all["vs1 entry"];
  ASSERT_TRUE(entry.ok) << entry.what;
  EXPECT_EQ(entry.items[0]["online"].as_string(), "1");
  EXPECT_EQ(entry.items[0]["rootVolumeName"].as_string(), dump["system"]["root-volume"].as_string());
  EXPECT_EQ(entry.items[0]["iscsiNodeName"].as_string(), dump["system"]["iscsi-node-name"].as_string());
  EXPECT_EQ(entry.items[0]["iscsiNodeState"].as_string(), "0");
  // The system facts.
  wbr_test::expect_records(all["vs1 sysinfo"], m::sysinfo(dump, port), key_field("systemId"), "identity");
  wbr_test::expect_records(all["vs1 cifs"], {{"cifs", m::cifs(dump)}}, [](const Json&) { return "cifs"; },
                           "CIFS server");
  wbr_test::expect_records(all["vs1 cf"], {{"cf", m::failover()}}, [](const Json&) { return "cf"; }, "failover");
  wbr_test::expect_records(all["vs1 ipinfo"], m::interfaces(dump), key_field("name"), "IP interface");
  wbr_test::expect_records(all["vs1 fcports"], m::fc_ports(dump, "vs1"), key_field("name"), "FC port");
  wbr_test::expect_records(all["vs1 iscsi"], m::portals(dump), key_field("interfaceName"), "iSCSI portal");
  const Records& licenses = all["vs1 licenses"];
  ASSERT_TRUE(licenses.ok) << licenses.what;
  EXPECT_EQ(wbr_test::flatten(licenses.items)[""], m::licenses(dump));
  // No storage hierarchy.
  for (const char* kind : {"disks", "aggregates"}) {
    const Records& none = all[std::string("vs1 ") + kind];
    ASSERT_TRUE(none.ok) << kind << ": " << none.what;
    EXPECT_EQ(none.size(), 0u) << kind;
  }
  // The device tree.
  wbr_test::expect_records(all["vs1 volumes"], m::volumes(dump), key_field("name"), "volume");
  wbr_test::expect_records(
      all["vs1 snapshots"], m::snapshots(dump),
      [](const Json& s) { return s["volume"].as_string() + "/" + s["name"].as_string(); }, "snapshot");
  wbr_test::expect_records(all["vs1 localfs"], m::local_file_systems(dump), key_field("absolutePath"),
                           "local file system");
  wbr_test::expect_records(all["vs1 shares"], m::shares(dump), key_field("name"), "share");
  wbr_test::expect_records(all["vs1 quotas"], m::quotas(dump), key_field("quotaTarget"), "quota");
  wbr_test::expect_records(all["vs1 luns"], m::luns(dump), key_field("path"), "LUN");
  wbr_test::expect_records(all["vs1 igroups"], m::igroups(dump), key_field("name"), "initiator group",
                           [](Fields f) { return wbr_test::sort_list(f, "mappedLUNs", "lunPath"); });
}

struct Scale {
  const char* name;
  std::map<std::string, std::string> keys;
};

void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }

class InventoryC : public ::testing::TestWithParam<Scale> {};

TEST_P(InventoryC, EveryKindEqualsTheModel) {
  FakeFiler ff(Model(GetParam().keys));
  HostSession host(Host(ff));
  ASSERT_TRUE(host.ready()) << host.output();
  ASSERT_TRUE(host.cached(1, "vs1")) << host.output();
  const Json dump = ff.model();
  // The model's own shapes the comparison relies on.
  ASSERT_FALSE(wbr_test::modelC::shares(dump).empty());
  ASSERT_FALSE(wbr_test::modelC::quotas(dump).empty());
  ExpectInventory(host, dump, ff.http_port());
  EXPECT_EQ(host.finish(), 0) << host.output();
}

INSTANTIATE_TEST_SUITE_P(Scales, InventoryC,
                         ::testing::Values(Scale{"default", {}}, Scale{"thousand_volumes", {{"volumes", "1000"}}}),
                         [](const ::testing::TestParamInfo<Scale>& p) { return std::string(p.param.name); });

// ---- The requests of one caching run ----

// One request as the run's order names it: the API and its key argument.
std::string Call(const wbr_test::FakeRequest& r) {
  for (const char* key : {"volume", "object-id"})
    if (!r.arg(key).empty()) return r.api + " " + key + "=" + r.arg(key);
  return r.api;
}

TEST(InventoryCRun, RequestsFollowTheRunsOrderWithTheQtreeFanOutAsAMultiset) {
  FakeFiler ff(Model());
  const Json before = ff.model();
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "vs1")) << host.output();
  host.finish();

  std::vector<std::string> own;
  std::multiset<std::string> qtrees;
  std::set<size_t> qtrees_at;
  for (const wbr_test::FakeRequest& r : ff.requests()) {
    if (!own.empty() && own.back() == "lun-map-get-iter") break;  // the run's last request
    if (r.api == "qtree-list-iter") {
      qtrees.insert(r.body.substr(r.body.find("<qtree-list-iter")));
      qtrees_at.insert(own.size());
    } else {
      own.push_back(Call(r));
    }
  }
  std::vector<std::string> want = {"system-get-version",  // the probe
                                   // the facts
                                   "system-get-version", "vserver-get", "fcp-node-get-name", "fcp-service-status",
                                   "iscsi-service-status", "cifs-server-get-iter", "cifs-options-get-iter",
                                   "nfs-status", "net-interface-get-iter", "feature-status-list-info",
                                   "fcp-interface-get-iter", "iscsi-node-get-name", "iscsi-interface-get-iter",
                                   // the tree
                                   "iscsi-node-get-name", "volume-get-root-name", "volume-get-iter",
                                   "snapshot-get-iter", "cifs-share-get-iter", "cifs-share-access-control-get-iter",
                                   "quota-list-entries-iter"};
  // The volumes with quota rules, in the tree's order: quotas that are on
  // are resized (the job ends at its first poll), those that are off are
  // switched on and polled until on.
  for (const Json& v : before["volumes"].items) {
    const std::string name = v["name"].as_string();
    const Json& state = before["quota-status"][name];
    if (v["is-vserver-root"].as_bool() || state.is_null()) continue;
    want.push_back("quota-status volume=" + name);
    if (state.as_string() == "on")
      want.insert(want.end(), {"quota-resize volume=" + name, "job-get"});
    else
      want.insert(want.end(), {"quota-on volume=" + name, "quota-status volume=" + name});
  }
  want.insert(want.end(), {"quota-report-iter", "lun-get-iter", "igroup-get-iter", "lun-map-get-iter"});
  EXPECT_EQ(own, want);

  // One qtree listing per volume that can hold local file systems, all
  // between the snapshots and the shares.
  std::multiset<std::string> eligible;
  for (const Json& v : before["volumes"].items) {
    const std::string type = v["type"].as_string();
    if (v["is-vserver-root"].as_bool() || type == "dp" || type == "tmp") continue;
    eligible.insert(v["name"].as_string());
  }
  std::multiset<std::string> asked;
  for (const std::string& body : qtrees) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(body, m, std::regex("<query><qtree-info><volume>([^<]*)</volume>"))) << body;
    asked.insert(m[1]);
  }
  EXPECT_EQ(asked, eligible);
  const size_t shares_at = size_t(std::find(want.begin(), want.end(), "cifs-share-get-iter") - want.begin());
  EXPECT_EQ(qtrees_at, std::set<size_t>{shares_at});
}

// ---- The cache follows the storage system ----

TEST(InventoryCRun, TheCacheFollowsAddedVolumesAndRemovedLunsAfterTheRefreshPeriod) {
  FakeFiler ff(Model());
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "vs1")) << host.output();
  ExpectInventory(host, ff.model(), ff.http_port());

  auto created = ff.post("<volume-create><containing-aggr-name>aggr1</containing-aggr-name><size>20g</size>"
                         "<volume>vol_added</volume><space-reserve>none</space-reserve></volume-create>");
  ASSERT_NE(created.body.find("status=\"passed\""), std::string::npos) << created.body;
  // A mapped LUN the cache holds goes away.
  const Json before = ff.model();
  ASSERT_GT(before["lun-maps"].size(), 0u);
  const std::string gone = before["lun-maps"].items.back()["path"].as_string();
  ASSERT_EQ(wbr_test::modelC::luns(before).count(gone), 1u) << gone;
  // Its mappings go with it.
  ff.set_reply("lun-get-iter", wbr_test::reply_without_lun(ff, "lun-get-iter", "lun-info", gone));
  ff.set_reply("lun-map-get-iter", wbr_test::reply_without_lun(ff, "lun-map-get-iter", "lun-map-info", gone));

  ASSERT_TRUE(host.cached_after_now("vs1")) << host.output();
  const Json changed = wbr_test::without_lun(ff.model(), gone);
  ASSERT_NE(changed["volumes"].find("name", "vol_added"), nullptr);
  ExpectInventory(host, changed, ff.http_port());
  EXPECT_EQ(host.finish(), 0) << host.output();
}

// ---- Faults during a run ----

TEST(InventoryCRun, AFailingRootVolumeNameFailsTheRunAndKeepsTheOldTreeOffline) {
  FakeFiler ff(Model());
  HostSession host(Host(ff));
  ASSERT_TRUE(host.cached(1, "vs1")) << host.output();
  const Json dump = ff.model();
  ff.clear_log();
  ff.add_script(R"({"api": "volume-get-root-name", "hold": true,
                    "steps": [{"errno": 13040, "reason": "Root volume unknown"}]})");
  ASSERT_TRUE(host.wait(1, kFailed) && host.settle("vs1")) << host.output();
  Records entry = host.read("vs1", "entry");
  ASSERT_TRUE(entry.ok) << entry.what;
  EXPECT_EQ(entry.items[0]["online"].as_string(), "0");
  EXPECT_EQ(entry.items[0]["cachedOnce"].as_string(), "1");
  // The run stopped there: nothing more of the tree was asked for.
  EXPECT_FALSE(ff.requests("volume-get-root-name").empty());
  EXPECT_TRUE(ff.requests("volume-get-iter").empty());
  wbr_test::expect_records(host.read("vs1", "volumes"), wbr_test::modelC::volumes(dump), key_field("name"),
                           "volume");
  wbr_test::expect_records(host.read("vs1", "luns"), wbr_test::modelC::luns(dump), key_field("path"), "LUN");
  EXPECT_EQ(host.finish(), 0);
  bool reported = false;
  for (const std::string& l : host.logs()) reported = reported || l.find("Root volume unknown") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
