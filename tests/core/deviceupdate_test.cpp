// Incremental updates of a 7-mode entry against the fake's model: objects
// added one by one to an empty entry, changed and removed again, each step
// read back through the cached readers and compared with the model.
#include <functional>

#include "core/deviceupdate_support.h"
#include "support/message_capture.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using namespace update_test;
using records_test::expect_fields;
using records_test::fields;
using records_test::Fields;

// Runs the cache's update calls against one fake storage system and checks what they leave in the
// cached entry. The fake is built once for the suite; SetUp resets it, takes a snapshot of its
// model and makes a new filer handle for "sys7" over the held cache of the base class. A test
// first caches the objects it needs, aggregate before volume before LUN, then makes the call and
// reads the entry back through Ids, Children or the cached readers. Expected values come from
// model_, so a test that changes the fake has to take the model again.
class Update7 : public HeldCacheTest {
 protected:
  // One fake serves the whole suite, so faults, log entries and changes made by one test are still
  // in it when the next one starts; SetUp has to call reset() before it reads the model.
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  // The base class goes first because it installs the scaled waits and the held cache that the
  // rest of the test runs on. The model is taken after the reset, so it describes the fake as this
  // test finds it. filer_ is a member and is destroyed after TearDown has dropped the cache, so
  // the handle outlives the cache.
  void SetUp() override {
    HeldCacheTest::SetUp();
    ff_->reset();
    model_ = ff_->model();
    filer_ = wbr_test::NewFiler("sys7", ff_->http_port());
  }

  // Finds the model's object of a kind whose key field has the given value. A missing object is a
  // non-fatal failure and yields an empty static Json, so the caller's comparisons still run and
  // report. Don't keep a returned reference across a new assignment to model_; look the object up
  // again instead.
  const Json& object(const char* kind, const char* key, const std::string& value) {
    const Json* o = model_[kind].find(key, value);
    EXPECT_NE(o, nullptr) << kind << " " << value;
    static const Json none;
    return o != nullptr ? *o : none;
  }

  // A copy of the cached volume through the provider's reader.
  Fields volume(const std::string& name) {
    // The reader hands out a record that the Owner frees on return, so only the text fields leave
    // this method. If nothing is found, the single field "absent" carries the status message, and
    // a failing comparison then shows the reason.
    Status st;
    wbr::Owner<VolumeInfo, freeVolume> v(findVolume(filer_.get(), nullptr, name.c_str(), BRISM_VOLUME_ANY, st));
    return v ? fields(v.get()) : Fields{{"absent", st.message()}};
  }
  Fields aggregate(const std::string& name) {
    Status st;
    wbr::Owner<AggregateInfo, freeAggregate> a(
        findAggregateInfo(st, filer_.get(), nullptr, name.c_str(), BRISM_AGGREGATE_ANY_TYPE));
    return a ? fields(a.get()) : Fields{{"absent", st.message()}};
  }

  static inline wbr_test::FakeFiler* ff_ = nullptr;
  // A snapshot, not a view: a change posted to the fake shows here only after model_ is assigned
  // again.
  Json model_;
  wbr_test::FilerPtr filer_;
};

// The records are compared as text, so model values, numbers included, are fetched as strings.
std::string text(const Json& o, const char* key) { return o[key].as_string(); }

