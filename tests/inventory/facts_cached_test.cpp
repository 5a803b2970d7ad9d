// The providers' getters of system facts over a hand-built cache entry:
// copies, filters, service codes, and the fixed answers when the entry
// cannot be locked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "facts_support.h"
#include "support/cache_harness.h"
#include "support/message_capture.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::HeldCache;
using wbr_test::MessageCapture;
using wbr_test::NewFiler;
using wbr_facts_test::listed;
using wbr_facts_test::Names;
using wbr_facts_test::Status;
using wbr_facts_test::str;

void free_text(void* t) { wsifree(t); }
// WSIList_free hands over elements as void*, so each of these adapters must be used only with a
// list that holds the type it casts to.
void free_port(void* p) { freeFCTPInfo(static_cast<FCTPInfo*>(p)); }
void free_portal(void* p) { freeISCSIProtEndPt(static_cast<ISCSIProtEndPt*>(p)); }
void free_ip(void* p) { freeIPInfo(static_cast<IPInfo*>(p)); }

// Builds a list of allocated copies, to be released with free_text. The caller's strings may go
// away afterwards.
WSIList* text_list(const std::vector<std::string>& names) {
  WSIList* l = WSIList_new();
  for (const std::string& n : names) WSIList_append(l, wsistrdup(n.c_str()));
  return l;
}

// The zeroed allocation leaves the fields not set here null or 0. The strings are duplicated, not
// pointed at literals, because the record ends up in freeFCTPInfo.
FCTPInfo* port(const char* name, const char* wwn) {
  auto* p = static_cast<FCTPInfo*>(wsicalloc(1, sizeof(FCTPInfo)));
  p->name = wsistrdup(name);
  p->portWWN = wsistrdup(wwn);
  p->systemName = wsistrdup("BRISM:sys1");
  return p;
}

// Builds a portal whose interfaceNames list holds just its own name. The address may be null,
// which the address filter has to cope with.
ISCSIProtEndPt* portal(const char* name, int32_t tag, const char* address, int32_t ip_port) {
  auto* p = static_cast<ISCSIProtEndPt*>(wsicalloc(1, sizeof(ISCSIProtEndPt)));
  p->interfaceName = wsistrdup(name);
  p->portalGroupTag = tag;
  p->ipAddress = address ? wsistrdup(address) : nullptr;
  p->ipPort = ip_port;
  p->nodeName = wsistrdup("iqn.1992-08.com.example:sn.1");
  p->interfaceNames = text_list({name});
  return p;
}

