// The system facts of a caching run against the fake storage system, in
// both modes: every field of the facts record, which mode each step
// follows, and steps that fail.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "devicecacher_internal.h"
#include "facts_support.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::NewFiler;
using wbr_facts_test::listed;
using wbr_facts_test::Names;
using wbr_facts_test::str;

// Returns the directory already quoted as a JSON string, so serve can join it into the
// configuration as it stands.
std::string fixtures(const char* mode) {
  return wbr_test::json_quote(std::string(WBR_SOURCE_DIR) + "/tests/data/inventory/facts/" + mode);
}

Names licences(const FilerSpecificData& d) { return wbr_facts_test::texts(d.licensedServices); }
// Each port becomes one string, so a single comparison covers the fields, the number of ports and
// their order. The fields are name, WWN, node name, state, address, id, packet size, link rate and
// system name.
Names ports(const FilerSpecificData& d) {
  return listed<FCTPInfo>(d.fcTargetPorts, [](FCTPInfo* p) {
    return str(p->name) + " " + str(p->portWWN) + " " + str(p->nodeName) + " " + str(p->state) + " " +
           std::to_string(p->portAddress) + " " + std::to_string(p->portId) + " " + std::to_string(p->packetSize) +
           " " + std::to_string(p->dataLinkRate) + " " + str(p->systemName);
  });
}
// The number after # is the portalIndex. The port follows the address after a colon even for IPv6,
// so 2001:db8::20:3260 is the address 2001:db8::20 and port 3260.
Names portals(const FilerSpecificData& d) {
  return listed<ISCSIProtEndPt>(d.iscsiEndpoints, [](ISCSIProtEndPt* p) {
    return str(p->interfaceName) + " " + std::to_string(p->portalGroupTag) + " " + str(p->ipAddress) + ":" +
           std::to_string(p->ipPort) + " " + str(p->nodeName) + " #" + std::to_string(p->portalIndex);
  });
}
// The letters m, o, a and f mark noMedia, the operational state, the administrative state and the
// address family. The protocols come last after a space, so an interface that serves none ends in
// a space, as the expected text for e0M does.
Names interfaces(const FilerSpecificData& d) {
  return listed<IPInfo>(d.ipInterfaces, [](IPInfo* p) {
    std::string protocols = std::string(p->servesISCSI ? "i" : "") + (p->servesCIFS ? "c" : "") +
                            (p->servesFCP ? "f" : "") + (p->servesNFS ? "n" : "");
    return str(p->name) + " " + str(p->address) + " " + str(p->netmask) + " " + str(p->wwn) + " m" +
           std::to_string(p->noMedia) + " o" + std::to_string(p->operationalState) + " a" +
           std::to_string(p->administrativeState) + " f" + std::to_string(p->addressFamily) + " " + str(p->role) + " " +
           protocols;
  });
}
// Reads nine values in a row from raid0MinSize on, so it depends on the nine size fields lying
// next to each other in the record. A field moved or put between them would change what the tests
// compare.
std::vector<int32_t> raid(const FilerSpecificData& d) {
  const int32_t* s = &d.raid0MinSize;
  return {s, s + 9};
}

// Each test chooses its fixtures with serve, may then make single requests fail, and calls run,
// which fills facts_. The fake system is shared by the whole suite, so what one test set up must
// not reach the next.
class FactsRun : public wbr_facts_test::FakeSuite {
 protected:
  // The default fixtures are off, so a request is answered only from what serve names or a test
  // sets. That is what lets tests count on a request failing.
  static void SetUpTestSuite() {
    wbr_test::FakeFilerOptions o;
    o.default_fixtures = false;
    StartFake(o);
  }
  // Frees what the last run left in the record, also after an assertion has ended the test early.
  void TearDown() override { clearFilerSpecificData(&facts_); }
  // Serves the fixture directories given, nothing else.
  void serve(std::initializer_list<const char*> modes) {
    // Clears what an earlier test or an earlier serve left behind. Tests therefore call serve
    // first and set their failures and replies after it, or these would be lost.
    ff_->reset();
    std::string dirs;
    // Joins the directories with commas. An empty list gives an empty fixtures array, so nothing
    // answers. When two directories answer the same request the first one named wins, which the
    // mixed-mode test relies on for system-get-version.
    for (const char* m : modes) dirs += (dirs.empty() ? "" : ",") + fixtures(m);
    ff_->configure("{\"fixtures\":[" + dirs + "]}");
  }
  // One run of the facts for a Filer record of the given mode.
  void run(int cluster) {
    // The mode given here is that of the Filer record. It is separate from what the system says of
    // itself in its version reply, and the two may differ.
    auto filer = NewFiler(cluster ? "vs_facts" : "facts7", ff_->http_port(), cluster);
    BRISMStatus st = BRISM_STATUS_INIT;
    cacheFilerOnlyData(filer.get(), filer->connection, &facts_, &st);
    // Holds in the tests with failing steps too: a step that fails leaves its own facts empty but
    // does not fail the run or leave a message.
    EXPECT_EQ(st.ok, 1) << str(st.message);
    EXPECT_EQ(st.message, nullptr);
    clearBRISMStatus(&st);
  }
  // A set, so it tells whether a request was sent but not how often or when. Order and repeats are
  // checked in RequestsFollowTheStepOrder.
  std::set<std::string> apis() {
    std::set<std::string> out;
    for (const auto& r : ff_->requests()) out.insert(r.api);
    return out;
  }

