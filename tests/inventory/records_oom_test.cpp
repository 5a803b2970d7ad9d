// Out of memory in the records: every copy and constructor, failing at
// each of its allocations in turn, returns its out-of-memory result, leaks
// nothing (ASan) and hands out no half-built record.
#include <gtest/gtest.h>

#include <functional>

#include "inventory/records_cases.h"
#include "support/alloc_seam.h"

#include "dirinfo_internal.h"
#include "diskinfo_internal.h"
#include "filerlimits_internal.h"
#include "wbembrismi/filer.h"

namespace {

using records_test::fill;

TEST(RecordsOom, CopiesFailWhole) {
  for (const auto& c : records_test::record_cases()) {
    if (!c.copy) continue;
    SCOPED_TRACE(c.name);
    void* source = c.make(true);
    long runs = wbr_test::alloc_each([&](bool) {
      void* copy = c.copy(source);
      // Read before the disarm, which in turn comes before the checks, so that their own
      // allocations stay out of the trial.
      const bool failed = wbr_test::alloc_failed();
      wbr_test::alloc_disarm();
      if (failed) {
        EXPECT_EQ(copy, nullptr) << "a copy that ran out of memory is handed out";
      } else {
        ASSERT_NE(copy, nullptr);
        c.compare(source, copy);
      }
      // Gets NULL after a failed run, so each free function paired with a copy must accept it.
      // Freeing the copy here also means that a block shared with the source would be gone by the
      // next run.
      c.free(copy);
    });
    EXPECT_GT(runs, 1);
    c.free(source);
  }
}

// Each constructor returns its record (freeing it), or NULL when memory ran out.
struct Constructor {
  const char* name;
  std::function<bool()> run;  // true: it returned a record
};

// Releases the record within the same run, so that whatever stays allocated was lost by the
// constructor. NULL is passed on as well, so free must accept it.
template <class T>
bool made(T* record, void (*free)(T*)) {
  free(record);
  return record != nullptr;
}

// WSIList_free hands over untyped items. This wrapper casts each one, whereas calling
// freeShareInfo through a cast function pointer would be undefined behaviour.
void records_test_free_share(void* share) { freeShareInfo(static_cast<ShareInfo*>(share)); }

bool made_text(char* text) {
  wsifree(text);
  return text != nullptr;
}

TEST(RecordsOom, ConstructorsFailWhole) {
  // Shared by two constructors over many runs and freed once at the end, so newLocalFSInfo must
  // not take ownership of it.
  VolumeInfo* volume = fill<VolumeInfo>(true);
  const Constructor constructors[] = {
      {"newLocalFSInfo root", [&] { return made(newLocalFSInfo(nullptr, volume), freeLocalFSInfo); }},
      {"newLocalFSInfo qtree", [&] { return made(newLocalFSInfo("q1", volume), freeLocalFSInfo); }},
      {"createDefaultLocalFSInfo", [] { return made(createDefaultLocalFSInfo(1), freeLocalFSInfo); }},
      {"newIPInfo", [] {
         return made(newIPInfo("e0a", "10.0.0.1", "00:a0:98", "255.0.0.0", 0, 2, 2, 0, "data", 1, 1, 1, 1),
                     freeIPInfo);
       }},
      {"newShareInfo", [] { return made(newShareInfo("data", "/vol/vol1/data", 1), freeShareInfo); }},
      {"addShare", [] {
         WSIList* list = WSIList_new();
         // The list itself is allocated within the run, so its own failure counts as out of memory
         // and has to give false, as the loop over the constructors demands.
         if (list == nullptr) return false;
         const bool ok = addShare(2, "/", "/", list) == 1;
         // A failed addShare must leave the list empty; the list is freed in either case.
         EXPECT_EQ(WSIList_getLength(list), ok ? 1u : 0u);
         WSIList_free(list, records_test_free_share);
         return ok;
       }},
      {"newACLInfo", [] { return made(newACLInfo("user", "DOMAIN", "Read"), freeACLInfo); }},
      {"newMappedLUN", [] { return made(newMappedLUN("/vol/v/l", 1, "ig"), freeMappedLUN); }},
      {"newQuotaInfo", [] {
         return made(newQuotaInfo("t", "v", "q", "100", "40", "-", "1", "tree", "-", "-"), freeQuotaInfo);
       }},
      {"newCFStatus", [] { return made(newCFStatus(1, "connected"), freeCFStatus); }},
      {"getCFStatusEmpty", [] {
         BRISMStatus status = BRISM_STATUS_INIT;
         CFStatus* cf = getCFStatusEmpty(&status);
         // Holds in both directions: there is no record exactly when the status reports a failure.
         EXPECT_EQ(cf == nullptr, checkStatus(&status) == 1);
         clearBRISMStatus(&status);
         return made(cf, freeCFStatus);
       }},
      {"newCIFSServerInfo", [] {
         BRISMStatus status = BRISM_STATUS_INIT;
         CIFSServerInfo* cifs = newCIFSServerInfo(&status);
         EXPECT_EQ(cifs == nullptr, checkStatus(&status) == 1);
         clearBRISMStatus(&status);
         return made(cifs, freeCIFSServerInfo);
       }},
      {"getBRISMSysInfoEmpty", [] {
         char id[] = "7";
         Filer filer{};
         filer.systemId = id;
         BRISMStatus status = BRISM_STATUS_INIT;
         BRISMSysInfo* info = getBRISMSysInfoEmpty(&filer, &status);
         EXPECT_EQ(info == nullptr, checkStatus(&status) == 1);
         clearBRISMStatus(&status);
         return made(info, freeBRISMSysInfo);
       }},
      {"newBattery", [] { return made(newBattery(1), freeBattery); }},
      {"newSpareDisk", [] { return made(newSpareDisk("0a.16", 1024), freeSpareDisk); }},
      {"encodeFileSystemID", [] { return made_text(encodeFileSystemID("U", "q1")); }},
      {"getWWNfromMACAddress", [] { return made_text(getWWNfromMACAddress("50:0a:09:81")); }},
  };
  for (const auto& c : constructors) {
    long runs = wbr_test::alloc_each([&](bool) {
      const bool ok = c.run();
      // Also catches a constructor that loses an allocation but still returns a record with a part
      // missing; checking only for a NULL result would not tell that apart from success.
      EXPECT_EQ(ok, !wbr_test::alloc_failed()) << c.name;
    });
    EXPECT_GE(runs, 2) << c.name;
  }
  freeVolume(volume);
}

}  // namespace
