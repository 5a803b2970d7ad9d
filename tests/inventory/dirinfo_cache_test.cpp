// The cached local-file-system and quota readers over a hand-built cache
// entry: the filter words, default entries, the placeholder warning, the
// path lookups by file system ID, the quota filters; and the quota
// switch-on over the volumes of a tree being built, against the fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devicecontext_internal.h"
#include "quotainfo_internal.h"
#include "inventory/qtreequota_support.h"
#include "support/cache_harness.h"
#include "support/message_capture.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/devicecacher.h"

namespace {

using namespace qq_test;

// Fields not set here stay zero or null from wsicalloc. The strings are copies, so the record can
// outlive the arguments and be freed as a whole.
VolumeInfo* volume(const char* name, const char* uuid, int32_t type, uint8_t fixtor, const char* junction) {
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup(name);
  v->uuid = wsistrdup(uuid);
  v->volumeType = type;
  v->isFixtor = fixtor;
  // A null junction stays null in the record, which is how a volume without a junction path looks
  // to the readers.
  if (junction != nullptr) v->junctionPath = wsistrdup(junction);
  return v;
}

AggregateInfo* aggregate(const char* name, const char* uuid) {
  auto* a = static_cast<AggregateInfo*>(wsicalloc(1, sizeof(AggregateInfo)));
  a->name = wsistrdup(name);
  a->uuid = wsistrdup(uuid);
  return a;
}

// A local file system node under the volume node.
DeviceNode* add_fs(DeviceNode* owner, const char* qtree, FilerDevices* d, BRISMStatus* st) {
  // The path is made from the volume's name and the qtree: a null qtree under vol1 gives
  // "/vol/vol1", and "q1" gives "/vol/vol1/q1". The node then takes that path as its name. The
  // owner must hold a volume record.
  LocalFSInfo* fs = newLocalFSInfo(qtree, static_cast<VolumeInfo*>(owner->data));
  // This function returns a value, so gtest's ASSERT macros cannot be used in it; the check is
  // recorded and null is returned instead.
  EXPECT_NE(fs, nullptr);
  return fs != nullptr ? addCompleteDeviceNode(DEVICE_KIND_LOCALFS, fs->absolutePath, owner, fs, d, st) : nullptr;
}

void add_share(DeviceNode* owner, const char* name, const char* path, FilerDevices* d, BRISMStatus* st) {
  addCompleteDeviceNode(DEVICE_KIND_SHARE, name, owner, newShareInfo(name, path, BRISM_SHARE_CIFS), d, st);
}

void add_quota(DeviceNode* owner, const char* target, const char* type, FilerDevices* d, BRISMStatus* st) {
  // The volume name is read from the owner's record, so the owner must be a volume node that has
  // one, not a name-only node.
  QuotaInfo* q = newQuotaInfo(target, static_cast<VolumeInfo*>(owner->data)->name, "q1", "100", "40", "-", "1",
                              type, "-", "-");
  // A failed ASSERT leaves only this helper; the caller goes on with the rest of the tree.
  ASSERT_NE(q, nullptr);
  addCompleteDeviceNode(DEVICE_KIND_QUOTA, q->quotaTarget, owner, q, d, st);
}

// The list's order is kept, so comparing the result with an expected vector also checks the order
// of the tree.
std::vector<std::string> paths(WSIList* list) {
  std::vector<std::string> out;
  for (LocalFSInfo* fs : items<LocalFSInfo>(list)) out.push_back(str(fs->absolutePath));
  return out;
}

// aggr1 > vol1 (flexible) > its root and q1; vol2 (traditional, write-once,
// no aggregate) > its root; a name-only volume with a file system under it
// and a name-only file system; shares in the file systems of both
// volumes; quota lines under vol1 and vol2.
class Cached : public ::testing::Test {
 protected:
  void SetUp() override {
    time_seam::install(0);  // the cache's stop waits on the test clock
    filer_ = wbr_test::NewFiler("sys1", 1, 1);
    Status st;
    // The tree is filled while the entry is locked, and the lock is given back before the tests
    // call the readers, which go to the same entry by filer.
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), &st);
    ASSERT_NE(entry, nullptr) << st.text();
    FilerDevices* d = &entry->devices;
    d->rootVolumeName = wsistrdup("vol0");
    DeviceNode* aggr = addCompleteDeviceNode(DEVICE_KIND_AGGREGATE, "aggr1", nullptr, aggregate("aggr1", "A1"), d, &st);
    DeviceNode* vol1 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol1", aggr,
                                             volume("vol1", "U1", BRISM_VOLUME_FLEXIBLE, 0, "/data"), d, &st);
    // vol2 gets no owner, so it has no aggregate. That is what lets the rows with another
    // aggregate name or UUID still return "/vol/vol2".
    DeviceNode* vol2 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol2", nullptr,
                                             volume("vol2", "U2", BRISM_VOLUME_TRADITIONAL, 1, nullptr), d, &st);
    // This node has a name but no record. Walking over it causes the warning about nodes not
    // populated correctly.
    DeviceNode* half = addNamedDeviceNode(DEVICE_KIND_VOLUME, "volx", aggr, d, &st);
    ASSERT_TRUE(vol1 != nullptr && vol2 != nullptr && half != nullptr) << st.text();
    add_share(add_fs(vol1, nullptr, d, &st), "s_any", nullptr, d, &st);
    // The share's path lies one directory below q1's junction path, "/data/q1", which is the
    // volume's "/data" plus the qtree name. A lookup by share name must still end at the qtree.
    add_share(add_fs(vol1, "q1", d, &st), "s_q1", "/data/q1/dir", d, &st);
    // The record under the name-only volume is built from vol2, so its own path is "/vol/vol2". If
    // the readers did not skip what hangs under volx, "/vol/vol2" would come up twice in the
    // results.
    LocalFSInfo* orphan = newLocalFSInfo(nullptr, static_cast<VolumeInfo*>(vol2->data));
    addCompleteDeviceNode(DEVICE_KIND_LOCALFS, "/vol/volx", half, orphan, d, &st);
    addNamedDeviceNode(DEVICE_KIND_LOCALFS, "/vol/volx/q", half, d, &st);
    add_share(add_fs(vol2, nullptr, d, &st), "s_vol2", "/vol/vol2", d, &st);
    // The next two lines share one target and differ only in type. The type filter needs this, and
    // so does findQuotaInfo, which must pick the tree line of the two.
    add_quota(vol1, "/vol/vol1/q1", "tree", d, &st);
    add_quota(vol1, "/vol/vol1/q1", "user", d, &st);
    add_quota(vol2, "/vol/vol2", "tree", d, &st);
    // A quota line without a record; it must not appear in any of the quota results.
    addNamedDeviceNode(DEVICE_KIND_QUOTA, "/vol/vol2/x", vol2, d, &st);
    FilerCache_releaseEntry(filer_.get());
    // The add calls above all report into this one status, so a single check at the end covers
    // them.
    ASSERT_TRUE(st.ok()) << st.text();
  }
  // A selector of 2 takes volumes with either flag, while 0 and 1 take only volumes whose isFixtor
  // has that value. A filter that is merely zeroed would therefore drop vol2, so tests start from
  // this one and narrow it.
  static LocalFSInfoFilter any() {
    LocalFSInfoFilter f{};
    f.fixtorSelector = 2;
    f.volumeTypeSelector = BRISM_VOLUME_ANY;
    return f;
  }
  // As a member it exists before SetUp runs, and as the first one it is destroyed after filer_.
  // The readers fail without a running cache, as the CachedStopped test shows.
  wbr_test::HeldCache cache_;
  wbr_test::FilerPtr filer_;
};

