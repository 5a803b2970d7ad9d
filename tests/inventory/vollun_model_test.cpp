// Volumes, LUNs and snapshots read from the fake storage system's model of
// a whole system equal the model, field by field. The cluster-mode model
// answers only the desired attributes, so a field the readers forget to ask
// for shows as a difference.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "inventory/vollun_util.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using records_test::expect_fields;
using records_test::fields;
using records_test::Fields;
using vollun_test::items;
using vollun_test::Status;
using wbr_test::Json;

// A text field of a model object; fallback when it is missing or null.
std::string text(const Json& o, const std::string& key, const std::string& fallback = "(null)") {
  const Json* v = o.get(key);
  return v == nullptr || v->is_null() ? fallback : v->as_string();
}
std::string flag(const Json& o, const std::string& key) { return o[key].as_bool() ? "1" : "0"; }

// Records keyed by a text field, each with its fields.
template <class T>
std::map<std::string, Fields> by_key(WSIList* list, char* T::* key) {
  std::map<std::string, Fields> out;
  for (T* r : items<T>(list)) out[r->*key] = fields(r);
  return out;
}

void expect_same(const std::map<std::string, Fields>& read, const std::map<std::string, Fields>& model,
                 const std::string& kind) {
  EXPECT_EQ(read.size(), model.size()) << kind << ": records read and in the model";
  for (const auto& [key, expected] : model) {
    auto it = read.find(key);
    if (it == read.end()) {
      ADD_FAILURE() << kind << " " << key << " was not read";
      continue;
    }
    expect_fields(it->second, expected, kind + " " + key);
  }
}

class ClusterModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ff_ = new wbr_test::FakeFiler(wbr_test::model_options("cluster", {{"desired", "honour"}}));
    model_ = new Json(ff_->model());
  }
  static void TearDownTestSuite() {
    delete model_;
    delete ff_;
  }
  void SetUp() override { filer_ = vollun_test::fake_filer(ff_->http_port(), 1); }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  static inline Json* model_ = nullptr;
  vollun_test::FilerPtr filer_;
};

TEST_F(ClusterModel, VolumesEqualTheModel) {
  std::map<std::string, Fields> model;
  for (const Json& v : (*model_)["volumes"].items) {
    if (v["is-vserver-root"].as_bool()) continue;  // never shown
    const std::string guarantee = text(v, "space-guarantee");
    const std::string type = text(v, "type", "");
    const std::map<std::string, std::string> types = {{"rw", "0"}, {"ls", "1"}, {"dp", "2"}, {"dc", "3"}, {"tmp", "4"}};
    std::string mirror = "(null)";
    if (v.get("is-move-mirror") != nullptr) {
      bool any = false;
      for (const char* k : {"is-data-protection-mirror", "is-load-sharing-mirror", "is-move-mirror",
                            "mirror-transfer-in-progress"})
        any = any || v[k].as_bool();
      mirror = any ? "mirrored" : "Empty";
    }
    model[v["name"].as_string()] = {
        {"uuid", text(v, "instance-uuid", "Empty")},
        {"name", v["name"].as_string()},
        {"containingAggregate", text(v, "containing-aggregate-name", "Empty")},
        {"volumeType", "1"},
        {"isRoot", "0"},
        {"spaceReservationEnabled", guarantee != "(null)" && guarantee != "none" ? "1" : "0"},
        {"spaceGuarantee", text(v, "space-guarantee", "Empty")},
        {"online", text(v, "state") == "online" ? "1" : "0"},
        {"isFixtor", "0"},
        {"junctionPath", text(v, "junction-path")},
        {"clusterModeType", types.count(type) != 0 ? types.at(type) : "0"},
        {"state", text(v, "state", "Unknown")},
        {"raidStatus", "raid_dp"},
        {"filesTotal", "0"},
        {"sizeUsed", text(v, "size-used", "0")},
        {"sizeTotal", text(v, "size-total", "0")},
        {"sizeAvailable", text(v, "size-available", "0")},
        {"plexCount", "1"},
        {"redundancy", "2"},
        {"snapshotReservePercent", text(v, "percentage-snapshot-reserve", "5")},
        {"mirrorStatus", mirror},
        {"unrecoverable", flag(v, "is-unrecoverable")},
        {"rawReserve.total", "0"},
        {"snapshots", "0"},
        {"plexNames", ""},
    };
  }
  vollun_test::Own<WSIList, freeVolumeInfo> list(WSIList_new());
  Status status;
  getVolumeIterKAPICMode(filer_.get(), filer_->connection, nullptr, list.get(), status);
  ASSERT_TRUE(status.ok()) << status.message();
  expect_same(by_key<VolumeInfo>(list.get(), &VolumeInfo::name), model, "volume");
}

