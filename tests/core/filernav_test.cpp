// Navigation in the storage hierarchy of a cached tree: the list calls with
// their filters, the lookups and their chain errors, hidden subtrees, and
// the cache's own failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/filernav_support.h"
#include "filernav_internal.h"
#include "support/message_capture.h"
#include "wbembrismi/filernav.h"

namespace {

using igs_test::Status;
using Names = std::vector<std::string>;
// Frees the list and each name in it, so every name put into such a list must come from the wsi
// allocator.
void free_names(WSIList* list) { WSIList_free(list, wsifree); }
using NameList = wbr::Owner<WSIList, free_names>;

NameList new_list() { return NameList(WSIList_new()); }

// Each test gets its own cached system filled with the same hierarchy, so a test may change the
// tree without affecting the others.
class FilerNavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.fill([](da_test::TreeBuilder& b, CachedFiler&) { nav_test::build_hierarchy(b); });
  }
  Filer* filer() { return sys_.filer(); }
  da_test::CachedSystem sys_;
};

// One call with its filters already bound, and the names it must append, in tree order.
struct ListRow {
  const char* name;
  std::function<int(BRISMStatus*, Filer*, WSIList*)> call;
  Names expected;
};

// getAllDiskNames in the shape of the other list calls.
auto disks(const char* aggregate, const char* plex, const char* raid) {
  // The filters are captured by value as pointers, so they must outlive the row; the tables pass
  // string literals.
  return [=](BRISMStatus* s, Filer* f, WSIList* out) {
    NameList got(getAllDiskNames(s, f, aggregate, plex, raid));
    // got frees its names at the end of the lambda, so out needs copies of its own.
    for (const std::string& n : igs_test::texts(got.get())) WSIList_append(out, wsistrdup(n.c_str()));
    // A null list means the call itself failed. It becomes -1, so the row fails instead of passing
    // for an empty result.
    return got ? 0 : -1;
  };
}
auto raids(const char* plex, const char* raid) {
  return [=](BRISMStatus* s, Filer* f, WSIList* out) { return getAllRAIDNames(s, f, plex, raid, out); };
}
auto plexes(const char* aggregate, const char* plex, const char* raid) {
  return [=](BRISMStatus* s, Filer* f, WSIList* out) { return getAllPlexNames(s, f, aggregate, plex, raid, out); };
}
// Unlike plexes(), a null aggregate here does not mean all of them: the call falls back to the
// first aggregate.
auto plexes_in(const char* aggregate) {
  return [=](BRISMStatus* s, Filer* f, WSIList* out) { return getAllPlexNamesInAggregate(s, f, aggregate, out); };
}
auto raids_in(const char* plex) {
  return [=](BRISMStatus* s, Filer* f, WSIList* out) { return getAllRAIDNamesInPlex(s, f, plex, out); };
}

