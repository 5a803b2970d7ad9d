// Reply parsers of the system-facts readers, from fixture replies without
// a network: licences, failover, spares, RAID-group sizes, limits by model,
// IP interfaces, the CIFS server, FC ports and iSCSI portals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts_parse_internal.h"
#include "facts_support.h"
#include "support/message_capture.h"
#include "support/vq_ptr.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::Elem;
using wbr_facts_test::Status;
using wbr_facts_test::str;
using wbr_facts_test::texts;

// Uses EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
// function that returns one. Malformed fixture text is therefore reported here, but the null
// element still goes back to the caller.
Elem xml(const std::string& text) {
  Elem e(getElemFromRawXMLInput(text.c_str()));
  EXPECT_NE(e, nullptr) << text;
  return e;
}

void free_text(void* t) { wsifree(t); }
void free_ip(void* p) { freeIPInfo(static_cast<IPInfo*>(p)); }

// Value initialisation leaves the fields not set here zero or null. The strings point at literals,
// so the record must neither be written through nor handed to a function that frees its fields.
Filer filer_of(int cluster) {
  Filer f{};
  f.systemId = const_cast<char*>("sys1");
  f.host = const_cast<char*>("127.0.0.1");
  f.clusterMode = cluster;
  return f;
}

// Licences come in two shapes of reply, chosen by the flag passed to the parser and not by what
// the reply holds. A reply with the other list is therefore a failure, while an empty list of the
// right shape is a good result with no names.
TEST(FactsParse, LicensedServicesByListShape) {
  struct Row {
    const char* name;
    bool features;
    const char* reply;
    std::vector<std::string> names;  // empty with failure set
    // Null when the row expects success, otherwise the exact status text.
    const char* failure;
  };
  const Row rows[] = {
      {"licences: only is-licensed true with a service",
       false,
       "<results status='passed'><licenses>"
       "<license-info><service>nfs</service><is-licensed>true</is-licensed></license-info>"
       "<license-info><service>cifs</service><is-licensed>false</is-licensed></license-info>"
       "<license-info><service>iscsi</service></license-info>"
       "<license-info><is-licensed>true</is-licensed></license-info>"
       "<license-info><service>fcp</service><is-licensed>TRUE</is-licensed></license-info>"
       "</licenses></results>",
       {"nfs", "fcp"},
       nullptr},
      {"features: on, on_not_configurable, available in any case",
       true,
       "<results status='passed'><managed-feature-status-list>"
       "<feature-info><feature-name>a</feature-name><status>on</status></feature-info>"
       "<feature-info><feature-name>b</feature-name><status>ON_NOT_CONFIGURABLE</status></feature-info>"
       "<feature-info><feature-name>c</feature-name><status>Available</status></feature-info>"
       "<feature-info><feature-name>d</feature-name><status>off</status></feature-info>"
       "<feature-info><feature-name>e</feature-name></feature-info>"
       "<feature-info><status>on</status></feature-info>"
       "</managed-feature-status-list></results>",
       {"a", "b", "c"},
       nullptr},
      {"features: an empty list",
       true,
       "<results status='passed'><managed-feature-status-list/></results>",
       {},
       nullptr},
      {"licences: the feature list is not read",
       false,
       "<results status='passed'><managed-feature-status-list/></results>",
       {},
       "Failed to get licenses"},
      {"features: list missing", true, "<results status='passed'/>", {}, "Failed to get licenses"},
  };
  for (const Row& r : rows) {
    Status st;
    Elem reply = xml(r.reply);
    // The flag picks the list read: false for licenses, true for managed-feature-status-list.
    WSIList* list = wbr::facts::parseLicensedServices(reply.get(), r.features, &st);
    if (r.failure != nullptr) {
      // A failed parse gives no list at all, so a caller can tell it from a system without
      // licences, which gives an empty one.
      EXPECT_EQ(list, nullptr) << r.name;
      EXPECT_EQ(st.text(), r.failure) << r.name;
    } else {
      // Stops the test here, because the names are read from the list next.
      ASSERT_NE(list, nullptr) << r.name << ": " << st.text();
      EXPECT_TRUE(st.ok()) << r.name;
      // Compares order as well as content. In the first row cifs is not licensed, iscsi has no
      // is-licensed and the fourth entry has no service, which leaves nfs and fcp; TRUE for fcp
      // shows that case is ignored.
      EXPECT_EQ(texts(list), r.names) << r.name;
    }
    // Also reached with a null list in the rows that expect a failure.
    WSIList_free(list, free_text);
  }
}