TEST_F(Cached, FileSystemsByFilter) {
  struct Row {
    const char* name;
    // A pointer to the one filter field that the row sets; null means the reader gets no filter at
    // all.
    const char* LocalFSInfoFilter::*word;
    const char* value;
    std::vector<std::string> want;
  };
  const std::vector<std::string> all{"/vol/vol1", "/vol/vol1/q1", "/vol/vol2"};
  // Paths, names and UUIDs match in any case, but the share name must match exactly. A share that
  // is not found, or has no path, does not narrow the result. In a file system ID the part before
  // the colon picks the volume: "U1:" names no qtree, so both the root and q1 match, and "U1"
  // without a colon filters nothing.
  const Row rows[] = {
      {"nothing", nullptr, nullptr, all},
      {"absolute path, other case", &LocalFSInfoFilter::absolutePath, "/VOL/VOL1/Q1", {"/vol/vol1/q1"}},
      {"volume name", &LocalFSInfoFilter::volumeName, "VOL1", {"/vol/vol1", "/vol/vol1/q1"}},
      {"volume uuid", &LocalFSInfoFilter::volumeUUID, "u2", {"/vol/vol2"}},
      {"aggregate name", &LocalFSInfoFilter::aggregateName, "AGGR1", all},
      {"other aggregate name keeps a volume without one", &LocalFSInfoFilter::aggregateName, "aggr9", {"/vol/vol2"}},
      {"aggregate uuid", &LocalFSInfoFilter::aggregateUUID, "A9", {"/vol/vol2"}},
      {"qtree name", &LocalFSInfoFilter::qtreeName, "Q1", {"/vol/vol1/q1"}},
      {"file system ID of a qtree", &LocalFSInfoFilter::localFSName, "U1:q1", {"/vol/vol1/q1"}},
      {"file system ID of a root", &LocalFSInfoFilter::localFSName, "U1:", {"/vol/vol1", "/vol/vol1/q1"}},
      {"file system ID without a colon", &LocalFSInfoFilter::localFSName, "U1", all},
      {"share in a qtree", &LocalFSInfoFilter::shareName, "s_q1", {"/vol/vol1/q1"}},
      {"share at a volume's junction", &LocalFSInfoFilter::shareName, "s_vol2", {"/vol/vol2"}},
      {"share without a path", &LocalFSInfoFilter::shareName, "s_any", all},
      {"share name in other case finds no share", &LocalFSInfoFilter::shareName, "S_Q1", all},
      {"unknown share", &LocalFSInfoFilter::shareName, "nosuch", all},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LocalFSInfoFilter f = any();
    if (r.word != nullptr) f.*r.word = r.value;
    // A new capture for each row ties the warnings to one call. The tree has several nodes without
    // a record, yet each call must warn exactly once.
    wbr_test::MessageCapture cap;
    Status st;
    WSIList* list = getLocalFSInfo(filer_.get(), &st, r.word != nullptr ? &f : nullptr);
    ASSERT_NE(list, nullptr) << st.text();
    EXPECT_EQ(paths(list), r.want);
    EXPECT_EQ(cap.warnings("DirInfo:"), std::vector<std::string>{"One or more nodes not populated correctly."});
    free_fs_list(list);
  }
  // Both selectors must hold at the same time. The last row asks for flag 1 and a flexible volume,
  // but the only volume with flag 1 is the traditional vol2, so nothing is left.
  const struct {
    int32_t fixtor, type;
    std::vector<std::string> want;
  } selectors[] = {
      {0, BRISM_VOLUME_ANY, {"/vol/vol1", "/vol/vol1/q1"}},
      {1, BRISM_VOLUME_ANY, {"/vol/vol2"}},
      {2, BRISM_VOLUME_FLEXIBLE, {"/vol/vol1", "/vol/vol1/q1"}},
      {2, BRISM_VOLUME_TRADITIONAL, {"/vol/vol2"}},
      {1, BRISM_VOLUME_FLEXIBLE, {}},
  };
  for (const auto& s : selectors) {
    LocalFSInfoFilter f = any();
    f.fixtorSelector = s.fixtor;
    f.volumeTypeSelector = s.type;
    Status st;
    WSIList* list = getLocalFSInfo(filer_.get(), &st, &f);
    EXPECT_EQ(paths(list), s.want) << s.fixtor << "/" << s.type;
    free_fs_list(list);
  }
}

