// Pending-creation lists and cloning locks: results, texts and the status
// convention (threads: pending_mt_test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pending_internal.h"
#include "support/message_capture.h"
#include "support/filer_list.h"
#include "support/test_env.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/pending.h"

namespace {

using wbr_test::filer_record;

// Only the system id matters to the registries.
Filer system(const char* id) {
  // Zeroed, so fields other than the id are null or 0. The id is borrowed, which suits the string
  // literals passed here.
  Filer f{};
  f.systemId = const_cast<char*>(id);
  return f;
}

// One row per pending list, so that the same tests run on volumes and LUNs through function
// pointers.
struct PendingCalls {
  const char* name;
  void (*initialize)(BRISMStatus*);
  void (*terminate)();
  int (*add)(const Filer*, const char*, BRISMStatus*);
  int (*remove)(const Filer*, const char*, BRISMStatus*);
  // Status text when a name is removed for a system the list has no node for.
  const char* not_present;
  // Status text when the list is used after its terminate.
  const char* gone;
};

const PendingCalls kLists[] = {
    {"volumes", initializePendingVolumeList, terminatePendingVolumeList, addPendingVolume, deletePendingVolume,
     "wbembrismiFiler not present in the list of Pending Volumes.", "wbembrismiFailed to lock Pending Volume List."},
    {"LUNs", initializePendingLUNList, terminatePendingLUNList, addPendingLUN, deletePendingLUN,
     "wbembrismiFiler not present in the list of Pending LUNs.", "wbembrismiFailed to lock Pending LUN List."},
};

// Starts each test with an initialized, empty list. The one status runs through all calls of a
// test, and a failure stays in it until cleared, which makes later calls do nothing.
class Pending : public ::testing::TestWithParam<PendingCalls> {
 protected:
  void SetUp() override { GetParam().initialize(&status); }
  void TearDown() override {
    GetParam().terminate();
    clearBRISMStatus(&status);
  }
  // Builds a new Filer for each call, so a system is recognized by its id and not by the address
  // of its record.
  int add(const char* id, const char* name) {
    Filer f = system(id);
    return GetParam().add(&f, name, &status);
  }
  int remove(const char* id, const char* name) {
    Filer f = system(id);
    return GetParam().remove(&f, name, &status);
  }
  wbr_test::MessageCapture cap;
  BRISMStatus status = BRISM_STATUS_INIT;
};

// add gives 1 when the name is recorded and 0 when it is already pending; remove gives 1 only when
// it took a name out. Neither 0 is a failure as long as the system is known.
TEST_P(Pending, AddAndDelete) {
  EXPECT_EQ(add("S1", "vol1"), 1);
  EXPECT_EQ(add("S1", "vol1"), 0);  // already pending: no failure
  EXPECT_EQ(status.ok, 1);
  EXPECT_EQ(add("S2", "vol1"), 1);  // one name, two systems
  EXPECT_EQ(add("s1", "vol1"), 1);  // ids differing in case are other systems
  EXPECT_EQ(add("S1", "VOL1"), 1);  // and so are names
  EXPECT_EQ(remove("S1", "vol2"), 0);
  EXPECT_EQ(status.ok, 1);
  EXPECT_EQ(remove("S1", "vol1"), 1);
  EXPECT_EQ(remove("S1", "vol1"), 0);
  EXPECT_EQ(remove("S1", "VOL1"), 1);
  EXPECT_EQ(add("S1", "vol1"), 1);  // the emptied system takes names again
  EXPECT_EQ(remove("S2", "vol1"), 1);
  EXPECT_EQ(status.ok, 1);
  EXPECT_TRUE(cap.warnings().empty());

  // S9 never had a name added, so unlike the missing names above this also fails the status.
  EXPECT_EQ(remove("S9", "vol1"), 0);
  EXPECT_EQ(status.ok, 0);
  EXPECT_STREQ(status.message, GetParam().not_present);
}

// With a status that has already failed, both calls return 0, keep the earlier text and record
// nothing.
TEST_P(Pending, AFailedStatusChangesNothingAndLeavesTheLockFree) {
  setBRISMStatus(&status, 0, "earlier");
  EXPECT_EQ(add("S1", "vol1"), 0);
  EXPECT_EQ(remove("S1", "vol1"), 0);
  EXPECT_STREQ(status.message, "earlier");
  clearBRISMStatus(&status);
  EXPECT_EQ(add("S1", "vol1"), 1);  // not recorded before, and the lock was released
  // Null arguments, and even a null status, give 0 without failing anything.
  EXPECT_EQ(GetParam().add(nullptr, "vol1", &status), 0);
  EXPECT_EQ(add("S1", nullptr), 0);
  EXPECT_EQ(remove("S1", nullptr), 0);
  EXPECT_EQ(GetParam().add(nullptr, "vol1", nullptr), 0);
  EXPECT_EQ(status.ok, 1);
}

TEST_P(Pending, CallsAfterTerminateFailCleanly) {
  GetParam().terminate();
  EXPECT_EQ(add("S1", "vol1"), 0);
  EXPECT_STREQ(status.message, GetParam().gone);
  // Needed before initialize and add, as a status that is still failed would make the add return
  // 0.
  clearBRISMStatus(&status);
  GetParam().terminate();  // twice is fine
  GetParam().initialize(&status);
  EXPECT_EQ(add("S1", "vol1"), 1);
  EXPECT_EQ(status.ok, 1);
}

// Names the test instances after the row, "volumes" and "LUNs", instead of a plain index.
INSTANTIATE_TEST_SUITE_P(Lists, Pending, ::testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

class Cloning : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEGASUS_HOME", dir.path().c_str(), 1);  // no filer list: no locks
    initializeCloningMutexList(&status);
    // A failure here makes gtest skip the test body, while TearDown still runs.
    ASSERT_EQ(status.ok, 1);
  }
  void TearDown() override {
    terminateCloningMutexList();
    // The environment belongs to the whole process, and the directory is deleted with the fixture.
    unsetenv("PEGASUS_HOME");
    clearBRISMStatus(&status);
  }
  wbr_test::TempDir dir;
  wbr_test::MessageCapture cap;
  BRISMStatus status = BRISM_STATUS_INIT;
};

