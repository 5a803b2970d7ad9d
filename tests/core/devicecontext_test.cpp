// Device tree and system facts of a cache entry: defaults by mode, the
// kind lists with owners and children, placeholders, hiding and lookups.
// Ownership is checked by the sanitizer builds (every node and record
// freed exactly once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicecontext_internal.h"
#include "support/message_capture.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::MessageCapture;

// The strings are literals behind a const_cast, so the result must not be passed to freeFiler.
// Host, port and system ID turn up again in the checks of the default sysInfo.
Filer MakeFiler(int cluster) {
  Filer f{};
  f.systemId = const_cast<char*>("sys1");
  f.host = const_cast<char*>("127.0.0.1");
  f.port = 8080;
  f.clusterMode = cluster;
  return f;
}

// Records and their strings come from the wsi allocation functions because the tree frees them
// once they are added. Until then, or if the add fails, they belong to the test. The zeroed memory
// leaves the other pointers null.
VolumeInfo* NewVolume(const char* name) {
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = wsistrdup(name);
  return v;
}
// The tests also pass the path as the node's ID, as they do with the name or target string of the
// other records.
LunInfo* NewLun(const char* path) {
  auto* l = static_cast<LunInfo*>(wsicalloc(1, sizeof(LunInfo)));
  l->path = wsistrdup(path);
  return l;
}
LocalFSInfo* NewLocalFS(const char* path) {
  auto* d = static_cast<LocalFSInfo*>(wsicalloc(1, sizeof(LocalFSInfo)));
  d->absolutePath = wsistrdup(path);
  return d;
}
QuotaInfo* NewQuota(const char* target) {
  auto* q = static_cast<QuotaInfo*>(wsicalloc(1, sizeof(QuotaInfo)));
  q->quotaTarget = wsistrdup(target);
  return q;
}

// A tree with its ten lists, freed at the end of the test.
struct Tree {
  FilerDevices devices{};
  Tree() {
    BRISMStatus s = BRISM_STATUS_INIT;
    setFilerDeviceListsToDefaults(&devices, &s);
    EXPECT_FALSE(checkStatus(&s));
  }
  // Frees hidden nodes and their records as well, since hiding does not take a node out of its
  // list.
  ~Tree() { clearFilerDevices(&devices); }
  DeviceNodeList* list(int kind) { return devices.lists[kind]; }
  // Takes over the record on success. The status is local, so one failed add does not block the
  // next, and the test goes on with a null node after reporting it.
  DeviceNode* add(int kind, const char* id, DeviceNode* owner, void* record) {
    BRISMStatus s = BRISM_STATUS_INIT;
    DeviceNode* n = addCompleteDeviceNode(kind, id, owner, record, &devices, &s);
    EXPECT_NE(n, nullptr) << id;
    return n;
  }
};

// Follows the list functions that skip hidden nodes and copies the IDs, so the result stays usable
// after nodes are hidden or freed.
std::vector<std::string> VisibleIDs(DeviceNodeList* list) {
  std::vector<std::string> ids;
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p))
    ids.push_back(DeviceNodeList_getElement(p)->ID);
  return ids;
}