// Gives each test a running cache with one entry filled in by hand, so that the getters can be
// checked without any request to a storage system.
class FactsCached : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because locking an entry needs a running cache; FactsCachedStopped shows the
    // failure without one.
    cache_ = std::make_unique<HeldCache>();
    filer_ = NewFiler("sys1", 1);
    Status st;
    CachedFiler* e = FilerCache_lockEntry(filer_.get(), &st);
    ASSERT_NE(e, nullptr) << st.text();
    FilerSpecificData& d = *FilerCache_getFilerSpecificData(e);
    d.fcpAvailable = 1;
    d.iscsiAvailable = 0;
    d.nfsEnabled = 1;
    d.hasSpareDisks = 1;
    d.maxVolumes = 500;
    d.maxLUNs = 2048;
    // Treats the nine RAID sizes as an array starting at raid0MinSize and fills them with 10 to
    // 18. This relies on nine adjacent int32_t fields, so inserting or moving a field in the
    // struct breaks it.
    int32_t* sizes = &d.raid0MinSize;
    for (int i = 0; i < 9; ++i) sizes[i] = 10 + i;
    d.cifsServer = newCIFSServerInfo(&st);
    d.cifsServer->status = wsistrdup("Up");
    // The entry may already hold a failover record, which is released before its pointer is
    // overwritten.
    freeCFStatus(d.cfStatus);
    d.cfStatus = newCFStatus(1, "connected");
    // Case is mixed on purpose: the tests ask for "cifs" and "NFS" and must still find "CIFS" and
    // "nfs".
    d.licensedServices = text_list({"nfs", "CIFS", "iscsi", "smb"});
    d.fcTargetPorts = WSIList_new();
    WSIList_append(d.fcTargetPorts, port("0a", "500A098186F7C7B6"));
    WSIList_append(d.fcTargetPorts, port("0b", "500A098286F7C7B6"));
    d.iscsiEndpoints = WSIList_new();
    WSIList_append(d.iscsiEndpoints, portal("e0a", 1000, "192.0.2.10", 3260));
    WSIList_append(d.iscsiEndpoints, portal("e0b", 1001, "192.0.2.12", 3261));
    // Differs from the others in three ways that the filter rows use: an upper-case name, no
    // address, and the same port as e0a.
    WSIList_append(d.iscsiEndpoints, portal("E0C", 1002, nullptr, 3260));
    d.ipInterfaces = WSIList_new();
    // The four numbers before the role matter to the selectors: the first is matched by
    // noMediaSelector, the second by administrativeSelector and the third by operationalSelector.
    // So e0M, with 1, 0, 2, has no media and is not administratively up, and lo, with 0, 2, 0, is
    // the one that is operationally down.
    WSIList_append(d.ipInterfaces, newIPInfo("e0a", "192.0.2.10", "00:a0:98:0a:0b:0c", "255.255.255.0", 0, 2, 2, 0,
                                             "data", 1, 1, 1, 1));
    WSIList_append(d.ipInterfaces,
                   newIPInfo("e0M", "192.0.2.11", nullptr, "255.255.255.0", 1, 0, 2, 0, "mgmt", 0, 0, 0, 0));
    WSIList_append(d.ipInterfaces, newIPInfo("lo", "127.0.0.1", nullptr, "255.0.0.0", 0, 2, 0, 0, "data", 0, 0, 0, 1));
    WSIList_append(d.ipInterfaces, newIPInfo("e0b", nullptr, nullptr, nullptr, 0, 2, 2, 1, "data", 1, 0, 0, 0));
    // The getters lock the entry themselves, so it must be released before a test calls one.
    FilerCache_releaseEntry(filer_.get());
  }
  // Members are destroyed in reverse order of declaration, which would take filer_ first. The
  // explicit reset ends the cache while the filer still exists.
  void TearDown() override { cache_.reset(); }
  // Runs f on the locked entry's facts.
  template <class F>
  void edit(F f) {
    Status st;
    CachedFiler* e = FilerCache_lockEntry(filer_.get(), &st);
    // A fatal assertion leaves only this function, so the calling test goes on with the facts
    // unchanged.
    ASSERT_NE(e, nullptr) << st.text();
    f(*FilerCache_getFilerSpecificData(e));
    FilerCache_releaseEntry(filer_.get());
  }

  std::unique_ptr<HeldCache> cache_;
  wbr_test::FilerPtr filer_;
};

// Reads back the plain facts set in SetUp, then shows that a missing failover record gives null
// without an error.
TEST_F(FactsCached, FlagsLimitsFailoverAndRaidSizes) {
  Status st;
  EXPECT_EQ(getFCPStatus(filer_.get(), &st), 1);
  EXPECT_EQ(getISCSIStatus(filer_.get(), &st), 0);
  EXPECT_EQ(getNFSStatus(filer_.get(), &st), 1);
  EXPECT_EQ(filerHasSpares(filer_.get()), 1);
  EXPECT_EQ(getMaxVolumes(filer_.get(), &st), 500);
  EXPECT_EQ(getMaxLuns(filer_.get(), &st), 2048);
  CFStatus* cf = getCFStatus(filer_.get(), &st);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->enabled, 1u);
  EXPECT_EQ(str(cf->state), "connected");
  freeCFStatus(cf);
  FilerRAIDConfigInfo* raid = getFilerRAIDConfigInfo(&st, filer_.get());
  ASSERT_NE(raid, nullptr);
  // Walks the copy the same way SetUp filled the entry, so a size copied into the wrong place
  // shows up as a wrong number at its index.
  const int32_t* got = &raid->raid0Minimum;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], 10 + i) << "size " << i;
  freeFilerRAIDConfigInfo(raid);
  EXPECT_TRUE(st.ok()) << st.text();

  edit([](FilerSpecificData& d) {
    freeCFStatus(d.cfStatus);
    d.cfStatus = nullptr;
  });
  EXPECT_EQ(getCFStatus(filer_.get(), &st), nullptr);
  EXPECT_TRUE(st.ok());
}

