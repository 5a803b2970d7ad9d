// The 7-mode device-tree build against the fake storage system's model of
// a whole system: the tree's shape (links, placeholders, placement) and
// what a failure at each level leaves behind; the share placement over a
// hand-built tree.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "devicebuild_internal.h"
#include "devicebuild_support.h"
#include "devicecontext_internal.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::Json;
using wbr_test::MessageCapture;

using build_test::Ids;
using build_test::Nodes;
using build_test::Tree;

std::vector<std::string> Ids(const std::vector<const Json*>& objects, const std::string& key) {
  std::vector<std::string> ids;
  for (const Json* o : objects) ids.push_back((*o)[key].as_string());
  return ids;
}
std::vector<const Json*> Where(const Json& list, const std::string& key, const std::string& value) {
  std::vector<const Json*> out;
  for (const Json& o : list.items)
    if (o[key].as_string() == value) out.push_back(&o);
  return out;
}

using build_test::Always;
using build_test::Outcome;

class DeviceBuild7 : public build_test::QuickPolls {};

Outcome Build(FakeFiler& ff, Tree& tree) { return build_test::Build(ff.http_port(), 0, tree); }

// The model's reply to a request, as a whole document to script.
std::string ModelReply(FakeFiler& ff, const std::string& api_xml) {
  std::string body = ff.post(api_xml).body;
  return body.substr(body.find("<quoril"));
}
// The reply with the first match of `pattern` replaced.
std::string Edited(const std::string& reply, const std::string& pattern, const std::string& with) {
  std::string out = std::regex_replace(reply, std::regex(pattern), with, std::regex_constants::format_first_only);
  EXPECT_TRUE(out != reply) << "no match: " << pattern;
  return out;
}
// One entry (child element `tag` whose `key` child reads `name`), any
// content in between but no nested entry of the same tag.
std::string Entry(const std::string& tag, const std::string& key, const std::string& name) {
  return "<" + tag + "><" + key + ">" + name + "</" + key + ">(?:(?!</" + tag + ">).)*</" + tag + ">";
}

// The volume a 7-mode share lies in: "/vol/V/..." names it, any other path
// lies in the root volume.
std::string ShareVolume(const std::string& path, const std::string& root) {
  if (path.rfind("/vol/", 0) != 0) return root;
  std::string rest = path.substr(5);
  return rest.substr(0, rest.find('/'));
}