  // Must start out zeroed, because each run first replaces what the record held before.
  FilerSpecificData facts_{};
};

// Checks the facts that the 7-mode fixtures give, and at the end that no request meant for cluster
// mode was sent.
TEST_F(FactsRun, SevenModeSystem) {
  serve({"7mode"});
  run(0);
  const FilerSpecificData& d = facts_;
  EXPECT_EQ(str(d.versionText), "BRISM Release 8.1.2 7-Mode: Tue Jan 1 00:00:00 UTC 2030");
  EXPECT_EQ(std::vector<int32_t>({d.majorVersion, d.minorVersion, d.microVersion, d.isClustered}),
            std::vector<int32_t>({8, 1, 2, 0}));
  ASSERT_NE(d.sysInfo, nullptr);
  EXPECT_EQ(str(d.sysInfo->model), "KM5030-2");
  // Follows from the model and release read before: a KM5030-2 at 8.1 in 7-mode has 200 volumes
  // and 2048 LUNs.
  EXPECT_EQ(d.maxVolumes, 200);
  EXPECT_EQ(d.maxLUNs, 2048);
  EXPECT_EQ(str(d.fcpNodeName), "500A098086F7C7B6");
  EXPECT_EQ(std::vector<int32_t>({d.fcpAvailable, d.iscsiAvailable, d.nfsEnabled, d.hasSpareDisks}),
            std::vector<int32_t>({1, 1, 1, 1}));
  ASSERT_NE(d.cifsServer, nullptr);
  EXPECT_EQ(str(d.cifsServer->status), "started");
  // In 7-mode the server record carries the status, and the server name stays null, so readers
  // must check it.
  EXPECT_EQ(d.cifsServer->cifsServer, nullptr);
  ASSERT_NE(d.cfStatus, nullptr);
  EXPECT_EQ(d.cfStatus->enabled, 1u);
  EXPECT_EQ(str(d.cfStatus->state), "connected");
  EXPECT_EQ(d.fileSystemStatus, 10);
  EXPECT_EQ(interfaces(d), (Names{"e0a 192.0.2.10 255.255.255.0 00A0980A0B0C m0 o2 a2 f0 data icfn",
                                  "e0M 192.0.2.11 255.255.255.0 00A0980A0B0D m0 o2 a2 f0 mgmt "}));
  EXPECT_EQ(licences(d), (Names{"nfs", "cifs", "iscsi", "fcp"}));
  EXPECT_EQ(ports(d),
            (Names{"0c 500A098186F7C7B6 50:0a:09:80:86:f7:c7:b6 ONLINE 66048 1 2048 4 BRISM:facts7",
                   "0d 500A098286F7C7B6 50:0a:09:80:86:f7:c7:b6 LINK NOT CONNECTED 0 2 2048 0 BRISM:facts7"}));
  // The index is 2 for the first portal and 1 for the second, so it is not the position in the
  // list.
  EXPECT_EQ(portals(d), (Names{"e0a 1000 192.0.2.10:3260 iqn.1992-08.com.example:sn.0042000701 #2",
                               "e0b 1001 192.0.2.12:3260 iqn.1992-08.com.example:sn.0042000701 #1"}));
  // The first three are zero because the sizes come from the reply here; cluster mode gives 1, 8
  // and 26 in their place.
  EXPECT_EQ(raid(d), (std::vector<int32_t>{0, 0, 0, 2, 7, 14, 3, 16, 28}));
  for (const char* api : {"vserver-get", "cifs-server-get-iter", "net-interface-get-iter", "feature-status-list-info"})
    EXPECT_EQ(apis().count(api), 0u) << api;
}

