// Volumes, LUNs and snapshots read from the fake storage system's model of
// a whole system equal the model, field by field, in both modes. The
// cluster-mode model answers only the desired attributes, so a field the
// readers forget to ask for shows as a difference.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "inventory/vollun_util.h"
#include "kapi_internal.h"
#include "time_seam_internal.h"
#include "wbembrismi/aggrinfo.h"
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
using VolumeListPtr = vollun_test::Own<WSIList, freeVolumeInfo>;
using LunListPtr = vollun_test::Own<WSIList, freeLunInfo>;
namespace seam = wbr::core::time_seam;

// A text field of a model object; fallback when it is missing or null.
std::string text(const Json& o, const std::string& key, const std::string& fallback = "(null)") {
  // The default fallback is the text that fields() gives for a null pointer, so a value absent
  // from the model must be a null member in the record. Other fallbacks passed in are the values
  // the readers put in when the reply lacks the field.
  const Json* v = o.get(key);
  return v == nullptr || v->is_null() ? fallback : v->as_string();
}
// Flags are ints in the records and come out of fields() as "1" or "0", so the model's booleans
// are brought to the same text.
std::string flag(const Json& o, const std::string& key) { return o[key].as_bool() ? "1" : "0"; }

// The fields a LUN record takes from the model's LUN in either mode.
Fields lun_fields(const Json& l) {
  // A LUN without sizes is expected to read as 0 bytes, but one without a block size as 1. The
  // facts that come from the LUN's volume are left out, since each mode treats them differently
  // and its test adds them.
  return {{"path", l["path"].as_string()},
          {"serialNumber", text(l, "serial-number")},
          {"uuid", text(l, "uuid")},
          {"mapped", flag(l, "mapped")},
          {"online", flag(l, "online")},
          {"readOnly", flag(l, "read-only")},
          {"size", text(l, "size", "0")},
          {"occupiedSize", text(l, "size-used", "0")},
          {"blockSize", text(l, "block-size", "1")},
          {"backingSnapshot", text(l, "backing-snapshot")},
          {"spaceReservationEnabled", flag(l, "is-space-reservation-enabled")}};
}

// Records keyed by a text field, each with its fields.
template <class T>
std::map<std::string, Fields> by_key(WSIList* list, char* T::* key) {
  // The key is a pointer to member, so one function serves volumes and LUNs. A later record with
  // the same key replaces the earlier one, so the chosen field must be unique within the list and
  // never null.
  std::map<std::string, Fields> out;
  for (T* r : items<T>(list)) out[r->*key] = fields(r);
  return out;
}

void expect_same(const std::map<std::string, Fields>& read, const std::map<std::string, Fields>& model,
                 const std::string& kind) {
  // The count finds records that were read but are not in the model; the loop below, which runs
  // over the model alone, finds the missing and the differing ones.
  EXPECT_EQ(read.size(), model.size()) << kind << ": records read and in the model";
  for (const auto& [key, expected] : model) {
    auto it = read.find(key);
    // A missing record is reported by name and skipped, so the iterator is not followed at the end
    // of the map and the remaining records are still compared.
    if (it == read.end()) {
      ADD_FAILURE() << kind << " " << key << " was not read";
      continue;
    }
    expect_fields(it->second, expected, kind + " " + key);
  }
}

// The fake system and its model are made once for the suite and shared, as the tests only read
// them; the filer handle is made anew for each test.
class ClusterModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ff_ = new wbr_test::FakeFiler(wbr_test::model_options("cluster", {{"desired", "honour"}}));
    // The suite owns this copy of the model and releases it itself at the end.
    model_ = new Json(ff_->model());
  }
  static void TearDownTestSuite() {
    delete model_;
    delete ff_;
  }
  // The second argument is the mode: 1 here for cluster mode, 0 in the 7-mode suite below.
  void SetUp() override { filer_ = vollun_test::fake_filer(ff_->http_port(), 1); }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  static inline Json* model_ = nullptr;
  vollun_test::FilerPtr filer_;
};

