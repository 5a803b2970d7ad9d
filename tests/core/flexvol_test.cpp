// Flexible-volume creation against the fake storage system's 7-mode model:
// the request as the system receives it, the volume and its autosize in
// the model, the cache entry brought up to date (or left as it was), and
// the one failure the caller hears of.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apiclient/invoke_util.h"
#include "core/deviceupdate_support.h"
#include "support/message_capture.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/flexvol.h"
#include "wbembrismi/volumeinfo.h"

namespace {

// Held in 64 bits, so that products such as 200 * GiB do not wrap as they would in 32.
constexpr uint64_t GiB = uint64_t{1} << 30;

::testing::Environment* const log_env = ::testing::AddGlobalTestEnvironment(new invoke_test::LogDirEnvironment);

using update_test::Status;

// The entry holds the model's aggregates, so a created volume has its
// place in the tree.
class Create : public update_test::HeldCacheTest {
 protected:
  // One fake serves the whole suite. What a test changes in it is undone by the reset in SetUp(),
  // not by a new fake.
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  // The base class is set up first, then the fake is reset, and only then is a new entry pointed
  // at its port. Both aggregates go into the entry because the tests create volumes in aggr0 and
  // aggr1.
  void SetUp() override {
    HeldCacheTest::SetUp();
    ff_->reset();
    filer_ = wbr_test::NewFiler("sys7", ff_->http_port());
    for (const char* aggregate : {"aggr0", "aggr1"}) {
      Status status;
      ASSERT_EQ(FilerCache_addAggregate(filer_.get(), aggregate, status), 0) << status.message();
    }
    // Cleared last: the tests compare the whole request log, so it must start after everything the
    // setup may have sent.
    ff_->clear_log();
  }
  std::vector<std::string> cached_volumes() { return update_test::Ids(filer_.get(), DEVICE_KIND_VOLUME); }
  // The request names in the order of the fake's log, so that a comparison checks order and number
  // as well as names.
  static std::vector<std::string> apis() {
    std::vector<std::string> out;
    for (const auto& r : ff_->requests()) out.push_back(r.api);
    return out;
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  wbr_test::FilerPtr filer_;
};

// Follows one creation from the request to the model and on to the cache. The caller asks for 200
// GiB, but 201 GiB is expected in both the request ("201g") and the model, so the size sent is not
// simply the size passed in.
TEST_F(Create, VolumeWithAutosize) {
  Status status;
  createFlexibleVolume(filer_.get(), "newvol", 200 * GiB, "aggr0", "file", status);
  ASSERT_EQ(status.s.ok, 1) << status.message();
  // The cache reads the new volume before autosize is switched on.
  const std::vector<std::string> sent = apis();
  // The creation, at least one read for the cache, and the autosize request. Only the first and
  // last are pinned by name, which leaves the reads between them free to change.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), "volume-create");
  EXPECT_EQ(sent.back(), "volume-autosize-set");
  auto create = ff_->requests("volume-create");
  ASSERT_EQ(create.size(), 1u);
  const std::string& body = create[0].body;
  size_t at = 0;
  // Each search starts where the previous child was found, so a child that comes too early is
  // reported as missing. The "<" that ends each text closes the value: "201g" must be the whole
  // size, not the start of a longer one.
  for (const char* child : {"<containing-aggr-name>aggr0<", "<size>201g<", "<volume>newvol<", "<space-reserve>file<"}) {
    size_t found = body.find(child, at);
    ASSERT_NE(found, std::string::npos) << child << " in order in " << body;
    at = found;
  }
  auto autosize = ff_->requests("volume-autosize-set");
  ASSERT_EQ(autosize.size(), 1u);
  EXPECT_EQ(autosize[0].arg("volume"), "newvol");
  EXPECT_EQ(autosize[0].arg("is-enabled"), "true");
  const wbr_test::Json model = ff_->model();
  const wbr_test::Json* v = model["volumes"].find("name", "newvol");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ((*v)["size-total"].as_uint(), 201 * GiB);
  EXPECT_EQ((*v)["containing-aggregate"].as_string(), "aggr0");
  EXPECT_TRUE((*v)["autosize"].as_bool());
  // The cached reader shows the volume as the system has it.
  Status read;
  // Looked up with a status of its own, so a failed lookup is not confused with the outcome of the
  // creation. The owner releases the result with freeVolume.
  wbr::Owner<VolumeInfo, freeVolume> cached(findVolume(filer_.get(), nullptr, "newvol", BRISM_VOLUME_ANY, read));
  ASSERT_NE(cached, nullptr) << read.message();
  EXPECT_STREQ(cached->containingAggregate, "aggr0");
  EXPECT_EQ(cached->sizeTotal, (*v)["size-total"].as_uint());
  EXPECT_EQ(cached->sizeUsed, (*v)["size-used"].as_uint());
  EXPECT_EQ(cached->sizeAvailable, (*v)["size-available"].as_uint());
  EXPECT_EQ(cached->online, 1);
}

// Each row must give exactly one error text and leave both the model and the cached volumes as
// they were. An empty list in sent means that the call fails before anything reaches the system.
// The "no connection" row has to stay last, because it changes the host of the entry that all rows
// share.
TEST_F(Create, FailuresTheCallerHears) {
  struct Row {
    const char* name;
    const char* host;  // nullptr: the fake
    const char *volume, *aggregate, *reserve;
    // The "too big" row passes the largest 64-bit value. The refusal for lack of space shows that
    // it still arrives as a huge size and does not wrap round to a small one that would fit.
    uint64_t size;
    std::string error;
    std::vector<std::string> sent;
  } rows[] = {
      {"refused: no such aggregate", nullptr, "newvol", "ghost", "volume", GiB,
       "Filer return: No aggregate named ghost exists - With storage system 127.0.0.1.", {"volume-create"}},
      {"refused: exists already", nullptr, "vol1", "aggr0", "volume", GiB,
       "Filer return: Volume vol1 already exists - With storage system 127.0.0.1.", {"volume-create"}},
      {"refused: too big for the aggregate", nullptr, "newvol", "aggr0", "volume", ~uint64_t{0},
       "Filer return: Not enough space in aggregate aggr0 - With storage system 127.0.0.1.", {"volume-create"}},
      {"no space-reserve text", nullptr, "newvol", "aggr0", nullptr, GiB,
       "BRISM_StorageConfigurationService Failed to add 'space-reserve' parameter to flexible volume creation", {}},
      {"no connection", "bad/host", "newvol", "aggr0", "volume", GiB,
       "BRISM_StorageConfigurationService Failed to create Server connection", {}},
  };
  // Taken once before the loop. As no row may change anything, the same two snapshots hold for
  // every row.
  const std::string before = ff_->model()["volumes"].text;
  const std::vector<std::string> cached = cached_volumes();
  for (const Row& row : rows) {
    ff_->clear_log();
    if (row.host != nullptr) {
      // The entry owns its host string, so the old one is released and the new one allocated with
      // the matching wsi functions. The slash in "bad/host" makes _createServerInfo() return null.
      wsifree(filer_->host);
      filer_->host = wsistrdup(row.host);
    }
    Status status;
    createFlexibleVolume(filer_.get(), row.volume, row.size, row.aggregate, row.reserve, status);
    EXPECT_EQ(status.s.ok, 0) << row.name;
    EXPECT_EQ(status.message(), row.error) << row.name;
    EXPECT_EQ(apis(), row.sent) << row.name;
    EXPECT_EQ(cached_volumes(), cached) << row.name << ": the cache is unchanged";
  }
  EXPECT_EQ(ff_->model()["volumes"].text, before) << "the system is unchanged";
}

// Once the system accepted the volume, it exists: what fails after that is
// only logged, and the caller's status stays ok.
TEST_F(Create, FailuresAfterTheCreationAreOnlyLogged) {
  struct Row {
    const char* name;
    const char* api;  // the request the system refuses
    const char *reason, *warning;
    // What is expected afterwards: whether the volume is in the cache entry, and whether autosize
    // is on in the model.
    bool cached, autosize;
  } rows[] = {
      {"autosize refused", "volume-autosize-set", "autosize is busy",
       "in setVolumeAutogrow(): autosize is busy - With storage system 127.0.0.1.", true, false},
      // A failed read leaves the entry as it was; autosize is still set.
      {"the cache cannot read the volume", "volume-list-info", "volume list is busy", "volume list is busy", false,
       true},
  };
  for (const Row& row : rows) {
    ff_->reset();
    // Set after the reset and before the creation, so that only the named request is refused and
    // volume-create itself goes through.
    ff_->fail_times(row.api, 13115, row.reason);
    wbr_test::MessageCapture capture;
    Status status;
    // The entry outlives the reset of the fake, so the first row's vauto may still be cached when
    // the second row runs. A different name keeps the check for an absent volume from finding the
    // earlier one.
    const std::string name = row.cached ? "vauto" : "vlist";
    createFlexibleVolume(filer_.get(), name.c_str(), 10 * GiB, "aggr1", "none", status);
    EXPECT_EQ(status.s.ok, 1) << row.name << ": " << status.message();
    EXPECT_EQ(status.s.message, nullptr) << row.name;
    bool logged = false;
    // One warning that contains the text is enough; other warnings may come with it.
    for (const std::string& w : capture.warnings()) logged = logged || w.find(row.warning) != std::string::npos;
    EXPECT_TRUE(logged) << row.name << ": the failure is logged as a warning";
    // Exactly one in both rows: a refused autosize request is not sent again, and a failed cache
    // read does not keep it from being sent.
    EXPECT_EQ(ff_->requests("volume-autosize-set").size(), 1u) << row.name;
    const wbr_test::Json model = ff_->model();
    const wbr_test::Json* v = model["volumes"].find("name", name);
    ASSERT_NE(v, nullptr) << row.name;
    EXPECT_EQ((*v)["autosize"].as_bool(), row.autosize) << row.name;
    const std::vector<std::string> cached = cached_volumes();
    EXPECT_EQ(std::find(cached.begin(), cached.end(), name) != cached.end(), row.cached) << row.name;
  }
}

TEST_F(Create, FailedStatusSendsNothing) {
  Status status;
  // A status that has already failed goes in. The call must return at once, keep the earlier
  // message and send no request.
  setBRISMStatus(status, 0, "earlier");
  createFlexibleVolume(filer_.get(), "newvol", GiB, "aggr0", "volume", status);
  EXPECT_EQ(status.message(), "earlier");
  EXPECT_TRUE(ff_->requests().empty());
}

}  // namespace