// Several facts are filled in without asking the system in this mode, so the values below are to
// be read together with the list of requests that must not be sent.
TEST_F(FactsRun, ClusterModeSystem) {
  serve({"cluster"});
  run(1);
  const FilerSpecificData& d = facts_;
  EXPECT_EQ(std::vector<int32_t>({d.majorVersion, d.minorVersion, d.microVersion, d.isClustered}),
            std::vector<int32_t>({8, 2, 1, 1}));
  ASSERT_NE(d.sysInfo, nullptr);
  EXPECT_EQ(str(d.sysInfo->name), "vs_facts");
  // The rule for release 8.2 with the cluster flag gives 500 and 4096.
  EXPECT_EQ(d.maxVolumes, 500);
  EXPECT_EQ(d.maxLUNs, 4096);
  EXPECT_EQ(str(d.fcpNodeName), "200000A098AABB01");
  EXPECT_EQ(std::vector<int32_t>({d.fcpAvailable, d.iscsiAvailable, d.nfsEnabled, d.hasSpareDisks}),
            std::vector<int32_t>({0, 1, 0, 0}));
  ASSERT_NE(d.cifsServer, nullptr);
  EXPECT_EQ(str(d.cifsServer->status) + " " + str(d.cifsServer->authStyle) + " " + str(d.cifsServer->cifsServer) + " " +
                str(d.cifsServer->domainWorkgroup),
            "up domain VS_FACTS EXAMPLE");
  // Both flags come from a second request, cifs-options-get-iter, sent after the server record was
  // found.
  EXPECT_EQ(d.cifsServer->isSmb2Enabled, 1);
  EXPECT_EQ(d.cifsServer->isSmb3Enabled, 1);
  ASSERT_NE(d.cfStatus, nullptr);
  // No cf-status is sent in cluster mode, yet the record exists and its state is connected. The
  // file system status of 10 and the RAID sizes below likewise come without a request.
  EXPECT_EQ(str(d.cfStatus->state), "connected");
  EXPECT_EQ(d.fileSystemStatus, 10);
  EXPECT_EQ(interfaces(d), (Names{"lif_data1 198.51.100.20 255.255.255.0 (null) m0 o2 a2 f0 data cn",
                                  "lif_iscsi6 2001:db8::20 64 (null) m0 o0 a2 f1 data i"}));
  EXPECT_EQ(licences(d), (Names{"iscsi", "cifs", "nfs"}));
  // Cluster-mode port addresses are read as hexadecimal; 68096 is 10a00 in base 16.
  EXPECT_EQ(ports(d), (Names{"lif_fc1 200100A098AABB01 20:00:00:a0:98:aa:bb:01 (null) 68096 3 0 0 BRISM:vs_facts"}));
  EXPECT_EQ(portals(d), (Names{"lif_iscsi6 1027 2001:db8::20:3260 iqn.1992-08.com.example:sn.vs_facts #0"}));
  EXPECT_EQ(raid(d), (std::vector<int32_t>{1, 8, 26, 2, 8, 14, 3, 16, 28}));
  // These requests belong to 7-mode. The RAID sizes above are therefore fixed values and not an
  // answer of the system.
  for (const char* api : {"cf-status", "disk-list-info", "aggr-get-filer-info", "snmp-get", "cifs-status"})
    EXPECT_EQ(apis().count(api), 0u) << api;
}

