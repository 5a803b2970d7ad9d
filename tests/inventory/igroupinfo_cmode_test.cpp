// Cluster-mode initiator groups and LUN mappings against the fake storage
// system: the records equal the model's, the query is sent, pages follow
// each other, and a failure keeps what was read before it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "igroupshare_support.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/igroupinfo.h"

namespace {

using igs_test::free_mapping;
using igs_test::items;
using igs_test::passed;
using igs_test::Status;
using igs_test::str;
using igs_test::texts;
using wbr_test::FakeFiler;
using wbr_test::Json;

// One fake storage system serves the whole suite, while each test gets its own filer record
// connected to it. The readers take their root volume name from devices_, so SetUp must fill that
// in before a test calls them.
class IGroupCMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    ff_ = new FakeFiler(wbr_test::model_options("cluster"));
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    // The fake outlives each test. Without the reset, scripted replies and logged requests would
    // carry over, and the checks that count requests would see those of earlier tests.
    ff_->reset();
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, 1);
    ASSERT_NE(filer_->connection(), nullptr);
    // The pointer refers to the member array root_, so the name lives as long as devices_ does.
    // Without a name the readers stop before sending a request.
    devices_.rootVolumeName = root_;
  }
  // A null name asks for all groups; any other name is sent to the storage system as a query.
  WSIList* groups(const char* name, Status& st) {
    return getIGroupInfoKAPICMode(filer_->get(), name, &devices_, &st);
  }
  static FakeFiler* ff_;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
  char root_[16] = "filer1_root";
  FilerDevices devices_{};
};

FakeFiler* IGroupCMode::ff_ = nullptr;