TEST(FilerSpecificData, DefaultsByMode) {
  struct Row {
    int cluster, major, minor;
  } rows[] = {{0, 7, 3}, {1, 8, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cluster ? "cluster mode" : "7-mode");
    Filer f = MakeFiler(r.cluster);
    FilerSpecificData d{};
    BRISMStatus s = BRISM_STATUS_INIT;
    setFilerSpecificDataToDefaults(&f, &d, &s);
    ASSERT_FALSE(checkStatus(&s));
    EXPECT_EQ(d.majorVersion, r.major);
    EXPECT_EQ(d.minorVersion, r.minor);
    EXPECT_EQ(d.microVersion, 0);
    EXPECT_EQ(d.isClustered, r.cluster);
    EXPECT_EQ(d.versionText, nullptr);
    EXPECT_EQ(d.maxVolumes, 200);
    EXPECT_EQ(d.maxLUNs, 1048);
    // Compares nine int32 fields in one go, starting at raid0MinSize. They must stay adjacent and
    // in this order: a field put between them would break the check.
    const int32_t raid[9] = {1, 0, 0, 2, 0, 0, 3, 0, 0};
    EXPECT_EQ(0, memcmp(&d.raid0MinSize, raid, sizeof raid)) << "the nine sizes are one run";
    ASSERT_NE(d.sysInfo, nullptr);
    EXPECT_EQ(d.sysInfo->valid, 0u);
    EXPECT_STREQ(d.sysInfo->model, "unknown");
    EXPECT_STREQ(d.sysInfo->systemId, "sys1");
    EXPECT_STREQ(d.sysInfo->host, "127.0.0.1");
    EXPECT_EQ(d.sysInfo->port, 8080);
    ASSERT_NE(d.cfStatus, nullptr);
    EXPECT_EQ(d.cfStatus->enabled, 0u);
    EXPECT_STREQ(d.cfStatus->state, "ERROR");

    // Clearing frees the owned parts; only the defaults make placeholders.
    d.versionText = wsistrdup("8.1.2");
    d.licensedServices = WSIList_new();
    // The elements are allocated strings too, because clearing the record frees them along with
    // the list.
    WSIList_append(d.licensedServices, wsistrdup("nfs"));
    clearFilerSpecificData(&d);
    EXPECT_EQ(d.sysInfo, nullptr);
    EXPECT_EQ(d.cfStatus, nullptr);
    EXPECT_EQ(d.licensedServices, nullptr);
    EXPECT_EQ(d.versionText, nullptr);
    // Clearing is given no Filer, so it relies on isClustered in the record to choose between 7
    // and 8.
    EXPECT_EQ(d.majorVersion, r.major) << "scalars follow the record's own flag";
  }
}

TEST(DeviceTree, KindsWithoutChildKindHaveNoChildrenList) {
  Tree t;
  for (int kind = 0; kind < DEVICE_KIND_COUNT; ++kind) {
    BRISMStatus s = BRISM_STATUS_INIT;
    DeviceNode* n = addNamedDeviceNode(kind, "x", nullptr, &t.devices, &s);
    ASSERT_NE(n, nullptr) << kind;
    // The childKind entry in the context table alone decides whether a node gets a children list;
    // code that walks children must expect null.
    EXPECT_EQ(n->children != nullptr, gDeviceContexts[kind].childKind != DEVICE_KIND_NONE) << kind;
    EXPECT_EQ(n->context, &gDeviceContexts[kind]);
    EXPECT_EQ(DeviceNodeList_getLength(t.list(kind)), 1u) << "a placeholder lands in its kind's list";
    hideDeviceNode(n);  // skips the children step for kinds without one
  }
}