TEST_F(DeviceBuild7, TheTreeOfAWholeSystem) {
  FakeFiler ff(wbr_test::model_options("7"));
  const Json dump = ff.model();
  Tree tree;
  Outcome run = Build(ff, tree);
  ASSERT_EQ(run.rc, 0) << run.message;
  EXPECT_TRUE(run.ok);
  const std::string root = dump["system"]["root-volume"].as_string();
  EXPECT_STREQ(tree.d.rootVolumeName, root.c_str());
  EXPECT_EQ(std::string(tree.d.iscsiNodeName), dump["system"]["iscsi-node-name"].as_string());
  EXPECT_EQ(tree.d.iscsiNodeState, 5);

  // Aggregate > plex > RAID group > disk through children lists, every
  // node filled.
  std::vector<std::string> aggregates;
  for (const Json& a : dump["aggregates"].items) aggregates.push_back(a["name"].as_string());
  ASSERT_EQ(Ids(tree.list(DEVICE_KIND_AGGREGATE)), aggregates);
  for (DeviceNode* a : Nodes(tree.list(DEVICE_KIND_AGGREGATE))) {
    SCOPED_TRACE(a->ID);
    EXPECT_EQ(a->type, DEVICE_KIND_AGGREGATE);
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(Ids(a->children), Ids(Where(dump["plexes"], "aggregate", a->ID), "name"));
    for (DeviceNode* p : Nodes(a->children)) {
      EXPECT_EQ(p->type, DEVICE_KIND_PLEX);
      EXPECT_EQ(p->owner, a);
      EXPECT_EQ(Ids(p->children), Ids(Where(dump["raid-groups"], "plex", p->ID), "name"));
      for (DeviceNode* g : Nodes(p->children)) {
        EXPECT_EQ(g->type, DEVICE_KIND_RAID);
        EXPECT_EQ(g->owner, p);
        EXPECT_EQ(Ids(g->children), Ids(Where(dump["disks"], "raid-group", g->ID), "name"));
        for (DeviceNode* d : Nodes(g->children)) {
          EXPECT_EQ(d->type, DEVICE_KIND_DISK);
          EXPECT_EQ(d->owner, g);
        }
      }
    }
  }
  // Every disk has a node; those in no RAID group (spares, broken) stand at
  // the top level.
  EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_DISK)).size(), dump["disks"].size());
  for (const Json& d : dump["disks"].items) {
    DeviceNode* node = findDeviceNodeByID(d["name"].as_string().c_str(), tree.list(DEVICE_KIND_DISK));
    ASSERT_NE(node, nullptr) << d["name"].as_string();
    EXPECT_EQ(node->type, DEVICE_KIND_DISK);
    if (d["raid-group"].is_null()) {
      EXPECT_EQ(node->owner, nullptr) << d["name"].as_string();
    }
  }

  // Volumes owned by their aggregate (a traditional one by the aggregate of
  // its own name) but not among its children; LUNs, then the volume's root
  // file system, in the volume's children; shares under the file system.
  std::map<std::string, std::vector<std::string>> shares_of;
  for (const Json& s : dump["cifs-shares"].items)
    shares_of[ShareVolume(s["mount-point"].as_string(), root)].push_back(s["share-name"].as_string());
  for (const Json& x : dump["nfs-exports"].items)
    shares_of[ShareVolume(x["pathname"].as_string(), root)].push_back(x["pathname"].as_string());
  ASSERT_EQ(Nodes(tree.list(DEVICE_KIND_VOLUME)).size(), dump["volumes"].size());
  for (const Json& v : dump["volumes"].items) {
    const std::string name = v["name"].as_string();
    SCOPED_TRACE(name);
    DeviceNode* node = findDeviceNodeByID(name.c_str(), tree.list(DEVICE_KIND_VOLUME));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->owner, nullptr);
    const std::string aggregate = v["containing-aggregate"].is_null() ? name : v["containing-aggregate"].as_string();
    EXPECT_EQ(std::string(node->owner->ID), aggregate);
    std::vector<std::string> children = Ids(Where(dump["luns"], "volume", name), "path");
    children.push_back("/vol/" + name);
    EXPECT_EQ(Ids(node->children), children);
    DeviceNode* fs = findDeviceNodeByID(("/vol/" + name).c_str(), tree.list(DEVICE_KIND_LOCALFS));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->owner, node);
    EXPECT_EQ(Ids(fs->children), shares_of[name]);
  }
  EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_LUN)).size(), dump["luns"].size());
  EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_SHARE)).size(), dump["cifs-shares"].size() + dump["nfs-exports"].size());
  // Initiator groups at the top level, filled; no quotas in 7-mode.
  std::vector<std::string> groups;
  for (const Json& g : dump["igroups"].items) groups.push_back(g["initiator-group-name"].as_string());
  EXPECT_EQ(Ids(tree.list(DEVICE_KIND_IGROUP)), groups);
  for (DeviceNode* g : Nodes(tree.list(DEVICE_KIND_IGROUP))) {
    EXPECT_EQ(g->type, DEVICE_KIND_IGROUP) << g->ID;
    EXPECT_EQ(g->owner, nullptr);
  }
  EXPECT_TRUE(Nodes(tree.list(DEVICE_KIND_QUOTA)).empty());
}

// ---- A failure at one level ----

// Visible nodes per kind, and those that still hold only their name.
struct Counts {
  std::map<int, size_t> nodes, named;
};
Counts Count(const Tree& tree) {
  Counts c;
  for (int k = 0; k < DEVICE_KIND_COUNT; ++k)
    for (DeviceNode* n : Nodes(tree.list(k))) {
      ++c.nodes[k];
      if (n->type == DEVICE_NODE_NAMED) ++c.named[k];
    }
  return c;
}

struct LevelCase {
  const char* what;
  // Scripts the fake; returns nothing.
  std::function<void(FakeFiler&)> script;
  // The run fails (only the bulk fetch may fail it).
  bool fails;
  // The warning text posted for the level's failure ("" none expected).
  std::string warning;
  std::function<void(const Tree&, const Json&)> check;
};