// Unlike the licence parser, this one returns a record for a failed reply too, with the error text
// as the state. Callers must look at the status and not at the pointer to learn whether the read
// worked.
TEST(FactsParse, FailoverRecordFromPassedAndFailedReplies) {
  struct Row {
    const char* name;
    const char* reply;
    unsigned enabled;
    const char* state;
    const char* failure;
  };
  const Row rows[] = {
      {"passed", "<results status='passed'><is-enabled>true</is-enabled><state>connected</state></results>", 1,
       "connected", nullptr},
      {"passed without fields", "<results status='passed'/>", 0, "Unknown", nullptr},
      {"failed: the error text is also the state",
       "<results status='failed' reason='cf is not licensed' errno='13006'/>", 0,
       "cf is not licensed - With storage system <unknown host>.",
       "cf is not licensed - With storage system <unknown host>."},
  };
  for (const Row& r : rows) {
    Status st;
    Elem reply = xml(r.reply);
    // No host is passed, which is why the expected error text names the storage system as <unknown
    // host>.
    CFStatus* cf = wbr::facts::parseCFStatus(reply.get(), nullptr, &st);
    // Holds for the failed row as well; the record must exist to carry the error as its state.
    ASSERT_NE(cf, nullptr) << r.name;
    EXPECT_EQ(cf->enabled, r.enabled) << r.name;
    // A passed reply without fields gives the state Unknown and enabled 0, and the status stays
    // good.
    EXPECT_EQ(str(cf->state), r.state) << r.name;
    EXPECT_EQ(st.ok(), r.failure == nullptr) << r.name;
    if (r.failure != nullptr) {
      EXPECT_EQ(st.text(), r.failure) << r.name;
    }
    freeCFStatus(cf);
  }
}

// A disk matches on its raid-state in any case: Spare and PENDING each give 1, while present and
// partner give 0. A disk without a raid-state is passed over and does not end the search, as the
// reconstructing row shows.
TEST(FactsParse, SparesAreSpareOrPendingOrReconstructing) {
  struct Row {
    const char* name;
    const char* disks;  // inside results; NULL: no disk-details
    int spares;
    const char* failure;
  };
  const Row rows[] = {
      {"no disk-details", nullptr, 0, "No 'disk-details' property"},
      {"none listed", "<disk-details/>", 0, nullptr},
      {"present and partner",
       "<disk-details><d><raid-state>present</raid-state></d><d><raid-state>partner</raid-state></d></disk-details>", 0,
       nullptr},
      {"Spare in capitals",
       "<disk-details><d><raid-state>present</raid-state></d><d><raid-state>Spare</raid-state></d></disk-details>", 1,
       nullptr},
      {"pending", "<disk-details><d><raid-state>PENDING</raid-state></d></disk-details>", 1, nullptr},
      {"reconstructing", "<disk-details><d/><d><raid-state>reconstructing</raid-state></d></disk-details>", 1, nullptr},
  };
  for (const Row& r : rows) {
    Status st;
    // A null in disks adds nothing, so the reply lacks the element altogether. That is a failure,
    // whereas an empty disk-details is a good answer of no spares.
    Elem reply = xml(std::string("<results status='passed'>") + (r.disks ? r.disks : "") + "</results>");
    // The value is 0 both for a missing element and for an empty list, so only the status checked
    // next tells them apart.
    EXPECT_EQ(wbr::facts::parseSpares(reply.get(), &st), r.spares) << r.name;
    EXPECT_EQ(st.ok(), r.failure == nullptr) << r.name;
    if (r.failure != nullptr) {
      EXPECT_EQ(st.text(), r.failure) << r.name;
    }
  }
}

