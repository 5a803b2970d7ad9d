// Out of memory in the qtree, local-file-system, quota, virtual-unit and
// mirror parsers: each run that hit the failure gives its out-of-memory
// result, appends nothing and leaks nothing (ASan).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "inventory/qtreequota_support.h"
#include "quotainfo_internal.h"
#include "support/alloc_seam.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/qtreeinfo.h"
#include "wbembrismi/storagesync.h"
#include "wbembrismi/vunitinfo.h"

namespace {

// Drives parsers through simulated allocation failures, one table row per parser, and checks that
// a run gives either the whole result or none. A row joins an XML entry, the expected
// out-of-memory text, a call brought to one common signature and the matching list free. The test
// parses the entry once, then lets the allocation seam repeat the call; each run creates its own
// list and status and drops them at its end. The volume path splitter is tested the same way, with
// its two output strings in place of a list.
struct Parser {
  const char* name;
  const char* xml;
  const char* no_memory;  // the status text of a run that ran out
  std::function<void(vq_elem*, WSIList*, BRISMStatus*)> run;
  void (*free)(WSIList*);
};

using qq_test::free_quotas;
void free_fs(WSIList* list) { qq_test::free_fs_list(list); }

TEST(QTreeQuotaOom, ParsersFailWhole) {
  // Built before the allocation seam is in use and captured by reference in two rows, so it has to
  // outlive the loop and is freed only after it.
  VolumeInfo* volume = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  volume->name = wsistrdup("vol1");
  volume->uuid = wsistrdup("U");
  volume->junctionPath = wsistrdup("/data");
  const Parser parsers[] = {
      {"vunit",
       "<vunit-info><name>u</name><ipspace>i</ipspace><uuid>x</uuid><vunets><vunet-info><ipaddress>a</ipaddress>"
       "<interface>e0a</interface></vunet-info><vunet-info><ipaddress>b</ipaddress></vunet-info></vunets>"
       "<vustores><vustore-info><path>/vol/v</path><status>online</status><is-etc>true</is-etc></vustore-info>"
       "</vustores></vunit-info>",
       "VUnitInfo:Insufficient memory", [](vq_elem* e, WSIList* l, BRISMStatus* s) { addOneVUnit(s, e, l); },
       freeVUnitInfo},
      {"mirror relation",
       "<tandrel-status-info><source-location>a:v</source-location><destination-location>b:v</destination-location>"
       "<state>source</state><status>idle</status><mirror-timestamp>7</mirror-timestamp></tandrel-status-info>",
       "BRISM_TandrelInfo:: Insufficient memory.",
       [](vq_elem* e, WSIList* l, BRISMStatus* s) { addOneTandrel(s, nullptr, e, l); }, freeTandrelInfo},
      {"qtree",
       "<qtree-info><id>3</id><oplocks>enabled</oplocks><qtree>q</qtree><security-style>unix</security-style>"
       "<status>normal</status><volume>v</volume></qtree-info>",
       "Insufficient memory", [](vq_elem* e, WSIList* l, BRISMStatus* s) { addOneQTree(s, e, l); }, freeQTreeInfo},
      {"quota line",
       "<quota><quota-target>/vol/v1(x)/q1</quota-target><volume>v1</volume><tree>q1</tree>"
       "<disk-limit>100</disk-limit><disk-used>40</disk-used><file-limit>-</file-limit><files-used>1</files-used>"
       "<quota-type>tree</quota-type><soft-disk-limit>-</soft-disk-limit><soft-file-limit>-</soft-file-limit>"
       "</quota>",
       "Insufficient memory", [](vq_elem* e, WSIList* l, BRISMStatus* s) { getQuotasCModeResults(e, l, s); },
       free_quotas},
      {"cluster file system", "<qtree-info><qtree>q1</qtree></qtree-info>", "Insufficient memory",
       [&](vq_elem* e, WSIList* l, BRISMStatus* s) { getLocalFSInfoKAPIResultsCMode(e, volume, l, s); }, free_fs},
      {"7-mode root", "<none/>", "Insufficient memory",
       [&](vq_elem*, WSIList* l, BRISMStatus* s) {
         Filer seven{};
         WSIList* got = getLocalFSInfoKAPI(&seven, volume, nullptr, s);
         // This call returns a list of its own, so the row checks that the list is null exactly
         // when the status reports a failure.
         EXPECT_EQ(got == nullptr, checkStatus(s) == 1);
         // Merging into the run's list lets the shared length checks below serve this row too.
         if (got != nullptr) WSIList_merge(l, got);
       },
       free_fs},
  };
  for (const auto& p : parsers) {
    SCOPED_TRACE(p.name);
    // Parsed outside the seam and used again by each run, so a parser must neither free nor change
    // the entry.
    igs_test::Elem entry(getElemFromRawXMLInput(p.xml));
    ASSERT_NE(entry, nullptr);
    long runs = wbr_test::alloc_each([&](bool) {
      WSIList* list = WSIList_new();
      // The simulated failure can strike the list itself; the parser has then not run and there is
      // nothing to check.
      if (list == nullptr) return;
      BRISMStatus status = BRISM_STATUS_INIT;
      p.run(entry.get(), list, &status);
      // The flag is read before disarming and the checks come after, so that allocations made by
      // the checks themselves are neither failed nor mistaken for the parser's.
      const bool failed = wbr_test::alloc_failed();
      wbr_test::alloc_disarm();
      if (failed) {
        EXPECT_EQ(checkStatus(&status), 1);
        EXPECT_STREQ(status.message, p.no_memory);
        EXPECT_EQ(WSIList_getLength(list), 0u);
      } else {
        EXPECT_EQ(checkStatus(&status), 0) << (status.message ? status.message : "");
        EXPECT_EQ(WSIList_getLength(list), 1u);
      }
      clearBRISMStatus(&status);
      p.free(list);
    });
    EXPECT_GT(runs, 2);
  }
  freeVolume(volume);
}

TEST(QTreeQuotaOom, VolumePathSplit) {
  long runs = wbr_test::alloc_each([](bool) {
    char* volume = nullptr;
    char* rest = nullptr;
    const int done = decodeVolDirName("/vol/vol1/q1/dir", &volume, &rest);
    // Zero is the failure result here, and it must coincide with a failed allocation, since the
    // path itself is well formed.
    EXPECT_EQ(done == 0, wbr_test::alloc_failed());
    if (done == 0) {
      // Both outputs must be null even when the first string was already copied as the second
      // allocation failed.
      EXPECT_EQ(volume, nullptr);
      EXPECT_EQ(rest, nullptr);
    } else {
      EXPECT_STREQ(volume, "vol1");
      EXPECT_STREQ(rest, "q1/dir");
    }
    wsifree(volume);
    wsifree(rest);
  });
  // Three runs fit the two returned strings: the first copy fails, the second copy fails, both
  // succeed.
  EXPECT_EQ(runs, 3);
}

}  // namespace