// Names and uuids match without regard to case, and no match is an empty list, not an error. Disks
// are filtered by aggregate uuid only, so "aggr0" finds none, while plexes accept the name or the
// uuid. Disk filters must all hold along one chain: rg1 lies under plex0, so plex1 with rg1 gives
// nothing. For plexes the RAID group need only exist somewhere: aggr0 with rg2 still gives plex0.
TEST_F(FilerNavTest, ListCallsFollowTheirFilters) {
  const ListRow rows[] = {
      {"all disks, spares and name-only disks too", disks(nullptr, nullptr, nullptr),
       {"d1", "d2", "d3", "d4", "d5", "s1", "dO", "dX"}},
      {"disks of an aggregate uuid", disks("U0", nullptr, nullptr), {"d1", "d2", "d3"}},
      {"aggregate uuid ignoring case, name-only disk in the chain", disks("u1", nullptr, nullptr), {"d4", "d5"}},
      {"an aggregate name is not its uuid", disks("aggr0", nullptr, nullptr), {}},
      {"disks of a plex", disks(nullptr, "PLEX1", nullptr), {"d4", "d5"}},
      {"disks of a RAID group", disks(nullptr, nullptr, "rg1"), {"d3"}},
      {"RAID group and aggregate", disks("U0", nullptr, "RG0"), {"d1", "d2"}},
      {"RAID group under another plex", disks(nullptr, "plex1", "rg1"), {}},
      {"all RAID groups with a plex record", raids(nullptr, nullptr), {"rg0", "rg1", "rg2", "rgP", "rgX"}},
      {"RAID groups of a plex", raids("plex0", nullptr), {"rg0", "rg1"}},
      {"one RAID group by name", raids(nullptr, "RG2"), {"rg2"}},
      {"all plexes with an aggregate record", plexes(nullptr, nullptr, nullptr), {"plex0", "plex1"}},
      {"plexes of an aggregate name", plexes("AGGR1", nullptr, nullptr), {"plex1"}},
      {"plexes of an aggregate uuid", plexes("U0", nullptr, nullptr), {"plex0"}},
      {"a RAID group under another plex only has to exist", plexes("aggr0", nullptr, "rg2"), {"plex0"}},
      {"a RAID group that does not exist", plexes(nullptr, nullptr, "rg9"), {}},
      {"a plex by name", plexes(nullptr, "plex1", nullptr), {"plex1"}},
      {"plexes in an aggregate by uuid", plexes_in("U1"), {"plex1"}},
      {"plexes in the first aggregate", plexes_in(nullptr), {"plex0"}},
      {"plexes in an unknown aggregate", plexes_in("aggr9"), {}},
      {"RAID groups in a plex", raids_in("plex0"), {"rg0", "rg1"}},
      {"RAID groups in a plex, name-only group too", raids_in("PLEX1"), {"rg2", "rgP"}},
      {"RAID groups in an unknown plex", raids_in("plex9"), {}},
  };
  // The order of the names is compared too. rgO is missing from the RAID groups because it has no
  // plex above it, and plexO from the plexes because it has no aggregate.
  for (const ListRow& row : rows) {
    Status st;
    NameList out = new_list();
    EXPECT_EQ(row.call(&st, filer(), out.get()), 0) << row.name;
    EXPECT_TRUE(st.ok()) << row.name << ": " << st.text();
    EXPECT_EQ(igs_test::texts(out.get()), row.expected) << row.name;
  }
}

// Separates two kinds of null result: nothing found, with a good status, and a broken chain, with
// an error text.
struct LookupRow {
  const char* name;
  char* (*call)(BRISMStatus*, Filer*, const char*);
  const char* arg;
  const char* expected;  // NULL: no result
  const char* error;     // NULL: the status stays good
};

