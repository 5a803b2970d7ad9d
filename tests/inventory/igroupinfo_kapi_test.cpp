// The direct reads of initiator-group state against the fake storage
// system: iSCSI node name, node state and the LUN id of one mapping.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "igroupshare_support.h"
#include "support/message_capture.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/kapiblaster.h"

namespace {

using igs_test::Elem;
using igs_test::items;
using igs_test::passed;
using igs_test::texts;
using igs_test::Status;
using igs_test::str;
using wbr_test::FakeFiler;

// The tests run the initiator-group readers on replies that are parsed from text or fetched from a
// fake storage system, and compare what comes back with the model or with rows of expected values.
// One FakeFiler serves the whole suite; before a test it is reset and gets a new connection, so
// scripted replies do not carry over. Group tests pass a group reply, and optionally LUN map
// replies collected in Holders, to getIGroupInfoKAPI. The node name, LUN id and node state tests
// script a reply or an error first, then look at the result, the status and, where it matters, the
// debug messages or the requests sent.
class IGroupKapi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The client is started before the fake system is made, and so before SetUp opens the first
    // connection. It also puts the retry waits on the test clock, which keeps scripted failures
    // from slowing the suite.
    igs_test::start_client();
    ff_ = new FakeFiler(wbr_test::model_options("7"));
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    // The record copies user, password and port out of the running fake, so the fake has to exist
    // first. The 0 marks the record as 7-mode and must agree with the "7" the fake was built with.
    // The fixture destroys the record, and with it the connection, before TearDownTestSuite
    // deletes the fake.
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, 0);
    ASSERT_NE(filer_->connection(), nullptr);
  }
  static FakeFiler* ff_;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
};

FakeFiler* IGroupKapi::ff_ = nullptr;

// LUN holders as the per-LUN fan-out hands them: path and the LUN's
// "lun-map-list-info" reply (NULL for a LUN whose request failed).
class Holders {
 public:
  void add(const std::string& path, Elem reply) {
    // The holder keeps a bare pointer into this string, so the string gets its own heap object. In
    // a plain vector of strings, growth would move short texts that are stored inside the string
    // object, and the names of earlier holders would dangle.
    paths_.push_back(std::make_unique<std::string>(path));
    auto h = std::make_unique<KAPIResultHolder>();
    *h = KAPIResultHolder{};
    h->name = paths_.back()->data();
    // Ownership of the reply passes to the holder, and the destructor gives it back. An empty Elem
    // releases NULL, which is how a test says that the request for this LUN failed.
    h->reply = reply.release();
    // The list stores the address of the holder. Moving the unique_ptr into holders_ afterwards
    // does not move the holder itself, so that address stays good for as long as this object
    // lives.
    WSIList_append(list_, h.get());
    holders_.push_back(std::move(h));
  }
  ~Holders() {
    // The replies are freed by hand because a KAPIResultHolder is a plain record here. The list is
    // then freed without an element function, since its elements belong to holders_ and would
    // otherwise be freed twice.
    for (auto& h : holders_) freeElement(h->reply);
    WSIList_free(list_, nullptr);
  }
  WSIList* get() { return list_; }

 private:
  WSIList* list_ = WSIList_new();
  std::vector<std::unique_ptr<std::string>> paths_;
  std::vector<std::unique_ptr<KAPIResultHolder>> holders_;
};

// Writes a mapping as path@id>group, for example "/vol/v/a@3>ig_alpha", with "(null)" for a
// missing text. List order is kept, so a comparison with an expected vector checks the order as
// well as the content.
std::vector<std::string> mappings(const IGroupInfo* g) {
  std::vector<std::string> out;
  for (MappedLUN* m : items<MappedLUN>(g->mappedLUNs))
    out.push_back(str(m->lunPath) + "@" + std::to_string(m->lunId) + ">" + str(m->igroupName));
  return out;
}

