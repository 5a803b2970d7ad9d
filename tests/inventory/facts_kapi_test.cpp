// The system-facts readers against the fake storage system: the requests
// they send, what they make of the replies, the failures they branch on,
// and the bounds of the SNMP walk and the portal-row count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts_support.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/snmpimpl.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::MessageCapture;
using wbr_facts_test::Status;
using wbr_facts_test::str;
using wbr_facts_test::texts;

void free_text(void* t) { wsifree(t); }

// Wraps a body as a successful result. Failed requests go through fail() instead.
std::string passed(const std::string& body) { return "<results status='passed'>" + body + "</results>"; }

// Shares one fake system across the suite, but resets it and rebuilds the Filer record for each
// test, so neither replies nor the request log carry over.
class FactsKapi : public wbr_facts_test::FakeSuite {
 protected:
  static void SetUpTestSuite() { StartFake(); }
  void SetUp() override {
    ff_->reset();
    open(0);
  }
  void TearDown() override { close(); }

  // The Filer record of the fake, in 7-mode (0) or cluster mode (1).
  void open(int cluster) {
    // Makes open repeatable: cluster tests call it after SetUp has already opened a 7-mode record,
    // which would otherwise leak. On the first call close works on an empty record, so it has to
    // cope with null pointers.
    close();
    filer_ = Filer{};
    filer_.systemId = wsistrdup("sys1");
    filer_.host = wsistrdup("127.0.0.1");
    filer_.user = wsistrdup(ff_->user().c_str());
    filer_.password = wsistrdup(ff_->password().c_str());
    filer_.port = ff_->http_port();
    filer_.clusterMode = cluster;
    filer_.connection = createServerInfo(filer_.host, filer_.user, filer_.password, 0, 0, filer_.port);
    // Ends open but not the calling test.
    ASSERT_NE(filer_.connection, nullptr);
  }
  void close() {
    // The connection was created from these strings, so it goes before they are freed.
    destroyServerInfo(filer_.connection);
    for (char* t : {filer_.systemId, filer_.host, filer_.user, filer_.password}) wsifree(t);
    // Clears the freed pointers, so that another close, from open or TearDown, does not free them
    // twice.
    filer_ = Filer{};
  }
  VqServerInfo* conn() { return filer_.connection; }
  // The map restricts the reply to requests with those arguments, such as one object-id. Left
  // empty, the reply serves any request of that API.
  void reply(const std::string& api, const std::string& results, const std::map<std::string, std::string>& m = {}) {
    ff_->set_reply(api, results, m);
  }
  // The failure is repeated up to 100 times, so a reader that asks again meets the same error.
  void fail(const std::string& api, int err, const std::string& reason) { ff_->fail_times(api, err, reason, 100); }
  // Counts the requests since the log was last emptied, by reset or by clear_log.
  size_t sent(const std::string& api) { return ff_->requests(api).size(); }

  Filer filer_{};
};


// A failed request gives 0 and a warning in the message log, but leaves the status ok and without
// text. So the status cannot tell "off" from "could not ask", and only the warning can. A reply
// without the flag counts as 0 and does not warn.
TEST_F(FactsKapi, ServiceFlagsAndTheirFailuresOnlyWarn) {
  struct Row {
    const char* name;
    int (*reader)(VqServerInfo*, BRISMStatus*);
    const char* api;
    const char* body;  // NULL: the request fails
    int want;
  };
  const Row rows[] = {
      {"fcp available", getFCPStatusKAPI, "fcp-service-status", "<is-available>true</is-available>", 1},
      {"fcp not available", getFCPStatusKAPI, "fcp-service-status", "<is-available>false</is-available>", 0},
      {"iscsi without the flag", getISCSIStatusKAPI, "iscsi-service-status", "", 0},
      {"iscsi available", getISCSIStatusKAPI, "iscsi-service-status", "<is-available>true</is-available>", 1},
      {"nfs enabled", getNFSStatusKAPI, "nfs-status", "<is-enabled>true</is-enabled>", 1},
      {"nfs failed", getNFSStatusKAPI, "nfs-status", nullptr, 0},
      {"fcp failed", getFCPStatusKAPI, "fcp-service-status", nullptr, 0},
  };
  for (const Row& r : rows) {
    // Drops the previous row's reply or failure, since several rows use the same API.
    ff_->reset();
    if (r.body != nullptr)
      reply(r.api, passed(r.body));
    else
      fail(r.api, 13006, "service is off");
    // Created afresh for each row, so warnings from an earlier row are not counted.
    MessageCapture cap;
    Status st;
    EXPECT_EQ(r.reader(conn(), &st), r.want) << r.name;
    EXPECT_TRUE(st.ok()) << r.name;
    EXPECT_EQ(st.s.message, nullptr) << r.name;
    std::vector<std::string> warned = cap.warnings("wbembrismi");
    if (r.body == nullptr) {
      EXPECT_EQ(warned, std::vector<std::string>{"Filer return: service is off - With storage system 127.0.0.1."})
          << r.name;
    } else {
      EXPECT_TRUE(warned.empty()) << r.name;
    }
  }
}