// The type must match exactly, so RAID4 in capitals does not touch the raid4 sizes, and the entry
// without a raidtype is ignored. When a type occurs twice the later entry replaces all three of
// its sizes.
TEST(FactsParse, RaidGroupSizesByExactTypeLaterEntriesWin) {
  Elem reply =
      xml("<results status='passed'><raidgroup-size>"
          "<raidgroup-size-info><raidtype>raid0</raidtype><minimum-size>1</minimum-size>"
          "<default-size>8</default-size><maximum-size>26</maximum-size></raidgroup-size-info>"
          "<raidgroup-size-info><raidtype>RAID4</raidtype><minimum-size>9</minimum-size>"
          "<default-size>9</default-size><maximum-size>9</maximum-size></raidgroup-size-info>"
          "<raidgroup-size-info><minimum-size>7</minimum-size></raidgroup-size-info>"
          "<raidgroup-size-info><raidtype>raid_dp</raidtype><minimum-size>3</minimum-size>"
          "<default-size>16</default-size><maximum-size>28</maximum-size></raidgroup-size-info>"
          "<raidgroup-size-info><raidtype>raid_dp</raidtype><maximum-size>30</maximum-size></raidgroup-size-info>"
          "</raidgroup-size></results>");
  // Starts at zero, so the raid0 and raid_dp sizes seen below can only come from the reply.
  FilerSpecificData data{};
  data.raid4MinSize = 2;  // a type no entry names keeps what it had
  data.raid4DefaultSize = 5;
  data.raid4MaxSize = 6;
  Status st;
  wbr::facts::parseRAIDConfig(reply.get(), &data, &st);
  EXPECT_TRUE(st.ok()) << st.text();
  // Minimum, default and maximum for each type in turn, the same order as in want.
  const int32_t got[9] = {data.raid0MinSize,  data.raid0DefaultSize,  data.raid0MaxSize,
                          data.raid4MinSize,  data.raid4DefaultSize,  data.raid4MaxSize,
                          data.raidDPMinSize, data.raidDPDefaultSize, data.raidDPMaxSize};
  // raid0 takes 1, 8 and 26 from its entry. raid4 keeps the preset 2, 5 and 6. The first raid_dp
  // entry gives 3, 16 and 28, then the second, which has only a maximum of 30, overwrites them
  // with 0, 0 and 30: a size an entry leaves out is stored as 0 and not skipped.
  const int32_t want[9] = {1, 8, 26, 2, 5, 6, 0, 0, 30};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "size " << i;

  // A reply without raidgroup-size is a failure, and the message names the request it belongs to.
  Elem none = xml("<results status='passed'/>");
  Status missing;
  wbr::facts::parseRAIDConfig(none.get(), &data, &missing);
  EXPECT_EQ(missing.text(), "aggr-get-filer-info: Failed to get RAID element");
}

// The limits depend on the release first, then on the cluster flag and the start of the model
// name. For a release without a rule, or without a model, the function writes nothing and still
// reports success.
TEST(FactsParse, VolumeAndLunLimitsByModelAndRelease) {
  struct Row {
    const char* model;
    int32_t major, minor, cluster;
    int32_t volumes, luns;  // -1: left as it was
  };
  // KM5030-2 at 8.2 gets 200 and 2048 in 7-mode but 500 and 4096 with the cluster flag. KM5010
  // gets 200 and 1024 at 7.3 but 500 and 2048 at 8.2. The lower-case km110 and kn6060 are matched
  // like capitals, and 7.2, 8.3 and 9.0 have no rule.
  const Row rows[] = {
      {"KM5030-2", 8, 1, 0, 200, 2048},  // prefix KM50 before 8.2
      {"KM5030-2", 8, 2, 0, 200, 2048}, {"KM5030-2", 8, 2, 1, 500, 4096}, {"km110", 7, 3, 0, 200, 2048},
      {"KM110", 7, 2, 0, -1, -1},       {"KM110", 9, 0, 0, -1, -1},       {"Empty", 8, 1, 1, 500, 2048},
      {"KM5010", 7, 3, 0, 200, 1024},   {"K870", 7, 5, 0, 500, 1024},     {"kn6060", 7, 3, 0, 500, 1024},
      {"KM6010", 7, 3, 0, 200, 1024},   {"KM6050", 8, 0, 0, 200, 2048},   {"MRVXE-200", 7, 3, 0, 200, 2048},
      {"vxe1", 8, 1, 0, 200, 2048},     {"VX", 8, 1, 0, 500, 2048},       {"KM6040", 8, 2, 0, 200, 2048},
      {"KM5010", 8, 2, 0, 500, 2048},  // no prefix rule at 8.2
      {"KM6040", 8, 3, 0, -1, -1},      {nullptr, 7, 3, 0, -1, -1},
  };
  for (const Row& r : rows) {
    // -1 is no limit in the table, so a value still at -1 shows that the function left it alone. A
    // caller must likewise set its own start values.
    int32_t volumes = -1, luns = -1;
    Status st;
    getVolLunLimits(r.model, r.major, r.minor, r.cluster, &volumes, &luns, &st);
    // Names the row by its inputs, for example KM5030-2 8.2 cluster, since the rows have no name
    // of their own.
    std::string name = str(r.model) + " " + std::to_string(r.major) + "." + std::to_string(r.minor) +
                       (r.cluster ? " cluster" : " 7-mode");
    EXPECT_EQ(volumes, r.volumes) << name;
    EXPECT_EQ(luns, r.luns) << name;
    // A model or release without a rule is no error, so callers cannot learn from the status that
    // the limits were left unset.
    EXPECT_TRUE(st.ok()) << name;
  }
}