TEST_F(IGroupKapi, GroupsEqualTheModel) {
  wbr_test::Json model = ff_->model();
  Elem groups = igs_test::fetch(filer_->connection(), "igroup-list-info");
  ASSERT_EQ(checkResultStatus(groups.get()), 1);
  Holders holders;
  for (const wbr_test::Json& lun : model["luns"].items) {
    const std::string path = lun["path"].as_string();
    holders.add(path, igs_test::fetch(filer_->connection(), "lun-map-list-info", {{"path", path}}));
  }
  // Guards against an empty pass: with no groups in the model the loop below would check nothing
  // and still succeed.
  ASSERT_GE(model["igroups"].size(), 4u);
  for (const wbr_test::Json& g : model["igroups"].items) {
    const std::string name = g["initiator-group-name"].as_string();
    SCOPED_TRACE(name);
    std::vector<std::string> want_maps;
    // LUNs form the outer loop because the holders were added in LUN order and the reader is
    // expected to give mappings in holder order. Looping over the maps first could yield the same
    // mappings in another order and fail the comparison.
    for (const wbr_test::Json& lun : model["luns"].items)
      for (const wbr_test::Json& m : model["lun-maps"].items)
        if (m["path"].as_string() == lun["path"].as_string() && m["initiator-group"].as_string() == name)
          want_maps.push_back(m["path"].as_string() + "@" + m["lun-id"].as_string() + ">" + name);
    std::vector<std::string> want_initiators;
    for (const wbr_test::Json& i : g["initiators"].items) want_initiators.push_back(i.as_string());

    Status st;
    IGroupInfo* group = getIGroupInfoKAPI(filer_->get(), groups.get(), holders.get(), name.c_str(), &st);
    ASSERT_NE(group, nullptr) << st.text();
    EXPECT_EQ(str(group->name), name);
    EXPECT_EQ(str(group->elementName), g["element-name"].as_string());
    EXPECT_EQ(str(group->osType), g["initiator-group-os-type"].as_string());
    EXPECT_EQ(str(group->type), g["initiator-group-type"].as_string());
    // A 7-mode group is expected to have no uuid, so code that handles both modes has to cope with
    // NULL here.
    EXPECT_EQ(group->uuid, nullptr);
    EXPECT_EQ(group->aluaEnabled, g["initiator-group-alua-enabled"].as_bool() ? 1 : 0);
    EXPECT_EQ(texts(group->initiators), want_initiators);
    EXPECT_EQ(mappings(group), want_maps);
    freeIGroup(group);
  }
}

// One group entry of a 7-mode reply, its fields given as XML.
std::string one_group(const std::string& fields) {
  return passed("<initiator-groups><initiator-group-info>" + fields + "</initiator-group-info></initiator-groups>");
}

// The required fields other than the name. The name and the initiators list are left out so that a
// row can add, change or drop them; rows that lack one of these three fields spell out the
// remaining two themselves.
constexpr const char* kFields =
    "<initiator-group-os-type>alphaos</initiator-group-os-type>"
    "<initiator-group-type>iscsi</initiator-group-type>"
    "<initiator-group-alua-enabled>false</initiator-group-alua-enabled>";

