// Pieces of the device-tree build tests: a tree of its own, its visible
// nodes and their IDs, the check that a tree is whole, and a whole build
// against a storage system with its outcome.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicebuild_internal.h"
#include "devicecontext_internal.h"
#include "support/cache_harness.h"
#include "time_seam_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace build_test {

// A device tree with its ten kind lists, freed at the end.
struct Tree {
  FilerDevices d{};
  Tree() {
    BRISMStatus s = BRISM_STATUS_INIT;
    setFilerDeviceListsToDefaults(&d, &s);
  }
  ~Tree() { clearFilerDevices(&d); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  DeviceNodeList* list(int kind) const { return d.lists[kind]; }
  DeviceNode* find(int kind, const std::string& id) const { return findDeviceNodeByID(id.c_str(), list(kind)); }
};

inline std::vector<DeviceNode*> Nodes(DeviceNodeList* list) {
  std::vector<DeviceNode*> out;
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p))
    out.push_back(DeviceNodeList_getElement(p));
  return out;
}
inline std::vector<std::string> Ids(const std::vector<DeviceNode*>& nodes) {
  std::vector<std::string> ids;
  for (DeviceNode* n : nodes) ids.push_back(n->ID != nullptr ? n->ID : "(null)");
  return ids;
}
inline std::vector<std::string> Ids(DeviceNodeList* list) { return Ids(Nodes(list)); }

// The text of a complete node's record that keys it.
inline const char* KeyOf(const DeviceNode* n) {
  switch (n->type) {
    case DEVICE_KIND_DISK: return static_cast<DiskInfo*>(n->data)->name;
    case DEVICE_KIND_RAID: return static_cast<RAIDInfo*>(n->data)->name;
    case DEVICE_KIND_PLEX: return static_cast<PlexInfo*>(n->data)->name;
    case DEVICE_KIND_AGGREGATE: return static_cast<AggregateInfo*>(n->data)->name;
    case DEVICE_KIND_VOLUME: return static_cast<VolumeInfo*>(n->data)->name;
    case DEVICE_KIND_LOCALFS: return static_cast<LocalFSInfo*>(n->data)->absolutePath;
    case DEVICE_KIND_LUN: return static_cast<LunInfo*>(n->data)->path;
    case DEVICE_KIND_IGROUP: return static_cast<IGroupInfo*>(n->data)->name;
    case DEVICE_KIND_SHARE: return static_cast<ShareInfo*>(n->data)->name;
    case DEVICE_KIND_QUOTA: return static_cast<QuotaInfo*>(n->data)->quotaTarget;
    default: return nullptr;
  }
}

// Every visible node holds the record of its kind with the ID taken from
// it (or, where placeholders may stay, only its name); listed kinds sit
// in their owner's children.
inline void ExpectWhole(FilerDevices& tree, bool placeholders) {
  for (int kind = 0; kind < DEVICE_KIND_COUNT; ++kind) {
    for (DeviceNode* n : Nodes(tree.lists[kind])) {
      ASSERT_NE(n->context, nullptr);
      EXPECT_EQ(n->context->kind, kind);
      ASSERT_TRUE(n->type == kind || (placeholders && n->type == DEVICE_NODE_NAMED)) << n->type;
      ASSERT_NE(n->ID, nullptr);
      EXPECT_EQ(n->data != nullptr, n->type == kind) << n->ID;
      if (n->type == kind) {
        EXPECT_EQ(n->ID, KeyOf(n)) << "the ID points into the record";
      }
      if (n->owner != nullptr && n->context->listedInOwner) {
        bool listed = false;
        for (DeviceNode* c : Nodes(n->owner->children)) listed = listed || c == n;
        EXPECT_TRUE(listed) << n->ID;
      }
    }
  }
}

inline int Always(BRISMStatus*) { return 1; }

// The fan-outs' polls and the resends pass in moments.
class QuickPolls : public ::testing::Test {
 protected:
  void SetUp() override { wbr::core::time_seam::install(0.01); }
  void TearDown() override { wbr::core::time_seam::uninstall(); }
};

struct Outcome {
  int rc = -1;
  bool ok = false;
  std::string message;
};

// The build of the system on 127.0.0.1:port into the tree.
inline Outcome Build(int port, int cluster, Tree& tree, KAPIContinueFn cont = Always) {
  auto filer = wbr_test::NewFiler(cluster ? "sysc" : "sys7", port, cluster);
  BRISMStatus s = BRISM_STATUS_INIT;
  Outcome r;
  r.rc = cacheFilerDevices(filer.get(), filer->connection, 20, cont, &tree.d, &s);
  r.ok = checkStatus(&s) == 0;
  r.message = s.message != nullptr ? s.message : "";
  clearBRISMStatus(&s);
  return r;
}

}  // namespace build_test