TEST_F(IGroupCMode, GroupsEqualTheModel) {
  Json model = ff_->model();
  Status st;
  WSIList* list = groups(nullptr, st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<IGroupInfo*> got = items<IGroupInfo>(list);
  // Asserted, not just expected, because the loop uses the same index for both sequences.
  ASSERT_EQ(got.size(), model["igroups"].size());
  for (size_t i = 0; i < got.size(); ++i) {
    const Json& g = model["igroups"][i];
    SCOPED_TRACE(g["initiator-group-name"].as_string());
    std::vector<std::string> initiators;
    for (const Json& t : g["initiators"].items) initiators.push_back(t.as_string());
    EXPECT_EQ(str(got[i]->name), g["initiator-group-name"].as_string());
    EXPECT_EQ(str(got[i]->elementName), g["initiator-group-name"].as_string());
    EXPECT_EQ(str(got[i]->osType), g["initiator-group-os-type"].as_string());
    EXPECT_EQ(str(got[i]->type), g["initiator-group-type"].as_string());
    EXPECT_EQ(str(got[i]->uuid), g["initiator-group-uuid"].as_string());
    EXPECT_EQ(got[i]->aluaEnabled, g["initiator-group-alua-enabled"].as_bool() ? 1 : 0);
    EXPECT_EQ(texts(got[i]->initiators), initiators);
    // This reader leaves the mappings unset. They come from getMappedLUNInfoKAPICMode as a list of
    // their own.
    EXPECT_EQ(got[i]->mappedLUNs, nullptr);
  }
  freeIGroupInfo(list);
}

TEST_F(IGroupCMode, MappingsEqualTheModel) {
  Json model = ff_->model();
  Status st;
  WSIList* list = getMappedLUNInfoKAPICMode(filer_->get(), nullptr, &devices_, &st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<MappedLUN*> got = items<MappedLUN>(list);
  ASSERT_EQ(got.size(), model["lun-maps"].size());
  for (size_t i = 0; i < got.size(); ++i) {
    const Json& m = model["lun-maps"][i];
    SCOPED_TRACE(m["path"].as_string());
    EXPECT_EQ(str(got[i]->lunPath), m["path"].as_string());
    // A mapping without lun-id is read as -1, as RecordShapes shows, so the -2 given here cannot
    // coincide with that value.
    EXPECT_EQ(got[i]->lunId, m["lun-id"].as_int(-2));
    EXPECT_EQ(str(got[i]->igroupName), m["initiator-group"].as_string());
  }
  // The list holds bare MappedLUN records, so the function that frees one element has to be passed
  // along.
  WSIList_free(list, free_mapping);
}

TEST_F(IGroupCMode, OneGroupByQuery) {
  Status st;
  WSIList* list = groups("ig_beta", st);
  ASSERT_TRUE(st.ok()) << st.text();
  ASSERT_EQ(WSIList_getLength(list), 1u);
  EXPECT_EQ(str(items<IGroupInfo>(list)[0]->name), "ig_beta");
  freeIGroupInfo(list);
  auto sent = ff_->requests("igroup-get-iter");
  // The small answer fits in one page, so exactly one request may be sent.
  ASSERT_EQ(sent.size(), 1u);
  // The trailing "<" pins the end of the name, so a longer name that begins with ig_beta would not
  // satisfy the check.
  EXPECT_NE(sent[0].body.find("<query><initiator-group-info><initiator-group-name>ig_beta<"), std::string::npos)
      << sent[0].body;
  // This page size is what makes 1001 groups need a second page in
  // FailuresKeepTheGroupsReadBefore.
  EXPECT_EQ(sent[0].arg("max-records"), "1000");

  Status mst;
  WSIList* maps = getMappedLUNInfoKAPICMode(filer_->get(), "ig_beta", &devices_, &mst);
  ASSERT_TRUE(mst.ok()) << mst.text();
  for (MappedLUN* m : items<MappedLUN>(maps)) EXPECT_EQ(str(m->igroupName), "ig_beta");
  // The loop above passes trivially on an empty list; this check makes sure that it compared
  // something.
  EXPECT_GT(WSIList_getLength(maps), 0u);
  WSIList_free(maps, free_mapping);
  EXPECT_NE(ff_->requests("lun-map-get-iter")[0].body.find("<query><lun-map-info><initiator-group>ig_beta<"),
            std::string::npos);
}

// A listing of n groups named g0, g1, ...; the record at `bad` (if any)
// lacks its uuid.
std::string many_groups(int n, int bad = -1) {
  std::string records;
  for (int i = 0; i < n; ++i) {
    records += "<initiator-group-info><initiator-group-name>g" + std::to_string(i) +
               "</initiator-group-name><initiator-group-os-type>alphaos</initiator-group-os-type>"
               "<initiator-group-type>iscsi</initiator-group-type>";
    // Only the uuid is left out; the other fields stay valid, so a failure at this record can only
    // come from the missing uuid.
    if (i != bad) records += "<initiator-group-uuid>u" + std::to_string(i) + "</initiator-group-uuid>";
    records += "<initiators><initiator-info><initiator-name>iqn." + std::to_string(i) +
               "</initiator-name></initiator-info></initiators></initiator-group-info>";
  }
  return passed("<attributes-list>" + records + "</attributes-list><num-records>" + std::to_string(n) +
                "</num-records>");
}

TEST_F(IGroupCMode, FailuresKeepTheGroupsReadBefore) {
  struct Row {
    const char* name;
    int groups;       // records of the listing
    int bad;          // record lacking its uuid, -1 none
    int fail_page;    // page whose request fails, 0 none
    size_t kept;      // groups in the returned list
    std::string failure;
  };
  // With 1000 records a page, 1001 groups take two requests, and losing the second keeps 1000.
  // With the uuid missing at index 2, g0 and g1 are kept and reading stops, although g3 and g4 are
  // complete. "(null)" is how str shows a status without a message.
  const Row rows[] = {
      {"two pages", 1001, -1, 0, 1001, "(null)"},
      {"second page fails", 1001, -1, 2, 1000, "Filer return: page lost"},
      {"first page fails", 3, -1, 1, 0, "Filer return: page lost"},
      {"record without uuid", 5, 2, 0, 2, "IGroupInfo:NULL value encountered while reading IGroup objects"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    // Pages before the failing one come from the listing, the rest fail.
    const std::string body = "{\"body\":" + wbr_test::json_quote(many_groups(r.groups, r.bad)) + "}";
    // For fail_page 0 the script is the listing alone, and that single step has to answer both
    // requests of the two-page row. For fail_page 2 it is the listing followed by the error, and
    // for fail_page 1 just the error.
    std::string steps = r.fail_page == 0 ? body : "";
    for (int page = 1; page < r.fail_page; ++page) steps += body + ",";
    if (r.fail_page != 0) steps += "{\"errno\":13040,\"reason\":\"page lost\"}";
    ff_->add_script("{\"api\":\"igroup-get-iter\",\"hold\":true,\"steps\":[" + steps + "]}");
    Status st;
    WSIList* list = groups(nullptr, st);
    // Even when the first page fails the reader returns a list, an empty one, which the caller
    // still has to free.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(WSIList_getLength(list), r.kept);
    // Only the beginning is compared, so the message may go on after the expected text.
    EXPECT_EQ(st.text().substr(0, r.failure.size()), r.failure);
    std::vector<IGroupInfo*> got = items<IGroupInfo>(list);
    // With nothing kept, back() would be undefined and kept - 1 would wrap around, since size_t is
    // unsigned.
    if (!got.empty()) {
      // Names count from 0, so with 1000 groups kept the last one is g999. Its initiator is
      // checked too, to show that the last record is complete.
      EXPECT_EQ(str(got.back()->name), "g" + std::to_string(r.kept - 1));
      EXPECT_EQ(texts(got.back()->initiators), std::vector<std::string>{"iqn." + std::to_string(r.kept - 1)});
    }
    freeIGroupInfo(list);
  }
}

TEST_F(IGroupCMode, RecordShapes) {
  struct Row {
    const char* name;
    bool maps;  // lun-map-get-iter, else igroup-get-iter
    std::string record;
    const char* failure;
    size_t kept;
  };
  // The four fields shared by the group rows, so each row differs only in its initiators.
  const std::string base =
      "<initiator-group-name>g</initiator-group-name><initiator-group-os-type>alphaos</initiator-group-os-type>"
      "<initiator-group-type>iscsi</initiator-group-type><initiator-group-uuid>u</initiator-group-uuid>";
  // Initiators, the alua flag and lun-id may be missing and the record is still kept. An initiator
  // without a name, or a mapping without path or group, drops the record and sets a message.
  const Row rows[] = {
      {"group without initiators and alua", false, "<initiator-group-info>" + base + "</initiator-group-info>",
       nullptr, 1},
      {"initiator without name", false,
       "<initiator-group-info>" + base + "<initiators><initiator-info/></initiators></initiator-group-info>",
       "IGroupInfo:Failed to create initiators iterator.", 0},
      {"mapping without lun-id", true,
       "<lun-map-info><path>/vol/v/l</path><initiator-group>g</initiator-group></lun-map-info>", nullptr, 1},
      {"mapping without path", true, "<lun-map-info><lun-id>1</lun-id><initiator-group>g</initiator-group></lun-map-info>",
       "IGroupInfo:NULL value encountered while reading lun-map objects", 0},
      {"mapping without group", true, "<lun-map-info><path>/vol/v/l</path><lun-id>1</lun-id></lun-map-info>",
       "Insufficient memory", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    ff_->set_reply(r.maps ? "lun-map-get-iter" : "igroup-get-iter",
                   passed("<attributes-list>" + r.record + "</attributes-list>"));
    Status st;
    WSIList* list = r.maps ? getMappedLUNInfoKAPICMode(filer_->get(), nullptr, &devices_, &st) : groups(nullptr, st);
    // The whole text is compared here; a null failure becomes "(null)", which means that no
    // message may be set.
    EXPECT_EQ(st.text(), str(r.failure));
    EXPECT_EQ(WSIList_getLength(list), r.kept);
    if (r.maps) {
      if (r.kept == 1) {
        // A missing lun-id must read as -1, because 0 is a valid LUN id.
        EXPECT_EQ(items<MappedLUN>(list)[0]->lunId, -1);
      }
      WSIList_free(list, free_mapping);
    } else {
      if (r.kept == 1) {
        // A missing alua element reads as disabled, and missing initiators read as an empty
        // sequence.
        EXPECT_EQ(items<IGroupInfo>(list)[0]->aluaEnabled, 0);
        EXPECT_TRUE(texts(items<IGroupInfo>(list)[0]->initiators).empty());
      }
      freeIGroupInfo(list);
    }
  }
}

TEST_F(IGroupCMode, NoRootVolumeNoRequest) {
  // Value initialisation leaves the root volume name null. The mapping reader below gets no device
  // record at all, and both cases must end in the same message.
  FilerDevices empty{};
  Status st;
  WSIList* list = getIGroupInfoKAPICMode(filer_->get(), nullptr, &empty, &st);
  EXPECT_EQ(st.text(), "Unable to retrieve root volume");
  EXPECT_EQ(WSIList_getLength(list), 0u);
  freeIGroupInfo(list);
  Status mst;
  WSIList* maps = getMappedLUNInfoKAPICMode(filer_->get(), nullptr, nullptr, &mst);
  EXPECT_EQ(mst.text(), "Unable to retrieve root volume");
  WSIList_free(maps, free_mapping);
  // The empty request logs prove that the root volume is checked before anything is sent.
  EXPECT_TRUE(ff_->requests("igroup-get-iter").empty());
  EXPECT_TRUE(ff_->requests("lun-map-get-iter").empty());
}

}  // namespace
