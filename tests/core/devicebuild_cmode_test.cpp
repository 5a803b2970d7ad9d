// The cluster-mode device-tree build against the fake storage system's
// cluster-mode model: the tree and its records, the requests in order with
// the quota activation, a failure at any level failing the run (and the
// cache keeping its old entry, offline); the available-size rule and the
// LUN placement over hand-built trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devicebuild_internal.h"
#include "devicecacher_internal.h"
#include "devicebuild_support.h"
#include "devicecontext_internal.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::Json;
using wbr_test::MessageCapture;

using build_test::Ids;
using build_test::Nodes;
using build_test::Tree;

// The `field` of the dump's objects whose `key` reads `value`, in order.
std::vector<std::string> Field(const Json& list, const std::string& key, const std::string& value,
                               const std::string& field) {
  // Keeps the order of the dump, because the results are compared with lists of nodes in tree
  // order.
  std::vector<std::string> out;
  for (const Json& o : list.items)
    if (o[key].as_string() == value) out.push_back(o[field].as_string());
  return out;
}
// Looks only at direct children and keeps their order. Shares are not found this way from a
// volume, as they hang one level deeper, under a local file system.
std::vector<DeviceNode*> ChildrenOfKind(DeviceNode* node, int kind) {
  std::vector<DeviceNode*> out;
  for (DeviceNode* c : Nodes(node->children))
    if (c->context->kind == kind) out.push_back(c);
  return out;
}

using build_test::Always;
using build_test::Outcome;
// A continue function that answers 0 tells the build to stop.
int Stop(BRISMStatus*) { return 0; }

class DeviceBuildC : public build_test::QuickPolls {};

Outcome Build(FakeFiler& ff, Tree& tree, KAPIContinueFn cont = Always) {
  return build_test::Build(ff.http_port(), 1, tree, cont);
}

// The model's rule for a share the tree holds: on a cached volume, in one
// of its qtrees (at the qtree's path or below it).
bool SharePlaced(const Json& share, const Json& dump, const std::set<std::string>& cached) {
  // Works out from the model alone which shares the tree should hold, so that the build is checked
  // against a separate calculation.
  const std::string volume = share["volume"].as_string();
  // Names in `cached` come from the same dump, so past this check the volume lookup below finds
  // its entry.
  if (cached.count(volume) == 0) return false;
  const std::string junction = dump["volumes"].find("name", volume)->get("junction-path")->as_string();
  const std::string path = share["path"].as_string();
  for (const std::string& q : Field(dump["qtrees"], "volume", volume, "qtree")) {
    // With junction "/vol/v1" and qtree "a" the mount is "/vol/v1/a". The paths "/vol/v1/a" and
    // "/vol/v1/a/x" match; "/vol/v1/ab" does not, because the prefix is compared with its closing
    // slash. A volume without a junction or a qtree without a name places no share.
    const std::string mount = junction + "/" + q;
    if (!junction.empty() && !q.empty() && (path == mount || path.rfind(mount + "/", 0) == 0)) return true;
  }
  return false;
}