TEST_F(ClusterModel, SnapshotsEqualTheModel) {
  std::map<std::string, Fields> model;
  for (const Json& s : (*model_)["snapshots"].items) {
    const std::string key = s["volume"].as_string() + "/" + s["name"].as_string();
    model[key] = {{"name", s["name"].as_string()},
                  {"reserved1", "1024"},
                  {"reserved2", "0"},
                  {"accessTime", text(s, "access-time", "0")},
                  {"busy", flag(s, "busy")},
                  {"cumulativePercentageOfTotalBlocks", text(s, "cumulative-percentage-of-total-blocks", "0")},
                  {"cumulativePercentageOfUsedBlocks", text(s, "cumulative-percentage-of-used-blocks", "0")},
                  {"percentageOfTotalBlocks", text(s, "percentage-of-total-blocks", "0")},
                  {"percentageOfUsedBlocks", text(s, "percentage-of-used-blocks", "0")},
                  {"cumulativeTotal", text(s, "cumulative-total", "0")},
                  {"dependency", text(s, "dependency")},
                  {"volume", s["volume"].as_string()},
                  {"volumeProvenanceUUID", text(s, "volume-provenance-uuid")}};
  }
  Status status;
  vollun_test::Own<WSIList, freeSnapshotInfoList> list(getSnapshotInfoKAPICMode(filer_.get(), nullptr, nullptr, status));
  ASSERT_TRUE(status.ok()) << status.message();
  std::map<std::string, Fields> read;
  for (SnapshotInfo* s : items<SnapshotInfo>(list.get())) read[std::string(s->volume) + "/" + s->name] = fields(s);
  expect_same(read, model, "snapshot");
}

TEST_F(ClusterModel, LunsEqualTheModel) {
  std::map<std::string, Fields> model;
  for (const Json& l : (*model_)["luns"].items) {
    model[l["path"].as_string()] = {{"path", l["path"].as_string()},
                                    {"serialNumber", text(l, "serial-number")},
                                    {"uuid", text(l, "uuid")},
                                    {"mapped", flag(l, "mapped")},
                                    {"online", flag(l, "online")},
                                    {"readOnly", flag(l, "read-only")},
                                    {"size", text(l, "size", "0")},
                                    {"occupiedSize", text(l, "size-used", "0")},
                                    {"blockSize", text(l, "block-size", "1")},
                                    {"backingSnapshot", text(l, "backing-snapshot")},
                                    {"spaceReservationEnabled", flag(l, "is-space-reservation-enabled")},
                                    {"volumeState", "(null)"}};
  }
  FilerDevices tree{};
  tree.rootVolumeName = const_cast<char*>("filer1_root");
  Status status;
  vollun_test::Own<WSIList, freeLunInfo> list(getLunInfoKAPICMode(filer_.get(), nullptr, &tree, status));
  ASSERT_TRUE(status.ok()) << status.message();
  expect_same(by_key<LunInfo>(list.get(), &LunInfo::path), model, "LUN");
}

}  // namespace