TEST(DeviceTree, HidingAVolumeHidesWhatHangsBelowIt) {
  Tree t;
  VolumeInfo* v1 = NewVolume("vol1");
  DeviceNode* vol = t.add(DEVICE_KIND_VOLUME, v1->name, nullptr, v1);
  VolumeInfo* v2 = NewVolume("vol2");
  DeviceNode* other = t.add(DEVICE_KIND_VOLUME, v2->name, nullptr, v2);
  LunInfo* lun = NewLun("/vol/vol1/lun0");
  t.add(DEVICE_KIND_LUN, lun->path, vol, lun);
  LocalFSInfo* dir = NewLocalFS("/vol/vol1/q1");
  DeviceNode* dirNode = t.add(DEVICE_KIND_LOCALFS, dir->absolutePath, vol, dir);
  QuotaInfo* quota = NewQuota("/vol/vol1/q1");
  t.add(DEVICE_KIND_QUOTA, quota->quotaTarget, vol, quota);
  // The share hangs below the file system, not directly below the volume, so hiding the volume has
  // to go down two levels to reach it.
  ShareInfo* share = newShareInfo("share1", "/vol/vol1/q1", 0);
  t.add(DEVICE_KIND_SHARE, share->name, dirNode, share);
  // The share is not counted here because it is a child of dirNode.
  EXPECT_EQ(DeviceNodeList_getLength(vol->children), 3u) << "LUN, file system and quota";

  // This volume has no owner, so the call must cope with a null one.
  orphanDeviceNode(vol);
  hideDeviceNode(vol);
  EXPECT_EQ(vol->type, DEVICE_NODE_HIDDEN);
  // The ID is replaced by a fixed marker, so neither the old name nor a pointer into the record
  // should be expected in a hidden node.
  EXPECT_STREQ(vol->ID, ">>Deleted Node<<");
  EXPECT_EQ(findDeviceNodeByID("vol1", t.list(DEVICE_KIND_VOLUME)), nullptr);
  EXPECT_EQ(findDeviceNodeByID("/vol/vol1/lun0", t.list(DEVICE_KIND_LUN)), nullptr);
  EXPECT_EQ(findDeviceNodeByID("/vol/vol1/q1", t.list(DEVICE_KIND_LOCALFS)), nullptr);
  EXPECT_EQ(findDeviceNodeByID("/vol/vol1/q1", t.list(DEVICE_KIND_QUOTA)), nullptr);
  EXPECT_EQ(findDeviceNodeByID("share1", t.list(DEVICE_KIND_SHARE)), nullptr);
  EXPECT_EQ(findDeviceNodeByID("VOL2", t.list(DEVICE_KIND_VOLUME)), other) << "ignoring case";

  // Hidden nodes stay in their lists until the tree is freed.
  for (int kind : {DEVICE_KIND_LUN, DEVICE_KIND_LOCALFS, DEVICE_KIND_QUOTA, DEVICE_KIND_SHARE}) {
    EXPECT_EQ(DeviceNodeList_getFirst(t.list(kind)), nullptr) << kind;
    EXPECT_EQ(DeviceNodeList_getLength(t.list(kind)), 0u) << kind;
    // The two lengths differ on purpose: DeviceNodeList_getLength counts visible nodes,
    // WSIList_getLength every node still held, so 0 and 1 belong together here.
    EXPECT_EQ(WSIList_getLength(t.list(kind)->nodes), 1u) << kind;
  }
  EXPECT_EQ(VisibleIDs(t.list(DEVICE_KIND_VOLUME)), std::vector<std::string>{"vol2"});
}

TEST(DeviceTree, OwnersListOnlyTheKindsTheyList) {
  Tree t;
  BRISMStatus s = BRISM_STATUS_INIT;
  DeviceNode* aggr = addNamedDeviceNode(DEVICE_KIND_AGGREGATE, "aggr0", nullptr, &t.devices, &s);
  ASSERT_NE(aggr, nullptr);
  // A volume records its aggregate but is not among the aggregate's children.
  DeviceNode* vol = t.add(DEVICE_KIND_VOLUME, "vol1", aggr, NewVolume("vol1"));
  EXPECT_EQ(vol->owner, aggr);
  EXPECT_EQ(DeviceNodeList_getLength(aggr->children), 0u);
  // As the aggregate does not list its volumes, they are found by searching the volume list for
  // nodes with this owner.
  EXPECT_EQ(findFirstDeviceNodeByOwner(aggr, t.list(DEVICE_KIND_VOLUME)), vol);
  // Moving a LUN between volumes moves it between children lists.
  DeviceNode* vol2 = t.add(DEVICE_KIND_VOLUME, "vol2", nullptr, NewVolume("vol2"));
  DeviceNode* lun = t.add(DEVICE_KIND_LUN, "/vol/vol1/l", vol, NewLun("/vol/vol1/l"));
  // Updates three places that must agree: the old owner's children, the new owner's children and
  // the node's owner pointer.
  ASSERT_EQ(resetDeviceNodeOwner(lun, vol2), 1);
  EXPECT_EQ(DeviceNodeList_getLength(vol->children), 0u);
  EXPECT_EQ(DeviceNodeList_getLength(vol2->children), 1u);
  EXPECT_EQ(lun->owner, vol2);
}

