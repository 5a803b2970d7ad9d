// The facts of a caching run against the fake's model of a whole storage
// system, compared with the model's dump field by field: both modes, both
// sides of release 8.2, and services switched off.
#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "devicecacher_internal.h"
#include "facts_support.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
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
using wbr_test::Json;
using wbr_facts_test::listed;
using wbr_facts_test::Names;
using wbr_facts_test::str;

// Each parameter row starts a fake storage system, runs the caching call against it once and
// compares the filled structure with the fake's JSON dump. Most lists are checked through pairs of
// helpers: the `_of` helper flattens cached records to one string each, and its `_in` partner
// builds the strings expected from the dump. Both halves of a pair must keep the same field order,
// separators and markers, or equal data will compare as different. Mode differences live in the
// `_in` helpers and in the test body, steered by the `cluster` flag.
std::string wwn(const std::string& text) {
  char* w = getWWNfromMACAddress(text.c_str());
  std::string out = str(w);
  wsifree(w);
  return out;
}

// The dump's text, "(null)" when absent.
std::string field(const Json& o, const char* name) {
  // A missing key and an explicit JSON null give the same text, so callers can test for "(null)"
  // without telling the two apart.
  const Json* v = o.get(name);
  return v == nullptr || v->is_null() ? "(null)" : v->as_string();
}

// Letters always come out in the order iSCSI, CIFS, FCP, NFS, so (true, false, false, true) gives
// "in". The arguments are plain bools, so a swapped pair at a call still compiles.
std::string protocols(bool i, bool c, bool f, bool n) {
  return std::string(i ? "i" : "") + (c ? "c" : "") + (f ? "f" : "") + (n ? "n" : "");
}

// The markers m, o, a and f keep neighbouring numbers apart in a failure message: "m0 o2 a2 f0" is
// media present, operational 2, administrative 2, address family 0.
Names interfaces_of(const FilerSpecificData& d) {
  return listed<IPInfo>(d.ipInterfaces, [](IPInfo* p) {
    return str(p->name) + " " + str(p->address) + " " + str(p->macAddress) + " " + str(p->netmask) + " " +
           str(p->wwn) + " m" + std::to_string(p->noMedia) + " o" + std::to_string(p->operationalState) + " a" +
           std::to_string(p->administrativeState) + " f" + std::to_string(p->addressFamily) + " " + str(p->role) + " " +
           protocols(p->servesISCSI, p->servesCIFS, p->servesFCP, p->servesNFS);
  });
}

// What the readers must make of the model's interfaces.
Names interfaces_in(const Json& dump, bool cluster) {
  Names out;
  for (const Json& i : dump["interfaces"].items) {
    std::string name = field(i, "interface-name");
    // Cluster interfaces are expected without a MAC address, and so without the WWN that is
    // derived from it further down.
    std::string mac = cluster ? "(null)" : field(i, "mac-address");
    std::string role = field(i, cluster ? "role" : "port-role");
    if (role == "(null)") role = "data";
    // Only a 7-mode interface can be marked as having no media, and the sign of it is that the
    // dump has no mediatype key.
    int no_media = !cluster && i.get("mediatype") == nullptr ? 1 : 0;
    // 7-mode expects operational state 2 whatever the dump holds; a cluster interface gets 2 for
    // "up" in any letter case and 0 for the rest.
    int oper = cluster ? (strcasecmp(field(i, "operational-status").c_str(), "up") == 0 ? 2 : 0) : 2;
    // An absent is-enabled counts as enabled in 7-mode, so it yields 2.
    int admin = cluster ? (strcasecmp(field(i, "administrative-status").c_str(), "up") == 0 ? 2 : 0)
                        : (i["is-enabled"].as_bool(true) ? 2 : 0);
    int family = cluster && strcasecmp(field(i, "address-family").c_str(), "ipv6") == 0 ? 1 : 0;
    // A 7-mode interface serves all four protocols unless its name has a capital M: "e0a" gives
    // "icfn", while "e0M" gets only what data-protocols lists.
    bool all = !cluster && name.find('M') == std::string::npos;
    std::map<std::string, bool> serves;
    for (const Json& p : i["data-protocols"].items) {
      std::string t = p.as_string();
      // The cast to unsigned char matters because tolower is undefined for negative values other
      // than EOF.
      for (char& ch : t) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      serves[t] = true;
    }
    out.push_back(name + " " + field(i, "address") + " " + mac + " " + field(i, "netmask") + " " +
                  (mac == "(null)" ? "(null)" : wwn(mac)) + " m" + std::to_string(no_media) + " o" +
                  std::to_string(oper) + " a" + std::to_string(admin) + " f" + std::to_string(family) + " " + role +
                  " " +
                  protocols(all || serves["iscsi"], all || serves["cifs"], all || serves["fcp"],
                            all || serves["nfs"]));
  }
  return out;
}

