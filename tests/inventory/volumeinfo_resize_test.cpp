// Volume resizing and LUN growth: the size texts and the growth rule from
// tables, "volume-size" against the fake storage system, and the growth
// of a LUN's volume read from a hand-built cache entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "devicecontext_internal.h"
#include "inventory/vollun_tree.h"
#include "support/cache_harness.h"
#include "time_seam_internal.h"
#include "volumeinfo_resize_internal.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using vollun_test::Status;
namespace seam = wbr::core::time_seam;

// The largest size a request can name. Its text is 16777216t: kMax / TiB is 16777215, and the text
// adds one.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10, TiB = GiB << 10;

// The rows fit one rule: take the largest of t, g, m and k whose whole quotient exceeds 100, else
// plain bytes, and print the quotient plus one. So 50 MiB is 0 in g and only 50 in m, falls
// through to 51200 in k and prints 51201k, while 1000 stays in bytes and prints 1001. The size
// asked for is thus above the size given, even for 0.
TEST(SizeText, FirstUnitAboveOneHundredPlusOne) {
  struct Row {
    uint64_t size;
    const char* expected;
  } rows[] = {
      {200 * GiB, "201g"},
      {100 * GiB, "102401m"},  // a quotient of 100 does not exceed 100
      {50 * MiB, "51201k"},
      {1000, "1001"},
      {150 * TiB, "151t"},
      {101 * TiB + 1, "102t"},  // the remainder is rounded up a whole unit
      {101 * KiB, "102k"},
      {100 * KiB, "102401"},
      {0, "1"},
      {kMax, "16777216t"},
  };
  for (const Row& row : rows) {
    Status status;
    wbr::Owner<char, wsifree> text(getFlexibleVolumeSizeString(row.size, status));
    ASSERT_NE(text, nullptr) << row.size;
    EXPECT_STREQ(text.get(), row.expected) << row.size;
    EXPECT_TRUE(status.ok());
  }
  Status failed;
  setBRISMStatus(failed, 0, "earlier");
  // A status that has already failed makes the call return null and keep the earlier message, so a
  // chain of calls reports its first failure.
  EXPECT_EQ(getFlexibleVolumeSizeString(GiB, failed), nullptr);
  EXPECT_EQ(failed.message(), "earlier");
}

// The rows fit two formulas on unsigned 64-bit numbers. getOffsetSize gives x * c + f * (x / 10) +
// h, so f counts whole tenths: 24690 + 2 * 1234 is 27158. The inverse gives (x - h) * 10 / (10 * c
// + f): 271580 / 22 is 12344, one short of the 12345 that went in.
TEST(OffsetSize, AndItsInverse) {
  struct Row {
    const char* name;
    bool inverse;
    uint64_t x, c, f, h, expected;
  } rows[] = {
      {"the worked pair", false, 12345, 2, 2, 0, 27158},
      {"its inverse, exact only up to the floors", true, 27158, 2, 2, 0, 12344},
      {"nine tenths in whole tenths", false, 5 * GiB + 9, 0, 9, 0, 9 * ((5 * GiB + 9) / 10)},
      {"with h", false, 100, 1, 0, 7, 107},
      {"inverse with h", true, 107, 1, 0, 7, 100},
      {"x * c wraps", false, uint64_t{1} << 63, 2, 0, 0, 0},
      {"x - h wraps", true, 5, 1, 0, 10, 1844674407370955156u},
      {"divisor 0", true, 50, 0, 0, 0, 0},
      {"divisor 0 modulo 2^64", true, 50, 1844674407370955161u, 6, 0, 0},
  };
  for (const Row& row : rows) {
    // Overflow wraps modulo 2^64 in both directions, and the rows pin it: 2^63 * 2 becomes 0, and
    // 10 * 1844674407370955161 + 6 is exactly 2^64, so the divisor becomes 0. For a zero divisor
    // the inverse answers 0 instead of dividing.
    const uint64_t got = row.inverse ? getInverseOffsetSize(row.x, row.c, row.f, row.h)
                                     : getOffsetSize(row.x, row.c, row.f, row.h);
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// The rows fit this rule: g is the growth plus 6 percent, u is 2 * g plus two tenths of g, w is
// nine tenths of the free space, and the answer is total + u - w, or 0 when the LUN does not grow
// or w covers u. A growth of 1000 gives g 1060 and u 2332; with 2500 free, w is 2250, so a total
// of 5000 becomes 5082.
TEST(VolumeSizeNeeded, GrowthRule) {
  struct Row {
    const char* name;
    uint64_t lun, target, available, total, expected;
  } rows[] = {
      // g = 11,381,663,334, u = 25,039,659,334, w = 4,831,838,208.
      {"the worked example", 10 * GiB, 20 * GiB, 5 * GiB, 50 * GiB, 73894912326},
      {"target equal to the LUN", 10 * GiB, 10 * GiB, 0, 50 * GiB, 0},
      {"target below the LUN", 10 * GiB, GiB, 0, 50 * GiB, 0},
      {"free space covers the growth", 10 * GiB, 11 * GiB, 10 * GiB, 50 * GiB, 0},
      {"free space just short", 0, 1000, 2500, 5000, 5000 + 2332 - 2250},
      {"no free space", 0, 1000, 0, 0, 2332},
      {"absurd target stops at the largest size", 0, kMax, 0, 50 * GiB, kMax},
      {"total near the end stops there", 0, 1000, 0, kMax - 5, kMax},
  };
  // The sum stops at kMax instead of wrapping: kMax - 5 plus 2332 would otherwise come out as
  // 2326, a request to shrink the volume.
  for (const Row& row : rows)
    EXPECT_EQ(getVolumeSizeNeeded(row.lun, row.target, row.available, row.total), row.expected) << row.name;
}

// One 7-mode model system per suite; tests put it back as it was.
class Resize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    // The cluster argument stays at its default 0, which makes a 7-mode record; each test gets its
    // own record and connection to the shared fake.
    filer_ = vollun_test::fake_filer(ff_->http_port());
  }
  // Use the pointer only while the model passed in is alive, as the callers here do.
  static const wbr_test::Json* model_volume(const wbr_test::Json& model, const std::string& name) {
    return model["volumes"].find("name", name);
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  vollun_test::FilerPtr filer_;
};

TEST_F(Resize, VolumeSizeChangesTheSystem) {
  const wbr_test::Json before = ff_->model();
  const uint64_t total = (*model_volume(before, "vol1"))["size-total"].as_uint();
  VolumeInfo volume{};
  // The call needs only the name here. The record is on the stack and is not freed by the test, so
  // a literal will do.
  volume.name = const_cast<char*>("vol1");
  Status status;
  // Adding 200 GiB keeps the quotient in g above 100, so the text ends in g as long as the sum
  // stays under 101 TiB. A volume of 50 GiB would ask for 251g.
  changeFlexibleVolumeSize(nullptr, &volume, filer_.get(), total + 200 * GiB, status);
  ASSERT_TRUE(status.ok()) << status.message();
  auto reqs = ff_->requests("volume-size");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].arg("volume"), "vol1");
  const std::string text = reqs[0].arg("new-size");
  EXPECT_EQ(text.back(), 'g') << text;
  EXPECT_EQ(std::stoull(text), (total + 200 * GiB) / GiB + 1) << text;
  // stoull stops at the unit letter, so the model must hold the rounded-up size that was sent, not
  // the exact size that was asked for.
  EXPECT_EQ((*model_volume(ff_->model(), "vol1"))["size-total"].as_uint(), std::stoull(text) * GiB);
}