TEST_F(DeviceBuild7, AFailureAtOneLevelKeepsTheTreeBuiltSoFar) {
  using C = Counts;
  const std::vector<LevelCase> cases = {
      {"an aggregate without plexes: later aggregates are not named, nothing is filled",
       [](FakeFiler& ff) {
         std::string reply = ModelReply(ff, "<aggr-list-info><verbose>true</verbose></aggr-list-info>");
         ff.set_reply("aggr-list-info",
                      Edited(reply, "(<aggr-info><name>aggr1</name>(?:(?!<plexes>).)*)<plexes>.*?</plexes>", "$1"));
       },
       false, "Device Proccessor: Failed to identify aggregate plexes",
       [](const Tree& t, const Json&) {
         C c = Count(t);
         EXPECT_EQ(Ids(t.list(DEVICE_KIND_AGGREGATE)), (std::vector<std::string>{"aggr0", "aggr1"}));
         EXPECT_EQ(c.named[DEVICE_KIND_AGGREGATE], 2u);
         EXPECT_EQ(c.named[DEVICE_KIND_DISK], c.nodes[DEVICE_KIND_DISK]);  // only aggr0's, unfilled
         for (int k : {DEVICE_KIND_VOLUME, DEVICE_KIND_LUN, DEVICE_KIND_LOCALFS, DEVICE_KIND_SHARE})
           EXPECT_EQ(c.nodes[k], 0u) << k;
         EXPECT_EQ(c.named[DEVICE_KIND_IGROUP], 0u);  // filled before the hierarchy
         EXPECT_NE(t.d.rootVolumeName, nullptr);
       }},
      {"a RAID group without disks: the naming stops there, nothing below or after it",
       [](FakeFiler& ff) {
         std::string reply = ModelReply(ff, "<aggr-list-info><verbose>true</verbose></aggr-list-info>");
         ff.set_reply("aggr-list-info", Edited(reply, "<disks>.*?</disks>", ""));
       },
       false, "Device Proccessor: Failed to identify RAID Disks",
       [](const Tree& t, const Json&) {
         C c = Count(t);
         for (int k : {DEVICE_KIND_AGGREGATE, DEVICE_KIND_PLEX, DEVICE_KIND_RAID}) {
           EXPECT_EQ(c.nodes[k], 1u) << k;
           EXPECT_EQ(c.named[k], 1u) << k;
         }
         for (int k : {DEVICE_KIND_DISK, DEVICE_KIND_VOLUME, DEVICE_KIND_LOCALFS, DEVICE_KIND_SHARE})
           EXPECT_EQ(c.nodes[k], 0u) << k;
       }},
      {"an aggregate the reader cannot make: the levels below it are filled, no volumes",
       [](FakeFiler& ff) {
         std::string reply = ModelReply(ff, "<aggr-list-info><verbose>true</verbose></aggr-list-info>");
         ff.set_reply("aggr-list-info",
                      Edited(reply, "(<aggr-info><name>aggr1</name>(?:(?!</aggr-info>).)*?)<mirror-status>[^<]*</mirror-status>",
                             "$1"));
       },
       false, "Device Proccessor: Failed to locate aggregate while building device tree",
       [](const Tree& t, const Json&) {
         C c = Count(t);
         // The filling stops at it: the aggregates after it stay unfilled too.
         std::vector<int> types;
         for (DeviceNode* a : Nodes(t.list(DEVICE_KIND_AGGREGATE))) types.push_back(a->type);
         std::vector<int> expected(c.nodes[DEVICE_KIND_AGGREGATE], DEVICE_NODE_NAMED);
         expected.at(0) = DEVICE_KIND_AGGREGATE;
         EXPECT_EQ(Ids(t.list(DEVICE_KIND_AGGREGATE)).at(1), "aggr1");
         EXPECT_EQ(types, expected);
         for (int k : {DEVICE_KIND_DISK, DEVICE_KIND_RAID, DEVICE_KIND_PLEX}) {
           EXPECT_GT(c.nodes[k], 0u) << k;
           EXPECT_EQ(c.named[k], 0u) << k;
         }
         for (int k : {DEVICE_KIND_VOLUME, DEVICE_KIND_LUN, DEVICE_KIND_LOCALFS, DEVICE_KIND_SHARE})
           EXPECT_EQ(c.nodes[k], 0u) << k;
         EXPECT_NE(t.d.rootVolumeName, nullptr);
       }},
      {"a RAID member missing from the disk list stays a placeholder",
       [](FakeFiler& ff) {
         ff.set_reply("disk-list-info",
                      Edited(ModelReply(ff, "<disk-list-info/>"), Entry("disk-detail-info", "name", "0a.16"), ""));
       },
       false, "",
       [](const Tree& t, const Json& dump) {
         DeviceNode* disk = findDeviceNodeByID("0a.16", t.list(DEVICE_KIND_DISK));
         ASSERT_NE(disk, nullptr);
         EXPECT_EQ(disk->type, DEVICE_NODE_NAMED);
         EXPECT_EQ(Count(t).named[DEVICE_KIND_DISK], 1u);
         // Its group rolls up the disks that have records.
         const std::string group = dump["disks"].find("name", "0a.16")->get("raid-group")->as_string();
         DeviceNode* g = findDeviceNodeByID(group.c_str(), t.list(DEVICE_KIND_RAID));
         ASSERT_NE(g, nullptr);
         ASSERT_EQ(g->type, DEVICE_KIND_RAID);
         EXPECT_EQ(static_cast<RAIDInfo*>(g->data)->diskCount, Where(dump["disks"], "raid-group", group).size() - 1);
         EXPECT_EQ(Count(t).nodes[DEVICE_KIND_SHARE], dump["cifs-shares"].size() + dump["nfs-exports"].size());
       }},
      {"a failing iSCSI node name leaves it none, the rest unchanged",
       [](FakeFiler& ff) { ff.fail_times("iscsi-node-get-name", 13005, "Unable to find API: iscsi-node-get-name"); },
       false, "Filer return: Unable to find API: iscsi-node-get-name",
       [](const Tree& t, const Json& dump) {
         EXPECT_EQ(t.d.iscsiNodeName, nullptr);
         EXPECT_EQ(t.d.iscsiNodeState, 5);
         EXPECT_EQ(Count(t).nodes[DEVICE_KIND_SHARE], dump["cifs-shares"].size() + dump["nfs-exports"].size());
       }},
      {"a group the reader cannot make stops the groups' filling, not the build",
       [](FakeFiler& ff) {
         ff.set_reply("igroup-list-info",
                      Edited(ModelReply(ff, "<igroup-list-info/>"), "<initiator-group-type>[^<]*</initiator-group-type>", ""));
       },
       false, "Device Proccessor: Failed to locate igroup while building device tree",
       [](const Tree& t, const Json& dump) {
         C c = Count(t);
         EXPECT_EQ(c.named[DEVICE_KIND_IGROUP], dump["igroups"].size());
         EXPECT_EQ(c.nodes[DEVICE_KIND_LUN], dump["luns"].size());
         EXPECT_EQ(c.nodes[DEVICE_KIND_SHARE], dump["cifs-shares"].size() + dump["nfs-exports"].size());
       }},
      {"a LUN entry without a uuid: volumes stay, LUNs and the levels after them are missing",
       [](FakeFiler& ff) {
         ff.set_reply("lun-list-info", Edited(ModelReply(ff, "<lun-list-info/>"),
                                              "(<lun-info><path>/vol/vol2/lun0</path>(?:(?!</lun-info>).)*?)"
                                              "<uuid>[^<]*</uuid>",
                                              "$1"));
       },
       false, "Insufficient memory",
       [](const Tree& t, const Json& dump) {
         C c = Count(t);
         EXPECT_EQ(c.nodes[DEVICE_KIND_VOLUME], dump["volumes"].size());
         EXPECT_LT(c.nodes[DEVICE_KIND_LUN], dump["luns"].size());
         EXPECT_EQ(c.nodes[DEVICE_KIND_LOCALFS], 0u);
         EXPECT_EQ(c.nodes[DEVICE_KIND_SHARE], 0u);
         EXPECT_NE(t.d.rootVolumeName, nullptr);
       }},
      {"shares that cannot be read: the file systems stay",
       [](FakeFiler& ff) { ff.fail_times("cifs-share-list-iter-start", 13005, "Unable to find API"); },
       false, "Filer return: Unable to find API",
       [](const Tree& t, const Json& dump) {
         C c = Count(t);
         EXPECT_EQ(c.nodes[DEVICE_KIND_LOCALFS], dump["volumes"].size());
         EXPECT_EQ(c.nodes[DEVICE_KIND_SHARE], 0u);
       }},
      {"a failed bulk fetch fails the run and clears the tree",
       [](FakeFiler& ff) { ff.fail_times("lun-stats-list-info", 13005, "Unable to find API"); }, true,
       "Filer return: Unable to find API",
       [](const Tree& t, const Json&) {
         for (int k = 0; k < DEVICE_KIND_COUNT; ++k) EXPECT_EQ(t.d.lists[k], nullptr) << k;
         EXPECT_EQ(t.d.rootVolumeName, nullptr);
       }},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFiler ff(wbr_test::model_options("7"));
    const Json dump = ff.model();
    c.script(ff);
    MessageCapture cap;
    Tree tree;
    Outcome run = Build(ff, tree);
    EXPECT_EQ(run.rc != 0, c.fails);
    EXPECT_EQ(run.ok, !c.fails) << run.message;
    if (!c.warning.empty()) {
      bool posted = false;
      for (const std::string& w : cap.warnings("BRISMStatus")) posted = posted || w.find(c.warning) != std::string::npos;
      EXPECT_TRUE(posted) << c.warning;
    }
    c.check(tree, dump);
  }
}