// The 7-mode reply supplies only the state, so authStyle stays null. A failure gives null and one
// warning with the status still ok, whereas the cluster reader reports its failure in the status.
TEST_F(FactsKapi, SevenModeCifsStatusWarnsOnFailure) {
  reply("cifs-status", passed("<status>started</status>"));
  Status st;
  CIFSServerInfo* cifs = getCIFSServerInfoKAPI(conn(), &st);
  ASSERT_NE(cifs, nullptr) << st.text();
  EXPECT_EQ(str(cifs->status), "started");
  // The cluster reader fills this field, the 7-mode one does not.
  EXPECT_EQ(cifs->authStyle, nullptr);
  freeCIFSServerInfo(cifs);

  ff_->reset();
  fail("cifs-status", 13006, "CIFS not running");
  MessageCapture cap;
  EXPECT_EQ(getCIFSServerInfoKAPI(conn(), &st), nullptr);
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(cap.warnings("wbembrismi").size(), 1u);
}

// The request changes at release 8.2: 8.1 still asks for the licence list, 8.2 and later for the
// feature status. Both replies are in place for each row and name different services, so the
// result shows which one was read. The service cifs, marked as not licensed, must be left out.
TEST_F(FactsKapi, LicenceRequestFollowsTheRelease) {
  reply("license-list-info",
        passed("<licenses><license-info><service>nfs</service><is-licensed>true</is-licensed></license-info>"
               "<license-info><service>cifs</service><is-licensed>false</is-licensed></license-info></licenses>"));
  reply("feature-status-list-info",
        passed("<managed-feature-status-list><feature-info><feature-name>iscsi</feature-name>"
               "<status>ON_NOT_CONFIGURABLE</status></feature-info></managed-feature-status-list>"));
  struct Row {
    int major, minor;
    const char* api;
    std::vector<std::string> names;
  };
  const Row rows[] = {{7, 3, "license-list-info", {"nfs"}},
                      {8, 1, "license-list-info", {"nfs"}},
                      {8, 2, "feature-status-list-info", {"iscsi"}},
                      {9, 0, "feature-status-list-info", {"iscsi"}}};
  for (const Row& r : rows) {
    // Empties the log but keeps the two replies, which a reset would drop. The check for exactly
    // one request depends on it.
    ff_->clear_log();
    Status st;
    WSIList* names = getLicensedServicesKAPI(&filer_, &st, r.major, r.minor);
    std::string at = std::to_string(r.major) + "." + std::to_string(r.minor);
    ASSERT_NE(names, nullptr) << at << ": " << st.text();
    EXPECT_EQ(texts(names), r.names) << at;
    std::vector<wbr_test::FakeRequest> log = ff_->requests();
    ASSERT_EQ(log.size(), 1u) << at;
    EXPECT_EQ(log[0].api, r.api) << at;
    WSIList_free(names, free_text);
  }
  ff_->reset();
  fail("license-list-info", 13006, "no licences");
  Status st;
  // Unlike the service flags, a failed licence request is reported through the status.
  EXPECT_EQ(getLicensedServicesKAPI(&filer_, &st, 8, 1), nullptr);
  EXPECT_EQ(st.text(), "Filer return: no licences - With storage system 127.0.0.1.");
  // A fresh status, because st already holds the failure above. A null filer gives null without
  // setting an error.
  Status untouched;
  EXPECT_EQ(getLicensedServicesKAPI(nullptr, &untouched, 8, 1), nullptr);
  EXPECT_TRUE(untouched.ok());
}

// Takes two calls in this order: the first creates the record, the second adds the SMB version
// flags to that same record from another request.
TEST_F(FactsKapi, ClusterCifsServerThenItsSmbVersions) {
  open(1);
  reply("cifs-server-get-iter",
        passed("<attributes-list><cifs-server-config><administrative-status>up</administrative-status>"
               "<auth-style>domain</auth-style><cifs-server>VS1</cifs-server>"
               "<domain-workgroup>EXAMPLE</domain-workgroup></cifs-server-config></attributes-list>"));
  reply("cifs-options-get-iter", passed("<attributes-list><cifs-options><is-smb2-enabled>true</is-smb2-enabled>"
                                        "<is-smb3-enabled>false</is-smb3-enabled></cifs-options></attributes-list>"));
  Status st;
  CIFSServerInfo* cifs = getCIFSServerInfoKAPICMode(conn(), &st);
  ASSERT_NE(cifs, nullptr) << st.text();
  getCIFSVersionsKAPICMode(conn(), &st, cifs);
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(
      str(cifs->status) + "/" + str(cifs->authStyle) + "/" + str(cifs->cifsServer) + "/" + str(cifs->domainWorkgroup),
      "up/domain/VS1/EXAMPLE");
  EXPECT_EQ(cifs->isSmb2Enabled, 1);
  EXPECT_EQ(cifs->isSmb3Enabled, 0);
  freeCIFSServerInfo(cifs);
  std::vector<wbr_test::FakeRequest> log = ff_->requests("cifs-server-get-iter");
  ASSERT_EQ(log.size(), 1u);
  // One record is enough for the reader, so it asks for no more, and the body below limits the
  // reply to the four attributes it uses.
  EXPECT_EQ(log[0].arg("max-records"), "1");
  EXPECT_NE(log[0].body.find("<desired-attributes><cifs-server-config><administrative-status/><auth-style/>"
                             "<cifs-server/><domain-workgroup/></cifs-server-config></desired-attributes>"),
            std::string::npos)
      << log[0].body;

  ff_->reset();
  // No CIFS server is a normal answer, null with an ok status. It is tested before the failing
  // request because both share st, which the failure leaves set.
  reply("cifs-server-get-iter", passed("<num-records>0</num-records>"));
  EXPECT_EQ(getCIFSServerInfoKAPICMode(conn(), &st), nullptr);
  EXPECT_TRUE(st.ok());

  ff_->reset();
  fail("cifs-server-get-iter", 13006, "no vserver");
  EXPECT_EQ(getCIFSServerInfoKAPICMode(conn(), &st), nullptr);
  EXPECT_EQ(st.text(), "Filer return: no vserver - With storage system 127.0.0.1.");
}

