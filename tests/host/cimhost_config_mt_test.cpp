// Configuration calls as a CIM server's providers make them: the stand-in
// caches the fake's model of a whole 7-mode system, then creates a volume,
// resizes it and grows the volume of a LUN through the exported calls.
// After each call the cached readers equal the fake's model, field by
// field, without a new caching run.
#include <gtest/gtest.h>

#include <string>

#include "support/fakefiler.h"
#include "support/host_session.h"
#include "support/model_records.h"

namespace {

using wbr_test::Json;
using wbr_test::key_field;

constexpr uint64_t GiB = uint64_t{1} << 30;
constexpr char kOk[] = "ok=1 result=-1 message=-";

// The volumes, LUNs and aggregates the readers return equal the model's.
void ExpectCacheIsModel(wbr_test::HostSession& host, const Json& dump, const std::string& after) {
  SCOPED_TRACE("after " + after);
  namespace m = wbr_test::model7;
  wbr_test::expect_records(host.read("sys7", "volumes"), m::volumes(dump), key_field("name"), "volume");
  wbr_test::expect_records(host.read("sys7", "luns"), m::luns(dump), key_field("path"), "LUN");
  wbr_test::expect_records(host.read("sys7", "aggregates"), m::aggregates(dump), key_field("name"), "aggregate");
}

uint64_t TotalOf(const Json& dump, const std::string& volume) {
  const Json* v = dump["volumes"].find("name", volume);
  return v != nullptr ? (*v)["size-total"].as_uint() : 0;
}

TEST(CimHostConfigure, CreateResizeAndGrowKeepTheCacheWithTheSystem) {
  wbr_test::FakeFiler ff(wbr_test::model_options("7"));
  wbr_test::HostOptions o;
  o.cimhost = WBR_CIMHOST;
  o.library = WBR_TESTSEAM_LIB;
  o.filers = {wbr_test::host_filer("sys7", ff.http_port(), '7')};
  // The refresh period (300 s) lasts 30 s: it cannot pass during the test.
  o.scale = 0.1;
  wbr_test::HostSession host(o);
  ASSERT_TRUE(host.cached(1, "sys7")) << host.output();
  ExpectCacheIsModel(host, ff.model(), "the caching");

  EXPECT_EQ(host.configure("create sys7 vnew aggr1 " + std::to_string(200 * GiB) + " volume"), kOk);
  EXPECT_EQ(TotalOf(ff.model(), "vnew"), 201 * GiB);
  ExpectCacheIsModel(host, ff.model(), "the creation");

  EXPECT_EQ(host.configure("resize sys7 vnew " + std::to_string(300 * GiB)), kOk);
  EXPECT_EQ(TotalOf(ff.model(), "vnew"), 301 * GiB);
  ExpectCacheIsModel(host, ff.model(), "the resize");

  // vol4 has too little room for its LUN to double.
  const uint64_t before = TotalOf(ff.model(), "vol4");
  EXPECT_EQ(host.configure("grow sys7 /vol/vol4/lun0 2 0"), "ok=1 result=4 message=-");
  EXPECT_GT(TotalOf(ff.model(), "vol4"), before);
  ExpectCacheIsModel(host, ff.model(), "the growth");

  // Refusals and names that do not exist leave the system and the cache
  // as they were.
  const std::string host_text = " - With storage system 127.0.0.1.";
  struct Row {
    std::string call, answer;
  } rows[] = {
      {"create sys7 vbad ghost " + std::to_string(GiB) + " volume",
       "ok=0 result=-1 message=Filer return: No aggregate named ghost exists" + host_text},
      {"create sys7 vnew aggr1 " + std::to_string(GiB) + " volume",
       "ok=0 result=-1 message=Filer return: Volume vnew already exists" + host_text},
      {"create sys7 vbad aggr1 " + std::to_string(GiB) + " -",
       "ok=0 result=-1 message=BRISM_StorageConfigurationService Failed to add 'space-reserve' parameter to "
       "flexible volume creation"},
      {"resize sys7 ghost " + std::to_string(GiB),
       "ok=0 result=-1 message=Filer return: No volume named ghost exists" + host_text},
      {"resize sys7 vol4 0",
       "ok=0 result=-1 message=Filer return: New size is below the used space of volume vol4" + host_text},
      // What a provider's -1 becomes: the largest size, never a wrapped one.
      {"resize sys7 vnew 18446744073709551615",
       "ok=0 result=-1 message=Filer return: Not enough space in aggregate aggr1" + host_text},
      {"grow sys7 /vol/vnew/nolun 1 " + std::to_string(GiB), "ok=0 result=5 message=VolumeInfo:: Lun does not exist"},
      {"grow sys7 /vol/vol_offline/lun0 1 " + std::to_string(GiB),
       "ok=0 result=5 message=VolumeInfo:: Lun does not exist"},
  };
  const Json settled = ff.model();
  for (const Row& row : rows) EXPECT_EQ(host.configure(row.call), row.answer) << row.call;
  ExpectCacheIsModel(host, settled, "the refusals");
  EXPECT_EQ(ff.model()["volumes"].text, settled["volumes"].text) << "the system is unchanged";

  ASSERT_EQ(host.finish(), 0) << host.output();
  int cachings = 0;
  for (const std::string& l : host.logs()) cachings += l.find("Caching the Storage System : 127.0.0.1") != std::string::npos;
  EXPECT_EQ(cachings, 1) << "no caching run came between the calls";
}

}  // namespace