// The walk goes from disk to RAID group to plex to aggregate. A spare such as s1 has no RAID group
// and simply gives null. For dO the walk reaches rgO and finds no plex, and for dX it passes rgX
// and stops at plexO, so both report an error. A lookup of only one step, such as the plex of rgO,
// returns null without one.
TEST_F(FilerNavTest, LookupsWalkUpTheChain) {
  const LookupRow rows[] = {
      {"uuid above a disk", getAggregateUUIDFromDiskName, "d1", "U0", nullptr},
      {"uuid above a disk, name ignoring case", getAggregateUUIDFromDiskName, "D4", "U1", nullptr},
      {"uuid above a name-only disk", getAggregateUUIDFromDiskName, "d5", "U1", nullptr},
      {"uuid above a spare", getAggregateUUIDFromDiskName, "s1", nullptr, nullptr},
      {"uuid above an unknown disk", getAggregateUUIDFromDiskName, "d9", nullptr, nullptr},
      {"uuid above a RAID group without a plex", getAggregateUUIDFromDiskName, "dO", nullptr,
       "FilerNav: RAID without parent detected"},
      {"uuid above a plex without an aggregate", getAggregateUUIDFromDiskName, "dX", nullptr,
       "FilerNav: Plex without parent detected"},
      {"RAID group of a disk", getRAIDFromDiskName, "d3", "rg1", nullptr},
      {"RAID group of a spare", getRAIDFromDiskName, "s1", nullptr, nullptr},
      {"RAID group without a plex is still named", getRAIDFromDiskName, "dO", "rgO", nullptr},
      {"plex of a RAID group", getPlexFromRAIDName, "RG2", "plex1", nullptr},
      {"plex of a RAID group that has none", getPlexFromRAIDName, "rgO", nullptr, nullptr},
      {"plex of an unknown RAID group", getPlexFromRAIDName, "rg9", nullptr, nullptr},
      {"uuid above a plex", getAggregateUUIDFromPlexName, "plex0", "U0", nullptr},
      {"uuid above a plex without an aggregate", getAggregateUUIDFromPlexName, "plexO", nullptr, nullptr},
  };
  for (const LookupRow& row : rows) {
    Status st;
    wbr::CText got(row.call(&st, filer(), row.arg));
    // Both sides go through str so that a null result can be compared with a null expectation.
    EXPECT_EQ(igs_test::str(got.get()), igs_test::str(row.expected)) << row.name;
    EXPECT_EQ(st.ok(), row.error == nullptr) << row.name << ": " << st.text();
    if (row.error != nullptr) {
      EXPECT_EQ(st.text(), row.error) << row.name;
    }
  }
  // The search is by kind, so a plex name is not found among the RAID groups. A group known only
  // by name counts as existing, and a null name is simply not found.
  const struct {
    int (*call)(BRISMStatus*, Filer*, const char*);
    const char* arg;
    int expected;
  } exists[] = {{doesRAIDExist, "rg1", 1}, {doesRAIDExist, "RG1", 1}, {doesRAIDExist, "rgP", 1},
                {doesRAIDExist, "plex0", 0}, {doesRAIDExist, nullptr, 0}, {doesPlexExist, "plexO", 1},
                {doesPlexExist, "rg1", 0}};
  for (const auto& row : exists) {
    Status st;
    EXPECT_EQ(row.call(&st, filer(), row.arg), row.expected) << igs_test::str(row.arg);
    EXPECT_TRUE(st.ok());
  }
}

// Only the aggregate is hidden, yet plex1, its RAID groups and their disks must disappear from
// lists and lookups too.
TEST_F(FilerNavTest, AHiddenAggregateTakesItsHierarchyAlong) {
  // Filling again works on the tree SetUp built, which is why aggr1 can be found here.
  sys_.fill([](da_test::TreeBuilder& b, CachedFiler&) {
    DeviceNode* aggr = findDeviceNodeByID("aggr1", b.devices()->lists[DEVICE_KIND_AGGREGATE]);
    // Inside the lambda a failed ASSERT leaves only the lambda, not the test; it keeps the next
    // line from using a null node.
    ASSERT_NE(aggr, nullptr);
    // The node is first detached from its parent and then hidden.
    hideDeviceNode(orphanDeviceNode(aggr));
  });
  Status st;
  NameList all(getAllDiskNames(&st, filer(), nullptr, nullptr, nullptr));
  EXPECT_EQ(igs_test::texts(all.get()), (Names{"d1", "d2", "d3", "s1", "dO", "dX"}));
  NameList plex_list = new_list();
  EXPECT_EQ(getAllPlexNames(&st, filer(), nullptr, nullptr, nullptr, plex_list.get()), 0);
  EXPECT_EQ(igs_test::texts(plex_list.get()), Names{"plex0"});
  EXPECT_EQ(doesPlexExist(&st, filer(), "plex1"), 0);
  EXPECT_EQ(doesRAIDExist(&st, filer(), "rg2"), 0);
  // d4 now counts as an unknown disk: null with a good status, not an error about a missing
  // parent.
  EXPECT_EQ(wbr::CText(getAggregateUUIDFromDiskName(&st, filer(), "d4")).get(), nullptr);
  EXPECT_TRUE(st.ok()) << st.text();
}