TEST_F(DeviceBuildC, TheTreeOfAWholeSystem) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  // Taken before the build, because the build itself switches quotas on and so changes the model.
  const Json before = ff.model();
  Tree tree;
  Outcome run = Build(ff, tree);
  ASSERT_EQ(run.rc, 0) << run.message;
  EXPECT_TRUE(run.ok);
  const Json dump = ff.model();  // quotas are on now
  EXPECT_EQ(std::string(tree.d.rootVolumeName), dump["system"]["root-volume"].as_string());
  EXPECT_EQ(std::string(tree.d.iscsiNodeName), dump["system"]["iscsi-node-name"].as_string());
  EXPECT_EQ(tree.d.iscsiNodeState, 0);
  for (int k : {DEVICE_KIND_DISK, DEVICE_KIND_RAID, DEVICE_KIND_PLEX, DEVICE_KIND_AGGREGATE})
    EXPECT_TRUE(Nodes(tree.list(k)).empty()) << "no storage hierarchy: kind " << k;

  // Volumes at the top level (the vserver root is not listed), each with
  // its snapshots; in its children its local file systems, then its
  // quotas, then its LUNs.
  std::vector<std::string> volumes;
  for (const Json& v : dump["volumes"].items)
    if (!v["is-vserver-root"].as_bool()) volumes.push_back(v["name"].as_string());
  ASSERT_EQ(Ids(tree.list(DEVICE_KIND_VOLUME)), volumes);
  const std::set<std::string> cached(volumes.begin(), volumes.end());
  // Counted over the volumes' children and compared with the flat LUN list further down. Equal
  // numbers mean that no LUN is listed without a volume or the other way round.
  size_t luns = 0;
  for (DeviceNode* node : Nodes(tree.list(DEVICE_KIND_VOLUME))) {
    const std::string name = node->ID;
    SCOPED_TRACE(name);
    const Json& model = *dump["volumes"].find("name", name);
    auto* v = static_cast<VolumeInfo*>(node->data);
    ASSERT_EQ(node->type, DEVICE_KIND_VOLUME);
    EXPECT_EQ(node->owner, nullptr);
    EXPECT_EQ(v->sizeAvailable, model["cache-size-available"].as_uint()) << "less the shared quota trees' rest";
    std::vector<std::string> snapshots;
    for (WSIList* p = WSIList_getFirst(v->snapshots); p != nullptr; p = WSIList_getNext(p))
      snapshots.push_back(static_cast<SnapshotInfo*>(WSIList_getElement(p))->name);
    EXPECT_EQ(snapshots, Field(dump["snapshots"], "volume", name, "name"));
    int rank = DEVICE_KIND_LOCALFS;
    for (DeviceNode* c : Nodes(node->children)) {
      const int kind = c->context->kind;
      // Gives local file systems 0, quotas 1 and the rest 2; the order may stay or rise from child
      // to child but not fall. A file system after a quota would compare 0 with 1 and fail. `rank`
      // starts at the file system kind, so the first child may be of any kind.
      const int order = kind == DEVICE_KIND_LOCALFS ? 0 : kind == DEVICE_KIND_QUOTA ? 1 : 2;
      EXPECT_GE(order, rank == DEVICE_KIND_LOCALFS ? 0 : rank == DEVICE_KIND_QUOTA ? 1 : 2) << c->ID;
      rank = kind;
      EXPECT_EQ(c->owner, node);
      // The node stores its kind twice, in `type` and in its context, and the two have to agree.
      EXPECT_EQ(c->type, kind) << c->ID;
    }
    EXPECT_EQ(Ids(ChildrenOfKind(node, DEVICE_KIND_QUOTA)), Field(dump["quotas"], "volume", name, "quota-target"));
    EXPECT_EQ(Ids(ChildrenOfKind(node, DEVICE_KIND_LUN)), Field(dump["luns"], "volume", name, "path"));
    luns += ChildrenOfKind(node, DEVICE_KIND_LUN).size();
  }
  EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_LUN)).size(), luns);
  // The list must be as long as the model's, so a quota that found no volume would be noticed
  // here.
  EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_QUOTA)).size(), dump["quotas"].size());
  EXPECT_FALSE(Nodes(tree.list(DEVICE_KIND_LOCALFS)).empty());

  // Shares under a file system of their own volume.
  std::vector<std::string> placed;
  for (const Json& s : dump["cifs-shares"].items)
    if (SharePlaced(s, dump, cached)) placed.push_back(s["share-name"].as_string());
  // Without at least one placed share the comparison below would hold for an empty list and prove
  // nothing.
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(Ids(tree.list(DEVICE_KIND_SHARE)), placed);
  for (DeviceNode* s : Nodes(tree.list(DEVICE_KIND_SHARE))) {
    ASSERT_NE(s->owner, nullptr);
    EXPECT_EQ(s->owner->context->kind, DEVICE_KIND_LOCALFS);
    // Two steps up from a share: first its local file system, then the volume, which must be the
    // one the model names for that share.
    EXPECT_EQ(std::string(s->owner->owner->ID), dump["cifs-shares"].find("share-name", s->ID)->get("volume")->as_string());
  }

  // Initiator groups at the top level with their mappings; one without
  // any has an empty list.
  std::vector<std::string> groups;
  for (const Json& g : dump["igroups"].items) groups.push_back(g["initiator-group-name"].as_string());
  ASSERT_EQ(Ids(tree.list(DEVICE_KIND_IGROUP)), groups);
  bool empty_seen = false;
  for (DeviceNode* g : Nodes(tree.list(DEVICE_KIND_IGROUP))) {
    SCOPED_TRACE(g->ID);
    EXPECT_EQ(g->owner, nullptr);
    auto* group = static_cast<IGroupInfo*>(g->data);
    // A group without mappings has an empty list, not NULL, so readers can walk it without a
    // check.
    ASSERT_NE(group->mappedLUNs, nullptr);
    std::vector<std::string> paths;
    for (WSIList* p = WSIList_getFirst(group->mappedLUNs); p != nullptr; p = WSIList_getNext(p))
      paths.push_back(static_cast<MappedLUN*>(WSIList_getElement(p))->lunPath);
    EXPECT_EQ(paths, Field(dump["lun-maps"], "initiator-group", g->ID, "path"));
    empty_seen = empty_seen || paths.empty();
  }
  // Makes sure that the model really has a group without mappings; otherwise the empty case above
  // would go untested.
  EXPECT_TRUE(empty_seen);

  // Every volume with quota rules had them switched on (or resized).
  for (const auto& [volume, status] : before["quota-status"].members) {
    EXPECT_EQ(dump["quota-status"][volume].as_string(), "on") << volume;
  }
}

