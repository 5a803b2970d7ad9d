// Flexible-volume creation against the fake storage system's 7-mode model:
// the request as the system receives it, the volume and its autosize in
// the model, and the one failure the caller hears of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apiclient/invoke_util.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/flexvol.h"

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

::testing::Environment* const log_env = ::testing::AddGlobalTestEnvironment(new invoke_test::LogDirEnvironment);

struct Status {
  BRISMStatus s = BRISM_STATUS_INIT;
  ~Status() { clearBRISMStatus(&s); }
  operator BRISMStatus*() { return &s; }
  std::string message() const { return s.message != nullptr ? s.message : ""; }
};

class Create : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    filer_ = wbr_test::NewFiler("sys7", ff_->http_port());
  }
  static std::vector<std::string> apis() {
    std::vector<std::string> out;
    for (const auto& r : ff_->requests()) out.push_back(r.api);
    return out;
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  wbr_test::FilerPtr filer_;
};

TEST_F(Create, VolumeWithAutosize) {
  Status status;
  createFlexibleVolume(filer_.get(), "newvol", 200 * GiB, "aggr0", "file", status);
  ASSERT_EQ(status.s.ok, 1) << status.message();
  EXPECT_EQ(apis(), (std::vector<std::string>{"volume-create", "volume-autosize-set"}));
  auto create = ff_->requests("volume-create");
  ASSERT_EQ(create.size(), 1u);
  const std::string& body = create[0].body;
  size_t at = 0;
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
}

TEST_F(Create, FailuresTheCallerHears) {
  struct Row {
    const char* name;
    const char* host;  // nullptr: the fake
    const char *volume, *aggregate, *reserve;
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
  const std::string before = ff_->model()["volumes"].text;
  for (const Row& row : rows) {
    ff_->clear_log();
    if (row.host != nullptr) {
      wsifree(filer_->host);
      filer_->host = wsistrdup(row.host);
    }
    Status status;
    createFlexibleVolume(filer_.get(), row.volume, row.size, row.aggregate, row.reserve, status);
    EXPECT_EQ(status.s.ok, 0) << row.name;
    EXPECT_EQ(status.message(), row.error) << row.name;
    EXPECT_EQ(apis(), row.sent) << row.name;
  }
  EXPECT_EQ(ff_->model()["volumes"].text, before) << "the system is unchanged";
}

TEST_F(Create, RefusedAutosizeIsOnlyLogged) {
  ff_->fail_times("volume-autosize-set", 13115, "autosize is busy");
  wbr_test::MessageCapture capture;
  Status status;
  createFlexibleVolume(filer_.get(), "newvol", 10 * GiB, "aggr1", "none", status);
  EXPECT_EQ(status.s.ok, 1) << status.message();
  EXPECT_EQ(status.s.message, nullptr);
  bool logged = false;
  for (const std::string& w : capture.warnings("BRISMStatus"))
    logged = logged || w.find("in setVolumeAutogrow(): autosize is busy - With storage system 127.0.0.1.") !=
                           std::string::npos;
  EXPECT_TRUE(logged) << "the refusal is logged as a warning";
  EXPECT_NE(ff_->model()["volumes"].find("name", "newvol"), nullptr);
}

TEST_F(Create, FailedStatusSendsNothing) {
  Status status;
  setBRISMStatus(status, 0, "earlier");
  createFlexibleVolume(filer_.get(), "newvol", GiB, "aggr0", "volume", status);
  EXPECT_EQ(status.message(), "earlier");
  EXPECT_TRUE(ff_->requests().empty());
}

}  // namespace