TEST_F(Cloning, OneLockPerSystemOfTheFilerList) {
  // SetUp has already built the list without a file, so it is taken down and built again to read
  // the one written here.
  terminateCloningMutexList();
  wbr_test::write_file(dir.file("cfilers.dat"), filer_record("A:10.0.0.1:root:0:80:0:pw:0") +
                                                    filer_record("B:10.0.0.2:root:0:80:0:pw:0") +
                                                    filer_record("a:10.0.0.3:root:0:80:0:pw:0"));
  initializeCloningMutexList(&status);
  EXPECT_EQ(status.ok, 1);
  EXPECT_EQ(wbr::core::cloning_locks(), 3u);  // ids compared exactly
  for (const char* id : {"A", "B", "a"}) EXPECT_EQ(wbr::core::cloning_users(id), 0) << id;

  // A read that failed before leaves the list empty.
  terminateCloningMutexList();
  // With a failed status the file is not turned into locks: 0 instead of 3.
  setBRISMStatus(&status, 0, "earlier");
  initializeCloningMutexList(&status);
  EXPECT_EQ(wbr::core::cloning_locks(), 0u);
}

// Adding a system twice keeps one lock and returns 1 both times. The user count goes from 0 to 1
// while the lock is held and back, and the caller's text shows up once in each debug message.
TEST_F(Cloning, AddDeleteAndTheCallerText) {
  Filer s1 = system("S1");
  EXPECT_EQ(addCloningMutexNode(&s1, &status), 1);
  EXPECT_EQ(addCloningMutexNode(&s1, &status), 1);
  EXPECT_EQ(wbr::core::cloning_locks(), 1u);
  _lockCloningMutex(&s1, &status, "cloneLun");
  EXPECT_EQ(wbr::core::cloning_users("S1"), 1);
  _unlockCloningMutex(&s1, &status, "cloneLun");
  EXPECT_EQ(wbr::core::cloning_users("S1"), 0);
  EXPECT_EQ(cap.debug("wbembrismi: lockCloningMutex called from"), std::vector<std::string>{"cloneLun"});
  EXPECT_EQ(cap.debug("wbembrismi: unlockCloningMutex called from"), std::vector<std::string>{"cloneLun"});
  EXPECT_EQ(deleteCloningMutexNode(&s1, &status), 1);
  EXPECT_EQ(deleteCloningMutexNode(&s1, &status), 1);  // none left: still 1
  EXPECT_EQ(wbr::core::cloning_locks(), 0u);
  EXPECT_EQ(status.ok, 1);
}

// Deleting a held lock succeeds at once but only marks the end of its life: the count stays 1
// until the holder unlocks, then drops to 0.
TEST_F(Cloning, DeletedWhileHeldLivesUntilReleased) {
  Filer s1 = system("S1");
  addCloningMutexNode(&s1, &status);
  _lockCloningMutex(&s1, &status, "main");
  EXPECT_EQ(deleteCloningMutexNode(&s1, &status), 1);
  EXPECT_EQ(wbr::core::cloning_locks(), 1u);  // still held
  _unlockCloningMutex(&s1, &status, "main");
  EXPECT_EQ(status.ok, 1);
  EXPECT_EQ(wbr::core::cloning_locks(), 0u);  // freed by its last user
}

// Two cases differ: S2 has no lock at all, and unlocking it does nothing, while S1 has one that
// nobody holds, and unlocking it fails.
TEST_F(Cloning, UnlockingALockNotHeldFails) {
  Filer s1 = system("S1");
  Filer s2 = system("S2");
  addCloningMutexNode(&s1, &status);
  _unlockCloningMutex(&s2, &status, "main");  // no lock: nothing
  EXPECT_EQ(status.ok, 1);
  setBRISMStatus(&status, 0, "brought in");
  // Leaves only the warnings posted by the unlock that follows.
  cap.clear();
  _unlockCloningMutex(&s1, &status, "main");
  EXPECT_STREQ(status.message, "Failed to unlock Cloning Mutex.");
  // The failure brought in was posted first, then replaced.
  std::vector<std::string> w = cap.warnings("wbembrismi");
  EXPECT_EQ(w, std::vector<std::string>{"brought in"});
}

// Once the list is gone, add and lock fail with their own texts, while unlock and delete leave the
// status ok. A new initialize makes the list usable again.
TEST_F(Cloning, CallsAfterTerminateFailCleanly) {
  terminateCloningMutexList();
  Filer s1 = system("S1");
  EXPECT_EQ(addCloningMutexNode(&s1, &status), 0);
  EXPECT_STREQ(status.message, "Failed to add a node to the Cloning Mutex List.");
  clearBRISMStatus(&status);
  _lockCloningMutex(&s1, &status, "main");
  EXPECT_STREQ(status.message, "Failed to lock Cloning Mutex.");
  // Cleared so that the ok check after unlock and delete speaks for those two calls only.
  clearBRISMStatus(&status);
  _unlockCloningMutex(&s1, &status, "main");
  EXPECT_EQ(deleteCloningMutexNode(&s1, &status), 1);
  EXPECT_EQ(status.ok, 1);
  initializeCloningMutexList(&status);
  EXPECT_EQ(addCloningMutexNode(&s1, &status), 1);
}

}  // namespace
