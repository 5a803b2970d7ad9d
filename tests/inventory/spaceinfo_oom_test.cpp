// Out of memory in the counter reads: failing each allocation in turn, a
// read gives the full answer or a failure in the status, never a partial
// answer as a success; nothing leaks (AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inventory/vollun_util.h"
#include "support/alloc_seam.h"
#include "time_seam_internal.h"
#include "wbembrismi/spaceinfo.h"

namespace {

using vollun_test::Status;

// A read gives its result and outputs.
using Read = std::function<std::vector<uint64_t>(BRISMStatus*)>;

void each_failure(const std::string& name, const Read& read) {
  std::vector<uint64_t> all;
  {
    Status status;
    all = read(status);
    ASSERT_TRUE(status.ok()) << name << ": " << status.message();
  }
  long runs = wbr_test::alloc_each([&](bool) {
    Status status;
    std::vector<uint64_t> got = read(status);
    wbr_test::alloc_disarm();
    if (status.ok()) {
      EXPECT_EQ(got, all) << name << ": a partial answer without a failure";
    }
  });
  EXPECT_GT(runs, 1) << name;
}

// Failed sends are retried a second apart: the test clock skips the waits.
class PerfOom : public vollun_test::FakeSuite {
 protected:
  static void SetUpTestSuite() { start({}); }
  void SetUp() override {
    FakeSuite::SetUp();
    wbr::core::time_seam::install(0);
  }
  void TearDown() override { wbr::core::time_seam::uninstall(); }
};

TEST_F(PerfOom, CounterReads) {
  ff_->set_reply("perf-object-get-instances",
                 "<results status=\"passed\"><timestamp>99</timestamp><instances><instance-data><name>i</name>"
                 "<counters><counter-data><name>wv_fsinfo_blks_total</name><value>125</value></counter-data>"
                 "<counter-data><name>wv_fsinfo_blks_reserve</name><value>5</value></counter-data>"
                 "<counter-data><name>fcp_ops</name><value>3</value></counter-data>"
                 "</counters></instance-data></instances></results>");
  Filer* f = filer_.get();
  each_failure("live figures", [f](BRISMStatus* s) {
    std::vector<uint64_t> o(9, 0);
    uint64_t r = GetVolumeReserveInfo(f, "volume", "vol1", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7],
                                      &o[8], s);
    o.push_back(r);
    return o;
  });
  each_failure("lun counter", [f](BRISMStatus* s) {
    uint64_t value = 0, timestamp = 0;
    uint64_t r = perfGetObjectInstanceLUN(f, "/vol/data/lunA", "0", "fcp_ops", &value, &timestamp, s);
    return std::vector<uint64_t>{r, value, timestamp};
  });
  each_failure("fc totals", [f](BRISMStatus* s) {
    std::vector<uint64_t> o(5, 0);
    uint64_t r = getFCTargetPortInfo(f, &o[0], &o[1], &o[2], &o[3], &o[4], s);
    o.push_back(r);
    return o;
  });
}

}  // namespace