// The values wanted of one interface. The strings hold what str gives, so a null field is written
// as (null) and differs from an empty string.
struct IPWant {
  std::string name, address, mac, netmask, wwn;
  int32_t noMedia, oper, admin, family;
  std::string role;
  std::string protocols;  // of "icfn": iSCSI, CIFS, FCP, NFS
};

// Puts the four flags into one string in the fixed order i, c, f, n, whatever order the reply
// lists them in. No flag set gives an empty string.
std::string protocols(const IPInfo& ip) {
  std::string p;
  if (ip.servesISCSI) p += 'i';
  if (ip.servesCIFS) p += 'c';
  if (ip.servesFCP) p += 'f';
  if (ip.servesNFS) p += 'n';
  return p;
}

// ASSERT returns only from this helper, so the calling test goes on after a failure and still
// frees its list.
void expect_ips(WSIList* list, const std::vector<IPWant>& want, const std::string& where) {
  // Comes before the walk because want is indexed by position below; a longer list would read past
  // its end.
  ASSERT_EQ(WSIList_getLength(list), want.size()) << where;
  size_t i = 0;
  // The index moves along with the node, so the interfaces must come in the order of the reply.
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n), ++i) {
    const IPInfo& ip = *static_cast<const IPInfo*>(WSIList_getElement(n));
    const IPWant& w = want[i];
    const std::string at = where + " " + w.name;
    EXPECT_EQ(str(ip.name), w.name) << at;
    EXPECT_EQ(str(ip.address), w.address) << at;
    EXPECT_EQ(str(ip.macAddress), w.mac) << at;
    EXPECT_EQ(str(ip.netmask), w.netmask) << at;
    EXPECT_EQ(str(ip.wwn), w.wwn) << at;
    EXPECT_EQ(ip.noMedia, w.noMedia) << at;
    EXPECT_EQ(ip.operationalState, w.oper) << at;
    EXPECT_EQ(ip.administrativeState, w.admin) << at;
    EXPECT_EQ(ip.addressFamily, w.family) << at;
    EXPECT_EQ(str(ip.role), w.role) << at;
    EXPECT_EQ(protocols(ip), w.protocols) << at;
  }
}