TEST_F(ClusterModel, VolumesEqualTheModel) {
  std::map<std::string, Fields> model;
  for (const Json& v : (*model_)["volumes"].items) {
    // The model holds these volumes but the reader leaves them out, so keeping them would make the
    // counts differ.
    if (v["is-vserver-root"].as_bool()) continue;  // never shown
    const std::string guarantee = text(v, "space-guarantee");
    const std::string type = text(v, "type", "");
    // A type that is missing or not in this table is expected as "0", the same value as rw.
    const std::map<std::string, std::string> types = {{"rw", "0"}, {"ls", "1"}, {"dp", "2"}, {"dc", "3"}, {"tmp", "4"}};
    std::string mirror = "(null)";
    // The presence of this one key decides whether the model has mirror facts at all. Without it
    // the status stays null; with it, one true flag of the four gives "mirrored", and four false
    // ones give "Empty".
    if (v.get("is-move-mirror") != nullptr) {
      bool any = false;
      for (const char* k : {"is-data-protection-mirror", "is-load-sharing-mirror", "is-move-mirror",
                            "mirror-transfer-in-progress"})
        any = any || v[k].as_bool();
      mirror = any ? "mirrored" : "Empty";
    }
    // Fixed texts such as "raid_dp", plex count 1 and redundancy 2 are what the reader sets for
    // each cluster-mode volume, whatever the model says. A guarantee of "file" counts as reserved,
    // while "none" or a missing one does not. Only the state "online" counts as online, so a
    // restricted volume gives 0 here, unlike in 7-mode. The snapshot list stays empty because this
    // call does not read snapshots.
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
  // Volumes are matched by name alone, so the names must be unique across the whole model.
  expect_same(by_key<VolumeInfo>(list.get(), &VolumeInfo::name), model, "volume");
}

TEST_F(ClusterModel, SnapshotsEqualTheModel) {
  std::map<std::string, Fields> model;
  for (const Json& s : (*model_)["snapshots"].items) {
    // A snapshot name is unique only within its volume, so the key joins both, as in
    // vol1/hourly.0.
    const std::string key = s["volume"].as_string() + "/" + s["name"].as_string();
    // The two reserved fields are constants from the reader, not model values. Numbers absent from
    // the model are expected as 0, but an absent dependency as null.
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
  // Done by hand because by_key takes a single member as the key, and this key is made from two.
  for (SnapshotInfo* s : items<SnapshotInfo>(list.get())) read[std::string(s->volume) + "/" + s->name] = fields(s);
  expect_same(read, model, "snapshot");
}

TEST_F(ClusterModel, LunsEqualTheModel) {
  std::map<std::string, Fields> model;
  for (const Json& l : (*model_)["luns"].items) {
    Fields f = lun_fields(l);
    // This read does not join the LUN to its volume, so the volume's state must still be null.
    f["volumeState"] = "(null)";
    model[l["path"].as_string()] = f;
  }
  // Only the root volume's name is set in the otherwise zeroed tree. It points at a literal, hence
  // the cast, so this tree must never be handed to code that frees its contents.
  FilerDevices tree{};
  tree.rootVolumeName = const_cast<char*>("filer1_root");
  Status status;
  vollun_test::Own<WSIList, freeLunInfo> list(getLunInfoKAPICMode(filer_.get(), nullptr, &tree, status));
  ASSERT_TRUE(status.ok()) << status.message();
  expect_same(by_key<LunInfo>(list.get(), &LunInfo::path), model, "LUN");
}

// 7-mode: the bulk fetch of the model system with its fan-outs (the lists
// carry neither the LUN facts nor the snapshot reserve, so the holders
// give them), read per aggregate and per volume as the tree build does.
class SevenModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ff_ = new wbr_test::FakeFiler(
        wbr_test::model_options("7", {{"lun_facts_inline", "0"}, {"snap_reserve_inline", "0"}}));
    model_ = new Json(ff_->model());
  }
  static void TearDownTestSuite() {
    delete model_;
    delete ff_;
  }
  void SetUp() override {
    // Installed before anything that may poll, so that waiting goes through the test clock.
    seam::install(0);  // the fan-outs' polls
    filer_ = vollun_test::fake_filer(ff_->http_port(), 0);
    Status status;
    // Made after the filer, whose connection it uses. As kapi_ is also declared after filer_, it
    // is destroyed before it.
    kapi_.reset(newFilerKAPIStackInfo(filer_.get(), filer_->connection, 4, &continueAlwaysFn, status));
    ASSERT_NE(kapi_, nullptr) << status.message();
  }
  void TearDown() override { seam::uninstall(); }

  // Every volume, read under each aggregate of the model.
  VolumeListPtr volumes() {
    // One list collects the results of all the calls, since the reader appends to the list it is
    // given.
    VolumeListPtr all(WSIList_new());
    for (const Json& a : (*model_)["aggregates"].items) {
      AggregateInfo aggregate{};
      // A named string, because the aggregate only borrows its characters; it has to live until
      // the read below is done.
      const std::string name = a["name"].as_string();
      aggregate.name = const_cast<char*>(name.c_str());
      // This 3 comes back as the redundancy of each volume, and through the volume as that of each
      // LUN, which is why both 7-mode tests expect "3".
      aggregate.parityCount = 3;
      DeviceNode node{};
      node.type = DEVICE_KIND_AGGREGATE;
      node.data = &aggregate;
      Status status;
      // The node and aggregate are on the stack, so the volumes must not depend on them once the
      // call returns. A failing aggregate is reported by name and the others are still read.
      getVolumeInfoKAPI(kapi_.get(), nullptr, &node, all.get(), status);
      EXPECT_TRUE(status.ok()) << name << ": " << status.message();
    }
    return all;
  }

  static inline wbr_test::FakeFiler* ff_ = nullptr;
  static inline Json* model_ = nullptr;
  vollun_test::FilerPtr filer_;
  vollun_test::Own<FilerKAPIInfo, freeFilerKAPIInfo> kapi_;
};