// The requests of a build, the fan-out's left out: "API" or "API volume".
std::vector<std::string> Sequence(FakeFiler& ff) {
  std::vector<std::string> out;
  for (const wbr_test::FakeRequest& q : ff.requests()) {
    // The qtree requests are checked apart from the sequence, by their bodies, in the test that
    // follows.
    if (q.api == "qtree-list-iter") continue;
    // Requests without a volume argument, such as job-get, appear as the bare API name.
    std::string v = q.arg("volume");
    out.push_back(v.empty() ? q.api : q.api + " " + v);
  }
  return out;
}

TEST_F(DeviceBuildC, TheRequestsInOrderWithTheQuotaActivation) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  const Json before = ff.model();
  Tree tree;
  ASSERT_EQ(Build(ff, tree).rc, 0);
  std::vector<std::string> expected = {"iscsi-node-get-name", "volume-get-root-name", "volume-get-iter",
                                       "snapshot-get-iter", "cifs-share-get-iter",
                                       "cifs-share-access-control-get-iter", "quota-list-entries-iter"};
  // Volumes with rules in tree order: one whose quotas are on is resized
  // (its job polled), one whose quotas are off is switched on (polled).
  for (DeviceNode* v : Nodes(tree.list(DEVICE_KIND_VOLUME))) {
    // A volume with no entry in the quota status has no rules, and the build must send no quota
    // request for it.
    const Json& state = before["quota-status"][v->ID];
    if (state.is_null()) continue;
    const std::string name = v->ID;
    expected.push_back("quota-status " + name);
    // For a volume "v" with quotas on this expects "quota-status v", "quota-resize v", "job-get".
    // With quotas off it is "quota-status v", "quota-on v", "quota-status v". A second poll in
    // either case would break the comparison, so one poll has to be enough.
    if (state.as_string() == "on") {
      expected.insert(expected.end(), {"quota-resize " + name, "job-get"});
    } else {
      expected.insert(expected.end(), {"quota-on " + name, "quota-status " + name});
    }
  }
  expected.insert(expected.end(), {"quota-report-iter", "lun-get-iter", "igroup-get-iter", "lun-map-get-iter"});
  EXPECT_EQ(Sequence(ff), expected);
  // Guards the loop above, which would expect no activation at all if the model had no volumes
  // with quota states.
  EXPECT_GE(before["quota-status"].size(), 2u);
  // The fan-out asked for each eligible volume's qtrees once.
  std::multiset<std::string> asked;
  // The body tells one volume's request from another's, so a body that occurs twice means a volume
  // was asked twice.
  for (const wbr_test::FakeRequest& q : ff.requests("qtree-list-iter")) asked.insert(q.body);
  EXPECT_FALSE(asked.empty());
  for (const std::string& body : asked) EXPECT_EQ(asked.count(body), 1u);
}