Names ports_of(const FilerSpecificData& d) {
  return listed<FCTPInfo>(d.fcTargetPorts, [](FCTPInfo* p) {
    return str(p->name) + " " + str(p->portWWN) + " " + str(p->nodeName) + " " + str(p->state) + " " +
           std::to_string(p->portAddress) + " " + std::to_string(p->portId) + " " + std::to_string(p->packetSize) +
           " " + std::to_string(p->dataLinkRate) + " " + str(p->systemName);
  });
}

Names ports_in(const Json& dump, bool cluster, const std::string& system_id) {
  Names out;
  for (const Json& p : dump["fc-ports"].items) {
    // In cluster mode the address is hexadecimal text, so "010a00" becomes 68096; in 7-mode it is
    // already a number.
    int64_t address = cluster ? std::strtoll(field(p, "port-address").c_str(), nullptr, 16) : p["port-address"].as_int();
    out.push_back(field(p, cluster ? "interface-name" : "adapter") + " " + wwn(field(p, "port-name")) + " " +
                  field(p, "node-name") + " " + field(p, "state") + " " +
                  std::to_string(address) + " " + std::to_string(p[cluster ? "relative-port-id" : "port-id"].as_int()) +
                  " " + std::to_string(p["packet-size"].as_int()) + " " + std::to_string(p["data-link-rate"].as_int()) +
                  " BRISM:" + system_id);
  }
  return out;
}

Names portals_of(const FilerSpecificData& d) {
  return listed<ISCSIProtEndPt>(d.iscsiEndpoints, [](ISCSIProtEndPt* p) {
    return str(p->interfaceName) + " " + std::to_string(p->portalGroupTag) + " " + str(p->ipAddress) + ":" +
           std::to_string(p->ipPort) + " " + str(p->nodeName) + " #" + std::to_string(p->portalIndex);
  });
}

// 7-mode portals take the last row of the SNMP portal table holding their tag.
Names portals_in(const Json& dump, bool cluster) {
  Names out;
  // With iSCSI off no portals are expected, even if the dump still lists some.
  if (!dump["system"]["services"]["iscsi"].as_bool()) return out;
  const Json& snmp = dump["snmp"];
  for (const Json& p : dump["iscsi-portals"].items) {
    int64_t index = 0;
    // Rows are walked from 1 until the first gap, with no early exit on a match. With tags 1000,
    // 1001, 1000 in rows 1 to 3, a portal tagged 1000 gets index 3. A cluster never enters the
    // loop and keeps 0, as does a tag that matches no row.
    for (int row = 1; !cluster && snmp.get(".1.3.6.1.3.9999.1.3.1.1.5.1." + std::to_string(row)) != nullptr; ++row)
      if (field(snmp, (".1.3.6.1.3.9999.1.4.1.1.2.1." + std::to_string(row)).c_str()) == field(p, "tpgroup-tag"))
        index = row;
    out.push_back(field(p, "interface-name") + " " + field(p, "tpgroup-tag") + " " + field(p, "ip-address") + ":" +
                  field(p, "ip-port") + " " + field(dump["system"], "iscsi-node-name") + " #" + std::to_string(index));
  }
  return out;
}

Names licences_in(const Json& dump, bool features) {
  Names out;
  for (const Json& l : dump["licenses"].items) {
    const Json& s = l["status"];
    // With `features` set the status is text, and these three values count as licensed in any
    // letter case; otherwise it is a plain boolean.
    bool on = features ? (strcasecmp(s.as_string().c_str(), "on") == 0 ||
                          strcasecmp(s.as_string().c_str(), "on_not_configurable") == 0 ||
                          strcasecmp(s.as_string().c_str(), "available") == 0)
                       : s.as_bool();
    if (on) out.push_back(field(l, "service"));
  }
  return out;
}

struct Row {
  const char* name;
  const char* mode;
  std::map<std::string, std::string> keys;
  int32_t volumes, luns;  // the limit rule for the model at that release
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; failures
// then show the row's name instead of raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class FactsModel : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    char buf[256];
    // A failed start returns from here, so the time seam is not installed, and the buffer's text
    // is shown with the failure.
    ASSERT_EQ(startBRISMI(buf, sizeof buf), 1) << buf;
    wbr::core::time_seam::install(0);
  }
  static void TearDownTestSuite() { wbr::core::time_seam::uninstall(); }
};

