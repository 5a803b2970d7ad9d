// The cache's incremental updates end to end, as a provider in the CIM
// server calls them: the storage systems are changed, the update named for
// the change is called through the loaded library, and the providers'
// readers then show what the model shows, with no caching run between
// (the refresh period is a day). A cluster-mode volume cannot be added: its
// entry expires, and the monitor's next pass caches it whole.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/host_session.h"
#include "support/model_records.h"

namespace {

using wbr_test::Expected;
using wbr_test::FakeFiler;
using wbr_test::HostSession;
using wbr_test::Json;
using wbr_test::key_field;
using wbr_test::Records;

constexpr char kCached[] = "Successfully cached the Storage System : 127.0.0.1";

// The values of one field over a list of records, sorted.
std::multiset<std::string> Values(const Records& records, const std::string& field) {
  std::multiset<std::string> out;
  for (const Json& r : records.items.items) out.insert(r[field].as_string());
  return out;
}

class UpdatesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    wbr_test::FakeFilerOptions options = wbr_test::model_options("7");
    wbr_test::FakeSystemOptions cluster;
    cluster.mode = "cluster";
    options.more_systems.push_back(cluster);
    ff_ = std::make_unique<FakeFiler>(options);
    wbr_test::HostOptions o;
    o.cimhost = WBR_CIMHOST;
    o.library = WBR_TESTSEAM_LIB;
    o.filers = {wbr_test::host_filer("sys7", ff_->http_port(), '7'),
                wbr_test::host_filer("sysc", ff_->system(1).http_port(), 'c')};
    o.env = "CACHE_REFRESH_SEC=86400";
    host_ = std::make_unique<HostSession>(o);
    ASSERT_TRUE(host_->ready()) << host_->output();
    ASSERT_TRUE(host_->wait(2, kCached)) << host_->output();
    ASSERT_TRUE(host_->settle("sys7") && host_->settle("sysc")) << host_->output();
  }
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->finish(), 0) << host_->output();
    }
    host_.reset();
    ff_.reset();
  }
  // Posts a change to one storage system of the fake.
  void Change(size_t system, const std::string& xml) {
    wbr_test::RawReply r = ff_->system(system).post(xml);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_NE(r.body.find("status=\"passed\""), std::string::npos) << r.body;
  }

  std::unique_ptr<FakeFiler> ff_;
  std::unique_ptr<HostSession> host_;
};

TEST_F(UpdatesEndToEnd, SevenModeFollowsEachChange) {
  namespace m = wbr_test::model7;
  HostSession& host = *host_;
  // A new volume, with its root file system.
  Change(0, "<volume-create><volume>vol_new</volume><containing-aggr-name>aggr1</containing-aggr-name>"
            "<size>20g</size></volume-create>");
  ASSERT_EQ(host.update("sys7", "addVolume", "vol_new"), "0");
  Json dump = ff_->model();
  wbr_test::expect_records(host.read("sys7", "volumes"), m::volumes(dump), key_field("name"), "volume");
  wbr_test::expect_records(host.read("sys7", "aggregates"), m::aggregates(dump), key_field("name"), "aggregate");
  wbr_test::expect_records(host.read("sys7", "localfs"), m::local_file_systems(dump), key_field("absolutePath"),
                           "local file system");

  // The volume resized: the volume and its aggregate read again.
  Change(0, "<volume-size><volume>vol_new</volume><new-size>30g</new-size></volume-size>");
  ASSERT_EQ(host.update("sys7", "modifyVolume", "vol_new"), "0");
  dump = ff_->model();
  wbr_test::expect_records(host.read("sys7", "volumes"), m::volumes(dump), key_field("name"), "volume");
  wbr_test::expect_records(host.read("sys7", "aggregates"), m::aggregates(dump), key_field("name"), "aggregate");

  // A LUN dropped and added back.
  ASSERT_EQ(host.update("sys7", "deleteLUN", "/vol/vol2/lun0"), "0");
  Expected luns = m::luns(dump);
  luns.erase("/vol/vol2/lun0");
  wbr_test::expect_records(host.read("sys7", "luns"), luns, key_field("path"), "LUN");
  ASSERT_EQ(host.update("sys7", "addLUN", "/vol/vol2/lun0"), "0");
  wbr_test::expect_records(host.read("sys7", "luns"), m::luns(dump), key_field("path"), "LUN");

  // A group dropped and added back: it is read without its LUNs, which
  // its mapping notes then bring (their LUN ids are not read).
  Expected groups = m::igroups(dump);
  std::multiset<std::string> names = Values(host.read("sys7", "igroups"), "name");
  ASSERT_EQ(names.erase("ig_gamma"), 1u);
  ASSERT_EQ(host.update("sys7", "deleteIGroup", "ig_gamma"), "0");
  EXPECT_EQ(Values(host.read("sys7", "igroups"), "name"), names);
  ASSERT_EQ(host.update("sys7", "addIGroup", "ig_gamma"), "0");
  std::vector<std::string> mapped;
  for (const Json& map : dump["lun-maps"].items)
    if (map["initiator-group"].as_string() == "ig_gamma") mapped.push_back(map["path"].as_string());
  ASSERT_FALSE(mapped.empty());
  for (const std::string& path : mapped) ASSERT_EQ(host.update("sys7", "addMappedLUNToIGroup", "ig_gamma", path), "0");
  for (auto& [key, value] : groups["ig_gamma"])
    if (key.size() > 6 && key.compare(key.size() - 6, 6, ".lunId") == 0) value = "-1";
  wbr_test::expect_records(host.read("sys7", "igroups"), groups, key_field("name"), "initiator group",
                           [](wbr_test::Fields f) { return wbr_test::sort_list(f, "mappedLUNs", "lunPath"); });

  // Removals of what is not cached: a failure only where the rule says.
  EXPECT_EQ(host.update("sys7", "deleteVolume", "vol_none"), "1 Device Proccessor: Volume not found");
  EXPECT_EQ(host.update("sys7", "deleteShare", "share_none"), "0");
}

