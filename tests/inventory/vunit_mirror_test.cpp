// Virtual storage units and mirror relations against the fake storage
// system: records equal the model's, each call opens and closes its own
// connection, a failed mirror listing reaches only the CIM server's
// broker, and mirror locations split as the providers need them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/cim_broker.h"
#include "inventory/qtreequota_support.h"
#include "support/message_capture.h"
#include "wbembrismi/storagesync.h"
#include "wbembrismi/vunitinfo.h"

namespace {

using namespace qq_test;

// Test fixture holding two shared fake storage systems, one built with the "7" options and one
// with the "cluster" options. It takes a parameter, but most tests here use TEST_F and must not
// call GetParam(); only the TEST_P body reads it. GoogleTest treats the TEST_F tests and the
// "Modes" instantiation as separate suites, so the suite setup and teardown below can run twice in
// one process.
class Uncached : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    // Assigned unconditionally, because a second suite run must replace the pointers that the
    // previous teardown deleted.
    seven_ = new FakeFiler(wbr_test::model_options("7"));
    cluster_ = new FakeFiler(wbr_test::model_options("cluster"));
  }
  static void TearDownTestSuite() {
    delete seven_;
    delete cluster_;
  }
  void SetUp() override {
    // The fakes outlive a single test, so canned replies, armed failures and recorded requests are
    // dropped here. Without this, the exact request count in UnitsEqualTheModel would depend on
    // which tests ran before it.
    seven_->reset();
    cluster_->reset();
  }
  static FakeFiler* seven_;
  static FakeFiler* cluster_;
};

FakeFiler* Uncached::seven_ = nullptr;
FakeFiler* Uncached::cluster_ = nullptr;

// A Filer whose own connection is gone: the listings must open theirs.
std::unique_ptr<igs_test::FakeFilerRecord> without_connection(FakeFiler& ff, int cluster) {
  // The flag passed on as cluster must match the fake: 0 goes with seven_, 1 with cluster_.
  auto filer = std::make_unique<igs_test::FakeFilerRecord>(ff, cluster);
  destroyServerInfo(filer->get()->connection);
  // Cleared right after the destroy, so the record does not keep a pointer to a connection that is
  // gone.
  filer->get()->connection = nullptr;
  return filer;
}