TEST_F(IGroupKapi, EntryShapes) {
  const std::string name = "<initiator-group-name>ig_alpha</initiator-group-name>";
  const std::string inits =
      "<initiators><initiator-info><initiator-name>iqn.a</initiator-name></initiator-info></initiators>";
  struct Row {
    const char* name;
    std::string reply;
    const char* filter;
    const char* failure;        // NULL: a group is built
    std::vector<std::string> initiators;
  };
  // A missing initiators list and an empty one both give a group without initiators, but an entry
  // in the list that has no name fails the whole group. Likewise, a reply without groups and a
  // filter that matches none end in the same message.
  const Row rows[] = {
      {"whole entry", one_group(name + kFields + inits), nullptr, nullptr, {"iqn.a"}},
      {"filter ignores case", one_group(name + kFields + inits), "IG_ALPHA", nullptr, {"iqn.a"}},
      {"no initiators list reads as empty", one_group(name + kFields), nullptr, nullptr, {}},
      {"empty initiators list", one_group(name + kFields + "<initiators/>"), nullptr, nullptr, {}},
      {"no groups list", passed(""), nullptr, "IGroupInfo:IGroup does not exist in KAPI results", {}},
      {"filter passes none", one_group(name + kFields + inits), "ig_other",
       "IGroupInfo:IGroup does not exist in KAPI results", {}},
      {"no name", one_group(std::string(kFields) + inits), nullptr, "IGroupInfo:'initiator-group-name' tag is NULL", {}},
      {"no os type", one_group(name + "<initiator-group-type>iscsi</initiator-group-type>"
                                      "<initiator-group-alua-enabled>false</initiator-group-alua-enabled>"),
       nullptr, "IGroupInfo:'initiator-group-os-type' tag is NULL", {}},
      {"no type", one_group(name + "<initiator-group-os-type>alphaos</initiator-group-os-type>"
                                   "<initiator-group-alua-enabled>false</initiator-group-alua-enabled>"),
       nullptr, "IGroupInfo:'initiator-group-type' tag is NULL", {}},
      {"no alua", one_group(name + "<initiator-group-os-type>alphaos</initiator-group-os-type>"
                                   "<initiator-group-type>iscsi</initiator-group-type>"),
       nullptr, "IGroupInfo:'initiator-group-alua-enabled' tag is NULL", {}},
      {"initiator without name", one_group(name + kFields + "<initiators><initiator-info/></initiators>"), nullptr,
       "IGroupInfo:Failed to create initiators iterator.", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Elem reply = igs_test::parse(r.reply);
    ASSERT_NE(reply, nullptr);
    Status st;
    // NULL holders mean that no LUN maps were gathered. The group must still carry a mappedLUNs
    // list, of length 0, rather than a NULL one.
    IGroupInfo* group = getIGroupInfoKAPI(filer_->get(), reply.get(), nullptr, r.filter, &st);
    // For a row that builds a group, str turns the NULL failure into "(null)", which is also what
    // text() gives for a status without a message. The one comparison therefore also proves that
    // success leaves no message behind.
    EXPECT_EQ(st.text(), str(r.failure));
    EXPECT_EQ(group == nullptr, r.failure != nullptr);
    if (group != nullptr) {
      EXPECT_EQ(texts(group->initiators), r.initiators);
      EXPECT_EQ(WSIList_getLength(group->mappedLUNs), 0u);
    }
    // Runs for the failure rows too, where group is NULL, so freeIGroup has to accept NULL.
    freeIGroup(group);
  }
}

TEST_F(IGroupKapi, FirstPassingEntryAndItsOwnRegistryValue) {
  // Two groups of one name in different case: the first that passes wins,
  // and only its element name is asked for.
  Elem reply = igs_test::parse(passed(
      "<initiator-groups>"
      "<initiator-group-info><initiator-group-name>IG_Alpha</initiator-group-name>" + std::string(kFields) +
      "</initiator-group-info>"
      "<initiator-group-info><initiator-group-name>ig_alpha</initiator-group-name>" + std::string(kFields) +
      "</initiator-group-info></initiator-groups>"));
  // The reply is tied to the key with the spelling of the first entry. Had the reader built the
  // key from the filter text or from the second entry, this reply would not match and the name
  // "Upper" would not appear.
  ff_->set_reply("registry-get", passed("<registry-value>Upper</registry-value>"),
                 {{"registry-key", "state.igroup.elementname.IG_Alpha"}});
  Status st;
  // The filter is spelled exactly like the second entry, so a reader that preferred an exact match
  // would return ig_alpha. The expected name IG_Alpha shows that the first match ignoring case
  // ends the search, and that the name comes from the entry and not from the filter.
  IGroupInfo* group = getIGroupInfoKAPI(filer_->get(), reply.get(), nullptr, "ig_alpha", &st);
  ASSERT_NE(group, nullptr) << st.text();
  EXPECT_EQ(str(group->name), "IG_Alpha");
  EXPECT_EQ(str(group->elementName), "Upper");
  auto sent = ff_->requests("registry-get");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].arg("registry-key"), "state.igroup.elementname.IG_Alpha");
  freeIGroup(group);
}