// ---- Every level must succeed ----

TEST_F(DeviceBuildC, AFailureAtAnyLevelFailsTheRunAndStopsIt) {
  // The first request of each level, in the build's order.
  const std::vector<std::string> levels = {"volume-get-root-name", "volume-get-iter",   "snapshot-get-iter",
                                           "qtree-list-iter",      "cifs-share-get-iter", "quota-list-entries-iter",
                                           "quota-report-iter",    "lun-get-iter",      "igroup-get-iter",
                                           "lun-map-get-iter"};
  // Each level gets its own fake and tree, so neither requests nor recorded failures carry over to
  // the next one.
  for (size_t i = 0; i < levels.size(); ++i) {
    const std::string& api = levels[i];
    SCOPED_TRACE(api);
    FakeFiler ff(wbr_test::model_options("cluster"));
    // One volume's qtrees that cannot be read leave it without local file
    // systems; the fan-out fails when it is stopped.
    const bool fan_out = api == "qtree-list-iter";
    // The text must reach the status unchanged, so it names the request that failed. The fan-out
    // reports its own text, since it ends through the continue function and not through a failed
    // reply.
    const std::string text = fan_out ? "KAPI Blaster: Monitor Filer Cache Setting disabled" : "No such thing: " + api;
    if (fan_out)
      ff.add_script(R"({"api": "qtree-list-iter", "hold": true, "steps": [{"delay": 0.3}]})");
    else
      ff.fail_times(api, 13040, text);
    // Has to exist before the build, as it collects the messages sent while it lives.
    MessageCapture cap;
    Tree tree;
    Outcome run = Build(ff, tree, fan_out ? Stop : Always);
    EXPECT_NE(run.rc, 0);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.message.find(text), std::string::npos) << run.message;
    bool posted = false;
    // The failure is not only returned in the status but also posted as a warning, and the two
    // must carry the same text.
    for (const std::string& w : cap.warnings("BRISMStatus")) posted = posted || w.find(text) != std::string::npos;
    EXPECT_TRUE(posted);
    // Walks the rest of the list, so the order of `levels` matters: an entry placed too early
    // would be reported as sent after the failure. When "lun-get-iter" fails, for example, the two
    // initiator group requests must be absent.
    for (size_t later = i + 1; later < levels.size(); ++later)
      EXPECT_TRUE(ff.requests(levels[later]).empty()) << levels[later] << " sent after the failure";
  }
}

TEST_F(DeviceBuildC, OnlyTheISCSINodeNameIsOptional) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  ff.fail_times("iscsi-node-get-name", 13008, "iSCSI service is not running");
  Tree tree;
  Outcome run = Build(ff, tree);
  EXPECT_EQ(run.rc, 0) << run.message;
  EXPECT_TRUE(run.ok);
  // The name stays NULL after the failed request, so users of the tree have to expect that even
  // when the build succeeded.
  EXPECT_EQ(tree.d.iscsiNodeName, nullptr);
  EXPECT_FALSE(Nodes(tree.list(DEVICE_KIND_IGROUP)).empty()) << "the levels after it ran";
}