// The name is cut at the line feed, loses its colons and is put in upper case, so
// "20:00:00:a0:98:11:22:33" followed by a second line becomes "200000A098112233". A missing name
// and a failed reply both return null, each with its own text.
TEST_F(FactsKapi, FcpNodeNameInWwnForm) {
  struct Row {
    const char* name;
    const char* body;  // NULL: failed reply
    const char* want;
    const char* failure;
  };
  const Row rows[] = {
      {"cut at the line feed", "<node-name>20:00:00:a0:98:11:22:33\nmore</node-name>", "200000A098112233", nullptr},
      {"no node name", "", nullptr, "FCPNodeName - node name was NULL!"},
      {"failed reply", nullptr, nullptr, "FCP is not licensed - With storage system 127.0.0.1."},
  };
  for (const Row& r : rows) {
    ff_->reset();
    if (r.body != nullptr)
      reply("fcp-node-get-name", passed(r.body));
    else
      fail("fcp-node-get-name", 13006, "FCP is not licensed");
    Status st;
    char* name = getFCPNodeNameKAPI(conn(), &st);
    EXPECT_EQ(str(name), str(r.want)) << r.name;
    if (r.failure != nullptr) {
      EXPECT_EQ(st.text(), r.failure) << r.name;
    }
    // The name is allocated for the caller, who frees it.
    wsifree(name);
  }
}

// Covers the SNMP getters, which return 1 for success and 0 for failure instead of filling a
// status. Each reply is tied to its object-id, so an identifier put together wrongly finds no
// answer.
TEST_F(FactsKapi, SnmpGetsAndNumbers) {
  const char* oid = ".1.3.6.1.2.1.1.3.0";
  reply("snmp-get", passed("<value>18446744073709551615</value>"), {{"object-id", oid}});
  reply("snmp-get", passed("<value>text</value>"), {{"object-id", ".1.3.6.1.2.1.1.5.0"}});
  reply("snmp-get", passed(""), {{"object-id", ".1.3.6.1.2.1.1.6.0"}});
  reply("snmp-get", passed("<value>7</value>"), {{"object-id", ".1.3.6.1.2.1.2.2.1.5.12"}});
  reply("snmp-get", passed("<value>x</value>"), {{"object-id", ".1.3.6.1.2.1.2.2.1.5.-3.4"}});

  char* value = nullptr;
  EXPECT_EQ(getObjectID(conn(), oid, &value), 1);
  EXPECT_EQ(str(value), "18446744073709551615");
  wsifree(value);
  // With no value in the reply the result is 0. The null output pointer shows that a caller may
  // ask without wanting the text.
  EXPECT_EQ(getObjectID(conn(), ".1.3.6.1.2.1.1.6.0", nullptr), 0);  // no value
  EXPECT_EQ(getObjectID(conn(), ".1.3.6.1.2.1.9", nullptr), 0);      // failed reply
  value = nullptr;
  // The two indexes are appended as signed decimals, so -3 and 4 turn the prefix ending in ".5"
  // into one ending in ".5.-3.4".
  EXPECT_EQ(getObjectID2(conn(), ".1.3.6.1.2.1.2.2.1.5", -3, 4, &value), 1);
  EXPECT_EQ(str(value), "x");
  wsifree(value);

  // Starts at 99, a value none of the replies holds, so a change to the number can be seen.
  uint64_t n = 99;
  EXPECT_EQ(getUINT64ByOID(conn(), oid, &n), 1);
  EXPECT_EQ(n, UINT64_MAX);
  // A value that is no number still counts as read and gives 0, so the return code alone does not
  // prove that the value was numeric.
  EXPECT_EQ(getUINT64ByOID(conn(), ".1.3.6.1.2.1.1.5.0", &n), 1);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(getUINT64ByOID(conn(), ".1.3.6.1.2.1.9", &n), 0);
  // A failed read leaves the caller's number alone.
  EXPECT_EQ(n, 99u);
  // Appends the index 12 to the prefix, which matches the reply with value 7 set above.
  EXPECT_EQ(getUINT64ByOID1(conn(), ".1.3.6.1.2.1.2.2.1.5", 12, &n), 1);
  EXPECT_EQ(n, 7u);

  // With no reply set for its object-id the count is 0, not an error. The next reply supplies it.
  EXPECT_EQ(getNumNodes(conn()), 0);
  reply("snmp-get", passed("<value>1</value>"), {{"object-id", ".1.3.6.1.3.9999.1.6.1.1.2.1"}});
  EXPECT_EQ(getNumNodes(conn()), 1);
}