TEST_F(IGroupKapi, ElementNameFallsBackToTheName) {
  struct Row {
    const char* name;
    int err;             // 0: passes with body
    const char* body;
  };
  const Row rows[] = {{"failed registry-get", 13040, nullptr},
                      {"passed without registry-value", 0, ""},
                      {"empty reply element", 0, "<other>x</other>"}};
  Elem reply = igs_test::parse(one_group("<initiator-group-name>ig_alpha</initiator-group-name>" + std::string(kFields)));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Drops the script of the row before, so that a leftover error or reply cannot decide this
    // row.
    ff_->reset();
    if (r.err != 0)
      ff_->fail_times("registry-get", r.err, "no such key", 1);
    else
      ff_->set_reply("registry-get", passed(r.body));
    Status st;
    IGroupInfo* group = getIGroupInfoKAPI(filer_->get(), reply.get(), nullptr, nullptr, &st);
    ASSERT_NE(group, nullptr) << st.text();
    // The element name is optional: even a registry-get that fails with 13040 leaves the status
    // ok, and the group's own name takes its place.
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(str(group->elementName), "ig_alpha");
    freeIGroup(group);
  }
}

TEST_F(IGroupKapi, MappedLUNsFromHolders) {
  Holders holders;
  holders.add("/vol/v/a", igs_test::parse(passed(
                              "<initiator-groups>"
                              "<initiator-group-info><lun-id>9</lun-id></initiator-group-info>"  // no name
                              "<initiator-group-info><initiator-group-name>IG_ALPHA</initiator-group-name>"
                              "<lun-id>8</lun-id></initiator-group-info>"  // other case
                              "<initiator-group-info><initiator-group-name>ig_alpha</initiator-group-name>"
                              "<lun-id>3</lun-id></initiator-group-info>"
                              "<initiator-group-info><initiator-group-name>ig_alpha</initiator-group-name>"
                              "<lun-id>4</lun-id></initiator-group-info>"  // only the first counts
                              "</initiator-groups>")));
  holders.add("/vol/v/failed", Elem());                          // the LUN's request failed
  holders.add("/vol/v/unmapped", igs_test::parse(passed("")));  // no list: unmapped
  holders.add("/vol/v/noid", igs_test::parse(passed(
                                 "<initiator-groups><initiator-group-info>"
                                 "<initiator-group-name>ig_alpha</initiator-group-name>"
                                 "</initiator-group-info></initiator-groups>")));
  Elem reply = igs_test::parse(one_group("<initiator-group-name>ig_alpha</initiator-group-name>" + std::string(kFields)));
  Status st;
  IGroupInfo* group = getIGroupInfoKAPI(filer_->get(), reply.get(), holders.get(), nullptr, &st);
  ASSERT_NE(group, nullptr) << st.text();
  // Traced for /vol/v/a: the entry without a name and IG_ALPHA with id 8 are passed over, the
  // first ig_alpha gives 3, and the later 4 is ignored. So the name must match in case here,
  // although the group filter ignores case. The failed and the unmapped LUN add nothing, while a
  // matching entry without a lun-id still makes a mapping, with id -1.
  EXPECT_EQ(mappings(group), (std::vector<std::string>{"/vol/v/a@3>ig_alpha", "/vol/v/noid@-1>ig_alpha"}));
  freeIGroup(group);
}

TEST_F(IGroupKapi, NodeNameFromTheSystem) {
  Status st;
  wbr_test::Json model = ff_->model();
  char* name = getISCSINodeNameKAPI(&st, filer_->connection());
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(str(name), model["system"]["iscsi-node-name"].as_string());
  // The name is handed over to the caller, who has to release it with wsifree.
  wsifree(name);
}

