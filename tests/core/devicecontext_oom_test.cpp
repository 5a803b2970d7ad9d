// Out of memory in the device tree and in a new cache entry: the Part's
// text, nothing visible added, nothing half-built, nothing leaked (ASan).
#include <gtest/gtest.h>

#include <cstring>

#include "devicecacher_internal.h"
#include "devicecontext_internal.h"
#include "support/alloc_seam.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

// Compared character by character, so the spelling must match the message the tree code produces.
constexpr const char kTreeNoMemory[] = "Device Proccessor: Insufficient memory";

// The failure's text; none when the allocation that failed was its own copy.
bool Says(const BRISMStatus& s, const char* text) {
  return checkStatus(&s) && (s.message == nullptr || strcmp(s.message, text) == 0);
}

TEST(DeviceTreeOom, ListsNodesAndPlaceholders) {
  long runs = wbr_test::alloc_each([](bool) {
    BRISMStatus s = BRISM_STATUS_INIT;
    FilerDevices tree{};
    // Can fail with some of the lists already made, so the failure branch still has to clear the
    // tree.
    setFilerDeviceListsToDefaults(&tree, &s);
    if (checkStatus(&s)) {
      EXPECT_TRUE(Says(s, kTreeNoMemory)) << s.message;
      clearFilerDevices(&tree);
      clearBRISMStatus(&s);
      return;
    }
    DeviceNode* vol = addNamedDeviceNode(DEVICE_KIND_VOLUME, "vol1", nullptr, &tree, &s);
    if (vol == nullptr) {
      EXPECT_TRUE(Says(s, kTreeNoMemory)) << s.message;
      // Counts the raw list rather than the visible nodes, so a hidden leftover would be noticed
      // too.
      EXPECT_EQ(WSIList_getLength(tree.lists[DEVICE_KIND_VOLUME]->nodes), 0u) << "nothing stays";
    } else {
      auto* lun = static_cast<LunInfo*>(wsicalloc(1, sizeof(LunInfo)));
      if (lun == nullptr) {
        // Here the test's own allocation failed, so there is nothing to check about the tree; it
        // only has to be freed.
        clearFilerDevices(&tree);
        return;  // the test's own record
      }
      lun->path = wsistrdup("/vol/vol1/l0");
      DeviceNode* n = addCompleteDeviceNode(DEVICE_KIND_LUN, lun->path, vol, lun, &tree, &s);
      if (n == nullptr) {
        EXPECT_TRUE(Says(s, kTreeNoMemory)) << s.message;
        EXPECT_EQ(DeviceNodeList_getLength(vol->children), 0u);
        EXPECT_EQ(WSIList_getLength(tree.lists[DEVICE_KIND_LUN]->nodes), 0u);
        // A failed add leaves the record with the caller. After a successful one the tree frees
        // it, and freeing it here as well would be a double free.
        freeLun(lun);  // still the caller's
      } else {
        EXPECT_EQ(n->owner, vol);
      }
    }
    clearFilerDevices(&tree);
    clearBRISMStatus(&s);
  });
  // Guards against a loop that ends early and tests next to nothing.
  EXPECT_GT(runs, 10);
}

TEST(DeviceTreeOom, NewEntryWithDefaults) {
  Filer f{};
  // The fields point to literals, so f must never go to freeFiler. The entry works on its own
  // copy.
  f.systemId = const_cast<char*>("sys1");
  f.host = const_cast<char*>("127.0.0.1");
  f.user = const_cast<char*>("u");
  f.password = const_cast<char*>("p");
  f.port = 1;
  long runs = wbr_test::alloc_each([&](bool) {
    BRISMStatus s = BRISM_STATUS_INIT;
    CachedFiler* e = createCachedFilerEntry(&f, 0, &s);
    if (e == nullptr) {
      // Which text appears depends on the step whose allocation failed: the entry, a general
      // helper or the device tree.
      EXPECT_TRUE(Says(s, "Filer Cache: Insufficient memory") || Says(s, "Insufficient memory") ||
                  Says(s, kTreeNoMemory))
          << s.message;
    } else {
      EXPECT_FALSE(checkStatus(&s));
      EXPECT_NE(e->filerData.sysInfo, nullptr);
      EXPECT_NE(e->filerData.cfStatus, nullptr);
      // Success must mean a complete entry, with every kind's list in place.
      for (auto* list : e->devices.lists) EXPECT_NE(list, nullptr);
      freeCachedFiler(e);
    }
    clearBRISMStatus(&s);
  });
  EXPECT_GT(runs, 20);
}

}  // namespace