// Counts rows by asking for row 1, 2, 3 and so on until one gives no answer. Since the peer
// decides when that happens, the count also has an upper bound.
TEST_F(FactsKapi, PortalRowsCountUntilTheFirstSilentRowAndAreBounded) {
  EXPECT_EQ(getNumPortals(conn()), 0);
  for (int row = 1; row <= 3; ++row)
    reply("snmp-get", passed("<value>e0a</value>"),
          {{"object-id", ".1.3.6.1.3.9999.1.3.1.1.5.1." + std::to_string(row)}});
  // Row 4 is left silent, so the answer for row 5 must not be reached and the count stays 3.
  reply("snmp-get", passed("<value>e0c</value>"), {{"object-id", ".1.3.6.1.3.9999.1.3.1.1.5.1.5"}});
  EXPECT_EQ(getNumPortals(conn()), 3);

  // A peer that answers every row.
  ff_->reset();
  reply("snmp-get", passed("<value>e0a</value>"));
  EXPECT_EQ(getNumPortals(conn()), WBR_SNMP_MAX_STEPS);
  // The bound limits the requests as well as the result: one request per counted row and none
  // beyond.
  EXPECT_EQ(sent("snmp-get"), static_cast<size_t>(WBR_SNMP_MAX_STEPS));
}

// Answers "snmp-get-next" of `from` with `next` and its value.
void next_reply(FakeFiler* ff, const std::string& from, const std::string& next, const std::string& value) {
  // Keyed by the identifier asked for, so several calls chain into a walk in which each answer
  // names the next question.
  ff->set_reply("snmp-get-next", passed("<next-object-id>" + next + "</next-object-id><value>" + value + "</value>"),
                {{"object-id", from}});
}

// The prefix is compared as plain text, so the identifier ending in ".20.1" still counts as inside
// ".2", and its value "x" is kept. The walk ends without error at an identifier outside the
// prefix, at one equal to the identifier asked for, or at one already visited, and the value of
// that last answer is dropped. A failed request does set an error but keeps the values gathered so
// far.
TEST_F(FactsKapi, SnmpWalkEndsWhereItLeavesThePrefixOrRepeats) {
  const std::string p = ".1.3.6.1.2.1.2.2.1.2";
  struct Row {
    const char* name;
    std::vector<std::vector<std::string>> steps;  // from, next, value
    std::vector<std::string> values;
    const char* failure;
  };
  const Row rows[] = {
      {"plain text prefix also takes .20",
       {{p, p + ".1", "e0a"}, {p + ".1", p + "0.1", "x"}, {p + "0.1", ".1.3.6.1.2.1.2.2.1.3.1", "6"}},
       {"e0a", "x"},
       nullptr},
      {"an answer naming the asked identifier",
       {{p, p + ".1", "e0a"}, {p + ".1", p + ".1", "again"}},
       {"e0a"},
       nullptr},
      {"a cycle", {{p, p + ".1", "a"}, {p + ".1", p + ".2", "b"}, {p + ".2", p + ".1", "c"}}, {"a", "b"}, nullptr},
      {"a failure keeps what came before",
       {{p, p + ".1", "a"}},
       {"a"},
       "Filer return: Unable to find API: snmp-get-next - With storage system 127.0.0.1."},
  };
  for (const Row& r : rows) {
    ff_->reset();
    // Sets up the whole chain before the walk starts. In the failure row the chain stops early, so
    // the second request has no reply and fails.
    for (const auto& s : r.steps) next_reply(ff_.get(), s[0], s[1], s[2]);
    WSIList* list = WSIList_new();
    Status st;
    getNextObjectIDValues(&st, conn(), p.c_str(), list);
    EXPECT_EQ(texts(list), r.values) << r.name;
    EXPECT_EQ(st.ok(), r.failure == nullptr) << r.name << ": " << st.text();
    if (r.failure != nullptr) {
      EXPECT_EQ(st.text(), r.failure) << r.name;
    }
    WSIList_free(list, free_text);
  }
}

// Neither the prefix check nor the check for repeats can end this walk, which leaves the step
// bound as the one thing that does.
TEST_F(FactsKapi, SnmpWalkThatNeverEndsStopsAtItsBound) {
  // Every answer is new and inside the prefix.
  std::string steps;
  // Prepares one answer more than the bound, so the walk cannot have stopped just because the
  // answers ran out.
  for (int i = 1; i <= WBR_SNMP_MAX_STEPS + 1; ++i) {
    if (!steps.empty()) steps += ",";
    steps += "{\"body\":" +
             wbr_test::json_quote(passed("<next-object-id>.1.9." + std::to_string(i) + "</next-object-id><value>v" +
                                         std::to_string(i) + "</value>")) +
             "}";
  }
  // A script answers the requests in order, whatever identifier they name.
  ff_->add_script("{\"api\":\"snmp-get-next\",\"steps\":[" + steps + "]}");
  WSIList* list = WSIList_new();
  Status st;
  getNextObjectIDValues(&st, conn(), ".1.9", list);
  // Reaching the bound is not reported: the caller gets a cut list and an ok status.
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(WSIList_getLength(list), static_cast<unsigned>(WBR_SNMP_MAX_STEPS));
  EXPECT_EQ(sent("snmp-get-next"), static_cast<size_t>(WBR_SNMP_MAX_STEPS));
  WSIList_free(list, free_text);
}