// From an empty entry: an aggregate, a volume with its root file system, a
// LUN, then the LUN and the volume removed again; every step leaves the
// entry as the model shows it.
TEST_F(Update7, ObjectsAddedAndRemovedOneByOne) {
  Filer* f = filer_.get();
  // The steps build on one another and can't be reordered: each row lists everything visible after
  // its call, not just what the call added. After "second LUN" both LUNs are expected, and adding
  // lun1 again must leave those two, not three. Adding vol1 again must keep lun2, while deleting
  // it as "VOL1" takes the LUN and the file system along and leaves only aggr2. The lists are
  // written in sorted order because Ids sorts what it returns.
  struct Step {
    const char* name;
    std::function<int(BRISMStatus*)> call;
    std::vector<std::string> aggregates, volumes, luns, dirs;
  } steps[] = {
      {"aggregate", [&](BRISMStatus* s) { return FilerCache_addAggregate(f, "aggr2", s); }, {"aggr2"}, {}, {}, {}},
      {"volume", [&](BRISMStatus* s) { return FilerCache_addVolume(f, "vol1", s); },
       {"aggr2"}, {"vol1"}, {}, {"/vol/vol1"}},
      {"LUN", [&](BRISMStatus* s) { return FilerCache_addLUN(f, "/vol/vol1/lun1", s); },
       {"aggr2"}, {"vol1"}, {"/vol/vol1/lun1"}, {"/vol/vol1"}},
      {"second LUN", [&](BRISMStatus* s) { return FilerCache_addLUN(f, "/vol/vol1/lun2", s); },
       {"aggr2"}, {"vol1"}, {"/vol/vol1/lun1", "/vol/vol1/lun2"}, {"/vol/vol1"}},
      {"LUN again", [&](BRISMStatus* s) { return FilerCache_addLUN(f, "/vol/vol1/lun1", s); },
       {"aggr2"}, {"vol1"}, {"/vol/vol1/lun1", "/vol/vol1/lun2"}, {"/vol/vol1"}},
      {"LUN removed", [&](BRISMStatus* s) { return FilerCache_deleteLUN(f, "/vol/vol1/lun1", s); },
       {"aggr2"}, {"vol1"}, {"/vol/vol1/lun2"}, {"/vol/vol1"}},
      {"volume again", [&](BRISMStatus* s) { return FilerCache_addVolume(f, "vol1", s); },
       {"aggr2"}, {"vol1"}, {"/vol/vol1/lun2"}, {"/vol/vol1"}},
      {"directory of the volume", [&](BRISMStatus* s) { FilerCache_addDir(f, "vol1", "q1", s); return 0; },
       {"aggr2"}, {"vol1"}, {"/vol/vol1/lun2"}, {"/vol/vol1"}},
      {"volume removed, named in other letters", [&](BRISMStatus* s) { return FilerCache_deleteVolume(f, "VOL1", s); },
       {"aggr2"}, {}, {}, {}},
  };
  // 1000 is a marker that differs from 0, the time an expired entry reads. If a step expired the
  // entry or stamped it with a new time, the check in the loop would see it.
  SetLastUpdate(f, 1000);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Status st;
    EXPECT_EQ(step.call(st), 0) << st.message();
    // The status is checked besides the result because the directory step wraps a call whose
    // result isn't used and returns a fixed 0; a failure there can show only in the status.
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(Ids(f, DEVICE_KIND_AGGREGATE), step.aggregates);
    EXPECT_EQ(Ids(f, DEVICE_KIND_VOLUME), step.volumes);
    EXPECT_EQ(Ids(f, DEVICE_KIND_LUN), step.luns);
    EXPECT_EQ(Ids(f, DEVICE_KIND_LOCALFS), step.dirs);
    EXPECT_EQ(wbr_test::ReadEntry("sys7").lastUpdate, 1000) << "a good update keeps the entry's times";
    // The volume's children are its LUNs and its root file system together. After "second LUN"
    // that is "/vol/vol1", "/vol/vol1/lun1" and "/vol/vol1/lun2" once sorted. Before the volume is
    // added and after it is removed both lists are empty, which matches Children, as it returns an
    // empty list for a node it can't find.
    std::vector<std::string> held = step.luns;
    held.insert(held.end(), step.dirs.begin(), step.dirs.end());
    EXPECT_EQ(Children(f, DEVICE_KIND_VOLUME, "vol1"), Sorted(held)) << "the volume holds its LUNs and file systems";
  }
  // Refreshed with every step, the aggregate reads as the model has it.
  const Json& a = object("aggregates", "name", "aggr2");
  expect_fields(aggregate("aggr2"), {{"name", "aggr2"}, {"uuid", text(a, "uuid")}, {"sizeTotal", text(a, "size-total")},
                                     {"sizeUsed", text(a, "size-used")}, {"online", "1"}}, "aggr2");
}