// A failed run leaves the cache's entry as it was, offline, and caches
// nothing of the new tree.
TEST_F(DeviceBuildC, AFailedRunKeepsTheOldEntryOffline) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  wbr_test::HeldCache cache;
  auto f = wbr_test::NewFiler("sysc", ff.http_port(), 1);
  BRISMStatus s = BRISM_STATUS_INIT;
  FilerCache_addEntry(f.get(), 0, &s);
  // One pass of the cacher, done in this thread: take the expired entry, then build from the copy.
  // The copy is passed on and not freed here. ASSERT_NE leaves only the lambda, so the test body
  // would go on after a failure.
  auto run = [&] {
    uint32_t period = 300;
    uint64_t id = 0;
    Filer* copy = notifyFirstExpiredCachedFiler(&period, &id, &s);
    ASSERT_NE(copy, nullptr);
    cacheOneFilerFn(copy, id);
  };
  auto volumes = [&] {
    // The IDs are copied into strings while the entry is locked, because the nodes they point into
    // belong to the cache and may be replaced by the next run.
    CachedFiler* e = FilerCache_lockEntry(f.get(), &s);
    std::vector<std::string> ids = e != nullptr ? Ids(e->devices.lists[DEVICE_KIND_VOLUME]) : std::vector<std::string>{};
    FilerCache_releaseEntry(f.get());
    return ids;
  };
  // Fills the entry once, so that the failing runs below have an old tree to keep.
  run();
  ASSERT_EQ(wbr_test::ReadEntry("sysc").online, 1);
  ASSERT_FALSE(volumes().empty());
  // Rows: the failing request. A volume made before the run must not show
  // up in the cache until a run succeeds.
  for (const std::string api : {"volume-get-root-name", "lun-map-get-iter"}) {
    SCOPED_TRACE(api);
    const std::vector<std::string> cached = volumes();
    // The count makes the name differ between the rows: with 5 volumes cached the first row makes
    // "vol_before_5", and after its good run the second makes "vol_before_6".
    const std::string made = "vol_before_" + std::to_string(cached.size());
    ff.post("<volume-create><containing-aggr-name>aggr1</containing-aggr-name><size>1g</size><volume>" + made +
            "</volume><space-reserve>none</space-reserve></volume-create>");
    ff.fail_times(api, 13040, "gone");
    CachedFiler* e = FilerCache_lockEntry(f.get(), &s);
    // Sets the update time far back, so the entry counts as expired and the next run picks it up
    // without waiting for the period of 300.
    e->lastUpdateTime = 0;
    FilerCache_releaseEntry(f.get());
    run();
    auto st = wbr_test::ReadEntry("sysc");
    EXPECT_EQ(st.online, 0);
    // The entry remembers that it was cached once, and it is no longer marked as in progress, so a
    // later run can take it again.
    EXPECT_EQ(st.cachedOnce, 1);
    EXPECT_EQ(st.inProgress, 0);
    EXPECT_EQ(volumes(), cached) << "the old tree stays";
    // Online again, with the volume, once the system answers.
    e = FilerCache_lockEntry(f.get(), &s);
    e->lastUpdateTime = 0;
    FilerCache_releaseEntry(f.get());
    // The request was set to fail for the run before, and this one gets its answer. The volume
    // made earlier may now appear.
    run();
    EXPECT_EQ(wbr_test::ReadEntry("sysc").online, 1);
    std::vector<std::string> now = volumes();
    EXPECT_NE(std::find(now.begin(), now.end(), made), now.end());
  }
  EXPECT_EQ(checkStatus(&s), 0) << (s.message ? s.message : "");
}

// ---- Levels over a hand-built tree ----

VolumeInfo* NewVolume(const char* name, uint64_t available) {
  // The memory is zeroed, so fields not set here read as NULL or 0. The strings are separate
  // copies because the tree takes over the record and frees it. The junction path is "/vol/" plus
  // the name, the form the share and quota paths in the tests below use.
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup(name);
  v->uuid = wsistrdup((std::string("uuid-") + name).c_str());
  v->state = wsistrdup("online");
  v->junctionPath = wsistrdup((std::string("/vol/") + name).c_str());
  v->sizeAvailable = available;
  v->snapshots = WSIList_new();
  v->plexNames = WSIList_new();
  return v;
}
// Like NewVolume: a zeroed record with its own strings, ready to be handed to the tree.
ShareInfo* NewShare(const char* name, const char* path) {
  auto* s = static_cast<ShareInfo*>(wsicalloc(1, sizeof(ShareInfo)));
  s->type = BRISM_SHARE_CIFS;
  s->name = wsistrdup(name);
  s->path = wsistrdup(path);
  s->aclList = WSIList_new();
  return s;
}