// Checks that each getter returns a copy the caller frees, and tells apart three states of the
// licence list: filled, empty and null. The empty list is copied with an ok status, the null one
// sets a failure, while a null CIFS record is no failure at all.
TEST_F(FactsCached, CifsServerAndLicenceCopies) {
  Status st;
  CIFSServerInfo* cifs = getCIFSServerInfo(filer_.get(), &st);
  ASSERT_NE(cifs, nullptr);
  EXPECT_EQ(str(cifs->status), "Up");
  freeCIFSServerInfo(cifs);
  WSIList* copy = getLicensedServices(filer_.get(), &st);
  EXPECT_EQ(wbr_facts_test::texts(copy), (Names{"nfs", "CIFS", "iscsi", "smb"}));
  // Frees the copy while the entry keeps its own list, which the next edit frees in turn. If the
  // getter shared the elements, they would be freed twice.
  WSIList_free(copy, free_text);
  EXPECT_TRUE(st.ok());

  edit([](FilerSpecificData& d) {
    freeCIFSServerInfo(d.cifsServer);
    d.cifsServer = nullptr;
    WSIList_free(d.licensedServices, free_text);
    d.licensedServices = WSIList_new();
  });
  EXPECT_EQ(getCIFSServerInfo(filer_.get(), &st), nullptr);
  EXPECT_TRUE(st.ok());
  copy = getLicensedServices(filer_.get(), &st);
  ASSERT_NE(copy, nullptr);  // an empty list is copied
  EXPECT_EQ(WSIList_getLength(copy), 0u);
  WSIList_free(copy, free_text);

  edit([](FilerSpecificData& d) {
    WSIList_free(d.licensedServices, free_text);
    d.licensedServices = nullptr;
  });
  EXPECT_EQ(getLicensedServices(filer_.get(), &st), nullptr);
  EXPECT_EQ(st.text(), "LicensedServices is NULL.");
}

// CIFS takes its code from the state text, ignoring case: 2 for up or started, 3 for starting, 4
// for stopping, 5 for stopped or down, and 0 for other text or no record. NFS gives 2 and iSCSI 5
// because their flags are 1 and 0. An unlicensed service gives 1, which is why fcp does so
// although its available flag is set.
TEST_F(FactsCached, ServiceOperatingStatusCodes) {
  struct Row {
    const char* service;
    const char* cifs_state;  // NULL: no CIFS record
    int code;
  };
  const Row rows[] = {
      {"CIFS", "Up", 2},      {"cifs", "started", 2}, {"cifs", "STARTING", 3}, {"cifs", "stopping", 4},
      {"cifs", "stopped", 5}, {"cifs", "down", 5},    {"cifs", "paused", 0},   {"cifs", nullptr, 0},
      {"NFS", "Up", 2},       {"iscsi", "Up", 5},     {"smb", "Up", 5},        {"fcp", "Up", 1},
      {"http", "Up", 1},      {nullptr, "Up", 0},
  };
  for (const Row& r : rows) {
    edit([&](FilerSpecificData& d) {
      freeCIFSServerInfo(d.cifsServer);
      // Cleared at once, because a row without a state leaves no record and the entry must not
      // keep the freed pointer.
      d.cifsServer = nullptr;
      if (r.cifs_state != nullptr) {
        Status st;
        d.cifsServer = newCIFSServerInfo(&st);
        d.cifsServer->status = wsistrdup(r.cifs_state);
      }
    });
    Status st;
    EXPECT_EQ(getServiceOperatingStatus(filer_.get(), r.service, &st, nullptr), r.code)
        << str(r.service) << " " << str(r.cifs_state);
  }
  Status st;
  EXPECT_EQ(getServiceOperatingStatus(nullptr, "nfs", &st, nullptr), 0);
}