// Covers the defaults that 7-mode interfaces get for fields the reply leaves out, and that an
// entry without an interface-name is dropped without failing the rest.
TEST(FactsParse, SevenModeInterfaces) {
  Elem reply =
      xml("<results status='passed'><interface-config-info>"
          "<interface-config-info><interface-name>e0a</interface-name><mac-address>00:a0:98:11:22:33</mac-address>"
          "<mediatype>auto-1000t-fd-up</mediatype>"
          "<v4-primary-address><ip-address-info><address>10.0.0.5</address>"
          "<netmask-or-prefix>255.255.255.0</netmask-or-prefix></ip-address-info></v4-primary-address>"
          "</interface-config-info>"
          "<interface-config-info><mac-address>00:00:00:00:00:01</mac-address></interface-config-info>"
          "<interface-config-info><interface-name>e0M</interface-name><is-enabled>false</is-enabled>"
          "<port-role>mgmt</port-role></interface-config-info>"
          "<interface-config-info><interface-name>e1M</interface-name><is-enabled>true</is-enabled>"
          "<data-protocols><data-protocol>NFS</data-protocol><data-protocol>cifs</data-protocol>"
          "<data-protocol>http</data-protocol></data-protocols></interface-config-info>"
          "</interface-config-info></results>");
  Filer f = filer_of(0);
  WSIList* list = WSIList_new();
  Status st;
  EXPECT_TRUE(wbr::facts::parseIPInfo7Mode(reply.get(), &f, list, &st));
  EXPECT_TRUE(st.ok()) << st.text();
  // The wwn is the MAC address in capitals without colons. Without a mediatype noMedia is 1. Only
  // is-enabled false gives administrative state 0; e0a, which has no such field, gets 2 like e1M.
  // A missing port-role becomes data, and a data interface without a protocol list serves all four
  // protocols, while e0M with role mgmt serves none. For e1M the unknown http is ignored, which
  // leaves cn.
  expect_ips(list,
             {{"e0a", "10.0.0.5", "00:a0:98:11:22:33", "255.255.255.0", "00A098112233", 0, 2, 2, 0, "data", "icfn"},
              {"e0M", "(null)", "(null)", "(null)", "(null)", 1, 2, 0, 0, "mgmt", ""},
              {"e1M", "(null)", "(null)", "(null)", "(null)", 1, 2, 2, 0, "data", "cn"}},
             "7-mode");
  WSIList_free(list, free_ip);

  // Here a reply without the interface list is a success with no interfaces, unlike the licence,
  // spare and RAID parsers, which fail when their element is missing.
  Elem empty = xml("<results status='passed'/>");
  WSIList* none = WSIList_new();
  EXPECT_TRUE(wbr::facts::parseIPInfo7Mode(empty.get(), &f, none, &st));
  EXPECT_EQ(WSIList_getLength(none), 0u);
  WSIList_free(none, free_ip);
}

// Cluster-mode records are added one at a time to the same list, and several defaults differ from
// 7-mode: a missing administrative or operational status gives 0 and not 2, and noMedia stays 0.
TEST(FactsParse, ClusterModeInterfaceRecords) {
  const char* records[] = {
      "<net-interface-info><interface-name>lif1</interface-name><address>fd20::5</address>"
      "<address-family>IPV6</address-family><administrative-status>up</administrative-status>"
      "<operational-status>DOWN</operational-status><netmask>64</netmask>"
      "<data-protocols><data-protocol>iscsi</data-protocol><data-protocol>FCP</data-protocol></data-protocols>"
      "</net-interface-info>",
      "<net-interface-info><address>10.1.1.1</address></net-interface-info>",
      "<net-interface-info><interface-name>lif2</interface-name><address>10.1.1.2</address>"
      "<address-family>ipv4</address-family><administrative-status>Up</administrative-status>"
      "<operational-status>up</operational-status><role>cluster_mgmt</role></net-interface-info>",
      "<net-interface-info><interface-name>e0M</interface-name><role>node_mgmt</role></net-interface-info>",
  };
  Filer f = filer_of(1);
  WSIList* list = WSIList_new();
  Status st;
  for (const char* r : records) {
    Elem rec = xml(r);
    // The second record has no interface-name. The call still returns true but adds nothing, so
    // true does not mean that the list grew.
    EXPECT_TRUE(wbr::facts::addIPInfoCModeRecord(rec.get(), &f, list, &st)) << r;
  }
  EXPECT_TRUE(st.ok()) << st.text();
  // up gives 2 in any case, while DOWN or no status gives 0. IPV6 gives family 1, and ipv4 or no
  // family gives 0. The netmask is kept as text, so the prefix 64 stays 64. lif1 has no role and
  // becomes data; its protocols are only those listed.
  expect_ips(list,
             {{"lif1", "fd20::5", "(null)", "64", "(null)", 0, 0, 2, 1, "data", "if"},
              {"lif2", "10.1.1.2", "(null)", "(null)", "(null)", 0, 2, 2, 0, "cluster_mgmt", ""},
              {"e0M", "(null)", "(null)", "(null)", "(null)", 0, 0, 0, 0, "node_mgmt", ""}},
             "cluster");
  WSIList_free(list, free_ip);
}