// On a cluster-mode system the calls succeed and find nothing: an empty list, 0 or null, with a
// good status.
TEST(FilerNav, AClusterModeTreeHoldsNoHierarchy) {
  da_test::CachedSystem sys(1);
  Status st;
  NameList all(getAllDiskNames(&st, sys.filer(), nullptr, nullptr, nullptr));
  // The empty list must still be a real list, as null would mean that the call had failed.
  ASSERT_TRUE(all);
  EXPECT_TRUE(WSIList_isEmpty(all.get()));
  NameList out = new_list();
  EXPECT_EQ(getAllRAIDNames(&st, sys.filer(), nullptr, nullptr, out.get()), 0);
  EXPECT_EQ(getAllPlexNames(&st, sys.filer(), nullptr, nullptr, nullptr, out.get()), 0);
  EXPECT_EQ(getAllPlexNamesInAggregate(&st, sys.filer(), nullptr, out.get()), 0);
  EXPECT_TRUE(WSIList_isEmpty(out.get()));
  EXPECT_EQ(wbr::CText(getAggregateUUIDFromPlexName(&st, sys.filer(), "plex0")).get(), nullptr);
  EXPECT_EQ(doesRAIDExist(&st, sys.filer(), "rg0"), 0);
  EXPECT_TRUE(st.ok()) << st.text();
}

// Covers two reasons for finding nothing: first no cache is running, then one is running but the
// status passed in has already failed.
TEST(FilerNav, WithoutACacheOrWithAFailedStatusNothingIsFound) {
  wbr::core::time_seam::install(0);
  auto filer = wbr_test::NewFiler("sys1", 1);
  wbr_test::MessageCapture capture;
  Status st;
  NameList all(getAllDiskNames(&st, filer.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(all);  // the empty list, with the failure
  EXPECT_TRUE(WSIList_isEmpty(all.get()));
  EXPECT_EQ(st.text(), "Filer Cache: Filer cache is not running");
  // The list calls return 1 on failure. The two existence calls return 0, just as for a missing
  // name, so only the status tells a failure from a real "no".
  const struct {
    const char* name;
    std::function<int(BRISMStatus*)> call;
    int expected;
  } rows[] = {
      {"getAllRAIDNames", [&](BRISMStatus* s) { return getAllRAIDNames(s, filer.get(), nullptr, nullptr, all.get()); }, 1},
      {"getAllPlexNames",
       [&](BRISMStatus* s) { return getAllPlexNames(s, filer.get(), nullptr, nullptr, nullptr, all.get()); }, 1},
      {"getAllPlexNamesInAggregate",
       [&](BRISMStatus* s) { return getAllPlexNamesInAggregate(s, filer.get(), nullptr, all.get()); }, 1},
      {"getAllRAIDNamesInPlex", [&](BRISMStatus* s) { return getAllRAIDNamesInPlex(s, filer.get(), "p", all.get()); }, 1},
      {"doesRAIDExist", [&](BRISMStatus* s) { return doesRAIDExist(s, filer.get(), "rg0"); }, 0},
      {"doesPlexExist", [&](BRISMStatus* s) { return doesPlexExist(s, filer.get(), "plex0"); }, 0},
  };
  for (const auto& row : rows) {
    // Each row needs its own status, because one that has already failed would stop the call
    // before it reached the cache.
    Status s;
    EXPECT_EQ(row.call(&s), row.expected) << row.name;
    EXPECT_EQ(s.text(), "Filer Cache: Filer cache is not running") << row.name;
  }
  // A status that failed before the call: the cache is not even asked.
  wbr_test::HeldCache cache;
  // st still carries the failure of the first getAllDiskNames, so these calls refuse although a
  // cache is now running.
  EXPECT_EQ(getAllRAIDNames(&st, filer.get(), nullptr, nullptr, all.get()), 1);
  EXPECT_EQ(wbr::CText(getRAIDFromDiskName(&st, filer.get(), "d1")).get(), nullptr);
  // No failed call above may have added a name, since they all shared this list.
  EXPECT_TRUE(WSIList_isEmpty(all.get()));
}

}  // namespace