// One quota report line.
struct Line {
  // Kept as text so that a row can hold what a report may contain besides numbers: "-" for no
  // limit, or a word that is no size.
  const char *target, *volume, *limit, *used;
};
// Builds a complete reply in one page. The fields that the rows do not vary are fixed, and
// num-records follows the number of lines.
std::string Report(const std::vector<Line>& lines) {
  std::string xml = "<results status=\"passed\"><attributes-list>";
  for (const Line& l : lines)
    xml += std::string("<quota><quota-target>") + l.target + "</quota-target><volume>" + l.volume +
           "</volume><tree>q</tree><disk-limit>" + l.limit + "</disk-limit><disk-used>" + l.used +
           "</disk-used><file-limit>-</file-limit><files-used>0</files-used><quota-type>tree</quota-type>"
           "<soft-disk-limit>-</soft-disk-limit><soft-file-limit>-</soft-file-limit></quota>";
  return xml + "</attributes-list><num-records>" + std::to_string(lines.size()) + "</num-records></results>";
}

TEST_F(DeviceBuildC, ARebuildReplacesTheRecordAndKeepsTheLinks) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  const Json dump = ff.model();
  auto filer = wbr_test::NewFiler("sysc", ff.http_port(), 1);
  Tree tree;
  BRISMStatus s = BRISM_STATUS_INIT;
  // The record starts with 1 as its available size, a value that the rebuild must replace by the
  // model's.
  DeviceNode* node = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, NewVolume("vol1", 1), &tree.d, &s);
  auto* lun = static_cast<LunInfo*>(wsicalloc(1, sizeof(LunInfo)));
  lun->path = wsistrdup("/vol/vol1/lun0");
  DeviceNode* child = addCompleteDeviceNode(DEVICE_KIND_LUN, lun->path, node, lun, &tree.d, &s);
  ASSERT_NE(child, nullptr);
  buildVolumeCacheCMode(filer.get(), filer->connection, Always, "vol1", &tree.d, 1, node, &s);
  ASSERT_EQ(checkStatus(&s), 0) << s.message;
  // Read from the node after the rebuild, since the record handed in above has been replaced.
  auto* v = static_cast<VolumeInfo*>(node->data);
  // Compared with the plain size-available and not with cache-size-available, because the quota
  // level, which lowers the value, does not run here.
  EXPECT_EQ(v->sizeAvailable, dump["volumes"].find("name", "vol1")->get("size-available")->as_uint());
  // Compares addresses, not text. The ID points into the record's name, so it has to move to the
  // new record, or it would point at freed memory.
  EXPECT_EQ(node->ID, v->name) << "the ID is the new record's";
  EXPECT_EQ(Ids(tree.list(DEVICE_KIND_VOLUME)), std::vector<std::string>{"vol1"}) << "no node added";
  // Also an address comparison: the child must be the same node as before, not an equal one made
  // anew.
  EXPECT_EQ(Nodes(node->children), std::vector<DeviceNode*>{child});
  EXPECT_EQ(child->owner, node);
}

