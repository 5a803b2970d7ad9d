// Incremental updates of a cluster-mode entry against the fake's model: a
// whole system cached once, then objects removed from the entry and brought
// back by the updates, each record compared with the model and the
// requests each update sends checked.
#include <functional>

#include "core/deviceupdate_support.h"
#include "support/message_capture.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using namespace update_test;
using records_test::expect_fields;
using records_test::Fields;

// Drives the cache's update calls on one cluster-mode system, "sysc", and compares the entry with
// the fake's model. The suite shares one fake, while each test starts from a reset fake and an
// entry cached in full. The tests then call an update, read the nodes back through Ids or
// NodeFields, and check the fake's request log. The entry's time serves as the marker for failure:
// 1000 is planted beforehand, a good update leaves it, and an update that expires the entry turns
// it to 0.
class UpdateC : public HeldCacheTest {
 protected:
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("cluster")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  // The order matters: the fake is reset before its model is copied and before the entry is
  // cached, so that model_ and the cache describe the same state.
  void SetUp() override {
    HeldCacheTest::SetUp();
    ff_->reset();
    model_ = ff_->model();
    filer_ = wbr_test::NewFiler("sysc", ff_->http_port(), 1);
    Status st;
    FilerCache_addEntry(filer_.get(), 1, st);
    // A fatal failure here makes the test framework skip the test body, so no test runs against an
    // entry that was not cached.
    ASSERT_TRUE(st.ok()) << st.message();
    SetLastUpdate(filer_.get(), 1000);
    // Caching the whole system sends requests of its own; they are dropped so that a test sees
    // only what its updates send.
    ff_->clear_log();
  }

  // A missing object fails the test without stopping it. The static empty value gives the returned
  // reference something that outlives the call.
  const Json& object(const char* kind, const char* key, const std::string& value) {
    const Json* o = model_[kind].find(key, value);
    EXPECT_NE(o, nullptr) << kind << " " << value;
    static const Json none;
    return o != nullptr ? *o : none;
  }
  time_t last_update() { return wbr_test::ReadEntry("sysc").lastUpdate; }
  uint64_t available(const std::string& volume) {
    // The field is text. A volume without it yields an empty string, on which std::stoull throws
    // instead of passing for zero bytes.
    return std::stoull(NodeFields<VolumeInfo>(filer_.get(), DEVICE_KIND_VOLUME, volume)["sizeAvailable"]);
  }

  static inline wbr_test::FakeFiler* ff_ = nullptr;
  Json model_;
  wbr_test::FilerPtr filer_;
};

// ids less those named in gone.
std::vector<std::string> without(std::vector<std::string> ids, const std::vector<std::string>& gone) {
  // The remaining IDs keep their order, which matters because the results are compared element by
  // element. A name in gone that ids does not hold is ignored.
  std::erase_if(ids, [&](const std::string& id) { return std::find(gone.begin(), gone.end(), id) != gone.end(); });
  return ids;
}