TEST_F(IGroupKapi, NodeNameFailures) {
  struct Row {
    const char* name;
    int err;          // 0: the reply passes with body
    const char* body;
    bool ok;          // status afterwards
    bool debug;       // the failure posted as debug text
  };
  // The name is NULL in all four rows, so a caller must read the status to tell a real failure
  // from a system without a node name. Errors 13008 and 15661 keep the status ok and go to the
  // debug messages; 13040 fails the status and posts no such debug text.
  const Row rows[] = {
      {"no service", 13008, nullptr, true, true},
      {"not licensed", 15661, nullptr, true, true},
      {"other error", 13040, nullptr, false, false},
      {"no node-name", 0, "", true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    // The error text holds printf conversions, and the checks below expect them back unchanged. A
    // reader that used the text as a format, instead of as an argument, would change it or crash.
    if (r.err != 0)
      ff_->fail_times("iscsi-node-get-name", r.err, "node trouble %s%n", 1);
    else
      ff_->set_reply("iscsi-node-get-name", passed(r.body));
    // The capture has to exist before the reader is called, or the debug text would be posted
    // unseen.
    wbr_test::MessageCapture cap;
    Status st;
    char* name = getISCSINodeNameKAPI(&st, filer_->connection());
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(st.ok(), r.ok) << st.text();
    if (!r.ok) {
      // rfind with position 0 is a starts-with test, so whatever the reader appends after the
      // error text is left open.
      EXPECT_EQ(st.text().rfind("Filer return: node trouble %s%n", 0), 0u) << st.text();
    }
    std::vector<std::string> debug = cap.debug("wbembrismi");
    bool posted = false;
    for (const std::string& d : debug) posted = posted || d.rfind("node trouble %s%n - With storage system 127.0.0.1", 0) == 0;
    EXPECT_EQ(posted, r.debug);
  }
}

}  // namespace