// A field that is not in the record stays null and is no failure, so readers of the server record
// must expect null strings.
TEST(FactsParse, ClusterModeCifsServerRecord) {
  Elem full =
      xml("<cifs-server-config><administrative-status>up</administrative-status><auth-style>domain</auth-style>"
          "<cifs-server>VS1</cifs-server><domain-workgroup>EXAMPLE</domain-workgroup></cifs-server-config>");
  Elem sparse = xml("<cifs-server-config><administrative-status>down</administrative-status></cifs-server-config>");
  Status st;
  CIFSServerInfo* a = wbr::facts::cifsServerFromRecord(full.get(), &st);
  CIFSServerInfo* b = wbr::facts::cifsServerFromRecord(sparse.get(), &st);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Joining the four strings checks them in one comparison; the fixture values are distinct, so
  // two swapped fields would show.
  EXPECT_EQ(str(a->status) + str(a->authStyle) + str(a->cifsServer) + str(a->domainWorkgroup), "updomainVS1EXAMPLE");
  EXPECT_EQ(str(b->status) + str(b->authStyle) + str(b->cifsServer) + str(b->domainWorkgroup),
            "down(null)(null)(null)");
  // The record itself says nothing of SMB versions, so both flags stay 0 here. A caching run takes
  // them from cifs-options-get-iter.
  EXPECT_EQ(a->isSmb2Enabled + a->isSmb3Enabled, 0);
  freeCIFSServerInfo(a);
  freeCIFSServerInfo(b);
}