// For each quota tree that a share is at, the unused part of its limit is taken off the volume's
// available size. Each row replaces the report, builds a small tree by hand and runs only the
// quota level over it.
TEST_F(DeviceBuildC, SharedQuotaTreesLowerTheAvailableSize) {
  // v1 has 1 MiB available; its shares: /vol/v1/a and /VOL/V1/B (the match
  // ignores case). Sizes in KB.
  const struct Row {
    const char* what;
    std::vector<Line> lines;
    // The sum of (limit - used) * 1024 is taken off. 100 - 40 leaves 60 KB, or 61440 bytes; 200 -
    // 0 leaves 204800. A limit of 2048 KB is 2097152 bytes, more than the 1048576 available, so
    // the result is 0 and does not wrap around.
    uint64_t available;  // v1's afterwards
    // NULL means the level must succeed; otherwise the exact message expected in the status.
    const char* failure;
  } rows[] = {
      {"limit 100, used 40: 60 KB less", {{"/vol/v1/a", "v1", "100", "40"}}, 1048576 - 61440, nullptr},
      {"no limit", {{"/vol/v1/a", "v1", "-", "40"}}, 1048576, nullptr},
      {"used reached the limit", {{"/vol/v1/a", "v1", "100", "100"}}, 1048576, nullptr},
      {"used over the limit", {{"/vol/v1/a", "v1", "100", "140"}}, 1048576, nullptr},
      {"a quota tree no share is at", {{"/vol/v1/c", "v1", "100", "40"}}, 1048576, nullptr},
      {"two shared trees: the sum, the case of the path ignored",
       {{"/vol/v1/a", "V1", "100", "40"}, {"/vol/v1/b", "v1", "200", "0"}},
       1048576 - 61440 - 204800,
       nullptr},
      {"more than is available: 0", {{"/vol/v1/a", "v1", "2048", "0"}}, 0, nullptr},
      {"a size that is no number fails the level", {{"/vol/v1/a", "v1", "lots", "0"}}, 1048576,
       " Failed to format string to UINT64"},
  };
  FakeFiler ff(wbr_test::model_options("cluster"));
  auto filer = wbr_test::NewFiler("sysc", ff.http_port(), 1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ff.set_reply("quota-report-iter", Report(r.lines));
    Tree tree;
    tree.d.rootVolumeName = wsistrdup("sysc_root");
    BRISMStatus s = BRISM_STATUS_INIT;
    DeviceNode* v1 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "v1", nullptr, NewVolume("v1", 1048576), &tree.d, &s);
    // A second volume that no report line names. Its 5 has to stay as it is in every row.
    DeviceNode* v2 = addCompleteDeviceNode(DEVICE_KIND_VOLUME, "v2", nullptr, NewVolume("v2", 5), &tree.d, &s);
    ASSERT_TRUE(v1 != nullptr && v2 != nullptr);
    LocalFSInfo* fs = newLocalFSInfo("a", static_cast<VolumeInfo*>(v1->data));
    ASSERT_NE(fs, nullptr);
    DeviceNode* dir = addCompleteDeviceNode(DEVICE_KIND_LOCALFS, fs->absolutePath, v1, fs, &tree.d, &s);
    // Both shares hang under the one file system, though the second has another path. The row with
    // two shared trees lowers the size for "/vol/v1/b" as well, so the match goes by the share's
    // own path and not by its owner's.
    for (auto [name, path] : {std::pair{"sa", "/vol/v1/a"}, std::pair{"sb", "/VOL/V1/B"}}) {
      ShareInfo* share = NewShare(name, path);
      ASSERT_NE(addCompleteDeviceNode(DEVICE_KIND_SHARE, share->name, dir, share, &tree.d, &s), nullptr);
    }
    buildQuotaTree(filer.get(), &tree.d, "/vol/v1/a", &s);
    if (r.failure == nullptr) {
      EXPECT_EQ(checkStatus(&s), 0) << s.message;
      std::vector<std::string> targets;
      for (const Line& l : r.lines) targets.push_back(l.target);
      // Quota nodes are made for every line of the report, also for targets other than the path
      // passed to the level and for those that do not lower the size. The line naming "V1" is
      // placed under v1.
      EXPECT_EQ(Ids(ChildrenOfKind(v1, DEVICE_KIND_QUOTA)), targets);
    } else {
      EXPECT_STREQ(s.message, r.failure);
    }
    // Checked for the failing row too, where the size has to be the one from before the level ran.
    EXPECT_EQ(static_cast<VolumeInfo*>(v1->data)->sizeAvailable, r.available);
    EXPECT_EQ(static_cast<VolumeInfo*>(v2->data)->sizeAvailable, 5u);
    clearBRISMStatus(&s);
  }
}

