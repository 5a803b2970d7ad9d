// Out of memory in the pending lists: an add that fails records nothing
// (a later add of the name succeeds), leaks nothing (ASan) and leaves the
// list's lock free.
#include <gtest/gtest.h>

#include "support/alloc_seam.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/pending.h"

namespace {

TEST(PendingOom, AFailedAddRecordsNothing) {
  Filer known{}, fresh{};
  known.systemId = const_cast<char*>("S1");
  fresh.systemId = const_cast<char*>("S2");
  for (const Filer* f : {&known, &fresh}) {
    long runs = wbr_test::alloc_each([&](bool) {
      BRISMStatus status = BRISM_STATUS_INIT;
      initializePendingVolumeList(&status);
      if (status.ok != 0) {
        addPendingVolume(&known, "vol0", &status);  // S1 has a node before the add under test
        clearBRISMStatus(&status);
        int added = addPendingVolume(f, "vol1", &status);
        EXPECT_EQ(added, status.ok != 0 ? 1 : 0);
        clearBRISMStatus(&status);
        wbr_test::alloc_disarm();
        EXPECT_EQ(addPendingVolume(f, "vol1", &status), added ? 0 : 1) << f->systemId;
        EXPECT_EQ(deletePendingVolume(f, "vol1", &status), 1);
      }
      clearBRISMStatus(&status);
      terminatePendingVolumeList();
    });
    EXPECT_GT(runs, 2);
  }
}

}  // namespace