// The records of added objects are those the caching run would read.
TEST_F(Update7, AddedRecordsEqualTheModel) {
  Filer* f = filer_.get();
  Status st;
  // The order matters: a LUN is refused when its volume isn't in the entry, as the failure test
  // shows with "Failed to find LUN volume". The four calls share one status, which is checked
  // after the last.
  FilerCache_addAggregate(f, "aggr1", st);
  FilerCache_addVolume(f, "vol3", st);
  FilerCache_addLUN(f, "/vol/vol3/lun1", st);
  FilerCache_addIGroup(f, "ig_gamma", st);
  ASSERT_TRUE(st.ok()) << st.message();

  const Json& v = object("volumes", "name", "vol3");
  // The volume record gives a number of snapshots, while the model keeps one flat list for all
  // volumes. Each comparison adds 1 for a snapshot of vol3 and 0 for any other.
  size_t snapshots = 0;
  for (const Json& snap : model_["snapshots"].items) snapshots += snap["volume"].as_string() == "vol3";
  expect_fields(volume("vol3"), {{"name", "vol3"}, {"uuid", text(v, "uuid")}, {"containingAggregate", "aggr1"},
                                 {"sizeTotal", text(v, "size-total")}, {"sizeUsed", text(v, "size-used")},
                                 {"sizeAvailable", text(v, "size-available")}, {"online", "1"},
                                 {"snapshots", std::to_string(snapshots)}},
                "vol3");

  const Json& l = object("luns", "path", "/vol/vol3/lun1");
  // Braces zero every other criterion, so the path is the only one set by the test. The name
  // filter for the group below is built the same way.
  LunInfoFilter byPath{};
  byPath.path = "/vol/vol3/lun1";
  wbr::Owner<LunInfo, freeLun> lun(findLunInfo(st, f, &byPath));
  ASSERT_TRUE(lun) << st.message();
  expect_fields(fields(lun.get()), {{"path", "/vol/vol3/lun1"}, {"uuid", text(l, "uuid")},
                                    {"serialNumber", text(l, "serial-number")}, {"size", text(l, "size")},
                                    {"volumeState", "online"}},
                "lun");

  IGroupInfoFilter byName{};
  byName.igroupName = "ig_gamma";
  wbr::Owner<IGroupInfo, freeIGroup> group(findIGroupInfo(f, &byName, st));
  ASSERT_TRUE(group) << st.message();
  const Json& g = object("igroups", "initiator-group-name", "ig_gamma");
  // The group's initiators read back as one text joined by commas, so the model's list is joined
  // likewise: a and b give "a,b", and an empty list gives "". The "0" for records0 says that
  // adding a group brings no mapped LUNs with it.
  std::string initiators;
  for (const Json& i : g["initiators"].items) initiators += (initiators.empty() ? "" : ",") + i.as_string();
  expect_fields(fields(group.get()), {{"name", "ig_gamma"}, {"osType", text(g, "initiator-group-os-type")},
                                      {"texts0", initiators}, {"records0", "0"}},
                "ig_gamma");

  // The root file system of the volume holds a copy of it.
  LocalFSInfoFilter byVolume{};
  byVolume.volumeName = "vol3";
  byVolume.fixtorSelector = 2;
  byVolume.volumeTypeSelector = BRISM_VOLUME_ANY;
  wbr::Owner<LocalFSInfo, freeLocalFSInfo> fs(findLocalFSInfo(f, st, &byVolume));
  ASSERT_TRUE(fs) << st.message();
  EXPECT_STREQ(fs->absolutePath, "/vol/vol3");
}

}  // namespace

