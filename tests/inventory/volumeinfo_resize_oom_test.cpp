// Out of memory in the configuration calls: failing each allocation in
// turn, a size text is whole or absent with the failure, and a call that
// reports success has done its work on the system; nothing leaks
// (AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "inventory/vollun_util.h"
#include "support/alloc_seam.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/flexvol.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using vollun_test::Status;
constexpr uint64_t GiB = uint64_t{1} << 30;

TEST(SizeTextOom, WholeOrAbsent) {
  long runs = wbr_test::alloc_each([](bool) {
    Status status;
    wbr::Owner<char, wsifree> text(getFlexibleVolumeSizeString(200 * GiB, status));
    wbr_test::alloc_disarm();
    if (text) {
      EXPECT_STREQ(text.get(), "201g");
      EXPECT_TRUE(status.ok());
    } else {
      EXPECT_EQ(status.message(), "Insufficient memory");
    }
  });
  EXPECT_GT(runs, 1);
}

// Failed sends are retried a second apart: the test clock skips the waits.
class ConfigureOom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    wbr::core::time_seam::install(0);
    ff_->reset();
    filer_ = wbr_test::NewFiler("sys7", ff_->http_port());
  }
  void TearDown() override { wbr::core::time_seam::uninstall(); }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  wbr_test::FilerPtr filer_;
};

// A call that reports success had its request accepted by the system.
TEST_F(ConfigureOom, SuccessMeansTheSystemAccepted) {
  Filer* f = filer_.get();
  struct Row {
    const char* name;
    const char* api;
    std::function<void(BRISMStatus*)> call;
  } rows[] = {
      {"create", "volume-create",
       [f](BRISMStatus* s) { createFlexibleVolume(f, "vnew", 10 * GiB, "aggr1", "volume", s); }},
      {"resize", "volume-size",
       [f](BRISMStatus* s) {
         VolumeInfo volume{};
         volume.name = const_cast<char*>("vol1");
         changeFlexibleVolumeSize(nullptr, &volume, f, 400 * GiB, s);
       }},
  };
  for (const Row& row : rows) {
    long runs = wbr_test::alloc_each([&](bool) {
      Status status;
      row.call(status);
      wbr_test::alloc_disarm();
      if (status.ok()) {
        bool accepted = false;
        for (const auto& r : ff_->requests(row.api)) accepted = accepted || r.result == "passed";
        EXPECT_TRUE(accepted) << row.name << ": success without the change";
      }
      ff_->reset();
      ff_->clear_log();
    });
    EXPECT_GT(runs, 1) << row.name;
  }
}

}  // namespace