// With either tag missing the call fails and hands back neither text, not even the one that was
// present, so the caller has nothing to free.
TEST_F(FactsKapi, NextObjectIdNeedsBothTags) {
  struct Row {
    const char* body;
    const char* failure;
  };
  const Row rows[] = {{"<value>1</value>", "getNextObjectID: 'next-object-id' tag missing from result"},
                      {"<next-object-id>.1.2</next-object-id>", "getNextObjectID: 'value' tag missing from result"}};
  for (const Row& r : rows) {
    ff_->reset();
    reply("snmp-get-next", passed(r.body));
    // Start as null, so the checks below can tell that the failing call assigned neither.
    char *next = nullptr, *value = nullptr;
    Status st;
    getNextObjectID(&st, conn(), ".1.2", &next, &value);
    EXPECT_EQ(st.text(), r.failure);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(value, nullptr);
  }
}

// Only the first character counts: "1" and "10" both give 5, while "2" and an empty value give 10.
// A failed read gives 0 and is the one case here that sets the status.
TEST_F(FactsKapi, FileSystemStateFromItsFirstCharacter) {
  const char* oid = ".1.3.6.1.4.1.43219.1.5.7.1.0";
  struct Row {
    const char* value;  // NULL: the read fails
    uint16_t state;
  };
  const Row rows[] = {{"1", 5}, {"2", 10}, {"10", 5}, {"", 10}, {nullptr, 0}};
  for (const Row& r : rows) {
    ff_->reset();
    if (r.value != nullptr)
      reply("snmp-get", passed(std::string("<value>") + r.value + "</value>"), {{"object-id", oid}});
    Status st;
    EXPECT_EQ(getFileSystemStatusKAPI(conn(), &st), r.state) << str(r.value);
    EXPECT_EQ(st.ok(), r.value != nullptr) << str(r.value);
    if (r.value == nullptr) {
      EXPECT_EQ(st.text(), "Unable to get filer file system status");
    }
  }
  // Empties the log so that the zero below covers the cluster call alone, which returns its fixed
  // 10 without asking the system.
  ff_->clear_log();
  Status st;
  EXPECT_EQ(getFileSystemStatusKAPICMode(conn(), &st), 10);
  EXPECT_EQ(sent("snmp-get"), 0u);
}

// Each read adds one battery record, even if it fails, so the length of the list says nothing
// about success; the status does.
TEST_F(FactsKapi, BatteryRecordIsAppendedWhateverItsValue) {
  const char* oid = ".1.3.6.1.4.1.43219.1.2.5.1.0";
  struct Row {
    const char* value;  // NULL: the read fails
    uint16_t status;
    const char* failure;
  };
  // The number is narrowed to 16 bits, and a result of 0 is taken as a failed conversion. So 65536
  // wraps to 0 and is reported, while 65537 wraps to 1 and passes as a good status. The text
  // "none" also gives 0.
  const Row rows[] = {{"3", 3, nullptr},
                      {"65536", 0, "NVRAM Battery Info:ASCII to Integer conversion failed"},
                      {"65537", 1, nullptr},
                      {"none", 0, "NVRAM Battery Info:ASCII to Integer conversion failed"},
                      {nullptr, 0, "NVRAM Battery Info:Unable to get NVRAM Battery Status"}};
  for (const Row& r : rows) {
    ff_->reset();
    if (r.value != nullptr)
      reply("snmp-get", passed(std::string("<value>") + r.value + "</value>"), {{"object-id", oid}});
    WSIList* list = WSIList_new();
    Status st;
    getBatteryInfo(nullptr, &st, &filer_, list);
    // Fatal because the next line reads the first element.
    ASSERT_EQ(WSIList_getLength(list), 1u) << str(r.value);
    auto* b = static_cast<Battery*>(WSIList_getElement(WSIList_getFirst(list)));
    EXPECT_EQ(b->status, r.status) << str(r.value);
    EXPECT_EQ(str(b->name), "NVRAM Battery");
    EXPECT_EQ(str(b->description), "Current NVRAM Battery Status");
    EXPECT_EQ(st.ok(), r.failure == nullptr) << str(r.value);
    if (r.failure != nullptr) {
      EXPECT_EQ(st.text(), r.failure) << str(r.value);
    }
    // Releases the records together with the list.
    freeBatteryInfo(list);
  }
  // Its own connection: a second connection on the fake, closed after.
  std::vector<wbr_test::FakeRequest> log = ff_->requests("snmp-get");
  ASSERT_FALSE(log.empty());
  WSIList* list = WSIList_new();
  Status st;
  // The cluster twin is given no filer at all, so its status of 1 is a fixed answer.
  getBatteryInfoCMode(nullptr, &st, nullptr, list);
  ASSERT_EQ(WSIList_getLength(list), 1u);
  EXPECT_EQ(static_cast<Battery*>(WSIList_getElement(WSIList_getFirst(list)))->status, 1);
  freeBatteryInfo(list);
}