TEST_F(SevenModel, VolumesEqualTheModel) {
  const std::string root = (*model_)["system"]["root-volume"].as_string();
  std::map<std::string, Fields> model;
  for (const Json& v : (*model_)["volumes"].items) {
    const std::string name = v["name"].as_string();
    // Only the first letter decides: rfind with position 0 can match just there. A missing type
    // becomes an empty text and counts as traditional.
    const bool flexible = text(v, "type", "").rfind('f', 0) == 0;
    // Stricter than the record's online field, which is "1" for each state but "offline". A
    // restricted volume therefore has online "1" but still gets the fixed reserve of 20 and no
    // snapshots.
    const bool online = text(v, "state") == "online";
    // A traditional volume has no separate aggregate, so its own name is the fallback, and it is
    // expected as fully reserved with the guarantee "volume" whatever the model says. A flexible
    // one takes both from the model.
    Fields f = {
        {"uuid", text(v, "uuid", "Empty")},
        {"name", name},
        {"containingAggregate", text(v, "containing-aggregate", name)},
        {"volumeType", flexible ? "1" : "2"},
        {"isRoot", name == root ? "1" : "0"},
        {"spaceReservationEnabled", flexible ? flag(v, "space-reserve-enabled") : "1"},
        {"spaceGuarantee", flexible ? text(v, "space-reserve", "none") : "volume"},
        {"online", text(v, "state") != "offline" ? "1" : "0"},
        {"isFixtor", flag(v, "is-fixtor")},
        {"junctionPath", "(null)"},
        {"clusterModeType", "0"},
        {"state", text(v, "state", "Empty")},
        {"raidStatus", text(v, "raid-status", "Empty")},
        {"filesTotal", text(v, "files-total", "0")},
        {"sizeUsed", text(v, "size-used", "0")},
        {"sizeTotal", text(v, "size-total", "0")},
        {"sizeAvailable", text(v, "size-available", "0")},
        {"plexCount", text(v, "plex-count", "1")},
        {"redundancy", "3"},
        // Release 7.3: 20 for a volume that is not online.
        {"snapshotReservePercent", online ? text(v, "snapshot-percent-reserved", "0") : "20"},
        {"mirrorStatus", text(v, "mirror-status", "Empty")},
        {"unrecoverable", flag(v, "is-unrecoverable")},
    };
    std::string plexes;
    // Names are joined with commas in model order, with none before the first; no plexes give an
    // empty text.
    for (const Json& p : v["plexes"].items) plexes += (plexes.empty() ? "" : ",") + p.as_string();
    f["plexNames"] = plexes;
    const std::map<std::string, std::string> counters = {
        {"total", "wv_fsinfo_blks_total"}, {"reserve", "wv_fsinfo_blks_reserve"},
        {"used", "wv_fsinfo_blks_used"}, {"usedByPlane0", "wv_fsinfo_blks_used_by_plane0"},
        {"reservedHoles", "wv_fsinfo_blks_blks_rsrv_holes"},
        {"reservedOverwrite", "wv_fsinfo_blks_blks_rsrv_overwrite"}, {"snapshotReserve", "wvblk_snap_reserve"}};
    // These counters are expected multiplied by 8, so a counter of 100 must read as 800. The two
    // percentages after the loop are taken unscaled.
    for (const auto& [field, counter] : counters)
      f["rawReserve." + field] = std::to_string(v["counters"][counter].as_uint() * 8);
    f["rawReserve.snapshotReservePercent"] = v["counters"]["wv_fsinfo_blks_snap_reserve_pct"].as_string();
    f["rawReserve.overwriteSliderPercent"] = v["counters"]["wv_fsinfo_blks_overwrite_slider_pct"].as_string();
    int n = 0;
    for (const Json& s : (*model_)["snapshots"].items) {
      // Tested before numbering, so skipped snapshots use up no index and the kept ones run from
      // snapshots[0] in model order.
      if (!online || s["volume"].as_string() != name) continue;
      const std::string at = "snapshots[" + std::to_string(n++) + "].";
      f[at + "name"] = s["name"].as_string();
      f[at + "volume"] = name;
      f[at + "dependency"] = text(s, "dependency");
      f[at + "accessTime"] = text(s, "access-time", "0");
      f[at + "cumulativeTotal"] = text(s, "cumulative-total", "0");
      f[at + "busy"] = flag(s, "busy");
    }
    // Written even when it is "0", so a volume that is not online is checked for having no
    // snapshots.
    f["snapshots"] = std::to_string(n);
    model[name] = f;
  }
  VolumeListPtr list = volumes();
  expect_same(by_key<VolumeInfo>(list.get(), &VolumeInfo::name), model, "volume");
}

