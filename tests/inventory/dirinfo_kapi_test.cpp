// Local file systems of one volume read from the fake storage system: the
// 7-mode root without a request, cluster-mode qtrees equal to the model's,
// the volumes that are not asked, and the resends of a listing that fails
// with error 2; the split of volume paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "inventory/qtreequota_support.h"
#include "support/message_capture.h"

namespace {

using namespace qq_test;

// Picks the reader's warnings out of the captured messages; the expected texts are written without
// it.
constexpr const char* kCache = "Filer Cache: ";

// Owns one volume record for the length of a test. Copying is deleted because the destructor frees
// the record, and two owners would free it twice.
struct Volume {
  VolumeInfo* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  Volume(const std::string& name, const std::string& uuid, const char* junction) {
    v->name = wsistrdup(name.c_str());
    v->uuid = wsistrdup(uuid.c_str());
    if (junction != nullptr) v->junctionPath = wsistrdup(junction);
  }
  ~Volume() { freeVolume(v); }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
};

// The model's volume of that name as the reader gets it.
std::unique_ptr<Volume> model_volume(const Json& model, const std::string& name) {
  const Json* v = model["volumes"].find("name", name);
  EXPECT_NE(v, nullptr) << name;
  // EXPECT does not leave the function, so a missing volume is handled here, before the pointer is
  // used.
  if (v == nullptr) return nullptr;
  const Json& junction = (*v)["junction-path"];
  return std::make_unique<Volume>(name, (*v)["instance-uuid"].as_string(),
                                  junction.is_null() ? nullptr : junction.str.c_str());
}

class LocalFS : public FakeSuite<LocalFS> {
 public:
  static wbr_test::FakeFilerOptions options() { return wbr_test::model_options("cluster", {{"qtrees", "14"}}); }
};

TEST_F(LocalFS, SevenModeRootWithoutARequest) {
  igs_test::FakeFilerRecord seven(*ff_, 0);
  Volume vol("vol1", "U", "/ignored");
  Status st;
  // Neither the volume's junction path "/ignored" nor the qtree "q1" may show in the result: in
  // this mode the one record is the volume's root, with "/vol/vol1" for both paths.
  WSIList* list = getLocalFSInfoKAPI(seven.get(), vol.v, "q1", &st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<LocalFSInfo*> got = items<LocalFSInfo>(list);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->qtreeName, nullptr);
  EXPECT_EQ(str(got[0]->absolutePath), "/vol/vol1");
  EXPECT_EQ(str(got[0]->junctionPath), "/vol/vol1");
  // The ID is the volume's UUID, a colon and the qtree name; a root has no qtree, so the colon
  // comes last.
  EXPECT_EQ(str(got[0]->fileSystemId), "U:");
  EXPECT_EQ(str(got[0]->volume->name), "vol1");
  free_fs_list(list);
  EXPECT_TRUE(ff_->requests().empty());

  // Without a volume the answer is an empty list, not null, and it still has to be freed.
  list = getLocalFSInfoKAPI(seven.get(), nullptr, nullptr, &st);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(WSIList_getLength(list), 0u);
  free_fs_list(list);
}

TEST_F(LocalFS, QtreesOfAClusterVolumeEqualTheModel) {
  Json model = ff_->model();
  auto vol = model_volume(model, "vol1");
  std::vector<std::string> qtrees;
  for (const Json& q : model["qtrees"].items)
    if (q["volume"].as_string() == "vol1") qtrees.push_back(q["qtree"].as_string());
  // The second half of the test asks for qtrees[1] by name, so the model must have at least two
  // for this volume.
  ASSERT_GE(qtrees.size(), 2u);

  Status st;
  WSIList* list = getLocalFSInfoKAPI(filer_->get(), vol->v, nullptr, &st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<LocalFSInfo*> got = items<LocalFSInfo>(list);
  ASSERT_EQ(got.size(), qtrees.size()) << "the volume's own qtree \"\" gives no record";
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(qtrees[i]);
    EXPECT_EQ(str(got[i]->qtreeName), qtrees[i]);
    // The two paths have different roots: the junction path starts with the volume's own junction,
    // the absolute path with "/vol/" and the volume's name.
    EXPECT_EQ(str(got[i]->junctionPath), str(vol->v->junctionPath) + "/" + qtrees[i]);
    EXPECT_EQ(str(got[i]->absolutePath), "/vol/vol1/" + qtrees[i]);
    EXPECT_EQ(str(got[i]->fileSystemId), str(vol->v->uuid) + ":" + qtrees[i]);
    EXPECT_EQ(str(got[i]->volume->uuid), str(vol->v->uuid));
  }
  free_fs_list(list);
  auto sent = ff_->requests("qtree-list-iter");
  ASSERT_EQ(sent.size(), 1u);
  // The reader asks for the qtree name only and limits the query to one volume, so the rest of
  // each record must come from the volume passed in.
  EXPECT_NE(sent[0].body.find("<desired-attributes><qtree-info><qtree/></qtree-info></desired-attributes>"),
            std::string::npos)
      << sent[0].body;
  EXPECT_NE(sent[0].body.find("<query><qtree-info><volume>vol1</volume></qtree-info></query>"), std::string::npos);

  list = getLocalFSInfoKAPI(filer_->get(), vol->v, qtrees[1].c_str(), &st);
  ASSERT_TRUE(st.ok()) << st.text();
  ASSERT_EQ(WSIList_getLength(list), 1u);
  EXPECT_EQ(str(items<LocalFSInfo>(list)[0]->qtreeName), qtrees[1]);
  free_fs_list(list);
  sent = ff_->requests("qtree-list-iter");
  // The log now holds both listings, so index 1 is the one with the qtree name added to the query.
  EXPECT_NE(sent[1].body.find("<volume>vol1</volume><qtree>" + qtrees[1] + "</qtree>"), std::string::npos)
      << sent[1].body;
}

// Root, data-protection and temporary volumes are not asked; a volume
// without a junction path is, and gives no record.
TEST_F(LocalFS, VolumesWithoutRecords) {
  Json model = ff_->model();
  const struct {
    const char* name;
    const char* volume;
    // The flag and the type replace what the model says about the volume, so vol1 can stand in as
    // a temporary or a load-sharing volume.
    int32_t root;
    int32_t type;
    bool asked;
    bool records;
  } cases[] = {
      {"root", "filer1_root", 1, BRISM_CMODE_VOLUME_RW, false, false},
      {"data protection", "vol_dp", 0, BRISM_CMODE_VOLUME_DP, false, false},
      {"temporary", "vol1", 0, BRISM_CMODE_VOLUME_TMP, false, false},
      {"load sharing", "vol1", 0, BRISM_CMODE_VOLUME_LS, true, true},
      {"no junction path", "vol_nojunction", 0, BRISM_CMODE_VOLUME_RW, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each row, so the count of listings below belongs to this row alone.
    ff_->clear_log();
    auto vol = model_volume(model, c.volume);
    vol->v->isRoot = c.root;
    vol->v->clusterModeType = c.type;
    Status st;
    WSIList* list = getLocalFSInfoKAPI(filer_->get(), vol->v, nullptr, &st);
    ASSERT_TRUE(st.ok()) << st.text();
    ASSERT_NE(list, nullptr);
    // A volume that is not asked and one without a junction path both give an empty list and an ok
    // status; only the number of requests tells them apart.
    EXPECT_EQ(WSIList_getLength(list) > 0, c.records);
    EXPECT_EQ(ff_->requests("qtree-list-iter").size(), c.asked ? 1u : 0u);
    free_fs_list(list);
  }
}

// n qtrees q0, q1, ... as one listing reply.
std::string qtree_listing(int n) {
  std::string records;
  for (int i = 0; i < n; ++i) records += "<qtree-info><qtree>q" + std::to_string(i) + "</qtree></qtree-info>";
  return passed("<attributes-list>" + records + "</attributes-list>");
}

// Error 2 is sent again after 2 seconds, three times in a row at most; the
// count starts again after every record, and the page keeps its tag.
TEST_F(LocalFS, ErrorTwoIsSentAgain) {
  const std::string body = qtree_listing(1500);
  // One round is three errors and then the listing, and the script has two rounds because the 1500
  // records arrive in two pages. The six errors are more than the limit in a row, so the test
  // passes only if the count starts again after the first page.
  std::string steps = "{\"errno\": 2, \"repeat\": 3}, {\"body\": " + wbr_test::json_quote(body) + "}";
  ff_->add_script("{\"api\": \"qtree-list-iter\", \"steps\": [" + steps + ", " + steps + "]}");
  wbr_test::MessageCapture cap;
  Volume vol("vol1", "U", "/data");
  Status st;
  WSIList* list = getLocalFSInfoKAPI(filer_->get(), vol.v, nullptr, &st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<LocalFSInfo*> got = items<LocalFSInfo>(list);
  ASSERT_EQ(got.size(), 1500u);
  EXPECT_EQ(str(got[1499]->qtreeName), "q1499");
  free_fs_list(list);
  // The waits are those noted by the test clock: one of 2 seconds for each of the six errors.
  EXPECT_EQ(time_seam::waits(), std::vector<int>(6, 2));
  EXPECT_EQ(cap.warnings(kCache).size(), 6u);
  auto sent = ff_->requests("qtree-list-iter");
  ASSERT_EQ(sent.size(), 8u);
  // Sends 0 to 3 are the first page with its three resends and carry no tag. Sends 4 to 7 are the
  // second page, and each must repeat the tag of send 4; an empty tag there would start the
  // listing over.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i].arg("tag"), "") << i;
  ASSERT_NE(sent[4].arg("tag"), "");
  for (size_t i = 5; i < 8; ++i) EXPECT_EQ(sent[i].arg("tag"), sent[4].arg("tag")) << i;
}

TEST_F(LocalFS, ListingFailures) {
  const struct {
    const char* name;
    const char* script;  // steps of the listing's script; "" none
    const char* volume;
    // An empty text stands for a warning that only has to mention the volume's name; the others
    // must match exactly. With error 2 four times, three such warnings come with the resends and
    // the fourth says that the reader gives up.
    std::vector<std::string> warnings;
    size_t sends;
  } cases[] = {
      {"error 2 four times", "{\"errno\": 2, \"reason\": \"busy\", \"repeat\": 4}", "vol1",
       {"", "", "", "qtree-list-iter failed too often. Giving up."}, 4},
      {"error 2, then another", "{\"errno\": 2, \"reason\": \"busy\"}, {\"errno\": 13115, \"reason\": \"busy\"}",
       "vol1", {""}, 2},
      {"offline volume", "", "vol_offline",
       {"qtree-list-iter failed. Volume may be offline or quiesced. Shares on this volume will not be cached."}, 1},
  };
  Json model = ff_->model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ff_->reset();
    // The noted waits are cleared separately from the fake, or the waits of earlier rows would be
    // counted here.
    time_seam::clear_waits();
    if (*c.script != '\0') ff_->add_script(std::string("{\"api\": \"qtree-list-iter\", \"steps\": [") + c.script + "]}");
    wbr_test::MessageCapture cap;
    auto vol = model_volume(model, c.volume);
    Status st;
    // A failed listing gives null, unlike the empty list of a volume that is not asked.
    EXPECT_EQ(getLocalFSInfoKAPI(filer_->get(), vol->v, nullptr, &st), nullptr);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.text().rfind("Filer return: ", 0), 0u) << st.text();
    std::vector<std::string> warned = cap.warnings(kCache);
    ASSERT_EQ(warned.size(), c.warnings.size());
    for (size_t i = 0; i < warned.size(); ++i) {
      if (c.warnings[i].empty())
        EXPECT_NE(warned[i].find(c.volume), std::string::npos) << warned[i];
      else
        EXPECT_EQ(warned[i], c.warnings[i]);
    }
    EXPECT_EQ(ff_->requests("qtree-list-iter").size(), c.sends);
    // Each send but the last is followed by a wait: four sends give three waits and one send gives
    // none. An error other than 2 ends the listing at once, without a wait.
    EXPECT_EQ(time_seam::waits(), std::vector<int>(c.sends - 1, 2));
  }
}

TEST(VolDirName, Splits) {
  // The path must start with "/vol/", so "/volume/x" and "vol/vol1/q1" give nothing. Repeated
  // slashes before the volume are passed over, and a single slash after it does not make an empty
  // rest.
  const struct {
    const char* path;
    const char* volume;  // NULL: absent
    const char* rest;
  } cases[] = {
      {"/vol/vol1/q1/dir", "vol1", "q1/dir"},
      {"/vol/vol1", "vol1", nullptr},
      {"/vol/vol1/", "vol1", nullptr},
      {"/vol//vol1/q1", "vol1", "q1"},
      {"/vol/", nullptr, nullptr},
      {"/vol//", nullptr, nullptr},
      {"/volume/x", nullptr, nullptr},
      {"vol/vol1/q1", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Both pointers start at a value that is not null, so the rows expecting null pass only if the
    // function itself writes null.
    char* volume = reinterpret_cast<char*>(1);
    char* rest = reinterpret_cast<char*>(1);
    // The return value is 1 even for a path that does not fit, so callers must look at the
    // pointers to see whether a volume was found.
    EXPECT_EQ(decodeVolDirName(c.path, &volume, &rest), 1) << c.path;
    EXPECT_STREQ(volume, c.volume) << c.path;
    EXPECT_STREQ(rest, c.rest) << c.path;
    wsifree(volume);
    wsifree(rest);
  }
  char* rest = nullptr;
  // Either output may be left out: here only the rest is asked for, and the last call passes null
  // for everything.
  EXPECT_EQ(decodeVolDirName("/vol/v/r", nullptr, &rest), 1);
  EXPECT_STREQ(rest, "r");
  wsifree(rest);
  EXPECT_EQ(decodeVolDirName(nullptr, nullptr, nullptr), 1);
}

}  // namespace