// ---- Share placement ----

// Work on a thread of its own, joined at the end of the scope.
// finished() waits for it within a bound, so that a deadlock on the cache
// lock fails the test (the caller then lets go of the lock) instead of
// hanging it.
class Background {
 public:
  explicit Background(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          std::lock_guard<std::mutex> l(mu_);
          done_ = true;
          cv_.notify_all();
        }) {}
  ~Background() { thread_.join(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool finished() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(120), [&] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is made
};


// A volume record of the given name, as the tree holds it.
VolumeInfo* NewVolume(const char* name, const char* uuid) {
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup(name);
  v->uuid = wsistrdup(uuid);
  v->state = wsistrdup("online");
  v->junctionPath = wsistrdup((std::string("/vol/") + name).c_str());  // a qtree needs one
  v->snapshots = WSIList_new();
  v->plexNames = WSIList_new();
  return v;
}

TEST_F(DeviceBuild7, EachShareGoesToTheFirstFileSystemThatHoldsItAndNeverToTheCache) {
  FakeFiler ff(wbr_test::model_options("7"));
  const Json dump = ff.model();
  // Both file systems of vol1 hold every share of vol1; shares of other
  // volumes fit none and are dropped. Rows: the order of the file systems.
  const std::vector<std::vector<const char*>> orders = {{nullptr, "q1"}, {"q1", nullptr}};
  std::vector<std::string> vol1;
  for (const Json& s : dump["cifs-shares"].items)
    if (ShareVolume(s["mount-point"].as_string(), "vol0") == "vol1") vol1.push_back(s["share-name"].as_string());
  for (const Json& x : dump["nfs-exports"].items)
    if (ShareVolume(x["pathname"].as_string(), "vol0") == "vol1") vol1.push_back(x["pathname"].as_string());
  wbr_test::HeldCache cache;
  auto filer = wbr_test::NewFiler("sys7", ff.http_port());
  for (const auto& order : orders) {
    SCOPED_TRACE(order[0] == nullptr ? "root first" : "qtree first");
    BRISMStatus s = BRISM_STATUS_INIT;
    Tree tree;
    DeviceNode* volume =
        addCompleteDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, NewVolume("vol1", "u-1"), &tree.d, &s);
    ASSERT_NE(volume, nullptr);
    std::vector<DeviceNode*> fs;
    for (const char* qtree : order) {
      LocalFSInfo* info = newLocalFSInfo(qtree, static_cast<VolumeInfo*>(volume->data));
      ASSERT_NE(info, nullptr);
      fs.push_back(addCompleteDeviceNode(DEVICE_KIND_LOCALFS, info->absolutePath, volume, info, &tree.d, &s));
    }
    // The placement runs while the cache lock is held, as a share update
    // runs it, and the tree has no root volume name: it must finish
    // without the lock.
    ASSERT_NE(FilerCache_lockEntry(filer.get(), &s), nullptr);
    {
      Background placing([&] { buildShareTree(filer.get(), &tree.d, nullptr, &s); });
      EXPECT_TRUE(placing.finished()) << "the placement waits for the cache lock";
      FilerCache_releaseEntry(filer.get());
    }
    EXPECT_EQ(checkStatus(&s), 0) << (s.message ? s.message : "");
    EXPECT_EQ(Ids(fs[0]->children), vol1);
    EXPECT_TRUE(Nodes(fs[1]->children).empty());
    EXPECT_EQ(Nodes(tree.list(DEVICE_KIND_SHARE)).size(), vol1.size());
    clearBRISMStatus(&s);
  }
}

