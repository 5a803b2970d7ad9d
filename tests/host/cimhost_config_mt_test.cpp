// Configuration calls as a CIM server's providers make them: the stand-in
// (cimhost --steps) caches a model-backed fake, then creates a volume,
// resizes it and grows the volume of a LUN through the exported calls.
// After each call the cached readers must show what the fake's model now
// holds, without a refresh of the cache. The objects the steps touch are
// first entered into the cache by the incremental adds, so the test does
// not depend on what the caching run puts into the tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/test_env.h"

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

// One stand-in run, spoken to a step at a time.
class Host {
 public:
  Host(const std::string& id, int port, bool cluster) {
    static std::atomic<int> serial{0};
    const std::string shm = "/wbr-cimcfg-" + std::to_string(getpid()) + "-" +
                            std::to_string(std::random_device{}()) + "-" + std::to_string(++serial);
    child_ = std::make_unique<wbr_test::PipedChild>(
        std::vector<std::string>{WBR_CIMHOST, "--lib", WBR_TESTSEAM_LIB, "--home", home_.path(), "--shm", shm,
                                 "--ready-timeout", "30", "--unload-timeout", "20", "--steps", "--wait-text",
                                 "Successfully cached the Storage System : 127.0.0.1", "--filer",
                                 id + ",127.0.0.1," + std::to_string(port) + "," + (cluster ? "c" : "7")},
        std::vector<std::string>{"QUORIL_DIR=" + home_.path(), "WBR_TEST_TIME_SCALE=0.01",
                                 "WBR_TEST_SHM_NAME=" + shm});
  }
  // The step's answer lines ("step:", "volume:", "lun:"); what came before
  // them (the facts of the caching) goes to the transcript.
  std::vector<std::string> step(const std::string& line) {
    std::vector<std::string> answer;
    transcript_ += "> " + line + "\n";
    if (!child_->write_line(line)) return answer;
    for (std::string got; child_->read_line(&got) && got != "end";) {
      transcript_ += got + "\n";
      if (got.rfind("step: ", 0) == 0 || got.rfind("volume: ", 0) == 0 || got.rfind("lun: ", 0) == 0)
        answer.push_back(got);
    }
    return answer;
  }
  std::string one(const std::string& line) {
    std::vector<std::string> a = step(line);
    return a.size() == 1 ? a[0] : "(" + std::to_string(a.size()) + " lines)";
  }
  int finish() {
    std::string rest;
    const int status = child_->finish(&rest);
    transcript_ += rest;
    return status;
  }
  const std::string& transcript() const { return transcript_; }

 private:
  wbr_test::TempDir home_;
  std::unique_ptr<wbr_test::PipedChild> child_;
  std::string transcript_;
};

// The reader's line for a model volume.
std::string ModelVolume(const wbr_test::Json& model, const std::string& name, bool cluster) {
  const wbr_test::Json* v = model["volumes"].find("name", name);
  if (v == nullptr) return "volume: " + name + " not in the model";
  const wbr_test::Json& vol = *v;
  return "volume: " + name + " aggr=" +
         vol[cluster ? "containing-aggregate-name" : "containing-aggregate"].as_string() +
         " total=" + std::to_string(vol["size-total"].as_uint()) +
         " used=" + std::to_string(vol["size-used"].as_uint()) +
         " available=" + std::to_string(vol[cluster ? "cache-size-available" : "size-available"].as_uint()) +
         " state=" + vol["state"].as_string();
}

std::string ModelLun(const wbr_test::Json& model, const std::string& path) {
  const wbr_test::Json* l = model["luns"].find("path", path);
  return l == nullptr ? "lun: " + path + " not in the model"
                      : "lun: " + path + " size=" + std::to_string((*l)["size"].as_uint()) + " online=1";
}

// Every volume's name and sizes, to tell whether the system changed.
std::string Sizes(const wbr_test::Json& model) {
  std::string out;
  const wbr_test::Json& volumes = model["volumes"];
  for (size_t i = 0; i < volumes.size(); ++i)
    out += volumes[i]["name"].as_string() + "=" + std::to_string(volumes[i]["size-total"].as_uint()) + "/" +
           std::to_string(volumes[i]["size-used"].as_uint()) + " ";
  return out;
}

struct Mode {
  const char* name;
  bool cluster;
  const char* lun;  // a LUN whose volume is short of room to double it
  std::vector<std::string> seed;  // cache steps before the configuration
};

class Configure : public ::testing::TestWithParam<Mode> {};