// Cluster mode: a created volume is not entered into the cache (it comes
// with the next caching run), while a resize and a LUN's growth are read
// back at once, with the volume's snapshots.
TEST(CimHostConfigure, ClusterModeResizeAndGrowKeepTheCacheWithTheSystem) {
  wbr_test::FakeFiler ff(wbr_test::model_options("cluster", {{"desired", "honour"}}));
  wbr_test::HostOptions o;
  o.cimhost = WBR_CIMHOST;
  o.library = WBR_TESTSEAM_LIB;
  o.filers = {wbr_test::host_filer("vs1", ff.http_port(), 'c')};
  o.scale = 0.1;
  wbr_test::HostSession host(o);
  ASSERT_TRUE(host.cached(1, "vs1")) << host.output();
  namespace m = wbr_test::modelC;
  // A volume read again on its own holds the system's available size: the
  // deduction for its shared quota trees is made by a whole caching run.
  auto expect = [&](const Json& dump, const std::string& after, const std::string& uncached = "",
                    const std::string& reread = "") {
    SCOPED_TRACE("after " + after);
    wbr_test::Expected volumes = m::volumes(dump);
    volumes.erase(uncached);
    if (!reread.empty())
      for (const Json& v : dump["volumes"].items)
        if (v["name"].as_string() == reread) volumes[reread]["sizeAvailable"] = v["size-available"].as_string();
    wbr_test::expect_records(host.read("vs1", "volumes"), volumes, key_field("name"), "volume");
    wbr_test::expect_records(host.read("vs1", "luns"), m::luns(dump), key_field("path"), "LUN");
  };
  expect(ff.model(), "the caching");

  EXPECT_EQ(host.configure("create vs1 vnew aggr1 " + std::to_string(200 * GiB) + " volume"), kOk);
  EXPECT_EQ(TotalOf(ff.model(), "vnew"), 201 * GiB);
  expect(ff.model(), "the creation", "vnew");

  EXPECT_EQ(host.configure("resize vs1 vol1 " + std::to_string(300 * GiB)), kOk);
  EXPECT_EQ(TotalOf(ff.model(), "vol1"), 301 * GiB);
  expect(ff.model(), "the resize", "vnew");

  // vol3 has too little room for its LUN to double.
  const uint64_t before = TotalOf(ff.model(), "vol3");
  EXPECT_EQ(host.configure("grow vs1 /vol/vol3/lun0 2 0"), "ok=1 result=4 message=-");
  EXPECT_GT(TotalOf(ff.model(), "vol3"), before);
  expect(ff.model(), "the growth", "vnew", "vol3");
  ASSERT_EQ(host.finish(), 0) << host.output();

}