// Three readers fail at once, each into its own status, because their texts differ: the spares
// text lacks the "With storage system" ending. The failover reader also returns a record whose
// state holds the error, and that record must be freed even though the call failed.
TEST_F(FactsKapi, FailoverSparesAndRaidSizesReportTheirOwnTexts) {
  fail("cf-status", 13006, "cf is not licensed");
  fail("disk-list-info", 13006, "no disks");
  fail("aggr-get-filer-info", 13006, "no aggregates");
  Status cf_st, spare_st, raid_st;
  CFStatus* cf = getCFStatusKAPI(conn(), &cf_st);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(str(cf->state), "cf is not licensed - With storage system 127.0.0.1.");
  EXPECT_EQ(cf_st.text(), "cf is not licensed - With storage system 127.0.0.1.");
  freeCFStatus(cf);
  EXPECT_EQ(getSparesKAPI(conn(), &spare_st), 0);
  EXPECT_EQ(spare_st.text(), "no disks");
  FilerSpecificData data{};
  getSystemRAIDConfigKAPI(conn(), &data, &raid_st);
  EXPECT_EQ(raid_st.text(), "no aggregates - With storage system 127.0.0.1.");

  ff_->reset();
  // This entry has no name, so the spares check looks at the raid-state alone, whereas
  // getDiskInfoKAPI would end its read on such an entry.
  reply("disk-list-info", passed("<disk-details><disk-detail-info><raid-state>spare</raid-state></disk-detail-info>"
                                 "</disk-details>"));
  Status st;
  EXPECT_EQ(getSparesKAPI(conn(), &st), 1);
  CFStatus* fixed = getCFStatusKAPICMode(conn(), &st);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->enabled, 1u);
  EXPECT_EQ(str(fixed->state), "connected");
  freeCFStatus(fixed);
  EXPECT_EQ(getSparesKAPICMode(conn(), &st), 0);
  getSystemRAIDConfigKAPICMode(conn(), &data, &st);
  // The fixed sizes of the cluster-mode twin, in the order of the nine adjacent fields that start
  // at raid0MinSize.
  const int32_t want[9] = {1, 8, 26, 2, 8, 14, 3, 16, 28};
  const int32_t* got = &data.raid0MinSize;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "size " << i;
  // The one request is the 7-mode spares call above.
  EXPECT_EQ(ff_->requests().size(), 1u);  // the cluster-mode twins send nothing
}

void free_port(void* p) { freeFCTPInfo(static_cast<FCTPInfo*>(p)); }
void free_portal(void* p) { freeISCSIProtEndPt(static_cast<ISCSIProtEndPt*>(p)); }

// Port names lose their colons and are put in upper case, the same form as the FCP node name. An
// adapter without a state is accepted, but one without a port name fails the whole read.
TEST_F(FactsKapi, SevenModeFcTargetPorts) {
  reply("fcp-adapter-list-info",
        passed("<fcp-config-adapters>"
               "<fcp-config-adapter-info><adapter>0a</adapter><port-name>50:0a:09:81:86:f7:c7:b6</port-name>"
               "<state>ONLINE</state></fcp-config-adapter-info>"
               "<fcp-config-adapter-info><adapter>0b</adapter><port-name>50:0a:09:82:86:f7:c7:b6</port-name>"
               "</fcp-config-adapter-info></fcp-config-adapters>"));
  Status st;
  WSIList* ports = getFCPInterfaceInfoKAPI(&filer_, &st);
  ASSERT_NE(ports, nullptr) << st.text();
  ASSERT_EQ(WSIList_getLength(ports), 2u);
  auto* first = static_cast<FCTPInfo*>(WSIList_getElement(WSIList_getFirst(ports)));
  EXPECT_EQ(str(first->portWWN), "500A098186F7C7B6");
  WSIList_free(ports, free_port);
  std::vector<wbr_test::FakeRequest> log = ff_->requests("fcp-adapter-list-info");
  ASSERT_EQ(log.size(), 1u);
  // The request must ask for the verbose form.
  EXPECT_EQ(log[0].arg("verbose"), "true");

  ff_->reset();
  reply("fcp-adapter-list-info", passed("<fcp-config-adapters><fcp-config-adapter-info><adapter>0a</adapter>"
                                        "</fcp-config-adapter-info></fcp-config-adapters>"));
  // No partial list comes back: the result is null. The status was still ok after the first call,
  // so the text is this call's own.
  EXPECT_EQ(getFCPInterfaceInfoKAPI(&filer_, &st), nullptr);
  EXPECT_EQ(st.text(), "Insufficient memory");  // the adapter has no port name
}

// Covers the missing filer first, then a cluster reply with three interfaces, checked through its
// last record so that the whole reply must have been read.
TEST_F(FactsKapi, ClusterFcTargetPorts) {
  Status none;
  EXPECT_EQ(getFCPInterfaceInfoKAPI(nullptr, &none), nullptr);
  EXPECT_EQ(none.text(), "getFCPInterfaceInfoKAPI - pFiler is NULL");
  open(1);
  std::string records;
  for (int i = 0; i < 3; ++i)
    records += "<fcp-interface-info><interface-name>lif" + std::to_string(i) +
               "</interface-name><port-name>20:00:00:a0:98:00:00:0" + std::to_string(i) +
               "</port-name><port-address>1a</port-address></fcp-interface-info>";
  reply("fcp-interface-get-iter", passed("<attributes-list>" + records + "</attributes-list>"));
  Status cst;
  WSIList* ports = getFCPInterfaceInfoKAPICMode(&filer_, &cst);
  ASSERT_NE(ports, nullptr) << cst.text();
  ASSERT_EQ(WSIList_getLength(ports), 3u);
  auto* last = static_cast<FCTPInfo*>(WSIList_getElement(WSIList_getLast(ports)));
  EXPECT_EQ(str(last->name), "lif2");
  // The port address is read as hexadecimal: "1a" is 1 * 16 + 10 = 26.
  EXPECT_EQ(last->portAddress, 26);
  WSIList_free(ports, free_port);
  std::vector<wbr_test::FakeRequest> log = ff_->requests("fcp-interface-get-iter");
  // Three records fit well below the 1000 asked for, so a single request must do.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].arg("max-records"), "1000");
}