// The requests of a run in step order (an SNMP read names its object), and
// the desired attributes of each cluster-mode list read.
TEST_F(FactsRun, RequestsFollowTheStepOrder) {
  // Prefixes of object identifiers, completed with a row number. The 7-mode run is expected to
  // read rows 1 to 3 under the first and then 1 and 2 under the second.
  const std::string rows = "snmp-get .1.3.6.1.3.9999.1.3.1.1.5.1.", tags = "snmp-get .1.3.6.1.3.9999.1.4.1.1.2.1.";
  struct Row {
    const char* mode;
    int cluster;
    Names order;
  };
  const Row runs[] = {
      {"7mode",
       0,
       {"system-get-version", "system-get-info", "fcp-node-get-name", "fcp-service-status", "iscsi-service-status",
        "cifs-status", "nfs-status", "cf-status", "snmp-get .1.3.6.1.4.1.43219.1.5.7.1.0", "disk-list-info",
        "net-ifconfig-get", "license-list-info", "fcp-adapter-list-info", "iscsi-node-get-name",
        "iscsi-portal-list-info", rows + "1", rows + "2", rows + "3", tags + "1", tags + "2", "aggr-get-filer-info"}},
      {"cluster",
       1,
       {"system-get-version", "vserver-get", "fcp-node-get-name", "fcp-service-status", "iscsi-service-status",
        "cifs-server-get-iter", "cifs-options-get-iter", "nfs-status", "net-interface-get-iter",
        "feature-status-list-info", "fcp-interface-get-iter", "iscsi-node-get-name", "iscsi-interface-get-iter"}},
  };
  for (const Row& r : runs) {
    // Starts a new request log, so the second comparison sees the cluster run alone.
    serve({r.mode});
    run(r.cluster);
    clearFilerSpecificData(&facts_);
    Names sent;
    for (const auto& q : ff_->requests()) sent.push_back(q.api == "snmp-get" ? q.api + " " + q.arg("object-id") : q.api);
    // Compares whole sequences, so a request sent twice, left out or moved fails the test.
    EXPECT_EQ(sent, r.order) << r.mode;
  }
  // Looked up in the log of the last run, so the cluster row must stay the last one in runs.
  const std::map<std::string, std::string> desired = {
      {"cifs-options-get-iter", "<cifs-options><is-smb2-enabled/><is-smb3-enabled/></cifs-options>"},
      {"fcp-interface-get-iter",
       "<fcp-interface-info><interface-name/><port-name/><node-name/><relative-port-id/><port-address/>"
       "</fcp-interface-info>"},
      {"iscsi-interface-get-iter",
       "<iscsi-interface-list-entry-info><tpgroup-tag/><is-interface-enabled/><ip-port/><interface-name/>"
       "<ip-address/></iscsi-interface-list-entry-info>"},
      {"net-interface-get-iter",
       "<net-interface-info><address/><address-family/><administrative-status/><interface-name/><netmask/>"
       "<operational-status/><data-protocols><_hasChild/></data-protocols><role/></net-interface-info>"},
  };
  for (const auto& [api, fields] : desired) {
    std::vector<wbr_test::FakeRequest> log = ff_->requests(api);
    // Exactly one request for each list also shows that no second page was asked for.
    ASSERT_EQ(log.size(), 1u) << api;
    // Searches for the complete element, so the attributes must match in number and order, not
    // just be present.
    EXPECT_NE(log[0].body.find("<desired-attributes>" + fields + "</desired-attributes>"), std::string::npos)
        << api << ": " << log[0].body;
    // The CIFS options are read with a limit of 1 record, the other lists with 1000.
    EXPECT_EQ(log[0].arg("max-records"), api == "cifs-options-get-iter" ? "1" : "1000") << api;
  }
}

// Shows which of the two modes each step follows. The Filer record decides the identity, the
// limits and the interface request; the version reply decides the CIFS server, licences, ports,
// portals, failover, spares and RAID sizes.
TEST_F(FactsRun, SystemAnswerAndFilerRecordPickTheirOwnSteps) {
  // A 7-mode Filer record for a system that calls itself clustered.
  serve({"cluster", "7mode"});
  // The cluster directory is named first, so the version reply says clustered, while the 7-mode
  // directory supplies the replies that only 7-mode requests need.
  run(0);
  const FilerSpecificData& d = facts_;
  EXPECT_EQ(d.isClustered, 1);
  ASSERT_NE(d.sysInfo, nullptr);
  EXPECT_EQ(str(d.sysInfo->model), "KM5030-2");  // identity by the Filer record
  EXPECT_EQ(d.maxVolumes, 200);                  // 8.2 rule, the record's 7-mode flag
  EXPECT_EQ(d.maxLUNs, 2048);
  ASSERT_NE(d.cifsServer, nullptr);
  // The name is filled only by the cluster-mode request, which shows that this step went by the
  // answer.
  EXPECT_EQ(str(d.cifsServer->cifsServer), "VS_FACTS");
  EXPECT_EQ(interfaces(d).size(), 2u);  // net-ifconfig-get, by the record
  // The cluster-mode port reader, by the answer; its records are read with
  // the names of the record's mode, lack "adapter", and the step fails.
  EXPECT_EQ(d.fcTargetPorts, nullptr);
  // The same sizes as in a pure cluster run, and aggr-get-filer-info is not sent.
  EXPECT_EQ(raid(d), (std::vector<int32_t>{1, 8, 26, 2, 8, 14, 3, 16, 28}));
  std::set<std::string> sent = apis();
  for (const char* api : {"system-get-info", "net-ifconfig-get", "cifs-server-get-iter", "fcp-interface-get-iter",
                          "iscsi-interface-get-iter", "feature-status-list-info"})
    EXPECT_EQ(sent.count(api), 1u) << api;
  for (const char* api : {"vserver-get", "net-interface-get-iter", "cf-status", "disk-list-info", "aggr-get-filer-info",
                          "fcp-adapter-list-info", "iscsi-portal-list-info", "snmp-get", "cifs-status"})
    EXPECT_EQ(sent.count(api), 0u) << api;
}