// A synchronous add runs the whole build with the cache lock held: nothing
// in it may reach for that lock again.
TEST_F(DeviceBuild7, ASynchronousAddBuildsTheWholeTreeUnderTheCacheLock) {
  FakeFiler ff(wbr_test::model_options("7"));
  const Json dump = ff.model();
  wbr_test::HeldCache cache;
  auto filer = wbr_test::NewFiler("sys7", ff.http_port());
  BRISMStatus s = BRISM_STATUS_INIT;
  {
    Background adding([&] { FilerCache_addEntry(filer.get(), 1, &s); });
    EXPECT_TRUE(adding.finished()) << "the build waits for the cache lock its caller holds";
  }
  EXPECT_EQ(checkStatus(&s), 0) << (s.message ? s.message : "");
  clearBRISMStatus(&s);
  CachedFiler* entry = FilerCache_lockEntry(filer.get(), &s);
  ASSERT_NE(entry, nullptr) << (s.message ? s.message : "");
  FilerDevices* tree = &entry->devices;
  EXPECT_EQ(DeviceNodeList_getLength(tree->lists[DEVICE_KIND_VOLUME]), dump["volumes"].size());
  EXPECT_EQ(DeviceNodeList_getLength(tree->lists[DEVICE_KIND_LUN]), dump["luns"].size());
  EXPECT_EQ(DeviceNodeList_getLength(tree->lists[DEVICE_KIND_SHARE]),
            dump["cifs-shares"].size() + dump["nfs-exports"].size());
  FilerCache_releaseEntry(filer.get());
}

