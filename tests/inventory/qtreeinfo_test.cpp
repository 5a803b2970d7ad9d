// The plain qtree listing of both modes against the fake storage system:
// records equal the model's, one volume is asked for by name, a failure
// keeps what the caller's list held; entries from fixture XML.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inventory/qtreequota_support.h"
#include "wbembrismi/qtreeinfo.h"

namespace {

using namespace qq_test;

// Runs the qtree listing against one fake storage system per mode, "7" and "cluster". The fakes
// are built once for the suite and kept in a static map. Each test then resets the fake of its own
// mode and wraps it in a new filer record, so no test may build on what an earlier one set up.
// What the listing returns is compared field by field with the fake's JSON model, after the
// unnamed entries have been taken out. The last test stands outside the fixture: it parses a
// single XML entry and lists from a canned reply.
class QTrees : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    for (const char* mode : {"7", "cluster"}) fakes_[mode] = new FakeFiler(wbr_test::model_options(mode));
  }
  static void TearDownTestSuite() {
    for (auto& [mode, ff] : fakes_) delete ff;
    fakes_.clear();
  }
  void SetUp() override {
    // The map's operator[] yields a null pointer for a key it does not hold, so a mode added to
    // the instantiation below also needs its fake built in SetUpTestSuite.
    ff_ = fakes_[GetParam()];
    ff_->reset();
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, cluster());
  }
  bool cluster() const { return std::string(GetParam()) == "cluster"; }
  static std::map<std::string, FakeFiler*> fakes_;
  FakeFiler* ff_ = nullptr;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
};

std::map<std::string, FakeFiler*> QTrees::fakes_;

void expect_qtree(const QTreeInfo* got, const Json& q) {
  SCOPED_TRACE(q["volume"].as_string() + "/" + q["qtree"].as_string());
  EXPECT_EQ(got->id, q["id"].as_int(-1));
  EXPECT_EQ(str(got->oplocks), q["oplocks"].as_string());
  EXPECT_EQ(str(got->qtree), q["qtree"].as_string());
  EXPECT_EQ(str(got->securityStyle), q["security-style"].as_string());
  EXPECT_EQ(str(got->status), q["status"].as_string());
  EXPECT_EQ(str(got->volume), q["volume"].as_string());
}

// Cluster listings also name each volume's own qtree "" (id 0); the others
// are the model's qtrees in order.
std::vector<QTreeInfo*> named(const std::vector<QTreeInfo*>& all) {
  // The result borrows its entries from the caller's list, so it must not be used once that list
  // is freed.
  std::vector<QTreeInfo*> out;
  for (QTreeInfo* q : all) {
    if (q->qtree != nullptr && *q->qtree != '\0') {
      out.push_back(q);
    } else {
      // These have to be EXPECTs: the ASSERT macros return without a value and do not compile in a
      // function that returns a vector.
      EXPECT_EQ(q->id, 0);
      EXPECT_NE(q->volume, nullptr);
    }
  }
  return out;
}

TEST_P(QTrees, EqualTheModel) {
  Json model = ff_->model();
  Status st;
  WSIList* list = WSIList_new();
  getQTreeInfo(&st, filer_->get(), nullptr, list);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<QTreeInfo*> got = named(items<QTreeInfo>(list));
  // Fatal on purpose, because the loop indexes the model by the positions of the returned list.
  ASSERT_EQ(got.size(), model["qtrees"].size());
  for (size_t i = 0; i < got.size(); ++i) expect_qtree(got[i], model["qtrees"][i]);
  freeQTreeInfo(list);
  EXPECT_EQ(ff_->requests(cluster() ? "qtree-list-iter" : "qtree-list").size(), 1u);
  if (cluster()) {
    EXPECT_EQ(ff_->requests("qtree-list-iter")[0].arg("max-records"), "1000");
  }
}

TEST_P(QTrees, OfOneVolume) {
  Json model = ff_->model();
  const std::string volume = model["qtrees"][1]["volume"].as_string();
  Status st;
  WSIList* list = WSIList_new();
  getQTreeInfo(&st, filer_->get(), volume.c_str(), list);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<QTreeInfo*> all = items<QTreeInfo>(list);
  ASSERT_FALSE(all.empty());
  // In cluster mode the volume's own unnamed entry may be among the results, so the volume is
  // checked on the unfiltered list.
  for (QTreeInfo* q : all) EXPECT_EQ(str(q->volume), volume);
  std::vector<QTreeInfo*> got = named(all);
  ASSERT_EQ(got.size(), 1u);
  expect_qtree(got[0], model["qtrees"][1]);
  freeQTreeInfo(list);
  auto sent = ff_->requests(cluster() ? "qtree-list-iter" : "qtree-list");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].arg("volume"), volume);
  if (cluster()) {
    // The run of opening tags pins where the volume sits in the request, which looking the
    // argument up by name does not show.
    EXPECT_NE(sent[0].body.find("<query><qtree-info><volume>" + volume + "</volume>"), std::string::npos)
        << sent[0].body;
  }
}

// A failed listing records the storage system's reason; what the caller's
// list held stays.
TEST_P(QTrees, FailureKeepsTheList) {
  ff_->fail_times(cluster() ? "qtree-list-iter" : "qtree-list", 13115, "no listing today");
  Status st;
  WSIList* list = WSIList_new();
  // A zeroed entry is enough, as only its address is compared afterwards. The list takes it over
  // and it is freed with the list.
  QTreeInfo* mine = static_cast<QTreeInfo*>(wsicalloc(1, sizeof(QTreeInfo)));
  WSIList_append(list, mine);
  getQTreeInfo(&st, filer_->get(), nullptr, list);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.text(), "Filer return: no listing today - With storage system 127.0.0.1.");
  ASSERT_EQ(WSIList_getLength(list), 1u);
  EXPECT_EQ(items<QTreeInfo>(list)[0], mine);
  freeQTreeInfo(list);
}

INSTANTIATE_TEST_SUITE_P(Modes, QTrees, ::testing::Values("7", "cluster"));

TEST(QTreeEntries, FromReplies) {
  igs_test::start_client();
  Status st;
  auto entry = igs_test::parse("<qtree-info><qtree>q9</qtree><volume>v</volume></qtree-info>");
  QTreeInfo* q = createQTree(entry.get(), &st);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(q->id, 0) << "absent id";
  EXPECT_EQ(str(q->qtree), "q9");
  EXPECT_EQ(q->oplocks, nullptr);
  EXPECT_EQ(q->securityStyle, nullptr);
  EXPECT_EQ(q->status, nullptr);
  freeQTree(q);

  // A 7-mode reply without "qtrees" lists nothing.
  wbr_test::FakeFiler ff;
  ff.set_reply("qtree-list", passed(""));
  igs_test::FakeFilerRecord filer(ff, 0);
  WSIList* list = WSIList_new();
  getQTreeInfo(&st, filer.get(), "v", list);
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(WSIList_getLength(list), 0u);
  freeQTreeInfo(list);
}

}  // namespace