// The portal reply carries no index, so the reader looks up each portal's tag in an SNMP table and
// takes the row number. Tag 1001 stands in row 2, so e0a gets index 2. Tag 5 is in no row, so e0b
// gets 0.
TEST_F(FactsKapi, SevenModePortalsTakeTheirIndexFromTheSnmpTable) {
  reply("iscsi-node-get-name", passed("<node-name>iqn.1992-08.com.example:sn.1</node-name>"));
  reply("iscsi-portal-list-info",
        passed("<iscsi-portal-list-entries>"
               "<iscsi-portal-list-entry-info><interface-name>e0a</interface-name><tpgroup-tag>1001</tpgroup-tag>"
               "<ip-address>10.0.0.5</ip-address><ip-port>3260</ip-port></iscsi-portal-list-entry-info>"
               "<iscsi-portal-list-entry-info><interface-name>e0b</interface-name><tpgroup-tag>5</tpgroup-tag>"
               "</iscsi-portal-list-entry-info></iscsi-portal-list-entries>"));
  // The first prefix is the one getNumPortals counts, here two rows. The second holds the tag for
  // each row.
  const std::string rows = ".1.3.6.1.3.9999.1.3.1.1.5.1.", tags = ".1.3.6.1.3.9999.1.4.1.1.2.1.";
  reply("snmp-get", passed("<value>e0a</value>"), {{"object-id", rows + "1"}});
  reply("snmp-get", passed("<value>e0b</value>"), {{"object-id", rows + "2"}});
  reply("snmp-get", passed("<value>1000</value>"), {{"object-id", tags + "1"}});
  reply("snmp-get", passed("<value>1001</value>"), {{"object-id", tags + "2"}});
  Status st;
  WSIList* portals = getISCSIInterfaceInfoKAPI(&filer_, &st);
  ASSERT_NE(portals, nullptr) << st.text();
  ASSERT_EQ(WSIList_getLength(portals), 2u);
  auto* a = static_cast<ISCSIProtEndPt*>(WSIList_getElement(WSIList_getFirst(portals)));
  auto* b = static_cast<ISCSIProtEndPt*>(WSIList_getElement(WSIList_getLast(portals)));
  EXPECT_EQ(a->portalIndex, 2);
  EXPECT_EQ(b->portalIndex, 0);
  EXPECT_EQ(str(a->nodeName), "iqn.1992-08.com.example:sn.1");
  // Returns the element inside the list, not a copy, so it must not be freed separately or used
  // after the list is gone.
  EXPECT_EQ(findPortalInList(portals, 5), b);
  EXPECT_EQ(findPortalInList(portals, 7), nullptr);
  WSIList_free(portals, free_portal);
}

// Portals carry the node name, so it is fetched first, and without it the reader stops before
// asking for portals. The caller gets null with an ok status, which means that null alone does not
// signal an error here.
TEST_F(FactsKapi, NoNodeNameMeansNoPortalRequest) {
  for (int cluster : {0, 1}) {
    open(cluster);
    ff_->reset();
    fail("iscsi-node-get-name", 13008, "iSCSI is not licensed");
    Status st;
    WSIList* portals = cluster ? getISCSIInterfaceInfoKAPICMode(&filer_, &st) : getISCSIInterfaceInfoKAPI(&filer_, &st);
    EXPECT_EQ(portals, nullptr) << cluster;
    EXPECT_TRUE(st.ok()) << cluster;  // the node-name error is a quiet one
    // The sum covers the portal requests of both modes, so the same check serves either pass.
    EXPECT_EQ(sent("iscsi-portal-list-info") + sent("iscsi-interface-get-iter"), 0u) << cluster;
  }
}

// The cluster reader takes the tag from the reply but leaves the index at 0, since it makes no
// SNMP lookup.
TEST_F(FactsKapi, ClusterPortals) {
  open(1);
  reply("iscsi-node-get-name", passed("<node-name>iqn.1992-08.com.example:vs.3</node-name>"));
  reply("iscsi-interface-get-iter",
        passed("<attributes-list><iscsi-interface-list-entry-info><interface-name>lif1</interface-name>"
               "<tpgroup-tag>1027</tpgroup-tag><ip-address>10.1.1.1</ip-address><ip-port>3260</ip-port>"
               "<is-interface-enabled>true</is-interface-enabled></iscsi-interface-list-entry-info>"
               "</attributes-list>"));
  Status st;
  WSIList* portals = getISCSIInterfaceInfoKAPICMode(&filer_, &st);
  ASSERT_NE(portals, nullptr) << st.text();
  ASSERT_EQ(WSIList_getLength(portals), 1u);
  auto* p = static_cast<ISCSIProtEndPt*>(WSIList_getElement(WSIList_getFirst(portals)));
  EXPECT_EQ(p->portalGroupTag, 1027);
  EXPECT_EQ(p->portalIndex, 0);
  WSIList_free(portals, free_portal);
  EXPECT_EQ(sent("snmp-get"), 0u);
}