// The warning needs both an unlicensed service and a text saying what was wanted. NFS has the text
// but is licensed, and the first fcp call has no text, so neither of them warns.
TEST_F(FactsCached, UnlicensedServiceWarnsWithWhatWasWanted) {
  MessageCapture cap;
  Status st;
  EXPECT_EQ(isServiceLicensed(filer_.get(), "NFS", &st, "exports"), 1);
  EXPECT_EQ(isServiceLicensed(filer_.get(), "fcp", &st, nullptr), 0);
  EXPECT_TRUE(cap.warnings("wbembrismi").empty());
  // The status getter hands its text on to the licence check, so this one call returns code 1 and
  // also posts the warning.
  EXPECT_EQ(getServiceOperatingStatus(filer_.get(), "fcp", &st, "FC target ports"), 1);
  EXPECT_EQ(cap.warnings("wbembrismi"),
            Names{"Unable to get FC target ports. Check to see if fcp is licensed on 127.0.0.1."});
  cap.clear();
  // Cut to 255 characters.
  std::string what(400, 'w');
  isServiceLicensed(filer_.get(), "fcp", &st, what.c_str());
  Names w = cap.warnings("wbembrismi");
  ASSERT_EQ(w.size(), 1u);
  // The limit covers the whole message: "Unable to get " takes 14 characters, which leaves room
  // for 241 of the 400 letters and none of the closing hint.
  EXPECT_EQ(w[0], ("Unable to get " + what).substr(0, 255));
}