TEST_F(Cached, RecordsAreCopies) {
  LocalFSInfoFilter f = any();
  f.localFSName = "U1:q1";
  Status st;
  LocalFSInfo* fs = findLocalFSInfo(filer_.get(), &st, &f);
  ASSERT_NE(fs, nullptr) << st.text();
  EXPECT_EQ(str(fs->fileSystemId), "U1:q1");
  // The qtree's junction path is the volume's "/data" followed by "/q1".
  EXPECT_EQ(str(fs->junctionPath), "/data/q1");
  EXPECT_EQ(str(fs->volume->name), "vol1");
  // The caller owns the record that was found. The lookups below ask for "U1:q1" again after this
  // free, which works only if the cache still has a record of its own.
  freeLocalFSInfo(fs);
  f.localFSName = "U9:q1";
  // No match gives null with an ok status, so a caller must look at the status to tell "not found"
  // from a failure.
  EXPECT_EQ(findLocalFSInfo(filer_.get(), &st, &f), nullptr);
  EXPECT_TRUE(st.ok());

  const struct {
    const char* id;
    const char* root;  // NULL: none
    // vol2 has no junction path, so the lookup of "U2:" falls back to its absolute path
    // "/vol/vol2" for both answers.
    const char* junction;
  } lookups[] = {
      {"U1:q1", "/vol/vol1/q1", "/data/q1"},
      {"U2:", "/vol/vol2", "/vol/vol2"},
      {"U9:", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& l : lookups) {
    char* root = getRootNameFromLocalFSName(filer_.get(), l.id);
    char* junction = getJunctionPathFromLocalFSName(filer_.get(), l.id);
    EXPECT_STREQ(root, l.root) << str(l.id);
    EXPECT_STREQ(junction, l.junction) << str(l.id);
    // Both strings belong to the caller. For the rows without a match null is passed to wsifree.
    wsifree(root);
    wsifree(junction);
  }
}

TEST_F(Cached, DefaultEntriesWithoutTheCache) {
  const struct {
    int32_t fixtor;
    // The selector picks among two fixed entries: 2 gives both, 1 or 0 gives one, and an unknown
    // value such as 7 gives an empty list, not a null one.
    std::vector<std::string> ids;
  } cases[] = {{2, {"fixtor", "no-fixtor"}}, {1, {"fixtor"}}, {0, {"no-fixtor"}}, {7, {}}};
  for (const auto& c : cases) {
    LocalFSInfoFilter f = any();
    f.defaultsOnly = 1;
    f.fixtorSelector = c.fixtor;
    wbr_test::MessageCapture cap;
    Status st;
    WSIList* list = getLocalFSInfo(filer_.get(), &st, &f);
    ASSERT_NE(list, nullptr) << st.text();
    std::vector<std::string> ids;
    for (LocalFSInfo* fs : items<LocalFSInfo>(list)) {
      ids.push_back(str(fs->fileSystemId));
      EXPECT_EQ(fs->absolutePath, nullptr);
      ASSERT_NE(fs->volume, nullptr);
      // The ID and the flag of the entry's volume must agree: "fixtor" goes with 1 and "no-fixtor"
      // with 0.
      EXPECT_EQ(fs->volume->isFixtor, ids.back() == "fixtor" ? 1 : 0);
    }
    EXPECT_EQ(ids, c.ids) << c.fixtor;
    // The tree has nodes without a record, so walking it would have left a warning; an empty
    // capture shows that the entries come from elsewhere.
    EXPECT_TRUE(cap.warnings("DirInfo:").empty()) << "the cache is not walked";
    free_fs_list(list);
  }
}

TEST_F(Cached, QuotaLinesByFilter) {
  const struct {
    const char* target;
    const char* volume;
    const char* type;
    // Unlike the file system filters, target and volume are compared with case: "/VOL/vol1/q1" and
    // "VOL2" find nothing. The first row, without filters, also shows that the name-only line
    // under vol2 is left out.
    std::vector<std::string> want;  // target/type of each line
  } cases[] = {
      {nullptr, nullptr, nullptr, {"/vol/vol1/q1/tree", "/vol/vol1/q1/user", "/vol/vol2/tree"}},
      {"/vol/vol1/q1", nullptr, nullptr, {"/vol/vol1/q1/tree", "/vol/vol1/q1/user"}},
      {"/VOL/vol1/q1", nullptr, nullptr, {}},
      {nullptr, "vol2", nullptr, {"/vol/vol2/tree"}},
      {nullptr, "VOL2", nullptr, {}},
      {nullptr, nullptr, "user", {"/vol/vol1/q1/user"}},
  };
  for (const auto& c : cases) {
    Status st;
    WSIList* list = getQuotaInfo(filer_.get(), c.target, c.volume, c.type, &st);
    ASSERT_NE(list, nullptr) << st.text();
    std::vector<std::string> got;
    for (QuotaInfo* q : items<QuotaInfo>(list)) got.push_back(str(q->quotaTarget) + "/" + str(q->quotaType));
    EXPECT_EQ(got, c.want) << str(c.target) << " " << str(c.volume) << " " << str(c.type);
    free_quotas(list);
  }
  Status st;
  // Without a filer the result is null, not an empty list.
  EXPECT_EQ(getQuotaInfo(nullptr, nullptr, nullptr, nullptr, &st), nullptr);

  // A file system ID is first turned into a path: "U1:q1" stands for "/vol/vol1/q1", which has a
  // tree and a user line, and the tree line is the one returned. An ID of an unknown volume, or no
  // search word at all, gives null and no failure.
  const struct {
    const char* target;
    const char* localFS;
    const char* want;  // target/type, or NULL for none
  } finds[] = {
      {"/vol/vol2", nullptr, "/vol/vol2/tree"},
      {nullptr, "U1:q1", "/vol/vol1/q1/tree"},
      {nullptr, "U2:", "/vol/vol2/tree"},
      {nullptr, "U9:q1", nullptr},
      {nullptr, nullptr, nullptr},
      {"/vol/vol3", nullptr, nullptr},
  };
  for (const auto& f : finds) {
    QuotaInfo* q = findQuotaInfo(filer_.get(), f.target, f.localFS, &st);
    // Not finding a line must leave the status ok, so this holds for the rows that expect null as
    // well.
    EXPECT_TRUE(st.ok()) << st.text();
    if (f.want == nullptr) {
      EXPECT_EQ(q, nullptr) << str(f.target) << str(f.localFS);
    } else {
      ASSERT_NE(q, nullptr) << f.want;
      EXPECT_EQ(str(q->quotaTarget) + "/" + str(q->quotaType), f.want);
    }
    freeQuotaInfo(q);
  }
}

// This test does not use the Cached fixture, so no cache is running. Each list reader gets its own
// status, because a failure left by an earlier call would hide a reader that reports none.
TEST(CachedStopped, ReadersFailWithoutTheCache) {
  auto filer = wbr_test::NewFiler("sys1", 1, 1);
  Status st;
  EXPECT_EQ(getLocalFSInfo(filer.get(), &st, nullptr), nullptr);
  EXPECT_FALSE(st.ok());
  LocalFSInfoFilter byShare{};
  byShare.shareName = "s_q1";
  Status sst;
  EXPECT_EQ(getLocalFSInfo(filer.get(), &sst, &byShare), nullptr) << "the share lookup fails first";
  EXPECT_FALSE(sst.ok());
  Status qst;
  EXPECT_EQ(getQuotaInfo(filer.get(), nullptr, nullptr, nullptr, &qst), nullptr);
  EXPECT_FALSE(qst.ok());
  // This lookup takes no status, so null is all the caller sees, the same answer as for an unknown
  // ID.
  EXPECT_EQ(getRootNameFromLocalFSName(filer.get(), "U1:"), nullptr);
}

// The caching run's quota step: every volume of the tree that has quota
// rules is switched on or resized, in tree order, then the whole report is
// read; the first failure stops it.
class QuotaActivation : public FakeSuite<QuotaActivation> {
 public:
  static wbr_test::FakeFilerOptions options() { return wbr_test::model_options("cluster"); }

 protected:
  void SetUp() override {
    // The override replaces the base's SetUp, so it has to be called here, before the tree is
    // built.
    FakeSuite::SetUp();
    devices_.rootVolumeName = wsistrdup("filer1_root");
    Status st;
    // The device lists get their defaults before the first node is added to them.
    setFilerDeviceListsToDefaults(&devices_, &st);
    // vol2 (on) before vol1 (off); vol6 has no rules; a name-only volume.
    for (const char* name : {"vol2", "vol6", "vol1"}) {
      addCompleteDeviceNode(DEVICE_KIND_VOLUME, name, nullptr, volume(name, name, BRISM_VOLUME_FLEXIBLE, 0, nullptr),
                            &devices_, &st);
    }
    // Neither this volume nor vol6 may cause a request: the status queries checked below are for
    // vol2 and vol1.
    addNamedDeviceNode(DEVICE_KIND_VOLUME, "vol3", nullptr, &devices_, &st);
    ASSERT_TRUE(st.ok()) << st.text();
  }
  void TearDown() override { clearFilerDevices(&devices_); }
  FilerDevices devices_{};
};

TEST_F(QuotaActivation, VolumesOfTheTreeThenTheReport) {
  Status st;
  WSIList* list = getQuotaInfosKAPI(filer_->get(), nullptr, &devices_, &st);
  ASSERT_NE(list, nullptr) << st.text();
  // vol2 is already on, so it is resized and the job is polled; vol1 is off, so it is switched on
  // and its status is asked again. One report request then covers all volumes. The order is
  // checked because reading the report earlier would miss vol1's lines.
  EXPECT_EQ(apis(ff_->requests()), (std::vector<std::string>{"quota-list-entries-iter", "quota-status", "quota-resize",
                                                 "job-get", "quota-status", "quota-on", "quota-status",
                                                 "quota-report-iter"}));
  auto sent = ff_->requests("quota-status");
  EXPECT_EQ(sent[0].arg("volume"), "vol2");
  EXPECT_EQ(sent[1].arg("volume"), "vol1");
  // The model is read after the call, so it already shows vol1 as on, and vol1's quotas count
  // among the expected lines.
  Json model = ff_->model();
  EXPECT_EQ(model["quota-status"]["vol1"].as_string(), "on");
  std::vector<std::string> want;
  for (const Json& q : model["quotas"].items)
    if (model["quota-status"][q["volume"].as_string()].as_string() == "on") want.push_back(q["quota-target"].as_string());
  std::vector<std::string> got;
  for (QuotaInfo* q : items<QuotaInfo>(list)) got.push_back(str(q->quotaTarget));
  EXPECT_EQ(got, want);
  EXPECT_NE(std::find(got.begin(), got.end(), "/vol/vol1/q1"), got.end()) << "vol1's line after its switch-on";
  free_quotas(list);

  // A failed poll on the first volume ends the step: nothing else is sent.
  ff_->reset();
  // The reset also empties the request log, so the list checked below holds only the requests of
  // the second call.
  ff_->fail_times("job-get", 13040, "no job");
  Status failed;
  EXPECT_EQ(getQuotaInfosKAPI(filer_->get(), nullptr, &devices_, &failed), nullptr);
  EXPECT_EQ(failed.text(), "Filer return: no job - With storage system 127.0.0.1.");
  // The list ends at the failed poll: vol1 is not asked for its status and no report is read, so
  // no partial list is returned.
  EXPECT_EQ(apis(ff_->requests()), (std::vector<std::string>{"quota-list-entries-iter", "quota-status", "quota-resize",
                                                 "job-get"}));
}

}  // namespace