TEST_F(Resize, RefusalsAndBadInput) {
  struct Row {
    const char* name;
    const char* volume;
    uint64_t size;
    std::string error;
    size_t sent;
  } rows[] = {
      {"no such volume", "ghost", 10 * GiB, "Filer return: No volume named ghost exists - With storage system 127.0.0.1.",
       1},
      {"below the used space", "vol1", 0,
       "Filer return: New size is below the used space of volume vol1 - With storage system 127.0.0.1.", 1},
      {"more than the aggregate holds", "vol1", kMax,
       "Filer return: Not enough space in aggregate aggr2 - With storage system 127.0.0.1.", 1},
  };
  const wbr_test::Json before = ff_->model();
  // The refusals come from the system and not from a check before sending: each row expects one
  // request, even for size 0, whose text is 1.
  for (const Row& row : rows) {
    ff_->clear_log();
    VolumeInfo volume{};
    volume.name = const_cast<char*>(row.volume);
    Status status;
    changeFlexibleVolumeSize(nullptr, &volume, filer_.get(), row.size, status);
    EXPECT_EQ(status.message(), row.error) << row.name;
    EXPECT_EQ(ff_->requests("volume-size").size(), row.sent) << row.name;
  }
  EXPECT_EQ(ff_->model()["volumes"].text, before["volumes"].text) << "the system is unchanged";
  // A failed status sends nothing.
  ff_->clear_log();
  VolumeInfo volume{};
  volume.name = const_cast<char*>("vol1");
  Status failed;
  setBRISMStatus(failed, 0, "earlier");
  changeFlexibleVolumeSize(nullptr, &volume, filer_.get(), 10 * GiB, failed);
  EXPECT_EQ(failed.message(), "earlier");
  EXPECT_TRUE(ff_->requests().empty());
}