TEST_F(Uncached, UnitsEqualTheModel) {
  Json model = seven_->model();
  auto filer = without_connection(*seven_, 0);
  Status st;
  WSIList* list = WSIList_new();
  getVUnitInfo(&st, filer->get(), nullptr, list);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<VUnitInfo*> got = items<VUnitInfo>(list);
  ASSERT_EQ(got.size(), model["vunits"].size());
  // Records whether at least one unit went over the address limit, so that the cap is known to
  // have been exercised.
  bool capped = false;
  for (size_t i = 0; i < got.size(); ++i) {
    const Json& u = model["vunits"][i];
    SCOPED_TRACE(u["name"].as_string());
    EXPECT_EQ(str(got[i]->name), u["name"].as_string());
    EXPECT_EQ(str(got[i]->ipspace), u["ipspace"].as_string());
    EXPECT_EQ(str(got[i]->uuid), u["uuid"].as_string());
    // A unit record holds at most 25 addresses and the rest are dropped: 30 in the model would
    // give 25 here, 3 would give 3.
    const size_t nets = std::min<size_t>(u["vunets"].size(), 25);
    capped = capped || u["vunets"].size() > 25;
    // Fatal on purpose: the loop below indexes the record's addresses up to nets, so a smaller
    // count must end the test first.
    ASSERT_EQ(got[i]->addressCount, static_cast<int32_t>(nets));
    for (size_t k = 0; k < nets; ++k) {
      EXPECT_EQ(str(got[i]->addresses[k].ipAddress), u["vunets"][k]["ipaddress"].as_string());
      EXPECT_EQ(str(got[i]->addresses[k].interfaceName), u["vunets"][k]["interface"].as_string());
    }
    // Stores are capped at 25 just like addresses, and the loop then runs over the record's own
    // count.
    ASSERT_EQ(got[i]->storeCount, static_cast<int32_t>(std::min<size_t>(u["vustores"].size(), 25)));
    for (int32_t k = 0; k < got[i]->storeCount; ++k) {
      EXPECT_EQ(str(got[i]->stores[k].path), u["vustores"][k]["path"].as_string());
      EXPECT_EQ(str(got[i]->stores[k].status), u["vustores"][k]["status"].as_string());
      EXPECT_EQ(str(got[i]->stores[k].isEtc), u["vustores"][k]["is-etc"].as_string());
    }
  }
  // If the model lost its large unit, the min() above would never choose 25 and the test would
  // pass without checking the limit.
  EXPECT_TRUE(capped) << "the model has a unit with more than 25 addresses";
  freeVUnitInfo(list);

  // A second call opens a connection of its own again.
  Status again;
  list = WSIList_new();
  getVUnitInfo(&again, filer->get(), "vunit1", list);
  ASSERT_TRUE(again.ok()) << again.text();
  ASSERT_EQ(WSIList_getLength(list), 1u);
  EXPECT_EQ(str(items<VUnitInfo>(list)[0]->name), "vunit1");
  freeVUnitInfo(list);
  // Holds the requests since SetUp's reset, so exactly the two calls of this test. The null unit
  // of the first call shows up as an empty "vunit" argument.
  auto sent = seven_->requests("vunit-list-info");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].arg("vunit"), "");
  EXPECT_EQ(sent[1].arg("vunit"), "vunit1");
  // Different connection ids show that the second call did not reuse the first one's connection.
  EXPECT_NE(sent[0].conn, sent[1].conn);
}