// What a failing update leaves: a failed read, nothing; a failed change,
// an expired entry. Failures are posted by the status record and once more
// by the cache; the silent "not found" cases are no failure at all.
TEST_F(Update7, FailuresAndWhatTheyLeave) {
  Filer* f = filer_.get();
  // The starting content for each row: one aggregate, one volume, one LUN and one group. The rows
  // rely on what is absent as much as on what is present, so caching vol3, aggr1 or ig_gamma here
  // would turn their "not cached" cases into something else.
  auto base = [&](BRISMStatus* s) {
    FilerCache_addAggregate(f, "aggr0", s);
    FilerCache_addVolume(f, "vol2", s);
    FilerCache_addLUN(f, "/vol/vol2/lun0", s);
    FilerCache_addIGroup(f, "ig_empty", s);
  };
  // A row names one call, the message it must leave and the state of the entry afterwards. Compare
  // two rows: for vol99 the read from the system fails before anything is changed, so the entry
  // keeps its time and its LUN. When the volume list fails during deleteLUN, lun0 is already gone
  // from the entry, so the LUN list is empty and the entry is expired. An object the cache should
  // hold but doesn't also expires the entry, except for shares, directories and quotas, where the
  // call succeeds quietly.
  struct Row {
    const char* name;
    // Null when the row needs no faults; an empty std::function tests false, and the loop then
    // skips it.
    std::function<void()> script;  // faults of the fake, before the call
    std::function<int(BRISMStatus*)> call;
    std::string error;  // "" for success
    bool expired;
    std::vector<std::string> luns;  // afterwards
  } rows[] = {
      {"LUN whose volume is not cached", nullptr,
       [&](BRISMStatus* s) { return FilerCache_addLUN(f, "/vol/vol3/lun0", s); },
       "Device Proccessor: Failed to find LUN volume", true, {"/vol/vol2/lun0"}},
      {"volume the system does not have", nullptr,
       [&](BRISMStatus* s) { return FilerCache_addVolume(f, "vol99", s); },
       "Filer return: Volume vol99 does not exist - With storage system 127.0.0.1.", false, {"/vol/vol2/lun0"}},
      {"aggregate list fails", [&] { ff_->fail_times("aggr-list-info", 13115, "no aggregates today"); },
       [&](BRISMStatus* s) { return FilerCache_modifyAggregate(f, "aggr0", s); },
       "Filer return: no aggregates today - With storage system 127.0.0.1.", false, {"/vol/vol2/lun0"}},
      {"LUN path without a volume", nullptr, [&](BRISMStatus* s) { return FilerCache_addLUN(f, "lun0", s); },
       "LunInfo:Failed to isolate volume name in LUN path", false, {"/vol/vol2/lun0"}},
      {"volume stack fails after the LUN is gone",
       [&] { ff_->fail_times("volume-list-info", 13115, "busy"); },
       [&](BRISMStatus* s) { return FilerCache_deleteLUN(f, "/vol/vol2/lun0", s); },
       "Filer return: busy - With storage system 127.0.0.1.", true, {}},
      {"LUN not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteLUN(f, "/vol/vol2/lun9", s); },
       "Device Proccessor: LUN not found", true, {"/vol/vol2/lun0"}},
      {"LUN to modify not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_modifyLUN(f, "/vol/vol2/lun1", s); },
       "Device Proccessor: LUN not found", true, {"/vol/vol2/lun0"}},
      {"online LUN not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_onlineLUN(f, "/vol/vol2/lun9", 1, s); },
       "Device Proccessor: LUN not found", true, {"/vol/vol2/lun0"}},
      {"volume not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteVolume(f, "vol3", s); },
       "Device Proccessor: Volume not found", true, {"/vol/vol2/lun0"}},
      {"volume to modify not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_modifyVolume(f, "vol3", s); },
       "Device Proccessor: Volume not found", true, {"/vol/vol2/lun0"}},
      {"aggregate not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteAggregate(f, "aggr1", s); },
       "Device Proccessor: Aggregate not found", true, {"/vol/vol2/lun0"}},
      {"aggregate to rename not cached", nullptr,
       [&](BRISMStatus* s) { return FilerCache_renameAggregate(f, "aggr1", "aggrX", s); },
       "Device Proccessor: Aggregate not found", true, {"/vol/vol2/lun0"}},
      {"disk not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_changeDiskState(f, "0a.16", "broken", s); },
       "Device Proccessor: Disk not found", true, {"/vol/vol2/lun0"}},
      {"group not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteIGroup(f, "ig_gamma", s); },
       "Device Proccessor: IGroup not found", true, {"/vol/vol2/lun0"}},
      {"mapping on a group not cached", nullptr,
       [&](BRISMStatus* s) { return FilerCache_addMappedLUNToIGroup(f, "ig_gamma", "/vol/vol2/lun0", s); },
       "Device Proccessor: IGroup not found", true, {"/vol/vol2/lun0"}},
      {"mapping removed from a group without any", nullptr,
       [&](BRISMStatus* s) { return FilerCache_removeMappedLUNFromIGroup(f, "ig_empty", "/vol/vol2/lun0", s); },
       "Device Proccessor: Mapped LUN list empty", true, {"/vol/vol2/lun0"}},
      {"initiator removed from a group without any", nullptr,
       [&](BRISMStatus* s) { return FilerCache_removeInitiatorFromIGroup(f, "ig_empty", "iqn.x", s); },
       "Device Proccessor: Initiator list empty", true, {"/vol/vol2/lun0"}},
      {"group the system does not have", nullptr, [&](BRISMStatus* s) { return FilerCache_addIGroup(f, "ig_none", s); },
       "Filer return: Initiator group ig_none does not exist - With storage system 127.0.0.1.", false, {"/vol/vol2/lun0"}},
      {"share not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteShare(f, "HOME", nullptr, s); }, "",
       false, {"/vol/vol2/lun0"}},
      {"directory not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteDir(f, "/vol/vol2/q9", s); }, "",
       false, {"/vol/vol2/lun0"}},
      {"directory of a volume not cached", nullptr,
       [&](BRISMStatus* s) { FilerCache_addDir(f, "vol3", nullptr, s); return 0; }, "", false, {"/vol/vol2/lun0"}},
      {"quota not cached", nullptr, [&](BRISMStatus* s) { return FilerCache_deleteQuota(f, "/vol/vol2/q1", s); }, "",
       false, {"/vol/vol2/lun0"}},
      {"quotas of a 7-mode system", nullptr, [&](BRISMStatus* s) { return FilerCache_addQuota(f, "/vol/vol2/q1", s); },
       "", false, {"/vol/vol2/lun0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Status st;
    // Each row starts from a new entry, since an earlier row may have expired the old one or
    // removed lun0 from it.
    FilerCache_deleteEntry(f, st);
    base(st);
    ASSERT_TRUE(st.ok()) << st.message();
    // Set after the base objects are in place, so that what is read later is the effect of the
    // tested call alone.
    SetLastUpdate(f, 1000);
    ff_->clear_scripts();
    // Runs after base, so this row's faults meet the tested call and not the reads that fill the
    // entry.
    if (row.script) row.script();
    // Capturing starts just before the call, which keeps messages from filling the entry out of
    // the comparison below.
    wbr_test::MessageCapture posted;
    int result = row.call(st);
    EXPECT_EQ(st.message(), row.error);
    EXPECT_EQ(result, row.error.empty() ? 0 : 1);
    // 0 means expired, 1000 means the time was left alone.
    EXPECT_EQ(wbr_test::ReadEntry("sys7").lastUpdate, row.expired ? 0 : 1000);
    EXPECT_EQ(Ids(f, DEVICE_KIND_LUN), row.luns);
    // The cache has to post the error exactly once: a second copy fails the comparison as surely
    // as a missing one. For a row without an error the list must be empty.
    std::vector<std::string> again = posted.warnings("Filer Cache: ");
    EXPECT_EQ(again, row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error});
  }
  // The LUN was read before its volume was looked for.
  ff_->clear_log();
  Status st;
  FilerCache_addLUN(f, "/vol/vol3/lun0", st);
  EXPECT_EQ(ff_->requests("lun-list-info").size(), 1u);
}

// The online setters keep their own rules; renames change the name and
// the key, so either spelling of a name differing in case finds the node.
TEST_F(Update7, OnlineSettersAndRenames) {
  Filer* f = filer_.get();
  Status st;
  FilerCache_addAggregate(f, "aggr2", st);
  FilerCache_addVolume(f, "vol1", st);
  FilerCache_addLUN(f, "/vol/vol1/lun1", st);
  ASSERT_TRUE(st.ok()) << st.message();
  // The same value is stored differently by kind. 256 is 0x100, whose low byte is 0, so an
  // aggregate stores 0; 259 is 0x103 and gives 3. A volume turns 256 into 1, and a LUN keeps 256
  // unchanged. Two rows also spell the name in other letters than the cached one, AGGR2 and LUN1,
  // and must still reach the same node.
  struct Row {
    const char* name;
    std::function<int(int32_t, BRISMStatus*)> set;
    std::function<std::string()> read;
    int32_t value;
    std::string stored;
  } rows[] = {
      {"aggregate takes the low byte", [&](int32_t v, BRISMStatus* s) { return FilerCache_onlineAggregate(f, "AGGR2", v, s); },
       [&] { return aggregate("aggr2")["online"]; }, 256, "0"},
      {"aggregate low byte 3", [&](int32_t v, BRISMStatus* s) { return FilerCache_onlineAggregate(f, "aggr2", v, s); },
       [&] { return aggregate("aggr2")["online"]; }, 259, "3"},
      {"volume any non-zero", [&](int32_t v, BRISMStatus* s) { return FilerCache_onlineVolume(f, "vol1", v, s); },
       [&] { return volume("vol1")["online"]; }, 256, "1"},
      {"volume zero", [&](int32_t v, BRISMStatus* s) { return FilerCache_onlineVolume(f, "vol1", v, s); },
       [&] { return volume("vol1")["online"]; }, 0, "0"},
      {"LUN as given", [&](int32_t v, BRISMStatus* s) { return FilerCache_onlineLUN(f, "/vol/vol1/LUN1", v, s); },
       [&] {
         // Reads the number straight from the node's record. The record belongs to the entry, so
         // the value is copied into a string while the entry is locked, and the node isn't touched
         // after the release.
         Status s;
         DeviceNode* n = nullptr;
         std::string online;
         if (CachedFiler* e = FilerCache_lockEntry(f, s)) {
           n = findDeviceNodeByID("/vol/vol1/lun1", FilerCache_getCurrentDevices(DEVICE_KIND_LUN, e));
           online = std::to_string(static_cast<LunInfo*>(n->data)->online);
           FilerCache_releaseEntry(f);
         }
         return online;
       },
       256, "256"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Status s;
    EXPECT_EQ(row.set(row.value, s), 0) << s.message();
    EXPECT_EQ(row.read(), row.stored);
  }

  // A rename that changes only the case must still replace the stored name, and both spellings
  // must find the node afterwards. The next rename looks it up under a third spelling, and then
  // aggr_new is the only ID left.
  EXPECT_EQ(FilerCache_renameAggregate(f, "aggr2", "AGGR2", st), 0) << st.message();
  EXPECT_EQ(aggregate("aggr2")["name"], "AGGR2");
  EXPECT_EQ(aggregate("AGGR2")["name"], "AGGR2");
  EXPECT_EQ(FilerCache_renameAggregate(f, "Aggr2", "aggr_new", st), 0) << st.message();
  EXPECT_EQ(Ids(f, DEVICE_KIND_AGGREGATE), std::vector<std::string>{"aggr_new"});
  // The volume record has its own text for the aggregate and isn't rewritten by a rename, so here
  // it names an aggregate that is no longer in the entry.
  EXPECT_EQ(volume("vol1")["containingAggregate"], "aggr2") << "volumes keep the name they were read with";
}

// Mapped LUNs are kept once, initiators as often as added; removals take
// the first exact match and pass over what is not there.
TEST_F(Update7, GroupMappingsInitiatorsAndRename) {
  Filer* f = filer_.get();
  Status st;
  FilerCache_addIGroup(f, "ig_alpha", st);
  ASSERT_TRUE(st.ok()) << st.message();
  auto group = [&](const char* name) {
    Status s;
    IGroupInfoFilter byName{};
    byName.igroupName = name;
    wbr::Owner<IGroupInfo, freeIGroup> g(findIGroupInfo(f, &byName, s));
    return g ? fields(g.get()) : Fields{{"absent", s.message()}};
  };
  // The expected texts below are this one initiator plus whatever the rows add, so they hold only
  // while ig_alpha has exactly one initiator in the model.
  const std::string first = object("igroups", "initiator-group-name", "ig_alpha")["initiators"][0].as_string();
  // The rows are cumulative, and each lists only the fields it is about. The mapped LUNs count 1,
  // 1, 2, 1, 1: the repeat of lun1 is ignored, LUN1 counts as a different path, and once lun1 is
  // removed LUN1 moves up to index 0. Removing lun7 changes nothing and still returns 0. Group
  // names match in any letters, as the IG_ALPHA row shows, but LUN paths and initiators must match
  // exactly. With iqn.new held twice, one removal leaves one.
  struct Row {
    const char* name;
    std::function<int(BRISMStatus*)> call;
    Fields expected;
  } rows[] = {
      {"mapped LUN", [&](BRISMStatus* s) { return FilerCache_addMappedLUNToIGroup(f, "IG_ALPHA", "/vol/vol1/lun1", s); },
       {{"records0", "1"}, {"records0[0].lunPath", "/vol/vol1/lun1"}, {"records0[0].lunId", "-1"},
        {"records0[0].igroupName", "ig_alpha"}}},
      {"same LUN again", [&](BRISMStatus* s) { return FilerCache_addMappedLUNToIGroup(f, "ig_alpha", "/vol/vol1/lun1", s); },
       {{"records0", "1"}}},
      {"another spelling is another LUN",
       [&](BRISMStatus* s) { return FilerCache_addMappedLUNToIGroup(f, "ig_alpha", "/vol/vol1/LUN1", s); },
       {{"records0", "2"}, {"records0[1].lunPath", "/vol/vol1/LUN1"}}},
      {"LUN removed", [&](BRISMStatus* s) { return FilerCache_removeMappedLUNFromIGroup(f, "ig_alpha", "/vol/vol1/lun1", s); },
       {{"records0", "1"}, {"records0[0].lunPath", "/vol/vol1/LUN1"}}},
      {"LUN not mapped", [&](BRISMStatus* s) { return FilerCache_removeMappedLUNFromIGroup(f, "ig_alpha", "/vol/vol1/lun7", s); },
       {{"records0", "1"}}},
      {"initiator", [&](BRISMStatus* s) { return FilerCache_addInitiatorToIGroup(f, "ig_alpha", "iqn.new", s); },
       {{"texts0", first + ",iqn.new"}}},
      {"initiator twice", [&](BRISMStatus* s) { return FilerCache_addInitiatorToIGroup(f, "ig_alpha", "iqn.new", s); },
       {{"texts0", first + ",iqn.new,iqn.new"}}},
      {"initiator removed once", [&](BRISMStatus* s) { return FilerCache_removeInitiatorFromIGroup(f, "ig_alpha", "iqn.new", s); },
       {{"texts0", first + ",iqn.new"}}},
      {"initiator in other letters is not there",
       [&](BRISMStatus* s) { return FilerCache_removeInitiatorFromIGroup(f, "ig_alpha", "IQN.NEW", s); },
       {{"texts0", first + ",iqn.new"}}},
      {"7-mode rename: the alias only", [&](BRISMStatus* s) { return FilerCache_renameIGroup(f, "ig_alpha", "Alpha farm", s); },
       {{"name", "ig_alpha"}, {"elementName", "Alpha farm"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Status s;
    EXPECT_EQ(row.call(s), 0) << s.message();
    // The group is looked up as ig_alpha even after the rename, since on this system that changes
    // only elementName and the key stays.
    expect_fields(group("ig_alpha"), row.expected, row.name);
  }
  EXPECT_EQ(wbr_test::ReadEntry("sys7").lastUpdate, 0) << "never cached, and nothing failed";
  EXPECT_EQ(FilerCache_deleteIGroup(f, "ig_alpha", st), 0) << st.message();
  EXPECT_TRUE(Ids(f, DEVICE_KIND_IGROUP).empty());
}

// A volume resized on the system reads its new size after the update,
// and so does its aggregate.
TEST_F(Update7, ModifiedVolumeFollowsTheSystem) {
  Filer* f = filer_.get();
  Status st;
  FilerCache_addAggregate(f, "aggr0", st);
  FilerCache_addVolume(f, "vol5", st);
  ASSERT_TRUE(st.ok()) << st.message();
  // Resizes the volume on the system behind the cache's back, so the cached record keeps the old
  // size until modifyVolume reads it again.
  wbr_test::RawReply r = ff_->post("<volume-size><volume>vol5</volume><new-size>120g</new-size></volume-size>");
  ASSERT_EQ(r.status, 200);
  // Without a new snapshot the checks would compare the refreshed records with the sizes from
  // before the resize.
  model_ = ff_->model();
  ASSERT_EQ(FilerCache_modifyVolume(f, "vol5", st), 0) << st.message();
  const Json& v = object("volumes", "name", "vol5");
  const Json& a = object("aggregates", "name", "aggr0");
  // Makes sure the resize took effect before the cache is judged by it: 120g is 120 times 2^30, or
  // 128849018880 bytes.
  EXPECT_EQ(v["size-total"].as_string(), std::to_string(120ull << 30));
  expect_fields(volume("vol5"), {{"sizeTotal", v["size-total"].as_string()}, {"sizeAvailable", v["size-available"].as_string()}},
                "vol5");
  // The call named only the volume, yet the aggregate's used and available sizes must match the
  // new model too.
  expect_fields(aggregate("aggr0"), {{"sizeUsed", a["size-used"].as_string()}, {"sizeAvailable", a["size-available"].as_string()}},
                "aggr0");
  // The LUN mapping state reads the LUN alone.
  FilerCache_addLUN(f, "/vol/vol5/lun0", st);
  // Drops the requests made so far, so the list below holds only those of the mapping update.
  // Comparing the whole list also proves that no volume or aggregate was read.
  ff_->clear_log();
  EXPECT_EQ(FilerCache_updateLUNMappingState(f, "/vol/vol5/lun0", st), 0) << st.message();
  std::vector<std::string> apis;
  for (const auto& r : ff_->requests()) apis.push_back(r.api);
  EXPECT_EQ(apis, (std::vector<std::string>{"lun-list-info", "lun-stats-list-info"}));
}

// The providers' mapping notes: a new group is read first, then its LUNs
// and initiators follow in order; removals stop at the first failure.
TEST_F(Update7, MappingNotesReachTheCache) {
  Filer* f = filer_.get();
  // Builds a list of pointers to string literals. The list doesn't own them, so it is freed with
  // no function for its elements.
  auto texts = [](std::vector<const char*> items) {
    WSIList* l = WSIList_new();
    for (const char* t : items) WSIList_append(l, const_cast<char*>(t));
    return wbr::Owner<WSIList, [](WSIList* list) { WSIList_free(list, nullptr); }>(l);
  };
  // These live on the stack and the list stores their addresses. They are declared before the
  // list, so they are destroyed after it. Note that the lists are untyped: this one holds
  // InitiatorInfo pointers, while the list of paths holds plain strings.
  InitiatorInfo a{const_cast<char*>("iqn.a")}, b{const_cast<char*>("iqn.b")};
  auto initiators = texts({});
  WSIList_append(initiators.get(), &a);
  WSIList_append(initiators.get(), &b);
  auto paths = texts({"/vol/vol2/lun0", "/vol/vol2/lun1"});
  auto group = [&] {
    Status s;
    IGroupInfoFilter byName{};
    byName.igroupName = "ig_beta";
    wbr::Owner<IGroupInfo, freeIGroup> g(findIGroupInfo(f, &byName, s));
    return g ? fields(g.get()) : Fields{{"absent", s.message()}};
  };
  std::string known;
  for (const Json& i : object("igroups", "initiator-group-name", "ig_beta")["initiators"].items)
    known += (known.empty() ? "" : ",") + i.as_string();

  Status st;
  // The group isn't cached at this point, and the 1 marks it as new, so it is read with the
  // initiators the system knows. The passed ones are then appended after these, which is why the
  // expected text starts with known.
  updateCachedMappingInfo(f, 1, "ig_beta", paths.get(), initiators.get(), st);
  ASSERT_TRUE(st.ok()) << st.message();
  expect_fields(group(), {{"records0", "2"}, {"records0[0].lunPath", "/vol/vol2/lun0"},
                          {"records0[1].lunPath", "/vol/vol2/lun1"}, {"texts0", known + ",iqn.a,iqn.b"}},
                "mapped");

  auto one = texts({"/vol/vol2/lun1"});
  // With 0 the group itself stays. Only lun1 and the two added initiators go, leaving one mapping
  // and the initiators read from the system.
  updateCachedUnMappingInfo(f, 0, "ig_beta", one.get(), initiators.get(), st);
  ASSERT_TRUE(st.ok()) << st.message();
  expect_fields(group(), {{"records0", "1"}, {"texts0", known}}, "unmapped");

  // Without a mapped LUN left to remove, the initiators stay.
  updateCachedUnMappingInfo(f, 0, "ig_beta", paths.get(), initiators.get(), st);
  updateCachedUnMappingInfo(f, 0, "ig_beta", paths.get(), initiators.get(), st);
  EXPECT_EQ(st.message(), "Device Proccessor: Mapped LUN list empty");
  // The error was expected; clearing it lets the next check of st speak for the next call alone.
  clearBRISMStatus(st);

  // With 1 the whole group is dropped, so mappings that are already gone and a null initiator list
  // are no error here.
  updateCachedUnMappingInfo(f, 1, "ig_beta", paths.get(), nullptr, st);
  EXPECT_TRUE(st.ok()) << st.message();
  EXPECT_TRUE(Ids(f, DEVICE_KIND_IGROUP).empty());
}

namespace {

// Shares are read for the filter and placed under the first cached file
// system that holds them; a filter naming no share names the one passed.
TEST_F(Update7, SharesFollowTheirFilter) {
  Filer* f = filer_.get();
  Status st;
  FilerCache_addAggregate(f, "aggr2", st);
  FilerCache_addVolume(f, "vol1", st);
  ASSERT_TRUE(st.ok()) << st.message();
  // The calls write to this filter: the first row passes it without a share name, and it then
  // carries "vol1_q1" for the rest of the test. The last row depends on asking for that same
  // share. The other filter has its name from the start, so the "other" passed beside it is
  // ignored.
  ShareInfoFilter unnamed{};
  ShareInfoFilter named{};
  named.shareName = "vol1";
  // The shares accumulate from row to row, and duplicates are kept on purpose: after the third row
  // vol1 is there twice. The update drops one of the two and reads one, so the count stays.
  // Updating a share that isn't cached simply adds it, which brings vol1_q1 back in the last row.
  struct Row {
    const char* name;
    std::function<int(BRISMStatus*)> call;
    std::vector<std::string> shares;
  } rows[] = {
      {"named by the call", [&](BRISMStatus* s) { return FilerCache_addShare(f, "vol1_q1", &unnamed, s); }, {"vol1_q1"}},
      {"named by the filter", [&](BRISMStatus* s) { return FilerCache_addShare(f, "other", &named, s); },
       {"vol1", "vol1_q1"}},
      {"added again: no duplicate check", [&](BRISMStatus* s) { return FilerCache_addShare(f, "vol1", &named, s); },
       {"vol1", "vol1", "vol1_q1"}},
      {"of a volume not cached", [&](BRISMStatus* s) {
         // A filter of its own, because the shared one already names vol1_q1 by now. HOME lies on
         // no cached file system, so the call returns 0 and places nothing.
         ShareInfoFilter home{};
         return FilerCache_addShare(f, "HOME", &home, s);
       }, {"vol1", "vol1", "vol1_q1"}},
      {"updated: the first dropped, one read", [&](BRISMStatus* s) { return FilerCache_updateShare(f, "VOL1", &named, s); },
       {"vol1", "vol1", "vol1_q1"}},
      {"removed", [&](BRISMStatus* s) { return FilerCache_deleteShare(f, "vol1_q1", nullptr, s); }, {"vol1", "vol1"}},
      {"updated while not cached", [&](BRISMStatus* s) { return FilerCache_updateShare(f, "vol1_q1", &unnamed, s); },
       {"vol1", "vol1", "vol1_q1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Status s;
    EXPECT_EQ(row.call(s), 0) << s.message();
    EXPECT_EQ(Ids(f, DEVICE_KIND_SHARE), row.shares);
  }
  EXPECT_STREQ(unnamed.shareName, "vol1_q1") << "the filter keeps the name it was given";
  EXPECT_STREQ(named.shareName, "vol1");
  // The volume's root is the one file system in the entry, so all three shares hang under it.
  EXPECT_EQ(Children(f, DEVICE_KIND_LOCALFS, "/vol/vol1"), (std::vector<std::string>{"vol1", "vol1", "vol1_q1"}));
  EXPECT_EQ(wbr_test::ReadEntry("sys7").lastUpdate, 0) << "never cached, and nothing failed";
}

}  // namespace