// The growth reads the LUN and its volume from a hand-built cache entry:
//   vol1  online, 5 GiB free of 50 GiB   LUN /vol/vol1/lun0, 10 GiB
//   voff  offline                        LUN /vol/voff/lun0
//   vol1's node also holds /vol/ghost/lun0, whose volume is not cached.
class Grow : public vollun_test::FakeSuite {
 protected:
  static void SetUpTestSuite() { start({}); }
  void SetUp() override {
    FakeSuite::SetUp();
    // The base class made the record with cluster 1. Only this flag is turned back; serverType and
    // the connection keep what they were made with.
    filer_->clusterMode = 0;
    seam::install(0);
    // The cache has to run before an entry can be locked.
    cache_ = std::make_unique<wbr_test::HeldCache>();
    Status status;
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), status);
    ASSERT_NE(entry, nullptr) << status.message();
    FilerDevices* tree = &entry->devices;
    VolumeInfo* vol1 = vollun_test::volume("vol1", "u1", "aggr0", BRISM_VOLUME_FLEXIBLE, "online");
    // volume() leaves the sizes 0. These two, with LUNs of 10 GiB, repeat the worked example of
    // the growth rule.
    vol1->sizeAvailable = 5 * GiB;
    vol1->sizeTotal = 50 * GiB;
    DeviceNode* v1 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, vol1, tree, status);
    DeviceNode* off = addCompleteDeviceNode(
        DEVICE_KIND_VOLUME, "voff", nullptr, vollun_test::volume("voff", "u2", "aggr0", 1, "offline"), tree, status);
    for (auto [path, owner] : {std::pair{"/vol/vol1/lun0", v1}, {"/vol/voff/lun0", off}, {"/vol/ghost/lun0", v1}}) {
      LunInfo* lun = vollun_test::lun(path, "SN", path, 1, nullptr);
      lun->size = 10 * GiB;
      addCompleteDeviceNode(DEVICE_KIND_LUN, path, owner, lun, tree, status);
    }
    // The entry is released before the status is asserted: an ASSERT returns from SetUp at once
    // and would leave the entry locked.
    FilerCache_releaseEntry(filer_.get());
    ASSERT_TRUE(status.ok()) << status.message();
    ff_->set_reply("volume-size", "<results status=\"passed\"/>");
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so the cache is gone before the test clock is removed.
    cache_.reset();
    seam::uninstall();
  }
  std::unique_ptr<wbr_test::HeldCache> cache_;
};

// The worked example needs 73894912326 bytes: 68 in g is too few, 70471 in m is enough, so the
// text is 70472m. Type 2 ignores the given size and takes twice the LUN, again 20 GiB, and so
// sends the same text. A result of 5 means the LUN was not found or its volume is offline; 4
// covers the rest, a missing volume included.
TEST_F(Grow, SendsTheVolumeSizeTheLunNeeds) {
  struct Row {
    const char* name;
    const char* path;
    int type;
    uint64_t size;
    int result;
    std::string error;
    const char* sent;  // the new-size text, or nullptr for none
  } rows[] = {
      {"the worked example", "/vol/vol1/lun0", 1, 20 * GiB, 4, "", "70472m"},
      {"type 2 asks for twice the LUN whatever the size", "/vol/vol1/lun0", 2, GiB, 4, "", "70472m"},
      {"not above the LUN's size", "/vol/vol1/lun0", 1, 10 * GiB, 4, "", nullptr},
      {"nine tenths of the free space cover it", "/vol/vol1/lun0", 1, 10 * GiB + 4 * GiB / 3, 4, "", nullptr},
      {"a LUN not in the cache", "/vol/vol1/nolun", 1, 20 * GiB, 5, "VolumeInfo:: Lun does not exist", nullptr},
      {"path compared exactly", "/vol/VOL1/lun0", 1, 20 * GiB, 5, "VolumeInfo:: Lun does not exist", nullptr},
      {"a LUN of an offline volume", "/vol/voff/lun0", 1, 20 * GiB, 5, "VolumeInfo:: Lun does not exist", nullptr},
      {"its volume not cached", "/vol/ghost/lun0", 1, 20 * GiB, 4, "VolumeInfo:: Volume does not exist", nullptr},
      {"an absurd size", "/vol/vol1/lun0", 1, kMax, 4, "", "16777216t"},
  };
  for (const Row& row : rows) {
    ff_->clear_log();
    Status status;
    EXPECT_EQ(growLUNFlexibleVolume(nullptr, filer_.get(), row.path, row.type, row.size, status), row.result)
        << row.name;
    EXPECT_EQ(status.message(), row.error) << row.name;
    auto reqs = ff_->requests("volume-size");
    // ASSERT, because the checks below index the first request.
    ASSERT_EQ(reqs.size(), row.sent != nullptr ? 1u : 0u) << row.name;
    if (row.sent == nullptr) continue;
    EXPECT_EQ(reqs[0].arg("new-size"), row.sent) << row.name;
    EXPECT_EQ(reqs[0].arg("volume"), "vol1") << row.name;
  }
}

TEST_F(Grow, RefusedVolumeSize) {
  ff_->fail_times("volume-size", 13115, "Invalid value specified for new-size");
  Status status;
  // The result is 4 here as well as after success, so only the status tells a refusal from a
  // change.
  EXPECT_EQ(growLUNFlexibleVolume(nullptr, filer_.get(), "/vol/vol1/lun0", 1, 20 * GiB, status), 4);
  EXPECT_EQ(status.message(),
            "Filer return: Invalid value specified for new-size - With storage system 127.0.0.1.");
}

}  // namespace