// One function serves both modes, and the Filer record decides which elements it reads and how it
// reads the numbers. The rows pin down where the modes differ.
TEST(FactsParse, FcTargetPortsInBothModes) {
  struct Row {
    const char* name;
    int cluster;
    const char* entry;
    // expected, or failure text
    std::string port, node, wwn, state;
    // Expected portAddress and portId, then packetSize and dataLinkRate as 64-bit values.
    int32_t address, id;
    int64_t packet, rate;
    const char* failure;
  };
  // In 7-mode the name comes from adapter, the id from port-id, and the address is decimal, so
  // 4660 stays 4660. In cluster mode the name comes from interface-name and the id from
  // relative-port-id, so 7 wins over the port-id of 99. The address there is hexadecimal with or
  // without 0x: 10 gives 16, and 1a gives 1 * 16 + 10 = 26. The WWN loses its colons and goes to
  // capitals, while the node name is kept as sent.
  const Row rows[] = {
      {"7-mode adapter", 0,
       "<fcp-config-adapter-info><adapter>0a</adapter><port-name>50:0a:09:81:86:f7:c7:b6</port-name>"
       "<node-name>50:0a:09:80:86:f7:c7:b6</node-name><state>ONLINE</state><port-address>4660</port-address>"
       "<port-id>3</port-id><packet-size>2048</packet-size><data-link-rate>-1</data-link-rate>"
       "</fcp-config-adapter-info>",
       "0a", "50:0a:09:80:86:f7:c7:b6", "500A098186F7C7B6", "ONLINE", 4660, 3, 2048, -1, nullptr},
      {"7-mode reads the name from adapter only", 0,
       "<e><interface-name>0c</interface-name><port-name>aa</port-name></e>", "", "", "", "", 0, 0, 0, 0,
       "createFCTPInfo: adapter cannot be empty"},
      {"7-mode adapter without port-name", 0, "<e><adapter>0b</adapter></e>", "", "", "", "", 0, 0, 0, 0,
       "Insufficient memory"},
      {"cluster port address 10 is hexadecimal", 1,
       "<fcp-interface-info><interface-name>lif_fc</interface-name><port-name>20:00:00:a0:98:11:22:33</port-name>"
       "<relative-port-id>7</relative-port-id><port-id>99</port-id><port-address>10</port-address></"
       "fcp-interface-info>",
       "lif_fc", "(null)", "200000A098112233", "(null)", 16, 7, 0, 0, nullptr},
      {"cluster port address 0x10", 1,
       "<e><interface-name>a</interface-name><port-name>1</port-name><port-address>0x10</port-address></e>", "a",
       "(null)", "1", "(null)", 16, 0, 0, 0, nullptr},
      {"cluster port address 1a", 1,
       "<e><interface-name>a</interface-name><port-name>1</port-name><port-address>1a</port-address></e>", "a",
       "(null)", "1", "(null)", 26, 0, 0, 0, nullptr},
      {"cluster without port address", 1, "<e><interface-name>a</interface-name><port-name>1</port-name></e>", "a",
       "(null)", "1", "(null)", 0, 0, 0, 0, nullptr},
  };
  for (const Row& r : rows) {
    Filer f = filer_of(r.cluster);
    Elem entry = xml(r.entry);
    Status st;
    FCTPInfo* p = createFCTPInfo(&f, entry.get(), &st);
    if (r.failure != nullptr) {
      EXPECT_EQ(p, nullptr) << r.name;
      EXPECT_EQ(st.text(), r.failure) << r.name;
      // Nothing to free, since a failed call returned null.
      continue;
    }
    ASSERT_NE(p, nullptr) << r.name << ": " << st.text();
    EXPECT_EQ(str(p->name), r.port) << r.name;
    EXPECT_EQ(str(p->nodeName), r.node) << r.name;
    EXPECT_EQ(str(p->portWWN), r.wwn) << r.name;
    EXPECT_EQ(str(p->state), r.state) << r.name;
    // The system name is BRISM: followed by the systemId of the Filer record, here sys1.
    EXPECT_EQ(str(p->systemName), "BRISM:sys1") << r.name;
    EXPECT_EQ(p->portAddress, r.address) << r.name;
    EXPECT_EQ(p->portId, r.id) << r.name;
    EXPECT_EQ(p->packetSize, r.packet) << r.name;
    EXPECT_EQ(p->dataLinkRate, r.rate) << r.name;
    freeFCTPInfo(p);
  }
  // A null entry gives null but leaves the status good, so null alone does not prove that the call
  // failed.
  Status st;
  Filer f = filer_of(0);
  EXPECT_EQ(createFCTPInfo(&f, nullptr, &st), nullptr);
  EXPECT_TRUE(st.ok());
}

// The portal takes its address, port and group tag from the entry, while the node name comes from
// the caller, because the entry does not carry it.
TEST(FactsParse, IscsiPortalFromEntry) {
  Filer f = filer_of(0);
  Elem entry =
      xml("<iscsi-portal-list-entry-info><interface-name>e0a</interface-name><tpgroup-tag>1000</tpgroup-tag>"
          "<ip-address>10.0.0.5</ip-address><ip-port>3260</ip-port></iscsi-portal-list-entry-info>");
  Status st;
  ISCSIProtEndPt* p = createISCSIProtEndPt(&f, entry.get(), "iqn.1992-08.com.example:sn.1", 0, &st);
  ASSERT_NE(p, nullptr) << st.text();
  EXPECT_EQ(str(p->interfaceName), "e0a");
  EXPECT_EQ(p->portalGroupTag, 1000);
  EXPECT_EQ(str(p->ipAddress), "10.0.0.5");
  EXPECT_EQ(p->ipPort, 3260);
  EXPECT_EQ(str(p->nodeName), "iqn.1992-08.com.example:sn.1");
  EXPECT_EQ(p->reserved, 0);
  EXPECT_EQ(p->portalIndex, 0);
  // The list of interface names starts out with the portal's own interface.
  EXPECT_EQ(texts(p->interfaceNames), std::vector<std::string>{"e0a"});
  freeISCSIProtEndPt(p);

  // Without an interface-name there is no portal, even though the tag is present.
  Elem unnamed = xml("<e><tpgroup-tag>1</tpgroup-tag></e>");
  EXPECT_EQ(createISCSIProtEndPt(&f, unnamed.get(), "n", 0, &st), nullptr);
  EXPECT_EQ(st.text(), "Insufficient memory");
}

}  // namespace