// A port must pass both filters, so the WWN of 0a together with the name 0b finds nothing. No
// match is an empty list, while null is kept for failures such as a missing filer.
TEST_F(FactsCached, FcPortFiltersIgnoreCase) {
  struct Row {
    const char* wwn;
    const char* name;
    Names want;
  };
  const Row rows[] = {{nullptr, nullptr, {"0a", "0b"}},
                      {nullptr, "0B", {"0b"}},
                      {"500a098186f7c7b6", nullptr, {"0a"}},
                      {"500A098186F7C7B6", "0b", {}},
                      {nullptr, "0z", {}}};
  for (const Row& r : rows) {
    Status st;
    WSIList* ports = getFCTPList(filer_.get(), r.wwn, r.name, &st);
    ASSERT_NE(ports, nullptr) << str(r.wwn) << " " << str(r.name) << ": " << st.text();
    EXPECT_EQ(listed<FCTPInfo>(ports, [](FCTPInfo* p) { return str(p->name); }), r.want) << str(r.wwn) << " " << str(r.name);
    WSIList_free(ports, free_port);
  }
  Status st;
  EXPECT_EQ(getFCTPList(nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st.text(), "getFCTPList - pFiler is NULL");
}

// The port filter is read from its first digit, so "port 3260" picks e0a and E0C but not e0b on
// 3261, and a text without digits matches no portal. The third and fifth fields are not read and
// therefore exclude nothing.
TEST_F(FactsCached, PortalFilters) {
  struct Row {
    const char* name;
    ISCSIProtEndPtFilter filter;
    Names want;
  };
  const Row rows[] = {
      {"none", {}, {"e0a", "e0b", "E0C"}},
      {"port from its first digit", {nullptr, nullptr, nullptr, nullptr, nullptr, "port 3260"}, {"e0a", "E0C"}},
      {"port text without a digit", {nullptr, nullptr, nullptr, nullptr, nullptr, "port"}, {}},
      {"tag", {"1001", nullptr, nullptr, nullptr, nullptr, nullptr}, {"e0b"}},
      {"interface ignoring case", {nullptr, "e0c", nullptr, nullptr, nullptr, nullptr}, {"E0C"}},
      {"address; a portal without one fails it", {nullptr, nullptr, nullptr, "192.0.2.10", nullptr, nullptr}, {"e0a"}},
      {"unread fields filter nothing", {nullptr, nullptr, "x", nullptr, "y", nullptr}, {"e0a", "e0b", "E0C"}},
      {"all tests at once", {"1000", "E0A", nullptr, "192.0.2.10", nullptr, "3260"}, {"e0a"}},
  };
  for (const Row& r : rows) {
    Status st;
    WSIList* portals = getISCSIList(filer_.get(), &r.filter, nullptr, &st);
    ASSERT_NE(portals, nullptr) << r.name << ": " << st.text();
    EXPECT_EQ(listed<ISCSIProtEndPt>(portals, [](ISCSIProtEndPt* p) { return str(p->interfaceName); }), r.want) << r.name;
    WSIList_free(portals, free_portal);
  }
  Status st;
  // A null filter selects the same portals as an empty one.
  WSIList* all = getISCSIList(filer_.get(), nullptr, nullptr, &st);
  EXPECT_EQ(WSIList_getLength(all), 3u);
  WSIList_free(all, free_portal);
  EXPECT_EQ(getISCSIList(nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st.text(), "getISCSIList - pFiler is NULL");
}

// A zeroed filter would not be neutral, since 0 is a real choice for the selectors: an
// operationalSelector of 0 picks lo alone. These values make each selector accept every interface
// in the fixture.
IPInfoFilter any_ip() {
  IPInfoFilter f{};
  f.noMediaSelector = 2;
  f.operationalSelector = 3;
  f.administrativeSelector = 3;
  return f;
}

// Starts each row from any_ip and changes one criterion, or two for NFS with CIFS. The name is
// compared with its case, unlike MAC and role, and an interface without a MAC fails a MAC filter.
TEST_F(FactsCached, InterfaceFilters) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(IPInfoFilter&);
    Names want;
  };
  const Row rows[] = {
      {"any", [](IPInfoFilter&) {}, {"e0a", "e0M", "lo", "e0b"}},
      {"name keeps its case", [](IPInfoFilter& f) { f.name = "E0A"; }, {}},
      {"name", [](IPInfoFilter& f) { f.name = "e0M"; }, {"e0M"}},
      {"address ignores case", [](IPInfoFilter& f) { f.address = "192.0.2.10"; }, {"e0a"}},
      {"MAC ignores case; missing fails", [](IPInfoFilter& f) { f.macAddress = "00:A0:98:0A:0B:0C"; }, {"e0a"}},
      {"netmask", [](IPInfoFilter& f) { f.netmask = "255.255.255.0"; }, {"e0a", "e0M"}},
      {"role ignores case", [](IPInfoFilter& f) { f.role = "MGMT"; }, {"e0M"}},
      {"no media", [](IPInfoFilter& f) { f.noMediaSelector = 1; }, {"e0M"}},
      {"operational down", [](IPInfoFilter& f) { f.operationalSelector = 0; }, {"lo"}},
      {"administrative up", [](IPInfoFilter& f) { f.administrativeSelector = 2; }, {"e0a", "lo", "e0b"}},
      {"exclude loopback", [](IPInfoFilter& f) { f.excludeLoopback = 1; }, {"e0a", "e0M", "e0b"}},
      {"require an address", [](IPInfoFilter& f) { f.requireAddress = 2; }, {"e0a", "e0M", "lo"}},
      {"needs iSCSI", [](IPInfoFilter& f) { f.needISCSI = 1; }, {"e0a", "e0b"}},
      {"needs NFS and CIFS", [](IPInfoFilter& f) { f.needNFS = f.needCIFS = 1; }, {"e0a"}},
      {"needs FCP", [](IPInfoFilter& f) { f.needFCP = 1; }, {"e0a"}},
  };
  for (const Row& r : rows) {
    IPInfoFilter f = any_ip();
    r.set(f);
    Status st;
    WSIList* ips = getIPInfo(filer_.get(), &f, &st);
    ASSERT_NE(ips, nullptr) << r.name << ": " << st.text();
    EXPECT_EQ(listed<IPInfo>(ips, [](IPInfo* p) { return str(p->name); }), r.want) << r.name;
    WSIList_free(ips, free_ip);
  }
  Status st;
  WSIList* all = getIPInfo(filer_.get(), nullptr, &st);
  EXPECT_EQ(WSIList_getLength(all), 4u);
  WSIList_free(all, free_ip);

  IPInfoFilter nfs = any_ip();
  nfs.needNFS = 1;
  // Returns one matching interface as a copy that the caller frees. Finding none is null with an
  // ok status.
  IPInfo* first = findIPInfo(filer_.get(), &nfs, &st);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(str(first->name), "e0a");
  freeIPInfo(first);
  IPInfoFilter none = any_ip();
  none.name = "e9z";
  EXPECT_EQ(findIPInfo(filer_.get(), &none, &st), nullptr);
  EXPECT_TRUE(st.ok());
}

