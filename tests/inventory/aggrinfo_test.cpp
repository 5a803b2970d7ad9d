// RAID groups, plexes and aggregates: the roll-ups over member nodes, the
// "aggr-list-info" entry parser, and the whole hierarchy of the 7-mode
// model built as the caching run builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inventory/diskaggr_support.h"
#include "inventory/record_fields.h"
#include "support/fakefiler.h"

namespace records_test {
// The expected values below call these two lists extentStatuses and raidGroupNames; the aliases
// tie those names to the generic ones, cells0 and texts0. The specialisation has to stand in
// records_test, beside the template it specialises, and ahead of the first use of fields() on a
// PlexInfo.
template <> struct FieldAliases<PlexInfo> {
  static Fields names() { return {{"cells0", "extentStatuses"}, {"texts0", "raidGroupNames"}}; }
};
template <> struct FieldAliases<AggregateInfo> {
  static Fields names() { return {{"cells0", "extentStatuses"}}; }
};
}  // namespace records_test

namespace {

using da_test::new_disk;
using da_test::new_plex;
using da_test::new_raid;
using da_test::Tree;
using igs_test::Elem;
using igs_test::Status;
using records_test::expect_fields;
using records_test::Fields;

// Largest block count a record can hold. Adding 2 to it would wrap round to 1, which is how the
// saturation case tells a capped sum from a wrapped one.
constexpr uint64_t kMax64 = UINT64_MAX;

// A member of a roll-up: a record, or (record NULL) a name-only node.
struct Member {
  // Untyped, so the compiler cannot check it: the record's real type has to fit the member_kind
  // that is passed to owner_of with it.
  void* record;
  const char* placeholder = "missing";
};

// The owner node of the members, in a tree of its own.
DeviceNode* owner_of(Tree& tree, int32_t owner_kind, int32_t member_kind, const std::vector<Member>& members) {
  // The owner itself is a name-only node; the builders are handed just its children. The node
  // belongs to the tree, so the pointer returned is good only while the caller's tree lives.
  DeviceNode* owner = tree.named(owner_kind, "owner");
  // Members are added in the order given, and that order matters: the roll-ups list names and
  // statuses by first appearance, and the first listed disk state decides a RAID group's status.
  for (const Member& m : members) {
    if (m.record != nullptr) tree.add(member_kind, m.record, owner);
    else tree.named(member_kind, m.placeholder, owner);
  }
  return owner;
}

// One row of a roll-up table. The field list names just what the case is about; other fields of
// the record, such as the counts in the disk-state cases, are left unmentioned.
struct RollUpCase {
  const char* name;
  std::vector<Member> members;
  Fields want;
};

// Each case's members under a node of the owner kind, rolled up by Build.
template <class T, T* (*Build)(const char*, DeviceNodeList*, BRISMStatus*), void (*Free)(T*), size_t N>
void expect_rollups(const RollUpCase (&cases)[N], int32_t owner_kind, int32_t member_kind) {
  // T, Build and Free are named by the caller, while N is deduced from the table. A builder that
  // returns NULL ends the whole helper through ASSERT_NE, so the cases after it are not run.
  for (const RollUpCase& c : cases) {
    Tree tree;
    // The tree is new for each case, so members of one case cannot be counted in the next.
    DeviceNode* owner = owner_of(tree, owner_kind, member_kind, c.members);
    Status st;
    T* record = Build("/aggr0/plex0/rg0", owner->children, &st);
    ASSERT_NE(record, nullptr) << c.name << ": " << st.text();
    // The record takes its name from the first argument, not from the owner node, which is called
    // "owner". The same text serves for plexes too, since it is only copied through.
    EXPECT_STREQ(record->name, "/aggr0/plex0/rg0");
    expect_fields(records_test::fields(record), c.want, c.name);
    Free(record);
  }
}

// A disk state is looked up ignoring case. "present" leaves the group at status 2 and health 5;
// another state lowers the health to 10, and the first one found in the state table also sets the
// extent status. So Zeroing before reconstructing gives 10, not 11, and "offline", which is not in
// the table, leaves the status at 2 with health 10.
TEST(RaidRollUp, FromMemberDisks) {
  // In the first case the two parity kinds give parityDiskCount 2, the total is 10 + 10 + 30 + 40
  // = 90, and the data blocks are 30 + 40 = 70, as parity disks count towards the total only.
  const RollUpCase cases[] = {
      {"all present in any case",
       {{new_disk("d1", "present", "parity", 10)}, {new_disk("d2", "PRESENT", "dparity", 10)},
        {new_disk("d3", "Present", "DATA", 30)}, {new_disk("d4", "present", "data", 40)}},
       {{"extentStatus", "2"}, {"healthState", "5"}, {"parityDiskCount", "2"}, {"diskCount", "4"},
        {"totalBlocks", "90"}, {"dataBlocks", "70"}}},
      {"no member disks",
       {},
       {{"extentStatus", "2"}, {"healthState", "5"}, {"parityDiskCount", "0"}, {"diskCount", "0"},
        {"totalBlocks", "0"}, {"dataBlocks", "0"}}},
      {"copy then broken: copy is unlisted, broken decides",
       {{new_disk("d1", "copy")}, {new_disk("d2", "broken")}, {new_disk("d3", "reconstructing")}},
       {{"extentStatus", "3"}, {"healthState", "10"}}},
      {"present, zeroing, reconstructing: the first listed state decides",
       {{new_disk("d1", "present")}, {new_disk("d2", "Zeroing")}, {new_disk("d3", "reconstructing")}},
       {{"extentStatus", "10"}, {"healthState", "10"}}},
      {"reconstructing", {{new_disk("d1", "present")}, {new_disk("d2", "RECONSTRUCTING")}},
       {{"extentStatus", "11"}, {"healthState", "10"}}},
      {"spare", {{new_disk("d1", "spare")}}, {{"extentStatus", "13"}, {"healthState", "10"}}},
      {"pending", {{new_disk("d1", "pending")}}, {{"extentStatus", "14"}, {"healthState", "10"}}},
      {"other", {{new_disk("d1", "other")}}, {{"extentStatus", "3"}, {"healthState", "10"}}},
      {"an unlisted state degrades only the health", {{new_disk("d1", "offline")}},
       {{"extentStatus", "2"}, {"healthState", "10"}}},
      {"a name-only member is left out",
       {{nullptr}, {new_disk("d1", "present", "parity", 5)}, {nullptr, "d9"}},
       {{"extentStatus", "2"}, {"healthState", "5"}, {"diskCount", "1"}, {"parityDiskCount", "1"},
        {"totalBlocks", "5"}}},
      {"block sums saturate",
       {{new_disk("d1", "present", "data", kMax64)}, {new_disk("d2", "present", "data", 2)}},
       {{"totalBlocks", "18446744073709551615"}, {"dataBlocks", "18446744073709551615"}}},
  };
  // The record type, its builder, its release function and the two node kinds have to agree; the
  // kinds are plain integers, so a mismatch would still compile.
  expect_rollups<RAIDInfo, getRAIDInfoKAPI, freeRAIDInfo>(cases, DEVICE_KIND_RAID, DEVICE_KIND_DISK);
}

// The plex's health depends on parity, not on the health of its groups: it is 5 while the smallest
// parity count is above zero, and 10 when a group has no parity or there are no groups. That is
// why a degraded group with two parity disks still leaves the plex at 5.
TEST(PlexRollUp, FromMemberRaidGroups) {
  // In the first case the statuses 2, 11, 2 become "2,11", each value kept once in order of first
  // appearance. The parity counts 2, 1, 2 give a minimum of 1, and the blocks add up to 100 + 50 +
  // 10 = 160 with 60 + 30 + 5 = 95 of data.
  const RollUpCase cases[] = {
      {"groups in order",
       {{new_raid("rg0", 2, 2, 100, 60)}, {new_raid("rg1", 11, 1, 50, 30)}, {new_raid("rg2", 2, 2, 10, 5)}},
       {{"raidGroupNames", "rg0,rg1,rg2"}, {"extentStatuses", "2,11"}, {"minimumParityCount", "1"},
        {"raidGroupCount", "3"}, {"totalBlocks", "160"}, {"dataBlocks", "95"}, {"healthState", "5"}}},
      {"a degraded group does not degrade the plex",
       {{new_raid("rg0", 11, 2, 0, 0, BRISM_HEALTH_DEGRADED)}},
       {{"extentStatuses", "11"}, {"healthState", "5"}}},
      {"one group without parity",
       {{new_raid("rg0", 2, 0, 8, 8)}},
       {{"extentStatuses", "2"}, {"minimumParityCount", "0"}, {"raidGroupCount", "1"}, {"healthState", "10"}}},
      {"no groups",
       {},
       {{"raidGroupNames", ""}, {"extentStatuses", "10"}, {"minimumParityCount", "0"}, {"raidGroupCount", "0"},
        {"totalBlocks", "0"}, {"dataBlocks", "0"}, {"healthState", "10"}}},
      {"only name-only groups count as none",
       {{nullptr}},
       {{"raidGroupNames", ""}, {"extentStatuses", "10"}, {"raidGroupCount", "0"}, {"healthState", "10"}}},
      {"a name-only group is left out",
       {{new_raid("rg0", 3, 2, 7, 3)}, {nullptr}, {new_raid("rg2", 2, 1, 1, 1)}},
       {{"raidGroupNames", "rg0,rg2"}, {"extentStatuses", "3,2"}, {"raidGroupCount", "2"},
        {"minimumParityCount", "1"}, {"totalBlocks", "8"}}},
  };
  expect_rollups<PlexInfo, getPlexInfoKAPI, freePlexInfo>(cases, DEVICE_KIND_PLEX, DEVICE_KIND_RAID);
}

// An "aggr-list-info" reply of the entries given as their fields.
std::string aggregates_reply(const std::vector<std::string>& entries) {
  // With no entries the aggregates element is still there, only empty. The parser tells this from
  // a reply that lacks the element and reports a different failure.
  std::string body = "<aggregates>";
  for (const std::string& e : entries) body += "<aggr-info>" + e + "</aggr-info>";
  return igs_test::passed(body + "</aggregates>");
}

// Default plexes of an entry. When an entry has no is-online of its own, the online flag is worked
// out from its plexes, so this one online plex makes the aggregate online.
constexpr const char* kPlexesOnline =
    "<plexes><plex-info><name>/a/plex0</name><is-online>true</is-online></plex-info></plexes>";

// An entry with every required field, the rest given.
std::string entry(const std::string& name, const std::string& more = "",
                  const std::string& plexes = kPlexesOnline) {
  // The uuid is built from the name, so a case can prove which entry was picked: the filter
  // "aggr1" must yield "uuid-AGGR1". Passing an empty string for plexes drops that element
  // altogether, which is not the same as an empty plexes element.
  return "<name>" + name + "</name><uuid>uuid-" + name + "</uuid><raid-status>raid_dp</raid-status>" +
         "<mirror-status>unmirrored</mirror-status>" + more + plexes;
}

// One row of the parser table: the entries make up the reply, and the plexes become the children
// of the aggregate node. The two are independent, so an entry may name plexes in its text while
// the node has none.
struct AggregateCase {
  const char* name;
  std::vector<std::string> entries;
  // NULL accepts the first entry; otherwise the entry's name must match, ignoring case.
  const char* filter;
  std::vector<Member> plexes;  // member plex nodes
  Fields want;                 // empty: no record
  // The exact status text when the build must fail. When it is set, the wanted fields are not
  // looked at.
  const char* failure = nullptr;
};

// Only an online aggregate takes its extent statuses from its plex nodes, which leaves the list
// empty when there are none. Another state is translated through a table, and a missing or
// unlisted one gives 1 even if plex nodes exist. Entries are checked in order up to the match, so
// a broken entry fails the build when it comes before the match but goes unnoticed after it.
TEST(AggregateInfoKapi, BuildsTheFirstEntryThatPasses) {
  // Builds new records on each call, so that cases do not share them. With this pair totalBlocks
  // is the sum 100 + 50 = 150, but dataBlocks is 30, the figure of the second plex, and not the
  // sum 70. The second plex's degraded health gives the aggregate health 10.
  auto online_plexes = [] {
    return std::vector<Member>{{new_plex("/a/plex0", {2}, 2, 2, 100, 40)},
                               {new_plex("/a/plex1", {2, 11}, 1, 3, 50, 30, BRISM_HEALTH_DEGRADED)}};
  };
  // Numbers out of range do not fail the build. A disk count of 70000 is capped at 65535 and -3
  // becomes 0; a size of "1e9" is read up to the letter, giving 1; and a size one above the 64-bit
  // maximum becomes 0 instead of being capped. Only the exact lower-case "aggr" gives type 1,
  // whereas raid-status words match in any case.
  const AggregateCase cases[] = {
      {"every field, state Online",
       {entry("aggr1",
              "<type>aggr</type><state>Online</state><is-online>true</is-online><size-used>1</size-used>"
              "<size-total>18446744073709551615</size-total><size-available>3</size-available>"
              "<disk-count>20</disk-count>")},
       nullptr,
       online_plexes(),
       {{"name", "aggr1"}, {"uuid", "uuid-aggr1"}, {"raidDp", "1"}, {"raid4", "0"}, {"mirrorStatus", "unmirrored"},
        {"online", "1"}, {"sizeUsed", "1"}, {"sizeTotal", "18446744073709551615"}, {"sizeAvailable", "3"},
        {"diskCount", "20"}, {"type", "1"}, {"state", "Online"}, {"extentStatuses", "2,11"}, {"plexCount", "2"},
        {"parityCount", "3"}, {"raidGroupCount", "3"}, {"totalBlocks", "150"}, {"dataBlocks", "30"},
        {"healthState", "10"}}},
      {"restricted", {entry("a", "<state>restricted</state>")}, nullptr, online_plexes(),
       {{"extentStatuses", "0"}, {"healthState", "10"}}},
      {"FAILED", {entry("a", "<state>FAILED</state>")}, nullptr, {}, {{"extentStatuses", "3"}}},
      {"partial", {entry("a", "<state>partial</state>")}, nullptr, {}, {{"extentStatuses", "0"}}},
      {"offline", {entry("a", "<state>offline</state>")}, nullptr, {}, {{"extentStatuses", "0"}}},
      {"creating", {entry("a", "<state>creating</state>")}, nullptr, {}, {{"extentStatuses", "10"}}},
      {"unknown", {entry("a", "<state>unknown</state>")}, nullptr, {}, {{"extentStatuses", "1"}}},
      {"a state not in the table", {entry("a", "<state>iron</state>")}, nullptr, online_plexes(),
       {{"extentStatuses", "1"}}},
      {"no state", {entry("a")}, nullptr, {}, {{"state", "Empty"}, {"extentStatuses", "1"}}},
      {"online without plex nodes",
       {entry("a", "<state>online</state>")},
       nullptr,
       {},
       {{"extentStatuses", ""}, {"plexCount", "0"}, {"parityCount", "0"}, {"raidGroupCount", "0"},
        {"totalBlocks", "0"}, {"dataBlocks", "0"}, {"healthState", "5"}, {"online", "1"}}},
      {"a name-only plex is left out",
       {entry("a", "<state>online</state>")},
       nullptr,
       {{nullptr}, {new_plex("/a/plex1", {14}, 2, 1, 9, 9)}},
       {{"extentStatuses", "14"}, {"plexCount", "1"}, {"parityCount", "2"}, {"totalBlocks", "9"}}},
      {"type trad", {entry("a", "<type>trad</type>")}, nullptr, {}, {{"type", "2"}}},
      {"type Aggr", {entry("a", "<type>Aggr</type>")}, nullptr, {}, {{"type", "2"}}},
      {"no type", {entry("a")}, nullptr, {}, {{"type", "2"}}},
      {"raid-status pieces are whole words",
       {"<name>a</name><uuid>u</uuid><raid-status>raid_dp,mirrored</raid-status>"
        "<mirror-status>mirrored</mirror-status><plexes/>"},
       nullptr,
       {},
       {{"raidDp", "1"}, {"raid4", "0"}, {"raid0", "0"}, {"growing", "0"}, {"mirrorStatus", "mirrored"}}},
      {"a blank after the comma belongs to the piece",
       {"<name>a</name><uuid>u</uuid><raid-status>raid_dp, growing</raid-status><mirror-status>m</mirror-status>"
        "<plexes/>"},
       nullptr,
       {},
       {{"raidDp", "1"}, {"growing", "0"}}},
      {"every flag, any case, empty pieces skipped",
       {"<name>a</name><uuid>u</uuid><raid-status>,RAID4,,reconstruct,Initializing,growing,raid0,</raid-status>"
        "<mirror-status>m</mirror-status><plexes/>"},
       nullptr,
       {},
       {{"raid4", "1"}, {"reconstruct", "1"}, {"initializing", "1"}, {"growing", "1"}, {"raid0", "1"},
        {"raidDp", "0"}}},
      {"no is-online counts as online", {entry("a")}, nullptr, {}, {{"online", "1"}}},
      {"an empty plexes counts as online", {entry("a", "", "<plexes/>")}, nullptr, {}, {{"online", "1"}}},
      {"a plex without is-online is offline",
       {entry("a", "", "<plexes><plex-info><name>p</name></plex-info></plexes>")},
       nullptr,
       {},
       {{"online", "0"}}},
      {"an offline aggregate", {entry("a", "<is-online>false</is-online>")}, nullptr, {}, {{"online", "0"}}},
      {"numbers out of range",
       {entry("a", "<disk-count>70000</disk-count><size-used>-1</size-used><size-total>1e9</size-total>"
                   "<size-available>18446744073709551616</size-available>")},
       nullptr,
       {},
       {{"diskCount", "65535"}, {"sizeUsed", "0"}, {"sizeTotal", "1"}, {"sizeAvailable", "0"}}},
      {"a negative disk count", {entry("a", "<disk-count>-3</disk-count>")}, nullptr, {}, {{"diskCount", "0"}}},
      {"the filter picks ignoring case", {entry("aggr0"), entry("AGGR1")}, "aggr1", {},
       {{"name", "AGGR1"}, {"uuid", "uuid-AGGR1"}}},
      {"a later entry may be incomplete", {entry("aggr0"), "<name>aggr1</name>"}, "aggr0", {},
       {{"name", "aggr0"}}},
      {"no aggregates", {}, nullptr, {}, {}, "AggregateInfo:Aggregate does not exist in KAPI results"},
      {"no entry passes", {entry("aggr0")}, "aggr9", {}, {}, "AggregateInfo:Aggregate does not exist in KAPI results"},
      {"an entry before the match lacks uuid", {"<name>aggr0</name>", entry("aggr1")}, "aggr1", {}, {},
       "AggregateInfo:'uuid' tag is NULL"},
      {"an entry lacks name", {"<uuid>u</uuid>"}, nullptr, {}, {}, "AggregateInfo:'name' tag is NULL"},
      {"no raid-status", {"<name>a</name><uuid>u</uuid><mirror-status>m</mirror-status><plexes/>"}, nullptr, {}, {},
       "AggregateInfo: raid-status tag not found"},
      {"no mirror-status", {"<name>a</name><uuid>u</uuid><raid-status>raid4</raid-status><plexes/>"}, nullptr, {},
       {}, "AggregateInfo:'mirror-status' tag missing"},
      {"no plexes", {entry("a", "", "")}, nullptr, online_plexes(), {}, "AggregateInfo: 'plexes' tag missing"},
  };
  // The reply and the tree are both made inside the loop and so outlive the record built from
  // them, which is released at the end of each pass.
  for (const AggregateCase& c : cases) {
    Tree tree;
    DeviceNode* owner = owner_of(tree, DEVICE_KIND_AGGREGATE, DEVICE_KIND_PLEX, c.plexes);
    Elem reply = igs_test::parse(aggregates_reply(c.entries));
    ASSERT_NE(reply, nullptr) << c.name;
    Status st;
    AggregateInfo* a = getAggregateInfoKAPI(reply.get(), c.filter, owner->children, &st);
    if (c.failure != nullptr) {
      EXPECT_EQ(a, nullptr) << c.name;
      EXPECT_EQ(st.text(), c.failure) << c.name;
    } else {
      ASSERT_NE(a, nullptr) << c.name << ": " << st.text();
      EXPECT_TRUE(st.ok()) << c.name;
      expect_fields(records_test::fields(a), c.want, c.name);
    }
    // Stands after both branches so that a record returned where a failure was expected is
    // released as well. It therefore gets NULL in the failure cases, which freeAggregate has to
    // accept.
    freeAggregate(a);
  }
}

// Here the reply has passed but holds no aggregates element at all, so the message differs from
// the one for an empty list.
TEST(AggregateInfoKapi, ReplyWithoutAggregatesFails) {
  Elem reply = igs_test::parse(igs_test::passed(""));
  Status st;
  EXPECT_EQ(getAggregateInfoKAPI(reply.get(), nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st.text(), "AggregateInfo:Aggregate list info is NULL");
}

TEST(AggregateInfoKapi, YankedStatusesOutliveTheRecord) {
  Elem reply = igs_test::parse(aggregates_reply({entry("a", "<state>creating</state>")}));
  Status st;
  AggregateInfo* a = getAggregateInfoKAPI(reply.get(), nullptr, nullptr, &st);
  ASSERT_NE(a, nullptr) << st.text();
  // The copy has to be taken first: yanking moves the list out of the record and leaves NULL
  // there, so nothing would remain to copy.
  WSIList* copy = copyAggregateExtentStatus(a);
  WSIList* yanked = yankAggregateExtentStatus(a);
  EXPECT_EQ(a->extentStatuses, nullptr);
  // The record is released before the lists are read, to show that neither depends on it. It is
  // also released with its list already taken out.
  freeAggregate(a);
  for (WSIList* l : {copy, yanked}) {
    // The state "creating" gives exactly one status. The elements are 16-bit values, and after the
    // copy and the yank both lists are the caller's to free, elements included.
    ASSERT_EQ(WSIList_getLength(l), 1u);
    EXPECT_EQ(*static_cast<uint16_t*>(WSIList_getFirstElement(l, 0, nullptr)), BRISM_EXTENT_READYING);
    WSIList_free(l, wsifree);
  }
}

TEST(StorageHierarchy, BuildersDoNothingOnAFailedStatus) {
  Tree tree;
  Elem reply = igs_test::parse(aggregates_reply({entry("a")}));
  Status st;
  // Puts the status into the failed state. The reply is one that would otherwise build a record,
  // so a NULL result can come only from the status, and the earlier message must survive the
  // calls.
  setBRISMStatus(&st, 0, "earlier");
  EXPECT_EQ(getRAIDInfoKAPI("rg0", nullptr, &st), nullptr);
  EXPECT_EQ(getPlexInfoKAPI("plex0", nullptr, &st), nullptr);
  EXPECT_EQ(getAggregateInfoKAPI(reply.get(), nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st.text(), "earlier");
}

// One fake filer serves the whole suite. That works because the tests only read from it; a test
// that changed its model would disturb the others. The client is started before anything is
// fetched.
class StorageHierarchyModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7"));
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
};

// Members of a dump list whose link field names the owner.
std::vector<const wbr_test::Json*> members(const wbr_test::Json& list, const char* link, const std::string& owner) {
  // The result points into the list passed in, so that list must outlive it. The callers keep the
  // dump in a local variable for this reason; a temporary would leave dangling pointers.
  std::vector<const wbr_test::Json*> out;
  for (const wbr_test::Json& j : list.items)
    if (j[link].as_string() == owner) out.push_back(&j);
  return out;
}

TEST_F(StorageHierarchyModel, RecordsEqualTheModel) {
  igs_test::FakeFilerRecord filer(*ff_, 0);
  const wbr_test::Json model = ff_->model();
  Elem aggregates = igs_test::fetch(filer.connection(), "aggr-list-info", {{"verbose", "true"}});
  Elem disks = igs_test::fetch(filer.connection(), "disk-list-info");
  ASSERT_EQ(checkResultStatus(aggregates.get()), 1);
  ASSERT_EQ(checkResultStatus(disks.get()), 1);
  Tree tree;
  Status st;
  // Both replies are needed: the aggregate list says which disk belongs to which group, and the
  // disk list supplies the disks' own records.
  da_test::build_hierarchy(tree.devices(), aggregates.get(), disks.get(), &st);
  ASSERT_TRUE(st.ok()) << st.text();
  FilerDevices* t = tree.devices();

  // Where the model is degraded: a RAID group with a disk being rebuilt.
  std::string degraded;
  // Keeps a single name, so the checks below hold only while the model has its rebuilding disks in
  // one RAID group.
  for (const wbr_test::Json& d : model["disks"].items)
    if (d["raid-state"].as_string() == "reconstructing") degraded = d["raid-group"].as_string();
  // Without such a group the degraded expectations below would go untested.
  ASSERT_FALSE(degraded.empty());
  // The extent statuses of what lies under a name, first seen first.
  auto extents_of = [&](const std::string& owner) {
    std::vector<std::string> codes;
    for (const wbr_test::Json& g : model["raid-groups"].items) {
      const std::string n = g["name"].as_string();
      // The slash added to the owner keeps a name from matching a longer one: "/aggr1/" is no
      // prefix of "/aggr10/plex0/rg0".
      if (n.rfind(owner + "/", 0) != 0) continue;
      const std::string code = n == degraded ? "11" : "2";
      // Keeps each code once in the order first met, as the roll-ups do, so the result relies on
      // the model listing its groups in the order the tree holds them.
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    std::string joined;
    for (const std::string& c : codes) joined += (joined.empty() ? "" : ",") + c;
    return joined;
  };

  for (const wbr_test::Json& g : model["raid-groups"].items) {
    const std::string name = g["name"].as_string();
    DeviceNode* node = findDeviceNodeByID(name.c_str(), t->lists[DEVICE_KIND_RAID]);
    ASSERT_NE(node, nullptr) << name;
    uint64_t parity = 0, total = 0, data = 0;
    auto disks_of = members(model["disks"], "raid-group", name);
    for (const wbr_test::Json* d : disks_of) {
      const std::string type = (*d)["raid-type"].as_string();
      // The comparison counts as 1 or 0, so both parity kinds add one. Blocks go into the total
      // for every disk of the group, but into the data sum only for type "data".
      parity += type == "parity" || type == "dparity";
      total += (*d)["physical-blocks"].as_uint();
      if (type == "data") data += (*d)["physical-blocks"].as_uint();
    }
    const bool bad = name == degraded;
    expect_fields(records_test::fields(static_cast<RAIDInfo*>(node->data)),
                  {{"name", name}, {"diskCount", std::to_string(disks_of.size())},
                   {"parityDiskCount", std::to_string(parity)}, {"totalBlocks", std::to_string(total)},
                   {"dataBlocks", std::to_string(data)}, {"extentStatus", bad ? "11" : "2"},
                   {"healthState", bad ? "10" : "5"}},
                  name);
  }
  // Health 5 is expected even for the plex that holds the degraded group, because its groups still
  // have parity; the rebuild shows only in the extent statuses.
  for (const wbr_test::Json& p : model["plexes"].items) {
    const std::string name = p["name"].as_string();
    DeviceNode* node = findDeviceNodeByID(name.c_str(), t->lists[DEVICE_KIND_PLEX]);
    ASSERT_NE(node, nullptr) << name;
    std::string groups;
    for (const wbr_test::Json* g : members(model["raid-groups"], "plex", name))
      groups += (groups.empty() ? "" : ",") + (*g)["name"].as_string();
    expect_fields(records_test::fields(static_cast<PlexInfo*>(node->data)),
                  {{"name", name}, {"raidGroupNames", groups}, {"extentStatuses", extents_of(name)},
                   {"healthState", "5"}},
                  name);
  }
  for (const wbr_test::Json& a : model["aggregates"].items) {
    const std::string name = a["name"].as_string();
    DeviceNode* node = findDeviceNodeByID(name.c_str(), t->lists[DEVICE_KIND_AGGREGATE]);
    ASSERT_NE(node, nullptr) << name;
    const std::string raid = a["raid-status"].as_string();
    // Commas are put round both the list and the word so that only whole words match: in
    // ",raid_dp,mirrored," the word "raid_dp" is found but "raid" is not.
    auto has = [&](const std::string& w) { return ("," + raid + ",").find("," + w + ",") != std::string::npos; };
    // Aggregates are named without a leading slash while RAID group names start with one, hence
    // the slash added for extents_of. Taking the statuses from the groups holds only for online
    // aggregates, as another state would be translated by the table.
    expect_fields(records_test::fields(static_cast<AggregateInfo*>(node->data)),
                  {{"name", name}, {"uuid", a["uuid"].as_string()}, {"raid4", has("raid4") ? "1" : "0"},
                   {"raidDp", has("raid_dp") ? "1" : "0"}, {"reconstruct", has("reconstruct") ? "1" : "0"},
                   {"mirrorStatus", a["mirror-status"].as_string()}, {"online", a["is-online"].as_bool() ? "1" : "0"},
                   {"sizeUsed", a["size-used"].as_string()}, {"sizeTotal", a["size-total"].as_string()},
                   {"sizeAvailable", a["size-available"].as_string()}, {"diskCount", a["disk-count"].as_string()},
                   {"type", a["type"].as_string() == "aggr" ? "1" : "2"}, {"state", a["state"].as_string()},
                   {"plexCount", a["plex-count"].as_string()}, {"extentStatuses", extents_of("/" + name)},
                   {"healthState", "5"}},
                  name);
  }
  // The spares and broken disks hang at the top.
  for (const wbr_test::Json& d : model["disks"].items) {
    // A disk without a RAID group has no owner to hang under, so its node must be in the disk list
    // with a NULL owner.
    if (!d["raid-group"].is_null()) continue;
    DeviceNode* node = findDeviceNodeByID(d["name"].as_string().c_str(), t->lists[DEVICE_KIND_DISK]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->owner, nullptr) << node->ID;
  }
}

// The aggregate list still names the disk, so a node is made for it in the group, but with no
// record in the disk list it stays a name-only node.
TEST_F(StorageHierarchyModel, DiskMissingFromTheDiskListStaysOutOfItsGroup) {
  igs_test::FakeFilerRecord filer(*ff_, 0);
  const wbr_test::Json model = ff_->model();
  const wbr_test::Json& d0 = model["disks"][0];
  const std::string group = d0["raid-group"].as_string();
  Elem aggregates = igs_test::fetch(filer.connection(), "aggr-list-info", {{"verbose", "true"}});
  // The disk list without the first disk.
  std::string details;
  for (const wbr_test::Json& d : model["disks"].items) {
    // Tells the disk by its address, which works only because the loop runs by reference over the
    // same dump that d0 refers to.
    if (&d == &d0) continue;
    details += "<disk-detail-info><name>" + d["name"].as_string() + "</name><raid-state>" +
               d["raid-state"].as_string() + "</raid-state><raid-type>" + d["raid-type"].as_string() +
               "</raid-type></disk-detail-info>";
  }
  Elem disks = igs_test::parse(igs_test::passed("<disk-details>" + details + "</disk-details>"));
  Tree tree;
  Status st;
  da_test::build_hierarchy(tree.devices(), aggregates.get(), disks.get(), &st);
  ASSERT_TRUE(st.ok()) << st.text();
  DeviceNode* node = findDeviceNodeByID(group.c_str(), tree.devices()->lists[DEVICE_KIND_RAID]);
  ASSERT_NE(node, nullptr);
  const size_t listed = members(model["disks"], "raid-group", group).size();
  // The roll-up counts only members with records. If the model lists five disks in the group, the
  // record says four while the node keeps five children.
  EXPECT_EQ(static_cast<RAIDInfo*>(node->data)->diskCount, listed - 1);
  EXPECT_EQ(DeviceNodeList_getLength(node->children), listed) << "the placeholder stays in the tree";
}

}  // namespace