namespace {

TEST_F(IGroupKapi, LunIdOfOneMappingEqualsTheModel) {
  wbr_test::Json model = ff_->model();
  ASSERT_GT(model["lun-maps"].size(), 3u);
  for (const wbr_test::Json& m : model["lun-maps"].items) {
    SCOPED_TRACE(m["path"].as_string() + " " + m["initiator-group"].as_string());
    Status st;
    EXPECT_EQ(findLunIDKAPI(filer_->get(), m["path"].as_string().c_str(), m["initiator-group"].as_string().c_str(),
                            &st),
              m["lun-id"].as_int(-2));
    EXPECT_TRUE(st.ok()) << st.text();
  }
  Status st;
  const std::string path = model["lun-maps"][0]["path"].as_string();
  // A group that is not mapped to an existing LUN is an answer and not an error: -1 with an ok
  // status.
  EXPECT_EQ(findLunIDKAPI(filer_->get(), path.c_str(), "ig_nobody", &st), -1);
  EXPECT_TRUE(st.ok());
}

TEST_F(IGroupKapi, LunIdReplies) {
  const std::string two =
      "<initiator-groups>"
      "<initiator-group-info><initiator-group-name>g</initiator-group-name><lun-id>1</lun-id></initiator-group-info>"
      "<initiator-group-info><initiator-group-name>G</initiator-group-name><lun-id>5</lun-id></initiator-group-info>"
      "<initiator-group-info><initiator-group-name>g</initiator-group-name><lun-id>2</lun-id></initiator-group-info>"
      "</initiator-groups>";
  struct Row {
    const char* name;
    const char* group;
    int err;  // 0: passes with body
    std::string body;
    int32_t want;
    const char* failure;
  };
  // In the reply called two, the entries are g with 1, G with 5 and g with 2. Asking for "g" gives
  // 2, since a later exact match replaces an earlier one, and "G" gives 5. This differs from
  // getIGroupInfoKAPI, where the first matching entry of a LUN counts.
  const Row rows[] = {
      {"last exact match", "g", 0, two, 2, nullptr},
      {"case counts", "G", 0, two, 5, nullptr},
      {"match without lun-id", "g", 0,
       "<initiator-groups><initiator-group-info><initiator-group-name>g</initiator-group-name>"
       "</initiator-group-info></initiator-groups>",
       -1, nullptr},
      {"no list", "g", 0, "", -1, nullptr},
      {"failed reply", "g", 13040, "", -1, "Filer return: no such LUN"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    if (r.err != 0)
      ff_->fail_times("lun-map-list-info", r.err, "no such LUN", 1);
    else
      ff_->set_reply("lun-map-list-info", passed(r.body));
    Status st;
    EXPECT_EQ(findLunIDKAPI(filer_->get(), "/vol/v/l", r.group, &st), r.want);
    // Compares as many characters as the expected text has, which leaves room for what follows the
    // error text. Rows without a failure compare "(null)" with "(null)", that is, no message at
    // all.
    EXPECT_EQ(st.text().substr(0, std::string(str(r.failure)).size()), str(r.failure));
    EXPECT_EQ(ff_->requests("lun-map-list-info").at(0).arg("path"), "/vol/v/l");
  }
  // Without a path or a group nothing is sent.
  ff_->reset();
  Status st;
  // Both calls give -1 with an ok status, the same answer as for an unmapped LUN. The empty
  // request list below is what shows that the check comes before the network call.
  EXPECT_EQ(findLunIDKAPI(filer_->get(), "/vol/v/l", nullptr, &st), -1);
  EXPECT_EQ(findLunIDKAPI(filer_->get(), nullptr, "g", &st), -1);
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(ff_->requests("lun-map-list-info").empty());
}

}  // namespace

namespace {

TEST_F(IGroupKapi, NodeState) {
  const std::string enabled = "<iscsi-interface-list-entry-info><is-interface-enabled>true</is-interface-enabled>"
                              "</iscsi-interface-list-entry-info>";
  const std::string disabled = "<iscsi-interface-list-entry-info><is-interface-enabled>false</is-interface-enabled>"
                               "</iscsi-interface-list-entry-info>";
  struct Row {
    const char* name;
    const char* service;     // "iscsi-service-status" body, NULL: the model's
    int err;                 // "iscsi-interface-list-info" fails with it
    // The word "model" is needed as a marker because an empty string is itself a tested body: a
    // passed reply without the interface list.
    std::string interfaces;  // its body otherwise, "model": the model's
    int32_t want;
    bool ok, debug;
    size_t interface_requests;
  };
  // An unavailable service gives 10 and ends the read before the interfaces are asked for, hence 0
  // requests. Otherwise a missing list gives 0, a list with no enabled interface gives 1, and one
  // enabled interface gives 5 even when a disabled one comes first. A failed interface request
  // also gives 1, so just the status or the debug text tells it from "none enabled".
  const Row rows[] = {
      {"model", nullptr, 0, "model", 5, true, false, 1},
      {"service not available", "<is-available>false</is-available>", 0, "model", 10, true, false, 0},
      {"no list", nullptr, 0, "", 0, true, false, 1},
      {"none enabled", nullptr, 0, "<iscsi-interface-list-entries>" + disabled + disabled + "</iscsi-interface-list-entries>",
       1, true, false, 1},
      {"one enabled", nullptr, 0, "<iscsi-interface-list-entries>" + disabled + enabled + "</iscsi-interface-list-entries>",
       5, true, false, 1},
      {"no iSCSI", nullptr, 13008, "", 1, true, true, 1},
      {"other error", nullptr, 13040, "", 1, false, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    if (r.service != nullptr) ff_->set_reply("iscsi-service-status", passed(r.service));
    // The error is tested first, so the empty interfaces text in the error rows is not used as a
    // reply.
    if (r.err != 0)
      ff_->fail_times("iscsi-interface-list-info", r.err, "interfaces %s", 1);
    else if (r.interfaces != "model")
      ff_->set_reply("iscsi-interface-list-info", passed(r.interfaces));
    wbr_test::MessageCapture cap;
    Status st;
    EXPECT_EQ(getNodeState(&st, filer_->get()), r.want);
    EXPECT_EQ(st.ok(), r.ok) << st.text();
    bool posted = false;
    for (const std::string& d : cap.debug("wbembrismi")) posted = posted || d.rfind("interfaces %s - With", 0) == 0;
    EXPECT_EQ(posted, r.debug);
    EXPECT_EQ(ff_->requests("iscsi-interface-list-info").size(), r.interface_requests);
  }
}

}  // namespace