// Every step succeeds, keeps the entry's times and leaves exactly the nodes
// the row names; a LUN or volume is read again by name, never all of them.
TEST_F(UpdateC, ObjectsRemovedAndBroughtBack) {
  Filer* f = filer_.get();
  // Taken before the first step, these lists are the baseline for every row and for the checks
  // after the loop.
  const std::vector<std::string> luns = Ids(f, DEVICE_KIND_LUN), groups = Ids(f, DEVICE_KIND_IGROUP),
                                 dirs = Ids(f, DEVICE_KIND_LOCALFS), shares = Ids(f, DEVICE_KIND_SHARE),
                                 volumes = Ids(f, DEVICE_KIND_VOLUME), quotas = Ids(f, DEVICE_KIND_QUOTA);
  // Guards the baseline: with an incomplete LUN list the later comparisons could pass while
  // proving little.
  ASSERT_EQ(luns.size(), model_["luns"].size());
  const std::string lun = "/vol/vol1/lun0";
  // The rows are one sequence on one entry, not independent cases: "LUN added" relies on the
  // removal before it, and "LUN added while cached" on the LUN being back. A row moved or dropped
  // changes what the later ones must expect.
  struct Step {
    const char* name;
    std::function<int(BRISMStatus*)> call;
    std::vector<std::string> apis;  // sent, in order
    int kind;
    std::vector<std::string> ids;  // of that kind afterwards
  } steps[] = {
      {"LUN removed", [&](BRISMStatus* s) { return FilerCache_deleteLUN(f, lun.c_str(), s); }, {"volume-get-iter"},
       DEVICE_KIND_LUN, without(luns, {lun})},
      {"LUN added", [&](BRISMStatus* s) { return FilerCache_addLUN(f, lun.c_str(), s); },
       {"volume-get-iter", "lun-get-iter"}, DEVICE_KIND_LUN, luns},
      {"LUN added while cached", [&](BRISMStatus* s) { return FilerCache_addLUN(f, lun.c_str(), s); },
       {"volume-get-iter", "lun-get-iter"}, DEVICE_KIND_LUN, luns},
      {"LUN modified", [&](BRISMStatus* s) { return FilerCache_modifyLUN(f, lun.c_str(), s); },
       {"lun-get-iter", "volume-get-iter"}, DEVICE_KIND_LUN, luns},
      {"LUN mapping state", [&](BRISMStatus* s) { return FilerCache_updateLUNMappingState(f, lun.c_str(), s); },
       {"lun-get-iter"}, DEVICE_KIND_LUN, luns},
      {"volume modified", [&](BRISMStatus* s) { return FilerCache_modifyVolume(f, "VOL1", s); }, {"volume-get-iter"},
       DEVICE_KIND_VOLUME, volumes},
      {"group removed", [&](BRISMStatus* s) { return FilerCache_deleteIGroup(f, "ig_gamma", s); }, {},
       DEVICE_KIND_IGROUP, without(groups, {"ig_gamma"})},
      {"group added", [&](BRISMStatus* s) { return FilerCache_addIGroup(f, "ig_gamma", s); },
       {"igroup-get-iter", "lun-map-get-iter"}, DEVICE_KIND_IGROUP, groups},
      {"share removed", [&](BRISMStatus* s) { return FilerCache_deleteShare(f, "vol1_q1", nullptr, s); }, {},
       DEVICE_KIND_SHARE, without(shares, {"vol1_q1"})},
      {"share added",
       [&](BRISMStatus* s) {
         ShareInfoFilter filter{};
         return FilerCache_addShare(f, "vol1_q1", &filter, s);
       },
       {"cifs-share-get-iter", "cifs-share-access-control-get-iter"}, DEVICE_KIND_SHARE, shares},
      {"share updated",
       [&](BRISMStatus* s) {
         ShareInfoFilter filter{};
         return FilerCache_updateShare(f, "vol1_q1", &filter, s);
       },
       {"cifs-share-get-iter", "cifs-share-access-control-get-iter"}, DEVICE_KIND_SHARE, shares},
      {"file system removed with its share", [&](BRISMStatus* s) { return FilerCache_deleteDir(f, "/vol/vol3/q1", s); },
       {}, DEVICE_KIND_SHARE, without(shares, {"vol3_q1"})},
      {"file system added",
       [&](BRISMStatus* s) {
         // This call's result is not used, so the row returns 0 itself and a failure shows only in
         // the status checked by the loop.
         FilerCache_addDir(f, "vol3", "/q1", s);
         return 0;
       },
       {"qtree-list-iter"}, DEVICE_KIND_LOCALFS, dirs},
      {"volume removed with what it holds", [&](BRISMStatus* s) { return FilerCache_deleteVolume(f, "vol2", s); }, {},
       DEVICE_KIND_LUN, without(luns, {"/vol/vol2/lun0", "/vol/vol2/lun1"})},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Status st;
    // Cleared for each step, so the comparison covers that step's requests alone; a row with an
    // empty list demands that nothing is sent.
    ff_->clear_log();
    EXPECT_EQ(step.call(st), 0) << st.message();
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(Apis(*ff_), step.apis);
    EXPECT_EQ(Ids(f, step.kind), step.ids);
    EXPECT_EQ(last_update(), 1000) << "a good update keeps the entry's times";
  }
  // The last row checks only LUNs, so the other kinds that vol2 held are checked here.
  EXPECT_EQ(Ids(f, DEVICE_KIND_VOLUME), without(volumes, {"vol2"}));
  EXPECT_EQ(Ids(f, DEVICE_KIND_QUOTA), without(quotas, {"/vol/vol2/q1"}));
  // Two shares are gone for different reasons: vol2_q1 went with its volume, while vol3_q1 went
  // with its file system and stayed away, since adding the file system back reads only the qtree.
  EXPECT_EQ(Ids(f, DEVICE_KIND_SHARE), without(shares, {"vol2_q1", "vol3_q1"}));

  // What came back reads as the model has it.
  const Json& l = object("luns", "path", lun);
  expect_fields(NodeFields<LunInfo>(f, DEVICE_KIND_LUN, lun),
                {{"path", lun}, {"uuid", l["uuid"].as_string()}, {"serialNumber", l["serial-number"].as_string()},
                 {"size", l["size"].as_string()}},
                lun);
  std::vector<std::string> held = Children(f, DEVICE_KIND_VOLUME, "vol1");
  // The LUN was added twice in a row above, so a second add that merely appended to the volume's
  // children would give 2 here.
  EXPECT_EQ(std::count(held.begin(), held.end(), lun), 1) << "the LUN is held by its volume once";
  std::vector<std::string> mapped;
  for (const Json& m : model_["lun-maps"].items)
    if (m["initiator-group"].as_string() == "ig_gamma") mapped.push_back(m["path"].as_string());
  Fields group = NodeFields<IGroupInfo>(f, DEVICE_KIND_IGROUP, "ig_gamma");
  EXPECT_EQ(group["name"], "ig_gamma");
  std::vector<std::string> cached;
  // records0 holds the number of mappings and the entries follow by index: a count of 2 means
  // records0[0].lunPath and records0[1].lunPath are read.
  for (size_t i = 0; i < std::stoul(group["records0"]); ++i)
    cached.push_back(group["records0[" + std::to_string(i) + "].lunPath"]);
  // Both sides are sorted because only the set of mapped paths matters, not its order.
  EXPECT_EQ(Sorted(cached), Sorted(mapped));
  expect_fields(NodeFields<LocalFSInfo>(f, DEVICE_KIND_LOCALFS, "/vol/vol3/q1"),
                {{"absolutePath", "/vol/vol3/q1"}, {"qtreeName", "q1"}, {"record0.name", "vol3"}}, "file system");
}