TEST_P(FactsModel, FactsMatchTheModel) {
  const Row& r = GetParam();
  const bool cluster = std::string(r.mode) == "cluster";
  FakeFiler ff(wbr_test::model_options(r.mode, r.keys));
  Json dump = ff.model();
  const Json& sys = dump["system"];
  auto filer = wbr_test::NewFiler(cluster ? "vs1" : "filer1", ff.http_port(), cluster ? 1 : 0);
  // Zero-initialised, so the later null checks on cifsServer and iscsiEndpoints mean the caching
  // run left them unset.
  FilerSpecificData d{};
  BRISMStatus st = BRISM_STATUS_INIT;
  cacheFilerOnlyData(filer.get(), filer->connection, &d, &st);
  EXPECT_EQ(st.ok, 1) << str(st.message);

  EXPECT_EQ(str(d.versionText), field(sys, "version"));
  EXPECT_EQ(d.isClustered, cluster ? 1 : 0);
  EXPECT_EQ(d.maxVolumes, r.volumes);
  EXPECT_EQ(d.maxLUNs, r.luns);
  EXPECT_EQ(str(d.fcpNodeName), wwn(field(sys, "fcp-node-name")));
  const Json& services = sys["services"];
  EXPECT_EQ(d.fcpAvailable, services["fcp"].as_bool() ? 1 : 0);
  EXPECT_EQ(d.iscsiAvailable, services["iscsi"].as_bool() ? 1 : 0);
  EXPECT_EQ(d.nfsEnabled, services["nfs"].as_bool() ? 1 : 0);
  if (cluster) {
    if (services["cifs"].as_bool()) {
      ASSERT_NE(d.cifsServer, nullptr);
      EXPECT_EQ(str(d.cifsServer->cifsServer), field(sys, "cifs-server"));
    } else {
      EXPECT_EQ(d.cifsServer, nullptr);
      // Beyond the null pointer, this proves that the request was never sent when CIFS is off.
      EXPECT_TRUE(ff.requests("cifs-options-get-iter").empty());
    }
    ASSERT_NE(d.cfStatus, nullptr);
    // These cluster values are fixed expectations, not read from the dump.
    EXPECT_EQ(str(d.cfStatus->state), "connected");
    EXPECT_EQ(d.fileSystemStatus, 10);
    EXPECT_EQ(d.hasSpareDisks, 0);
  } else {
    ASSERT_NE(d.cifsServer, nullptr);
    EXPECT_EQ(str(d.cifsServer->status), field(sys, "cifs-status"));
    ASSERT_NE(d.cfStatus, nullptr);
    EXPECT_EQ(d.cfStatus->enabled, sys["cf-enabled"].as_bool() ? 1u : 0u);
    EXPECT_EQ(str(d.cfStatus->state), field(sys, "cf-state"));
    // Only the first character of the SNMP text decides: '1' gives 5, anything else, including an
    // absent value's "(null)", gives 10.
    EXPECT_EQ(d.fileSystemStatus, field(dump["snmp"], ".1.3.6.1.4.1.43219.1.5.7.1.0")[0] == '1' ? 5 : 10);
    EXPECT_EQ(d.hasSpareDisks, 1);
  }
  EXPECT_EQ(interfaces_of(d), interfaces_in(dump, cluster));
  // The licence format is chosen by the release that the run itself cached: 8.1 gives 801 and
  // boolean status, 8.2 gives 802 and text status.
  EXPECT_EQ(wbr_facts_test::texts(d.licensedServices),
            licences_in(dump, d.majorVersion * 100 + d.minorVersion >= 802));
  EXPECT_EQ(ports_of(d), ports_in(dump, cluster, filer->systemId));
  EXPECT_EQ(portals_of(d), portals_in(dump, cluster));
  if (!services["iscsi"].as_bool()) {
    EXPECT_EQ(d.iscsiEndpoints, nullptr);  // no node name, no portal request
    EXPECT_TRUE(ff.requests(cluster ? "iscsi-interface-get-iter" : "iscsi-portal-list-info").empty());
  }
  // Clearing comes last because the checks above read strings through both structures.
  clearFilerSpecificData(&d);
  clearBRISMStatus(&st);
}

// The keys go to the fake's model options, and the last two numbers are the expected volume and
// LUN limits. An empty map adds no settings of its own.
const Row kRows[] = {
    {"seven_mode_7_3", "7", {}, 500, 2048},
    {"seven_mode_8_2", "7", {{"release", "8.2.1"}}, 200, 2048},
    {"seven_mode_services_off", "7", {{"off", "fcp+iscsi+nfs+cifs"}, {"model", "KM6010"}}, 200, 1024},
    {"cluster_8_3", "cluster", {}, 0, 0},
    {"cluster_8_1", "cluster", {{"release", "8.1.0"}}, 500, 2048},
    {"cluster_services_off", "cluster", {{"off", "fcp+iscsi+nfs+cifs"}, {"release", "8.2.0"}}, 500, 4096},
};

// Row names become part of the test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Systems, FactsModel, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