// Failures of the unit listing, each on the caller's list of one unit
// appended before: that unit stays.
TEST_F(Uncached, UnitListingFailures) {
  // In each row a null reply, unit or host leaves that part at its default: the model's own
  // answer, no unit filter, or the record's working host.
  const struct {
    const char* name;
    const char* reply;  // set as the listing's reply; NULL: model
    const char* unit;
    const char* host;
    const char* failure;  // "" ok; else the start of the status text
    size_t added;
  } cases[] = {
      {"no vunits", "<results status='passed'/>", nullptr, nullptr, "", 0},
      {"unknown unit", nullptr, "nosuchunit", nullptr, "Filer return: ", 0},
      {"refused host", nullptr, nullptr, "bad/host", "Failed to create connectino to server", 0},
      {"entry without texts", "<results status='passed'><vunits><vunit-info/></vunits></results>", nullptr, nullptr,
       "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed per row as well as per test: the "unknown unit" row relies on the model's answer,
    // which the canned reply of the row before would otherwise hide.
    seven_->reset();
    if (c.reply != nullptr) seven_->set_reply("vunit-list-info", c.reply);
    igs_test::FakeFilerRecord filer(*seven_, 0);
    if (c.host != nullptr) {
      // The record owns its host string, so the old one is released and the new one allocated with
      // the library's own functions.
      wsifree(filer.get()->host);
      filer.get()->host = wsistrdup(c.host);
    }
    Status st;
    WSIList* list = WSIList_new();
    // Zeroed memory makes this a valid empty unit, with null strings and zero counts, so
    // freeVUnitInfo can walk over it with the rest of the list at the end.
    VUnitInfo* mine = static_cast<VUnitInfo*>(wsicalloc(1, sizeof(VUnitInfo)));
    WSIList_append(list, mine);
    getVUnitInfo(&st, filer.get(), c.unit, list);
    if (*c.failure == '\0') {
      EXPECT_TRUE(st.ok()) << st.text();
    } else {
      EXPECT_FALSE(st.ok());
      // rfind with position 0 can only match at the start, so this is a prefix test; the text
      // after the prefix may vary.
      EXPECT_EQ(st.text().rfind(c.failure, 0), 0u) << st.text();
    }
    // The caller's unit counts too: the row that adds one entry expects a length of 2, the others
    // 1.
    ASSERT_EQ(WSIList_getLength(list), 1 + c.added);
    EXPECT_EQ(items<VUnitInfo>(list)[0], mine);
    // An empty vunit-info element still becomes a record, with a null name and no addresses or
    // stores, rather than being skipped or failing the call.
    if (c.added == 1) {
      VUnitInfo* u = items<VUnitInfo>(list)[1];
      EXPECT_EQ(u->name, nullptr);
      EXPECT_EQ(u->addressCount, 0);
      EXPECT_EQ(u->storeCount, 0);
    }
    freeVUnitInfo(list);
  }
}

TEST_P(Uncached, RelationsEqualTheModel) {
  FakeFiler& ff = std::string(GetParam()) == "7" ? *seven_ : *cluster_;
  Json model = ff.model();
  // The comparison turns into the cluster flag, 1 for "cluster" and 0 for "7", in step with the
  // fake chosen above.
  auto filer = without_connection(ff, std::string(GetParam()) == "cluster");
  cim_test::Broker broker;
  Status st;
  WSIList* list = WSIList_new();
  getTandrelInfo(broker.get(), &st, filer->get(), list);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<TandrelInfo*> got = items<TandrelInfo>(list);
  ASSERT_EQ(got.size(), model["tandrels"].size());
  // An empty model would satisfy the size check and skip the loop, so nothing would be compared.
  ASSERT_GT(got.size(), 0u);
  for (size_t i = 0; i < got.size(); ++i) {
    const Json& t = model["tandrels"][i];
    EXPECT_EQ(str(got[i]->sourceLocation), t["source-location"].as_string());
    EXPECT_EQ(str(got[i]->destinationLocation), t["destination-location"].as_string());
    EXPECT_EQ(str(got[i]->state), t["state"].as_string());
    EXPECT_EQ(str(got[i]->status), t["status"].as_string());
    // The fallback of -1 differs from the 0 that the listing stores for an absent timestamp, so a
    // model entry without one fails here instead of matching by accident.
    EXPECT_EQ(got[i]->mirrorTimestamp, t["mirror-timestamp"].as_int(-1));
  }
  EXPECT_TRUE(broker.calls().empty());
  freeTandrelInfo(list);
}

// These values apply to the TEST_P test only. A further value would select cluster_ but pass a
// cluster flag of 0, so the selection there has to be extended along with this list.
INSTANTIATE_TEST_SUITE_P(Modes, Uncached, ::testing::Values("7", "cluster"));

// The second of three entries has no state. The walk ends there with a failed status, keeps the
// first relation, and does not reach the third although it is complete.
TEST_F(Uncached, RelationWithoutAFieldStopsTheWalk) {
  seven_->set_reply("tandrel-get-status", passed("<tandrel-status>"
                                                 "<tandrel-status-info><source-location>a:v1</source-location>"
                                                 "<destination-location>b:v1</destination-location>"
                                                 "<state>source</state><status>idle</status></tandrel-status-info>"
                                                 "<tandrel-status-info><source-location>a:v2</source-location>"
                                                 "<destination-location>b:v2</destination-location>"
                                                 "<status>idle</status></tandrel-status-info>"
                                                 "<tandrel-status-info><source-location>a:v3</source-location>"
                                                 "<destination-location>b:v3</destination-location>"
                                                 "<state>source</state><status>idle</status></tandrel-status-info>"
                                                 "</tandrel-status>"));
  igs_test::FakeFilerRecord filer(*seven_, 0);
  Status st;
  WSIList* list = WSIList_new();
  getTandrelInfo(nullptr, &st, filer.get(), list);
  EXPECT_FALSE(st.ok());
  // A missing field is reported with the same text as a failed allocation, so callers cannot tell
  // the two apart by the message.
  EXPECT_EQ(st.text(), "BRISM_TandrelInfo:: Insufficient memory.");
  ASSERT_EQ(WSIList_getLength(list), 1u);
  EXPECT_EQ(str(items<TandrelInfo>(list)[0]->sourceLocation), "a:v1");
  EXPECT_EQ(items<TandrelInfo>(list)[0]->mirrorTimestamp, 0) << "absent timestamp";
  freeTandrelInfo(list);
}

// A failed listing is logged once through the broker (or, without a usable
// one, as a warning) and is no failure of the call.
TEST_F(Uncached, FailedRelationListingGoesToTheBroker) {
  cim_test::Broker broker;
  // Together with the two brokers below this covers the ways a broker can be unusable: a function
  // table without logMessage, and no table at all. The null broker is a row of its own.
  BRISMBrokerEncFT no_log{1, nullptr};
  BRISMBroker without_log{nullptr, nullptr, &no_log};
  BRISMBroker without_table{nullptr, nullptr, nullptr};
  // The expected text is the reply's reason followed by the host of the filer record.
  const std::string text = "mirror down - With storage system 127.0.0.1.";
  const struct {
    const char* name;
    const BRISMBroker* broker;
    bool logged;  // else warned
  } cases[] = {
      {"broker", broker.get(), true},
      {"no broker", nullptr, false},
      {"no table", &without_table, false},
      {"no logMessage", &without_log, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    broker.clear();
    // Armed again for each row, after the broker's log was cleared, so that one row's failure and
    // log entry cannot count for the next.
    cluster_->fail_times("tandrel-get-status", 13040, "mirror down");
    igs_test::FakeFilerRecord filer(*cluster_, 1);
    // Has to exist before the call, since it collects the warnings issued while it is alive.
    wbr_test::MessageCapture cap;
    Status st;
    WSIList* list = WSIList_new();
    getTandrelInfo(c.broker, &st, filer.get(), list);
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(WSIList_getLength(list), 0u);
    std::vector<cim_test::LoggedMessage> calls = broker.calls();
    // The prefix selects the warnings of this module and is not part of the returned strings,
    // which is why they compare equal to the bare text.
    std::vector<std::string> warned = cap.warnings("BRISM_TandrelInfo:: ");
    if (c.logged) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].severity, 1);
      EXPECT_FALSE(calls[0].has_id);
      EXPECT_FALSE(calls[0].has_string);
      EXPECT_EQ(calls[0].text, text);
      EXPECT_TRUE(warned.empty());
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(warned, std::vector<std::string>{text});
    }
    freeTandrelInfo(list);
  }

  // The reply's reason reaches the broker as it came, never as a format.
  broker.clear();
  // Used as a printf format, this reason would read arguments that were never passed, and %n would
  // even write through one. Seeing the text unchanged shows it is handled as plain data.
  cluster_->fail_times("tandrel-get-status", 13040, "down %s%n%d");
  igs_test::FakeFilerRecord filer(*cluster_, 1);
  Status st;
  WSIList* list = WSIList_new();
  getTandrelInfo(broker.get(), &st, filer.get(), list);
  ASSERT_EQ(broker.calls().size(), 1u);
  EXPECT_EQ(broker.calls()[0].text, "down %s%n%d - With storage system 127.0.0.1.");
  freeTandrelInfo(list);
}