// A quota given back returns its whole limit, a quota read again takes
// only what is left of it on a shared tree (limit 419840 KB, used 131742).
TEST_F(UpdateC, QuotasGiveBackTheirWholeLimit) {
  Filer* f = filer_.get();
  const Json& q = object("quotas", "quota-target", "/vol/vol_thin/q1");
  // The model gives KB and the cache bytes: 419840 KB is 429916160 bytes and 131742 KB is
  // 134903808.
  const uint64_t limit = q["disk-limit"].as_uint() * 1024, used = q["disk-used"].as_uint() * 1024;
  // The limit must exceed the usage, or nothing would be left to take and the sums below would not
  // tell the two amounts apart.
  ASSERT_GT(limit, used);
  const uint64_t before = available("vol_thin");
  // One status serves the whole test. An update given a failed status does nothing and returns 1,
  // so a first failure also fails the calls after it.
  Status st;
  EXPECT_EQ(FilerCache_deleteQuota(f, "/vol/vol_thin/q1", st), 0) << st.message();
  EXPECT_EQ(available("vol_thin"), before + limit);
  EXPECT_FALSE(NodeFields<QuotaInfo>(f, DEVICE_KIND_QUOTA, "/vol/vol_thin/q1").count("quotaTarget"));
  ff_->clear_log();
  EXPECT_EQ(FilerCache_addQuota(f, "/vol/vol_thin/q1", st), 0) << st.message();
  // Deleting added the limit and adding took limit - used, 295012352 bytes, so the volume ends up
  // higher than it began by used, 134903808 bytes.
  EXPECT_EQ(available("vol_thin"), before + used);
  EXPECT_EQ(Apis(*ff_), (std::vector<std::string>{"quota-report-iter"})) << "no quota is switched on or resized";
  expect_fields(NodeFields<QuotaInfo>(f, DEVICE_KIND_QUOTA, "/vol/vol_thin/q1"),
                {{"quotaTarget", "/vol/vol_thin/q1"}, {"volume", "vol_thin"}, {"diskLimit", q["disk-limit"].as_string()}},
                "quota");
  // Read again: given back whole, then lowered by what is left.
  EXPECT_EQ(FilerCache_modifyQuota(f, "/vol/vol_thin/q1", st), 0) << st.message();
  // The same exchange once more: plus limit, minus (limit - used), a second gain of used, which
  // makes 269807616 bytes above the start.
  EXPECT_EQ(available("vol_thin"), before + used + used);
  // A quota without a limit gives nothing back.
  const uint64_t vol1 = available("vol1");
  EXPECT_EQ(FilerCache_deleteQuota(f, "/vol/vol1/q1", st), 0) << st.message();
  EXPECT_EQ(available("vol1"), vol1);
  EXPECT_EQ(last_update(), 1000);
}