TEST_F(UpdatesEndToEnd, ClusterModeFollowsEachChange) {
  namespace m = wbr_test::modelC;
  HostSession& host = *host_;
  Change(1, "<volume-create><volume>vol_new</volume><containing-aggr-name>aggr1</containing-aggr-name>"
            "<size>20g</size></volume-create>");
  EXPECT_EQ(host.update("sysc", "addVolume", "vol_new"), "1 Device Proccessor: Volume Aggregate not found");
  // Expired: cached again at the monitor's next pass, long before a day.
  ASSERT_TRUE(host.wait(3, kCached)) << host.output();
  ASSERT_TRUE(host.settle("sysc")) << host.output();
  Json dump = ff_->system(1).model();
  wbr_test::expect_records(host.read("sysc", "volumes"), m::volumes(dump), key_field("name"), "volume");

  // A LUN dropped and added back, read again by its path.
  ASSERT_EQ(host.update("sysc", "deleteLUN", "/vol/vol1/lun0"), "0");
  Expected luns = m::luns(dump);
  luns.erase("/vol/vol1/lun0");
  wbr_test::expect_records(host.read("sysc", "luns"), luns, key_field("path"), "LUN");
  ASSERT_EQ(host.update("sysc", "addLUN", "/vol/vol1/lun0"), "0");
  wbr_test::expect_records(host.read("sysc", "luns"), m::luns(dump), key_field("path"), "LUN");

  // A group dropped and added back comes with its mappings.
  ASSERT_EQ(host.update("sysc", "deleteIGroup", "ig_gamma"), "0");
  Expected groups = m::igroups(dump);
  groups.erase("ig_gamma");
  auto by_path = [](wbr_test::Fields f) { return wbr_test::sort_list(f, "mappedLUNs", "lunPath"); };
  wbr_test::expect_records(host.read("sysc", "igroups"), groups, key_field("name"), "initiator group", by_path);
  ASSERT_EQ(host.update("sysc", "addIGroup", "ig_gamma"), "0");
  wbr_test::expect_records(host.read("sysc", "igroups"), m::igroups(dump), key_field("name"), "initiator group",
                           by_path);

  // A quota read again, a share read again: the same records.
  ASSERT_EQ(host.update("sysc", "modifyQuota", "/vol/vol2/q1"), "0");
  wbr_test::expect_records(host.read("sysc", "quotas"), m::quotas(dump), key_field("quotaTarget"), "quota");
  ASSERT_EQ(host.update("sysc", "updateShare", "vol2_q1"), "0");
  wbr_test::expect_records(host.read("sysc", "shares"), m::shares(dump), key_field("name"), "share");
}

}  // namespace