TEST_F(FactsRun, FailedIdentityLeavesNoLimitsAndTheOtherStepsRun) {
  serve({"7mode"});
  // Set after serve, which would clear it. Only the first such request fails.
  ff_->fail_times("system-get-info", 13006, "no identity", 1);
  run(0);
  EXPECT_EQ(facts_.sysInfo, nullptr);
  // Without the identity there is no model, and without a model no limit rule applies, so both
  // limits keep the 0 of a cleared record.
  EXPECT_EQ(facts_.maxVolumes, 0);
  EXPECT_EQ(facts_.maxLUNs, 0);
  EXPECT_EQ(interfaces(facts_).size(), 2u);
  // Index 3 is the raid4 minimum, filled by the last request of the run, so the steps went on to
  // the end.
  EXPECT_EQ(raid(facts_)[3], 2);
}

// Without a version the release is 0.0 and the system counts as not clustered, so the later steps
// send the 7-mode requests even though the cluster fixtures are named first.
TEST_F(FactsRun, FailedVersionCountsAsSevenModeOfRelease0) {
  serve({"cluster", "7mode"});
  ff_->fail_times("system-get-version", 13006, "no version", 1);
  run(0);
  EXPECT_EQ(std::vector<int32_t>({facts_.majorVersion, facts_.minorVersion, facts_.isClustered}),
            std::vector<int32_t>({0, 0, 0}));
  EXPECT_EQ(facts_.maxVolumes, 0);  // no limit rule for release 0
  // The names and their order are those of the 7-mode licence list; the cluster feature list would
  // start with iscsi.
  EXPECT_EQ(licences(facts_), (Names{"nfs", "cifs", "iscsi", "fcp"}));
  std::set<std::string> sent = apis();
  for (const char* api : {"license-list-info", "cf-status", "cifs-status", "fcp-adapter-list-info"})
    EXPECT_EQ(sent.count(api), 1u) << api;
  EXPECT_EQ(sent.count("feature-status-list-info"), 0u);
}

TEST_F(FactsRun, ClusterWithoutCifsServerAsksNoSmbVersions) {
  serve({"cluster"});
  // Replaces the fixture for this one request with a passed reply that holds no records, which
  // stands for a system without a server and not for an error.
  ff_->set_reply("cifs-server-get-iter", "<results status='passed'><num-records>0</num-records></results>");
  run(1);
  EXPECT_EQ(facts_.cifsServer, nullptr);
  // The options are asked for only once a server record was found.
  EXPECT_EQ(apis().count("cifs-options-get-iter"), 0u);
}

TEST_F(FactsRun, EveryRunReplacesAllFacts) {
  serve({"7mode"});
  run(0);
  // Makes sure the first run filled the record, or the null checks after the second run would
  // prove nothing.
  ASSERT_NE(facts_.fcTargetPorts, nullptr);
  // Nothing answers now: every step fails, and nothing of the last run stays.
  serve({});
  // Runs on the filled record without clearing it first, so the run itself has to drop the old
  // lists and reset the numbers.
  run(0);
  const FilerSpecificData& d = facts_;
  EXPECT_EQ(d.versionText, nullptr);
  // Ten fields, matched by the ten zeros below.
  EXPECT_EQ(std::vector<int32_t>({d.majorVersion, d.minorVersion, d.isClustered, d.maxVolumes, d.maxLUNs,
                                  d.fcpAvailable, d.iscsiAvailable, d.nfsEnabled, d.hasSpareDisks, d.fileSystemStatus}),
            std::vector<int32_t>(10, 0));
  EXPECT_EQ(d.sysInfo, nullptr);
  EXPECT_EQ(d.fcpNodeName, nullptr);
  EXPECT_EQ(d.cifsServer, nullptr);
  EXPECT_EQ(d.fcTargetPorts, nullptr);
  EXPECT_EQ(d.iscsiEndpoints, nullptr);
  EXPECT_EQ(d.ipInterfaces, nullptr);
  EXPECT_EQ(d.licensedServices, nullptr);
  // The failover reader keeps its failure as the state.
  ASSERT_NE(d.cfStatus, nullptr);
  EXPECT_EQ(d.cfStatus->enabled, 0u);
  EXPECT_EQ(str(d.cfStatus->state), "Unable to find API: cf-status - With storage system 127.0.0.1.");
  // With the version missing the system counts as 7-mode, so the RAID sizes are asked for and stay
  // 0 when that fails, instead of taking the fixed cluster values.
  EXPECT_EQ(raid(d), std::vector<int32_t>(9, 0));
}

}  // namespace