// Cluster-mode failures: what is not cached expires the entry, a volume
// cannot be added, a failing read fails the apply; a rename moves the key.
TEST_F(UpdateC, FailuresAndRenames) {
  Filer* f = filer_.get();
  // script, when set, prepares the fake to fail a request before call runs; error is the exact
  // status text expected, and also the text of the posted warning.
  struct Row {
    const char* name;
    std::function<void()> script;
    std::function<int(BRISMStatus*)> call;
    std::string error;
    bool expired;
  } rows[] = {
      {"volume added", nullptr, [&](BRISMStatus* s) { return FilerCache_addVolume(f, "vol_new", s); },
       "Device Proccessor: Volume Aggregate not found", true},
      {"LUN not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteLUN(f, "/vol/vol1/lun9", s); },
       "Device Proccessor: LUN not found in the cache", true},
      {"LUN path without a volume", nullptr, [&](BRISMStatus* s) { return FilerCache_modifyLUN(f, "lun0", s); },
       "Device Proccessor: Could not retrieve Volume name from Lun path", true},
      {"LUN of a volume not cached", nullptr,
       [&](BRISMStatus* s) { return FilerCache_addLUN(f, "/vol/vol99/lun0", s); },
       "Device Proccessor: Volume not found in the cache", true},
      {"volume to modify not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_modifyVolume(f, "vol99", s); },
       "Device Proccessor: Volume not found in the cache", true},
      {"volume read fails", [&] { ff_->fail_times("volume-get-iter", 13115, "busy"); },
       [&](BRISMStatus* s) { return FilerCache_modifyVolume(f, "vol1", s); },
       "Filer return: busy - With storage system 127.0.0.1.", true},
      {"group read fails", [&] { ff_->fail_times("igroup-get-iter", 13115, "busy"); },
       [&](BRISMStatus* s) { return FilerCache_addIGroup(f, "ig_new", s); },
       "Filer return: busy - With storage system 127.0.0.1.", true},
      {"group to rename not cached", nullptr,
       [&](BRISMStatus* s) { return FilerCache_renameIGroup(f, "ig_none", "ig_x", s); },
       "Device Proccessor: IGroup not found", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row before has left the time at 0, so it is planted again; otherwise this row would look
    // expired whatever its call did.
    SetLastUpdate(f, 1000);
    // Drops a failure scripted for an earlier row, which could otherwise hit this row's reads and
    // hide its own error.
    ff_->clear_scripts();
    if (row.script) row.script();
    Status st;
    wbr_test::MessageCapture posted;
    EXPECT_EQ(row.call(st), row.error.empty() ? 0 : 1);
    EXPECT_EQ(st.message(), row.error);
    EXPECT_EQ(last_update(), row.expired ? 0 : 1000);
    // Comparing the whole list means exactly one such warning is posted: a failure reported twice,
    // or not at all, fails the row.
    EXPECT_EQ(posted.warnings("Filer Cache: "), std::vector<std::string>{row.error});
  }
  ff_->clear_scripts();

  // A cluster-mode rename changes the name, the key and the alias.
  Status st;
  // The rows above left the entry expired, yet its nodes are still there, so the rename finds
  // ig_alpha and succeeds.
  ASSERT_EQ(FilerCache_renameIGroup(f, "ig_alpha", "ig_omega", st), 0) << st.message();
  expect_fields(NodeFields<IGroupInfo>(f, DEVICE_KIND_IGROUP, "ig_omega"),
                {{"name", "ig_omega"}, {"elementName", "ig_omega"}}, "renamed");
  // NodeFields marks a key that has no node with "absent", so this shows the node moved to the new
  // key and was not copied.
  EXPECT_TRUE(NodeFields<IGroupInfo>(f, DEVICE_KIND_IGROUP, "ig_alpha").count("absent"));
}

}  // namespace