TEST(DeviceTree, IterationStaysValidWhileHidingPassedNodes) {
  Tree t;
  DeviceNodeList* luns = t.list(DEVICE_KIND_LUN);
  for (const char* p : {"/vol/v/a", "/vol/v/b", "/vol/v/c", "/vol/v/d"}) t.add(DEVICE_KIND_LUN, p, nullptr, NewLun(p));
  std::vector<std::string> seen;
  // The next step starts from a node that may just have been hidden. This works because hiding
  // leaves the node linked in the list.
  for (WSIList* p = DeviceNodeList_getFirst(luns); p != nullptr; p = DeviceNodeList_getNext(luns, p)) {
    DeviceNode* n = DeviceNodeList_getElement(p);
    seen.push_back(n->ID);
    // Hides the first and third node after their IDs were noted, so all four are seen but only b
    // and d stay visible.
    if (seen.size() % 2 == 1) hideDeviceNode(n);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/vol/v/a", "/vol/v/b", "/vol/v/c", "/vol/v/d"}));
  EXPECT_EQ(VisibleIDs(luns), (std::vector<std::string>{"/vol/v/b", "/vol/v/d"}));
  // The first raw element is a, which the loop hid.
  EXPECT_EQ(hasInvisibleNode(WSIList_getFirst(luns->nodes)), 1);
  // The first visible match wins among IDs that differ only in case.
  DeviceNode* upper = t.add(DEVICE_KIND_LUN, "/VOL/V/B", nullptr, NewLun("/VOL/V/B"));
  EXPECT_NE(findDeviceNodeByID("/vol/V/b", luns), upper);
}

TEST(DeviceTree, PlaceholderBecomesCompleteAndWarnsOncePerFlag) {
  MessageCapture cap;
  Tree t;
  BRISMStatus s = BRISM_STATUS_INIT;
  DeviceNode* n = addNamedDeviceNode(DEVICE_KIND_VOLUME, "vol9", nullptr, &t.devices, &s);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->type, DEVICE_NODE_NAMED);
  EXPECT_EQ(n->visible, 1);

  // The flag belongs to the caller and must start at 0. The first call warns and sets it, the
  // second stays silent, and the new flag below allows one more warning: two in all for three
  // calls.
  int32_t warned = 0;
  EXPECT_EQ(checkNodeIsString(n, &warned, "VolumeInfo:"), 1);
  EXPECT_EQ(checkNodeIsString(n, &warned, "VolumeInfo:"), 1);
  int32_t fresh = 0;
  EXPECT_EQ(checkNodeIsString(n, &fresh, "LunInfo:"), 1);
  EXPECT_EQ(cap.warnings(), (std::vector<std::string>{"One or more nodes not populated correctly.",
                                                      "One or more nodes not populated correctly."}));
  // The label passed as third argument tells the two warnings apart; one of them was logged for
  // LunInfo.
  EXPECT_EQ(cap.warnings("LunInfo:").size(), 1u);

  // The placeholder's own name copy is freed; the ID now points into the record.
  VolumeInfo* v = NewVolume("vol9");
  resetDeviceNodeData(n, DEVICE_KIND_VOLUME, v->name, v);
  // Compares pointers, not text: the ID is no copy, so the record's name must not be freed or
  // replaced while the node uses it.
  EXPECT_EQ(n->ID, v->name);
  // With a record attached the node is no longer just a name, so the check returns 0.
  EXPECT_EQ(checkNodeIsString(n, &fresh, "VolumeInfo:"), 0);
  EXPECT_EQ(findDeviceNodeByID("VOL9", t.list(DEVICE_KIND_VOLUME)), n);
}

TEST(DeviceTree, FailedStatusAddsNothing) {
  Tree t;
  BRISMStatus s = BRISM_STATUS_INIT;
  // Fails the status by hand. Both adds must then do nothing and keep this first message instead
  // of writing their own.
  setBRISMStatus(&s, 0, "earlier failure");
  VolumeInfo* v = NewVolume("vol1");
  EXPECT_EQ(addCompleteDeviceNode(DEVICE_KIND_VOLUME, v->name, nullptr, v, &t.devices, &s), nullptr);
  EXPECT_EQ(addNamedDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, &t.devices, &s), nullptr);
  EXPECT_STREQ(s.message, "earlier failure");
  EXPECT_EQ(WSIList_getLength(t.list(DEVICE_KIND_VOLUME)->nodes), 0u);
  // The refused add did not take the record, so the tree's destructor will not free it.
  freeVolume(v);  // still the caller's
  clearBRISMStatus(&s);
}

}  // namespace