TEST_F(DeviceBuildC, LUNsGoToTheVolumeTheirPathNames) {
  FakeFiler ff(wbr_test::model_options("cluster"));
  const Json dump = ff.model();
  // Takes a real reply of the fake as the pattern, and the next line drops what stands before the
  // root element.
  std::string model = ff.post("<lun-get-iter/>").body;
  model = model.substr(model.find("<quoril"));
  const size_t first = model.find("<lun-info>");
  // The 11 is the length of "</lun-info>", so the entry includes its end tag.
  const std::string entry = model.substr(first, model.find("</lun-info>") + 11 - first);
  // Makes a copy of the first LUN's entry with another path; the 6 skips over "<path>". The other
  // fields stay those of the first LUN, so the entries made here differ only in the path.
  auto lun = [&](const std::string& path) {
    std::string e = entry;
    const size_t a = e.find("<path>") + 6;
    return e.replace(a, e.find("</path>") - a, path);
  };
  // The model's LUNs and three more: outside "/vol/", of a volume the tree
  // does not hold, and of "VOL1" (vol1 ignoring case).
  const std::string extra = lun("/lun/elsewhere") + lun("/vol/vol_gone/lun9") + lun("/vol/VOL1/upper");
  std::string all = model;
  // The three extra entries go in after the model's own, so the one for VOL1 is expected last
  // among vol1's LUNs.
  all.insert(all.find("</attributes-list>"), extra);
  std::vector<std::string> vol1 = Field(dump["luns"], "volume", "vol1", "path");
  vol1.push_back("/vol/VOL1/upper");
  const std::vector<std::string> vol2 = Field(dump["luns"], "volume", "vol2", "path");
  ASSERT_FALSE(vol2.empty());
  // With a path the first LUN placed ends the level.
  std::string one = model.substr(0, first) + lun("/vol/vol_gone/lun9") + lun("/vol/VOL1/upper") +
                    lun("/vol/vol1/later") + model.substr(model.find("</attributes-list>"));
  // In the second row the reply holds vol_gone, VOL1/upper and vol1/later. The first has no volume
  // in the tree and is passed over, the second is placed and ends the level, and the third must
  // not appear although its volume exists.
  const struct Row {
    const char* path;  // NULL: all
    // Refers to `all` or `one` without copying, and both live until the end of the test.
    const std::string& reply;
    std::vector<std::string> vol1, vol2;
  } rows[] = {{nullptr, all, vol1, vol2}, {"/vol/VOL1/upper", one, {"/vol/VOL1/upper"}, {}}};
  auto filer = wbr_test::NewFiler("sysc", ff.http_port(), 1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path != nullptr ? r.path : "all");
    ff.set_reply("lun-get-iter", r.reply);
    Tree tree;
    tree.d.rootVolumeName = wsistrdup(dump["system"]["root-volume"].as_string().c_str());
    BRISMStatus s = BRISM_STATUS_INIT;
    // Only these two volumes are in the tree, so LUNs of other volumes in the reply have no owner
    // and must be left out.
    for (const char* name : {"vol1", "vol2"})
      ASSERT_NE(addCompleteDeviceNode(DEVICE_KIND_VOLUME, name, nullptr, NewVolume(name, 0), &tree.d, &s), nullptr);
    buildLUNLevelCMode(filer.get(), &tree.d, r.path, &s);
    EXPECT_EQ(checkStatus(&s), 0) << s.message;
    EXPECT_EQ(Ids(ChildrenOfKind(tree.find(DEVICE_KIND_VOLUME, "vol1"), DEVICE_KIND_LUN)), r.vol1);
    EXPECT_EQ(Ids(ChildrenOfKind(tree.find(DEVICE_KIND_VOLUME, "vol2"), DEVICE_KIND_LUN)), r.vol2);
    // The flat list holds exactly the LUNs found under the two volumes, so a LUN without an owner
    // would make it too long.
    EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_LUN)).size(), r.vol1.size() + r.vol2.size()) << "no other LUN is cached";
    // The expected state is the one NewVolume gives to both volumes.
    for (DeviceNode* n : Nodes(tree.list(DEVICE_KIND_LUN)))
      EXPECT_STREQ(static_cast<LunInfo*>(n->data)->volumeState, "online") << n->ID;
    clearBRISMStatus(&s);
  }
}

}  // namespace