TEST_F(SevenModel, LunsEqualTheModel) {
  // The volumes come first because part of each LUN record is taken from its volume. The "this->"
  // is needed: the local variable hides the method of the same name.
  VolumeListPtr volumes = this->volumes();
  std::map<std::string, Fields> model;
  for (const Json& l : (*model_)["luns"].items) {
    const VolumeInfo* v = nullptr;
    for (VolumeInfo* r : items<VolumeInfo>(volumes.get()))
      if (l["volume"].as_string() == r->name) v = r;
    // An ASSERT, since the volume is followed just below to work out the expected fields.
    ASSERT_NE(v, nullptr) << l["path"].as_string();
    const bool reserved = l["is-space-reservation-enabled"].as_bool();
    Fields f = lun_fields(l);
    // insert adds only keys that are not there yet, so the values from lun_fields stay. The delta
    // reservation is 50 for a space-reserved LUN; otherwise it is the volume's snapshot reserve,
    // for example 20.
    f.insert({{"volumeIsRoot", std::to_string(v->isRoot)},
              {"deltaReservation", reserved ? "50" : std::to_string(v->snapshotReservePercent)},
              {"volumeState", v->state},
              {"volumeRAIDStatus", v->raidStatus},
              {"redundancy", "3"},
              {"plexCount", std::to_string(v->plexCount)}});
    model[l["path"].as_string()] = f;
  }
  LunListPtr luns(WSIList_new());
  // Each node borrows a record of the volumes list, so that list has to stay alive through this
  // loop. All LUNs gather in one list, as each is read under its own volume.
  for (VolumeInfo* v : items<VolumeInfo>(volumes.get())) {
    DeviceNode node{};
    node.type = DEVICE_KIND_VOLUME;
    node.data = v;
    Status status;
    getLunInfoKAPI(kapi_.get(), nullptr, &node, luns.get(), status);
    EXPECT_TRUE(status.ok()) << v->name << ": " << status.message();
  }
  expect_same(by_key<LunInfo>(luns.get(), &LunInfo::path), model, "LUN");
}

}  // namespace