void free_ip(void* p) { freeIPInfo(static_cast<IPInfo*>(p)); }

// One function serves both modes and picks its request by the clusterMode field. Both replies are
// set at once with different interface names, so a wrong choice shows in the record as well as in
// the log.
TEST_F(FactsKapi, InterfacesFollowTheFilerRecordsFlag) {
  reply("net-ifconfig-get", passed("<interface-config-info><interface-config-info><interface-name>e0a</interface-name>"
                                   "<v4-primary-address><ip-address-info><address>10.0.0.5</address></ip-address-info>"
                                   "</v4-primary-address></interface-config-info></interface-config-info>"));
  reply("net-interface-get-iter", passed("<attributes-list><net-interface-info><interface-name>lif1</interface-name>"
                                         "<address>10.1.1.1</address></net-interface-info></attributes-list>"));
  for (int cluster : {0, 1}) {
    open(cluster);
    // Keeps the replies set before the loop, which a reset would remove, and lets each pass expect
    // exactly one request.
    ff_->clear_log();
    Status st;
    WSIList* ips = getIPInfoKAPI(&st, &filer_);
    ASSERT_NE(ips, nullptr) << cluster << ": " << st.text();
    ASSERT_EQ(WSIList_getLength(ips), 1u);
    auto* ip = static_cast<IPInfo*>(WSIList_getElement(WSIList_getFirst(ips)));
    EXPECT_EQ(str(ip->name), cluster ? "lif1" : "e0a");
    WSIList_free(ips, free_ip);
    std::vector<wbr_test::FakeRequest> log = ff_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].api, cluster ? "net-interface-get-iter" : "net-ifconfig-get");
    if (cluster) {
      // The cluster request has to name the data protocols and the role among the attributes it
      // wants.
      EXPECT_NE(log[0].body.find("<data-protocols><_hasChild/></data-protocols><role/>"), std::string::npos)
          << log[0].body;
    }
  }
  // The last pass left filer_ in cluster mode, so the cluster request is the one that has to fail.
  fail("net-interface-get-iter", 13006, "no lifs");
  Status st;
  EXPECT_EQ(getIPInfoKAPI(&st, &filer_), nullptr);
  EXPECT_EQ(st.text(), "Filer return: no lifs - With storage system 127.0.0.1.");
}

}  // namespace

namespace {

// A system without FC adapters, portals or interfaces answers with an empty
// list element or none at all: an empty list, not a failure.
TEST_F(FactsKapi, SystemsWithoutPortsGiveEmptyLists) {
  struct Row {
    const char* name;
    int cluster;
    const char* api;
    const char* body;
    // The common signature takes the filer first. getIPInfoKAPI takes the status first, so its
    // rows go through a lambda that swaps the two.
    WSIList* (*read)(Filer*, BRISMStatus*);
    // Must match the record type that the row's reader puts in its list.
    void (*free_item)(void*);
  };
  const Row rows[] = {
      {"7-mode FC, empty list", 0, "fcp-adapter-list-info", "<fcp-config-adapters/>", getFCPInterfaceInfoKAPI,
       free_port},
      {"7-mode FC, no list", 0, "fcp-adapter-list-info", "", getFCPInterfaceInfoKAPI, free_port},
      {"cluster FC", 1, "fcp-interface-get-iter", "<num-records>0</num-records>", getFCPInterfaceInfoKAPICMode,
       free_port},
      {"7-mode portals, empty list", 0, "iscsi-portal-list-info", "<iscsi-portal-list-entries/>",
       getISCSIInterfaceInfoKAPI, free_portal},
      {"7-mode portals, no list", 0, "iscsi-portal-list-info", "", getISCSIInterfaceInfoKAPI, free_portal},
      {"cluster portals", 1, "iscsi-interface-get-iter", "<num-records>0</num-records>",
       getISCSIInterfaceInfoKAPICMode, free_portal},
      {"7-mode interfaces, no list", 0, "net-ifconfig-get", "",
       [](Filer* f, BRISMStatus* s) { return getIPInfoKAPI(s, f); }, free_ip},
      {"cluster interfaces", 1, "net-interface-get-iter", "<num-records>0</num-records>",
       [](Filer* f, BRISMStatus* s) { return getIPInfoKAPI(s, f); }, free_ip},
  };
  for (const Row& r : rows) {
    open(r.cluster);
    ff_->reset();
    // Set for each row because the portal readers ask for the node name first and return null
    // without it. The other rows do not depend on it.
    reply("iscsi-node-get-name", passed("<node-name>iqn.1992-08.com.example:sn.1</node-name>"));
    reply(r.api, passed(r.body));
    Status st;
    WSIList* list = r.read(&filer_, &st);
    // Null would mean a failure, so an empty result must still be a real list, which is freed like
    // any other.
    ASSERT_NE(list, nullptr) << r.name << ": " << st.text();
    EXPECT_TRUE(st.ok()) << r.name << ": " << st.text();
    EXPECT_EQ(WSIList_getLength(list), 0u) << r.name;
    WSIList_free(list, r.free_item);
  }
}

}  // namespace