// ---- Local file systems ----

int Stop(BRISMStatus*) { return 0; }

TEST_F(DeviceBuild7, AStoppedFanOutBuildsNoFileSystemAndFailsTheLevel) {
  // A cluster-mode system asks for each volume's qtrees, so the fan-out is
  // still at work when the continue callback first answers 0.
  FakeFiler ff(wbr_test::model_options("cluster"));
  ff.add_script(R"({"api": "qtree-list-iter", "hold": true, "steps": [{"delay": 0.3}]})");
  auto filer = wbr_test::NewFiler("sysc", ff.http_port(), 1);
  const std::vector<std::pair<KAPIContinueFn, const char*>> rows = {{Always, nullptr},
                                                                    {Stop, "KAPI Blaster: Monitor Filer Cache Setting disabled"}};
  for (const auto& [cont, failure] : rows) {
    SCOPED_TRACE(failure != nullptr ? "stopped" : "running");
    Tree tree;
    BRISMStatus s = BRISM_STATUS_INIT;
    for (const char* name : {"vol1", "vol2"})
      ASSERT_NE(addCompleteDeviceNode(DEVICE_KIND_VOLUME, name, nullptr, NewVolume(name, name), &tree.d, &s), nullptr);
    buildDirLevel(filer.get(), &tree.d, cont, &s);
    if (failure == nullptr) {
      EXPECT_EQ(checkStatus(&s), 0) << (s.message ? s.message : "");
      EXPECT_FALSE(Nodes(tree.list(DEVICE_KIND_LOCALFS)).empty());
      for (DeviceNode* fs : Nodes(tree.list(DEVICE_KIND_LOCALFS)))
        EXPECT_EQ(fs->owner, findDeviceNodeByID(static_cast<LocalFSInfo*>(fs->data)->volume->name,
                                                tree.list(DEVICE_KIND_VOLUME)));
    } else {
      EXPECT_STREQ(s.message, failure);
      EXPECT_TRUE(Nodes(tree.list(DEVICE_KIND_LOCALFS)).empty());
    }
    clearBRISMStatus(&s);
  }
}

}  // namespace