// Uses no fixture, so no cache is running and each getter has to fall back on its fixed answer.
TEST(FactsCachedStopped, FixedAnswersWhenTheEntryCannotBeLocked) {
  auto filer = NewFiler("sys1", 1);
  MessageCapture cap;
  auto failed = [](const Status& st) { return !st.ok() && st.text() == "Filer Cache: Filer cache is not running"; };
  // One status per call, so a failure left by an earlier getter cannot pass for that of a later
  // one. filerHasSpares takes no status and has none here.
  Status a, b, c, d, e, f, g, h, i;
  // The fallbacks, 200 volumes here and 1048 LUNs below, differ from the 500 and 2048 of the
  // fixture, so cached values cannot be mistaken for them.
  EXPECT_EQ(getMaxVolumes(filer.get(), &a), 200);
  EXPECT_EQ(getMaxLuns(filer.get(), &b), 1048);
  EXPECT_EQ(getFCPStatus(filer.get(), &c), 0);
  EXPECT_EQ(getCIFSServerInfo(filer.get(), &d), nullptr);
  EXPECT_EQ(getCFStatus(filer.get(), &e), nullptr);
  EXPECT_EQ(filerHasSpares(filer.get()), 0);
  FilerRAIDConfigInfo* raid = getFilerRAIDConfigInfo(&f, filer.get());
  // Even on failure the caller gets a record, with all nine sizes 0, and has to free it.
  ASSERT_NE(raid, nullptr);
  const int32_t* sizes = &raid->raid0Minimum;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(sizes[k], 0) << "size " << k;
  freeFilerRAIDConfigInfo(raid);
  EXPECT_EQ(getServiceOperatingStatus(filer.get(), "nfs", &g, "exports"), 0);
  EXPECT_EQ(getIPInfo(filer.get(), nullptr, &h), nullptr);
  EXPECT_EQ(getISCSIList(filer.get(), nullptr, nullptr, &i), nullptr);
  // Plain &a is what the getters take as their BRISMStatus*, so std::addressof is used to get
  // pointers to the Status objects themselves.
  for (const Status* s : {std::addressof(a), std::addressof(b), std::addressof(c), std::addressof(d), std::addressof(e),
                          std::addressof(f), std::addressof(g), std::addressof(h), std::addressof(i)})
    EXPECT_TRUE(failed(*s)) << s->text();
  // Not licensed as far as anyone can tell: the what-warning is posted.
  EXPECT_EQ(cap.warnings("wbembrismi"), Names{"Unable to get exports. Check to see if nfs is licensed on 127.0.0.1."});
}

}  // namespace
