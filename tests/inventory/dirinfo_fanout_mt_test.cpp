// The worker pool's local-file-system items of a cluster-mode tree: each
// volume node's qtrees are read on a worker's own connection against the
// fake and equal the model's; the volumes that are not asked give empty
// lists, an offline volume is kept without file systems.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bg_thread_internal.h"
#include "devicecontext_internal.h"
#include "inventory/qtreequota_support.h"
#include "support/cache_harness.h"
#include "support/message_capture.h"
#include "wbembrismi/kapiblaster.h"

namespace {

using namespace qq_test;

// Returns 1 whatever the status holds; with it the run is expected to go through every volume.
int keep_going(BRISMStatus*) { return 1; }

TEST(LocalFSFanOut, QtreesOfEveryVolumeNode) {
  igs_test::start_client();
  FakeFiler ff(wbr_test::model_options("cluster", {{"qtrees", "14"}}));
  Json model = ff.model();
  auto filer = wbr_test::NewFiler("sys1", ff.http_port(), 1, ff.user(), ff.password());
  FilerDevices tree{};
  Status st;
  setFilerDeviceListsToDefaults(&tree, &st);
  // Of these seven, vol_dp and filer1_root are not asked. The other five, the offline one among
  // them, are, which gives the five listings counted at the end.
  const char* const kVolumes[] = {"vol1", "vol2", "vol3", "vol4", "vol_dp", "vol_offline", "filer1_root"};
  for (const char* name : kVolumes) {
    const Json* v = model["volumes"].find("name", name);
    ASSERT_NE(v, nullptr) << name;
    auto* record = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
    record->name = wsistrdup(name);
    record->uuid = wsistrdup((*v)["instance-uuid"].as_string().c_str());
    if (!(*v)["junction-path"].is_null()) record->junctionPath = wsistrdup((*v)["junction-path"].str.c_str());
    // This flag and the type below decide whether a volume is asked, so both are taken from the
    // model and not left at zero.
    record->isRoot = (*v)["is-vserver-root"].as_bool() ? 1 : 0;
    record->clusterModeType = (*v)["type"].as_string() == "dp" ? BRISM_CMODE_VOLUME_DP : BRISM_CMODE_VOLUME_RW;
    addCompleteDeviceNode(DEVICE_KIND_VOLUME, record->name, nullptr, record, &tree, &st);
  }
  ASSERT_TRUE(st.ok()) << st.text();
  // The qtrees are kept in the model's order for each volume, and the comparison below expects the
  // same order.
  std::map<std::string, std::vector<std::string>> want;
  for (const Json& q : model["qtrees"].items) want[q["volume"].as_string()].push_back(q["qtree"].as_string());

  wbr_test::MessageCapture cap;
  WSIList* holders = KAPIBlast_volumeData(filer.get(), nullptr, tree.lists[DEVICE_KIND_VOLUME], 10, &keep_going, &st);
  ASSERT_NE(holders, nullptr) << st.text();
  for (const char* name : kVolumes) {
    SCOPED_TRACE(name);
    // Results are looked up by name, so the test does not depend on the order in which the workers
    // finish.
    KAPIResultHolder* h = KAPIBlast_findResultByName(name, holders);
    ASSERT_NE(h, nullptr);
    // A failed listing leaves a null list, while a volume that is not asked has an empty one; code
    // that reads a holder must allow for both.
    if (std::string(name) == "vol_offline") {
      EXPECT_EQ(h->localFS, nullptr);
      continue;
    }
    ASSERT_NE(h->localFS, nullptr);
    std::vector<std::string> got;
    for (LocalFSInfo* fs : items<LocalFSInfo>(h->localFS)) {
      got.push_back(str(fs->qtreeName));
      EXPECT_EQ(str(fs->absolutePath), std::string("/vol/") + name + "/" + got.back());
    }
    const bool asked = std::string(name) != "vol_dp" && std::string(name) != "filer1_root";
    EXPECT_EQ(got, asked ? want[name] : std::vector<std::string>{});
  }
  KAPIBlast_free(holders);
  // The workers have to be finished before the fake and the tree go away at the end of the test.
  EXPECT_TRUE(wbr::core::bg::wait_for_all(60000)) << "a worker still runs";
  // The offline volume's failed listing counts once, so it is not sent again, and it is the source
  // of the single warning.
  EXPECT_EQ(ff.requests("qtree-list-iter").size(), 5u) << "one listing per asked volume";
  EXPECT_EQ(cap.warnings("Filer Cache: "),
            std::vector<std::string>{
                "qtree-list-iter failed. Volume may be offline or quiesced. Shares on this volume will not be cached."});
  clearFilerDevices(&tree);
}

}  // namespace