TEST_P(Configure, CreateResizeAndGrowKeepTheCacheWithTheSystem) {
  const Mode& mode = GetParam();
  wbr_test::FakeFiler ff(wbr_test::model_options(mode.cluster ? "cluster" : "7"));
  const std::string volume_of_lun = std::string(mode.lun).substr(5, std::string(mode.lun).find('/', 5) - 5);
  Host host("sys", ff.http_port(), mode.cluster);
  const std::string ok = "step: ok=1 result=-1 message=-";
  for (const std::string& step : mode.seed)
    ASSERT_EQ(host.one(step), "step: ok=1 result=0 message=-") << step << "\n" << host.transcript();

  EXPECT_EQ(host.one("volume sys vnew"), "volume: vnew none -") << host.transcript();
  EXPECT_EQ(host.one("create sys vnew aggr1 " + std::to_string(200 * GiB) + " volume"), ok) << host.transcript();
  EXPECT_EQ(host.one("volume sys vnew"), ModelVolume(ff.model(), "vnew", mode.cluster)) << host.transcript();
  EXPECT_EQ((*ff.model()["volumes"].find("name", "vnew"))["size-total"].as_uint(), 201 * GiB);

  EXPECT_EQ(host.one("resize sys vnew " + std::to_string(300 * GiB)), ok) << host.transcript();
  EXPECT_EQ(host.one("volume sys vnew"), ModelVolume(ff.model(), "vnew", mode.cluster)) << host.transcript();
  EXPECT_EQ((*ff.model()["volumes"].find("name", "vnew"))["size-total"].as_uint(), 301 * GiB);

  const wbr_test::Json before = ff.model();
  EXPECT_EQ(host.one("grow sys " + std::string(mode.lun) + " 2 0"), "step: ok=1 result=4 message=-")
      << host.transcript();
  const wbr_test::Json after = ff.model();
  EXPECT_GT((*after["volumes"].find("name", volume_of_lun))["size-total"].as_uint(),
            (*before["volumes"].find("name", volume_of_lun))["size-total"].as_uint())
      << "the volume grew";
  EXPECT_EQ(host.one("volume sys " + volume_of_lun), ModelVolume(after, volume_of_lun, mode.cluster))
      << host.transcript();
  EXPECT_EQ(host.one(std::string("lun sys ") + mode.lun), ModelLun(after, mode.lun)) << host.transcript();

  // Refusals and names that do not exist change neither the system nor
  // the cache.
  struct Row {
    std::string step, answer;
  } rows[] = {
      {"create sys vbad ghost " + std::to_string(GiB) + " volume",
       "step: ok=0 result=-1 message=Filer return: No aggregate named ghost exists - With storage system "
       "127.0.0.1."},
      {"create sys vnew aggr1 " + std::to_string(GiB) + " volume",
       "step: ok=0 result=-1 message=Filer return: Volume vnew already exists - With storage system 127.0.0.1."},
      {"resize sys ghost " + std::to_string(GiB),
       "step: ok=0 result=-1 message=Filer return: No volume named ghost exists - With storage system 127.0.0.1."},
      {"resize sys " + volume_of_lun + " 0",
       "step: ok=0 result=-1 message=Filer return: New size is below the used space of volume " + volume_of_lun +
           " - With storage system 127.0.0.1."},
      // What a provider's -1 becomes: the largest size, not a wrapped one.
      {"resize sys vnew 18446744073709551615",
       "step: ok=0 result=-1 message=Filer return: Not enough space in aggregate aggr1 - With storage system "
       "127.0.0.1."},
      {"grow sys /vol/vnew/nolun 1 " + std::to_string(GiB),
       "step: ok=0 result=5 message=VolumeInfo:: Lun does not exist"},
  };
  for (const Row& row : rows) EXPECT_EQ(host.one(row.step), row.answer) << row.step << "\n" << host.transcript();
  const wbr_test::Json last = ff.model();
  EXPECT_EQ(Sizes(last), Sizes(after)) << "the system is unchanged";
  EXPECT_EQ(host.one("volume sys vbad"), "volume: vbad none -");
  EXPECT_EQ(host.one("volume sys vnew"), ModelVolume(last, "vnew", mode.cluster));

  ASSERT_EQ(host.finish(), 0) << host.transcript();
  size_t cachings = 0;
  for (size_t at = 0; (at = host.transcript().find("Caching the Storage System : 127.0.0.1", at)) != std::string::npos;
       ++at)
    ++cachings;
  EXPECT_EQ(cachings, 1u) << "no refresh came between the steps\n" << host.transcript();
}

INSTANTIATE_TEST_SUITE_P(BothModes, Configure,
                         ::testing::Values(Mode{"SevenMode", false, "/vol/vol4/lun0",
                                                {"cache sys aggregate aggr1", "cache sys aggregate aggr2",
                                                 "cache sys volume vol4", "cache sys lun /vol/vol4/lun0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