TEST_F(Uncached, RelationListingFailuresAndEmptyReplies) {
  // A passed reply without a tandrel-status element means no relations, not an error.
  seven_->set_reply("tandrel-get-status", "<results status='passed'/>");
  igs_test::FakeFilerRecord filer(*seven_, 0);
  Status st;
  WSIList* list = WSIList_new();
  getTandrelInfo(nullptr, &st, filer.get(), list);
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(WSIList_getLength(list), 0u);

  wsifree(filer.get()->host);
  filer.get()->host = wsistrdup("bad/host");
  // Unlike a listing that the storage system refuses, a connection that cannot be opened does fail
  // the call, and the reason is in the status. The same status and list are reused because the
  // first call left them ok and empty.
  getTandrelInfo(nullptr, &st, filer.get(), list);
  EXPECT_EQ(st.text(), "BRISM_TandrelInfo:: Failed to create connection to server.");
  freeTandrelInfo(list);
}

// Two forms are accepted after the system name: a bare volume, and a path starting with "/vol/"
// whose next part is the volume. Leading colons are skipped and only the first colon after the
// name separates, so "storage1:vol:0" gives volume "vol:0". "/volume" lacks the slash after "/vol"
// and therefore counts as a bare name.
TEST(MirrorLocation, Splits) {
  const char* const kUntouched = "untouched";
  const struct {
    const char* location;
    const char* failure;  // NULL: split
    const char* system;
    const char* volume;
    // Three outcomes are told apart: text when something follows the volume, null for the path
    // form with nothing after it ("storage1:/vol/vol0/"), and not written at all for the bare
    // form.
    const char* rest;  // kUntouched: not written
  } cases[] = {
      {"storage1:vol0", nullptr, "storage1", "vol0", kUntouched},
      {"storage1:/vol/vol0/qt1/dir", nullptr, "storage1", "vol0", "qt1/dir"},
      {"storage1:/vol/vol0", nullptr, "storage1", "vol0", nullptr},
      {"storage1:/vol/vol0/", nullptr, "storage1", "vol0", nullptr},
      {"storage1:/vol//vol0/q1", nullptr, "storage1", "vol0", "q1"},
      {"::storage1:vol0", nullptr, "storage1", "vol0", kUntouched},
      {"storage1:vol:0", nullptr, "storage1", "vol:0", kUntouched},
      {"storage1:/volume", nullptr, "storage1", "/volume", kUntouched},
      {"storage1:", "BRISM_TandrelInfo:: Failed to extract volume name.", nullptr, nullptr, nullptr},
      {"storage1", "BRISM_TandrelInfo:: Failed to extract volume name.", nullptr, nullptr, nullptr},
      {"storage1:/vol/", "BRISM_TandrelInfo:: Failed to extract volume name.", nullptr, nullptr, nullptr},
      {"storage1:/vol///", "BRISM_TandrelInfo:: Failed to extract volume name.", nullptr, nullptr, nullptr},
      {"", "BRISM_TandrelInfo:: Failed to extract filer name.", nullptr, nullptr, nullptr},
      {":::", "BRISM_TandrelInfo:: Failed to extract filer name.", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The function takes a mutable buffer and returns pointers into it, so each row works on its
    // own copy, which must outlive the checks below.
    std::string text = c.location;
    char untouched[] = "untouched";
    char* system = untouched;
    char* volume = untouched;
    char* rest = untouched;
    Status st;
    decodeLocationName(&st, text.data(), &system, &volume, &rest);
    if (c.failure != nullptr) {
      EXPECT_EQ(st.text(), c.failure) << c.location;
      // Compares pointers, not text: on failure no output is written, not even the system name
      // that "storage1:" does contain.
      EXPECT_TRUE(system == untouched && volume == untouched && rest == untouched) << c.location;
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.location << ": " << st.text();
    EXPECT_EQ(str(system), c.system) << c.location;
    EXPECT_EQ(str(volume), c.volume) << c.location;
    EXPECT_EQ(str(rest), str(c.rest)) << c.location;
    EXPECT_GE(volume, text.data()) << c.location << ": outputs point into the text";
  }
  Status st;
  std::string text = "storage1:/vol/vol0/q1";
  // Callers may pass null for outputs they do not need.
  decodeLocationName(&st, text.data(), nullptr, nullptr, nullptr);
  EXPECT_TRUE(st.ok());
  // A null location is reported like an empty one, as a missing filer name.
  decodeLocationName(&st, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(st.text(), "BRISM_TandrelInfo:: Failed to extract filer name.");
}

}  // namespace
