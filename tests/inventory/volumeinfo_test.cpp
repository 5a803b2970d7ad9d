// Volumes: 7-mode records from the bulk fetch's replies, cluster-mode
// records from "volume-get-iter" (parsed from fixtures, and paged against
// the fake storage system), the raw reserve counters and the junction
// mount.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/vollun_util.h"
#include "volumeinfo_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using records_test::expect_fields;
using records_test::fields;
using records_test::Fields;
using vollun_test::fixture;
using vollun_test::items;
using vollun_test::Kapi7;
using vollun_test::parse;
using vollun_test::Status;
using VolumeList = vollun_test::Own<WSIList, freeVolumeInfo>;

// Keeps the order of the list, so comparing the result also checks the order of the records. A
// null name is spelled out because a std::string cannot be built from a null pointer.
std::vector<std::string> names(WSIList* list) {
  std::vector<std::string> out;
  for (VolumeInfo* v : items<VolumeInfo>(list)) out.push_back(v->name != nullptr ? v->name : "(null)");
  return out;
}

// Finds the first record with exactly this name, in this case. The record still belongs to the
// list and is good only while the list lives; with no match the result is null, which callers must
// rule out before reading fields.
const VolumeInfo* named(WSIList* list, const std::string& name) {
  for (VolumeInfo* v : items<VolumeInfo>(list))
    if (v->name != nullptr && name == v->name) return v;
  return nullptr;
}

// An aggregate node as the 7-mode tree holds it.
struct Aggregate {
  AggregateInfo record{};
  DeviceNode node{};
  Aggregate(const char* name, uint16_t parity) {
    record.name = const_cast<char*>(name);
    record.parityCount = parity;
    node.type = DEVICE_KIND_AGGREGATE;
    node.ID = name;
    // The node points into its own object, so a copied Aggregate would still refer to the record
    // of the one it came from. Keep it in place, and keep it alive for as long as a read uses the
    // node.
    node.data = &record;
    node.visible = 1;
  }
};

// The fixture system: root volume vol0 (named in another case), no
// fan-outs, the release as given.
struct Fixture7 : Kapi7 {
  Fixture7() {
    set(&info.volumes, fixture("7mode/volume-list-info.xml"));
    // The name is a wsistrdup copy because the destructor of Kapi7 hands it to wsifree. VOL0
    // against the fixture's vol0 makes the isRoot check depend on a comparison that ignores case.
    info.rootVolumeName = wsistrdup("VOL0");
  }
  // Starts each read with an empty list and returns it even when the read fails, so a test can
  // look at both the status and the records kept up to the failure.
  VolumeList read(Aggregate& aggregate, const char* filter, Status& status) {
    VolumeList list(WSIList_new());
    getVolumeInfoKAPI(&info, filter, &aggregate.node, list.get(), status);
    return list;
  }
};

TEST(Volume7, RecordsOfOneAggregate) {
  Fixture7 kapi;
  Aggregate aggr0("aggr0", 2), trad1("trad1", 1);
  Status status;
  VolumeList list = kapi.read(aggr0, nullptr, status);
  ASSERT_TRUE(status.ok()) << status.message();
  // vol2 names its aggregate in another case; trad1 and vol3 stand elsewhere.
  EXPECT_EQ(names(list.get()), (std::vector<std::string>{"vol0", "vol1", "vol2", "odd"}));
  // The same reply is read again for another aggregate: the aggregate node alone selects the
  // records, and the reply can be used more than once.
  VolumeList trad = kapi.read(trad1, nullptr, status);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(names(trad.get()), std::vector<std::string>{"trad1"});

  struct Row {
    const char* volume;
    WSIList* list;
    Fields expected;
  };
  // The rows borrow the two lists, which must outlive them, and name only the fields that matter
  // for the case. In vol0 the sizes add up: 1048576 used and 103809024 available make the total of
  // 104857600, with the snapshot reserve of 10 percent not counted apart.
  const Row rows[] = {
      {"vol0", list.get(),
       {{"uuid", "v0-uuid"}, {"name", "vol0"}, {"containingAggregate", "aggr0"}, {"volumeType", "1"},
        {"isRoot", "1"}, {"spaceReservationEnabled", "1"}, {"spaceGuarantee", "file"}, {"online", "1"},
        {"isFixtor", "0"}, {"junctionPath", "(null)"}, {"clusterModeType", "0"}, {"state", "online"},
        {"raidStatus", "raid_dp"}, {"filesTotal", "31142"}, {"sizeUsed", "1048576"}, {"sizeTotal", "104857600"},
        {"sizeAvailable", "103809024"}, {"plexCount", "2"}, {"redundancy", "2"}, {"snapshotReservePercent", "10"},
        {"mirrorStatus", "mirrored"}, {"unrecoverable", "0"}, {"rawReserve.total", "0"}, {"snapshots", "0"},
        {"plexNames", "/aggr0/plex0,/aggr0/plex1"}}},
      // Restricted is not offline; without the release the reserve is 20.
      {"vol1", list.get(),
       {{"uuid", "Empty"}, {"isRoot", "0"}, {"spaceReservationEnabled", "0"}, {"spaceGuarantee", "none"},
        {"online", "1"}, {"state", "restricted"}, {"raidStatus", "Empty"}, {"mirrorStatus", "Empty"},
        {"filesTotal", "0"}, {"plexCount", "1"}, {"snapshotReservePercent", "20"}, {"snapshots", "0"},
        {"plexNames", ""}}},
      {"vol2", list.get(),
       {{"volumeType", "1"}, {"containingAggregate", "aggr0"}, {"online", "0"}, {"isFixtor", "1"},
        {"unrecoverable", "1"}, {"state", "offline"}}},
      {"odd", list.get(),
       {{"volumeType", "2"}, {"spaceGuarantee", "volume"}, {"spaceReservationEnabled", "1"}, {"state", "Empty"},
        {"online", "1"}, {"plexCount", "127"}, {"sizeUsed", "0"}, {"sizeTotal", "0"}, {"filesTotal", "12"},
        {"snapshotReservePercent", "20"}}},
      // Its own aggregate; traditional whatever its reservation says.
      {"trad1", trad.get(),
       {{"volumeType", "2"}, {"containingAggregate", "trad1"}, {"spaceGuarantee", "volume"},
        {"spaceReservationEnabled", "1"}, {"redundancy", "1"}, {"snapshotReservePercent", "0"}}},
  };
  for (const Row& row : rows) {
    const VolumeInfo* v = named(row.list, row.volume);
    // Stops before fields would read through a null record.
    ASSERT_NE(v, nullptr) << row.volume;
    expect_fields(fields(v), row.expected, row.volume);
  }
}

// vol1 is restricted and reports no reserve of its own, so a default applies. It is 5 for 8.1 and
// 8.3 and 20 for the others. The row for 9.1 matters: it shows that the rule is not "8.1 or later"
// but minor 1 and up within major 8.
TEST(Volume7, ReserveOfAVolumeNotOnlineFollowsTheFetchedRelease) {
  struct Row {
    const char* release;
    int major, minor;  // major 0: not read
    const char* reserve;
  };
  const Row rows[] = {{"unknown", 0, 0, "20"}, {"7.3", 7, 3, "20"}, {"8.0", 8, 0, "20"},
                      {"8.1", 8, 1, "5"},      {"8.3", 8, 3, "5"},  {"9.1", 9, 1, "20"}};
  for (const Row& row : rows) {
    Fixture7 kapi;
    // Leaving version out keeps versionKnown at 0, which is how a release that was not fetched
    // looks to the reader. The record is made anew for each row, so no release carries over to the
    // next.
    if (row.major != 0) kapi.version(row.major, row.minor);
    Aggregate aggr0("aggr0", 2);
    Status status;
    VolumeList list = kapi.read(aggr0, "vol1", status);
    ASSERT_EQ(WSIList_getLength(list.get()), 1u) << row.release;
    expect_fields(fields(named(list.get(), "vol1")), {{"snapshotReservePercent", row.reserve}}, row.release);
  }
}

TEST(Volume7, NameFilterIgnoresCase) {
  Fixture7 kapi;
  Aggregate aggr0("aggr0", 2);
  Status status;
  // The filter picks the volume whatever its case, but the record keeps the spelling of the reply.
  VolumeList list = kapi.read(aggr0, "VOL1", status);
  EXPECT_EQ(names(list.get()), std::vector<std::string>{"vol1"});
}

TEST(Volume7, RawReserveCountersFromTheFetchSlot) {
  Fixture7 kapi;
  // This slot holds one reply with the counters of several volumes, from which each record picks
  // its own: 1000 for vol0 and 2000 for vol1. With a fan-out the replies sit in one holder for
  // each volume instead.
  kapi.set(&kapi.info.rawVolumeReserve, fixture("7mode/perf-object-get-instances.xml"));
  Aggregate aggr0("aggr0", 2), trad1("trad1", 1);
  Status status;
  VolumeList list = kapi.read(aggr0, nullptr, status);
  ASSERT_TRUE(status.ok()) << status.message();
  expect_fields(fields(named(list.get(), "vol0")),
                {{"rawReserve.total", "1000"}, {"rawReserve.reserve", "96"}, {"rawReserve.snapshotReservePercent", "5"},
                 {"rawReserve.used", "608"}, {"rawReserve.usedByPlane0", "96"}, {"rawReserve.reservedHoles", "8"},
                 {"rawReserve.reservedOverwrite", "200"}, {"rawReserve.overwriteSliderPercent", "20"},
                 {"rawReserve.snapshotReserve", "48"}},
                "vol0");
  expect_fields(fields(named(list.get(), "vol1")), {{"rawReserve.total", "2000"}, {"rawReserve.used", "0"}}, "vol1");
  // A reply the counters cannot be read from leaves them 0 and fails nothing.
  kapi.set(&kapi.info.rawVolumeReserve, "<results status='passed'/>");
  // The counters are an extra to the record: the volume is still listed and the status stays good,
  // so a total of 0 can also mean that nothing was read.
  VolumeList again = kapi.read(trad1, nullptr, status);
  EXPECT_TRUE(status.ok()) << status.message();
  expect_fields(fields(named(again.get(), "trad1")), {{"rawReserve.total", "0"}}, "trad1");
}

TEST(Volume7, FanOutHoldersCompleteTheRecords) {
  Fixture7 kapi;
  // vol1 and vol2 were skipped by the fan-out; trad1 is elsewhere.
  const std::string snapshots =
      "<results status='passed'><snapshots><snapshot-info><name>hourly.0</name><dependency/></snapshot-info>"
      "<snapshot-info><name>hourly.1</name><dependency>busy</dependency><busy>true</busy></snapshot-info>"
      "</snapshots></results>";
  // The holder's value is a snapshot reserve in percent and its reply a snapshot list. The 30 must
  // not show up in vol0, which reports 10 itself, nor the 40 in odd, which is not online.
  kapi.holder(&kapi.info.volumeFanOut, "vol0", snapshots)->value = 30;
  // The name is in another case than the fixture's odd, so finding the holder must ignore case
  // too.
  kapi.holder(&kapi.info.volumeFanOut, "ODD", snapshots)->value = 40;
  kapi.holder(&kapi.info.rawReserveFanOut, "vol0", fixture("7mode/perf-object-get-instances.xml"));
  Aggregate aggr0("aggr0", 2);
  Status status;
  VolumeList list = kapi.read(aggr0, nullptr, status);
  ASSERT_TRUE(status.ok()) << status.message();
  // Once there is a volume fan-out, a volume without a holder in it is left out. vol1 and vol2
  // belong to aggr0 and appear when no fan-out is set, yet are absent here.
  EXPECT_EQ(names(list.get()), (std::vector<std::string>{"vol0", "odd"}));
  // vol0 reports its own reserve; its snapshots and raw counters come from
  // the holders. odd is not online: no snapshots, the release's reserve.
  expect_fields(fields(named(list.get(), "vol0")),
                {{"snapshotReservePercent", "10"}, {"snapshots", "2"}, {"snapshots[0].name", "hourly.0"},
                 {"snapshots[0].volume", "vol0"}, {"snapshots[1].busy", "1"}, {"snapshots[1].dependency", "busy"},
                 {"rawReserve.total", "1000"}, {"rawReserve.used", "608"}},
                "vol0");
  // The online field cannot be used to predict this: odd has online 1 because its state is not
  // offline, but snapshots and the holder's reserve need the state online itself.
  expect_fields(fields(named(list.get(), "odd")), {{"snapshotReservePercent", "20"}, {"snapshots", "0"}}, "odd");

  // Without its own reserve an online volume takes the holder's.
  Kapi7 own;
  own.set(&own.info.volumes,
          "<results status='passed'><volumes><volume-info><name>v</name><containing-aggregate>aggr0"
          "</containing-aggregate><state>online</state></volume-info></volumes></results>");
  // A holder without a reply is no failure: the volume takes the value and simply has no
  // snapshots.
  own.holder(&own.info.volumeFanOut, "v")->value = 30;
  VolumeList one(WSIList_new());
  getVolumeInfoKAPI(&own.info, nullptr, &aggr0.node, one.get(), status);
  expect_fields(fields(named(one.get(), "v")), {{"snapshotReservePercent", "30"}, {"snapshots", "0"}}, "v");
}

// The snapshot lacks its dependency element. An empty element is enough, as the fan-out test above
// shows, but without one the snapshot cannot be built, and the status carries the text used for a
// failed allocation. Do not take that text as proof of low memory.
TEST(Volume7, ASnapshotThatCannotBeBuiltFailsItsVolume) {
  Fixture7 kapi;
  kapi.holder(&kapi.info.volumeFanOut, "vol0",
              "<results status='passed'><snapshots><snapshot-info><name>hourly.0</name></snapshot-info>"
              "</snapshots></results>");
  // vol1 has a holder and would be listed if the read went on, so the empty list shows that the
  // read ends with the first failed volume.
  kapi.holder(&kapi.info.volumeFanOut, "vol1");
  Aggregate aggr0("aggr0", 2);
  Status status;
  VolumeList list = kapi.read(aggr0, nullptr, status);
  EXPECT_EQ(status.message(), "Insufficient memory");
  EXPECT_EQ(WSIList_getLength(list.get()), 0u);
}

// Records are added one at a time and only when complete. In the first row a is kept, the nameless
// entry fails the read and b is not reached. In the second row b fails on its second plex, so the
// half-built b is not listed either. A reply without a volume list is an empty result and not a
// failure.
TEST(Volume7, BadEntriesStopTheReadAndKeepWhatCameBefore) {
  struct Row {
    const char* name;
    const char* reply;
    const char* failure;
    std::vector<std::string> kept;
  };
  const Row rows[] = {
      {"entry without a name",
       "<results status='passed'><volumes><volume-info><name>a</name><containing-aggregate>aggr0</containing-aggregate>"
       "</volume-info><volume-info><containing-aggregate>aggr0</containing-aggregate></volume-info>"
       "<volume-info><name>b</name><containing-aggregate>aggr0</containing-aggregate></volume-info></volumes></results>",
       "VolumeInfo:'name' field is NULL", {"a"}},
      {"plex without a name",
       "<results status='passed'><volumes><volume-info><name>a</name><containing-aggregate>aggr0</containing-aggregate>"
       "</volume-info><volume-info><name>b</name><containing-aggregate>aggr0</containing-aggregate><plexes>"
       "<plex-info><name>p0</name></plex-info><plex-info/></plexes></volume-info></volumes></results>",
       "Insufficient memory", {"a"}},
      {"duplicate names are both kept",
       "<results status='passed'><volumes><volume-info><name>a</name><containing-aggregate>aggr0</containing-aggregate>"
       "</volume-info><volume-info><name>a</name><containing-aggregate>aggr0</containing-aggregate></volume-info>"
       "</volumes></results>",
       nullptr, {"a", "a"}},
      {"no volume list", "<results status='passed'/>", nullptr, {}},
  };
  for (const Row& row : rows) {
    // A plain Kapi7 without root volume, release or fan-outs, so that the reply alone decides the
    // outcome.
    Kapi7 kapi;
    kapi.set(&kapi.info.volumes, row.reply);
    Aggregate aggr0("aggr0", 2);
    VolumeList list(WSIList_new());
    Status status;
    getVolumeInfoKAPI(&kapi.info, nullptr, &aggr0.node, list.get(), status);
    // Status::message gives an empty text when there is no message, so a null failure in the row
    // is compared as empty.
    EXPECT_EQ(status.message(), row.failure != nullptr ? row.failure : "") << row.name;
    EXPECT_EQ(names(list.get()), row.kept) << row.name;
  }
}

// The counters have two kinds of quiet outcome and three failures. Without a volume name the call
// returns at once with the record untouched and the status good. A value too large to scale stops
// at 18446744073709551615, the largest 64-bit number, and a value that is not a number counts as
// 0.
TEST(RawReserve, CountersOfOneVolume) {
  struct Row {
    const char* name;
    const char* reply;
    const char* volume;
    const char* failure;
    Fields expected;
  };
  // The rows keep pointers into this text, so it has to stay alive and unchanged until the loop
  // ends.
  const std::string perf = fixture("7mode/perf-object-get-instances.xml");
  const Row rows[] = {
      {"later entries overwrite earlier ones", perf.c_str(), "Vol0", nullptr,
       {{"total", "1000"}, {"used", "608"}}},
      {"no volume name", perf.c_str(), nullptr, nullptr, {{"total", "7"}}},
      {"too large to scale", "<results><instances><instance-data><name>v</name><counters><counter-data>"
                             "<name>wv_fsinfo_blks_total</name><value>3000000000000000000</value></counter-data>"
                             "<counter-data><name>wv_fsinfo_blks_overwrite_slider_pct</name><value>x</value>"
                             "</counter-data></counters></instance-data></instances></results>",
       "v", nullptr, {{"total", "18446744073709551615"}, {"overwriteSliderPercent", "0"}}},
      {"no instances", "<results/>", "v", "Failed to performance instances", {{"total", "7"}}},
      {"an entry without a name", "<results><instances><instance-data/></instances></results>", "v",
       "Failed to identify volume counters", {}},
      {"the volume without counters", "<results><instances><instance-data><name>v</name></instance-data>"
                                      "</instances></results>",
       "v", "Failed to identify resuting counters", {}},
  };
  for (const Row& row : rows) {
    auto reply = parse(row.reply);
    RawVolumeReserveInfo info{};
    // A total of 7 is a marker: a row that expects 7 afterwards proves that the call left the
    // record alone, which a zeroed record could not show.
    info.total = 7;
    Status status;
    setRAWVolumeReserveInfoKAPI(reply.get(), row.volume, &info, status);
    EXPECT_EQ(status.message(), row.failure != nullptr ? row.failure : "") << row.name;
    expect_fields(fields(&info), row.expected, row.name);
  }
}

// Each row is built from four attribute groups, and a missing group differs from a group with
// missing fields. Without the space group the guarantee is null and the reserve 0; with the group
// but without the two fields they are Empty and 5. Likewise the mirror status is null without its
// group and Empty when the group reports no mirror.
TEST(VolumeCMode, RecordsFromVolumeGetIter) {
  const std::string id =
      "<volume-id-attributes><name>v1</name><containing-aggregate-name>aggr1</containing-aggregate-name>"
      "<instance-uuid>u-1</instance-uuid><junction-path>/v1</junction-path><type>rw</type></volume-id-attributes>";
  const std::string space =
      "<volume-space-attributes><space-guarantee>volume</space-guarantee><size-total>1000</size-total>"
      "<size-used>400</size-used><size-available>600</size-available>"
      "<percentage-snapshot-reserve>10</percentage-snapshot-reserve></volume-space-attributes>";
  const std::string state =
      "<volume-state-attributes><state>online</state><is-vserver-root>false</is-vserver-root>"
      "<is-unrecoverable>false</is-unrecoverable></volume-state-attributes>";
  const std::string mirror =
      "<volume-mirror-attributes><is-data-protection-mirror>false</is-data-protection-mirror>"
      "<is-load-sharing-mirror>false</is-load-sharing-mirror><is-move-mirror>false</is-move-mirror>"
      "<mirror-transfer-in-progress>false</mirror-transfer-in-progress></volume-mirror-attributes>";
  auto rec = [](const std::string& inner) { return "<volume-attributes>" + inner + "</volume-attributes>"; };
  // Takes the text by value, so the shared groups stay as they are for the next row. The text to
  // replace must occur: otherwise find gives npos and replace throws std::out_of_range. Only the
  // first occurrence is changed.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Row {
    std::string name, record;
    Fields expected;  // empty: dropped
  };
  // Two comparisons here are exact about case: only none switches the space reservation off, so
  // None leaves it at 1, and only online sets the online field, so Online gives 0. The type is
  // accepted as DP in capitals. Note that restricted counts as not online here, whereas the 7-mode
  // reader sets online to 1 for it.
  const Row rows[] = {
      {"every group", rec(id + space + state + mirror),
       {{"uuid", "u-1"}, {"name", "v1"}, {"containingAggregate", "aggr1"}, {"volumeType", "1"}, {"isRoot", "0"},
        {"spaceReservationEnabled", "1"}, {"spaceGuarantee", "volume"}, {"online", "1"}, {"isFixtor", "0"},
        {"junctionPath", "/v1"}, {"clusterModeType", "0"}, {"state", "online"}, {"raidStatus", "raid_dp"},
        {"filesTotal", "0"}, {"sizeUsed", "400"}, {"sizeTotal", "1000"}, {"sizeAvailable", "600"}, {"plexCount", "1"},
        {"redundancy", "2"}, {"snapshotReservePercent", "10"}, {"mirrorStatus", "Empty"}, {"unrecoverable", "0"},
        {"rawReserve.total", "0"}, {"snapshots", "0"}, {"plexNames", ""}}},
      {"only the id group", rec(with(id, "<junction-path>/v1</junction-path>", "")),
       {{"spaceGuarantee", "(null)"}, {"spaceReservationEnabled", "0"}, {"sizeTotal", "0"},
        {"snapshotReservePercent", "0"}, {"mirrorStatus", "(null)"}, {"state", "Unknown"}, {"online", "0"},
        {"junctionPath", "(null)"}}},
      {"guarantee None", rec(id + with(space, ">volume<", ">None<")),
       {{"spaceReservationEnabled", "1"}, {"spaceGuarantee", "None"}}},
      {"guarantee none", rec(id + with(space, ">volume<", ">none<")), {{"spaceReservationEnabled", "0"}}},
      {"space group without guarantee or reserve",
       rec(id + "<volume-space-attributes><size-total>5</size-total></volume-space-attributes>"),
       {{"spaceGuarantee", "Empty"}, {"spaceReservationEnabled", "0"}, {"snapshotReservePercent", "5"}}},
      {"reserve out of range",
       rec(id + with(space, ">10<", ">300<")), {{"snapshotReservePercent", "127"}}},
      {"type DP", rec(with(id, ">rw<", ">DP<")), {{"clusterModeType", "2"}}},
      {"type tmp", rec(with(id, ">rw<", ">tmp<")), {{"clusterModeType", "4"}}},
      {"type ls", rec(with(id, ">rw<", ">ls<")), {{"clusterModeType", "1"}}},
      {"type dc", rec(with(id, ">rw<", ">dc<")), {{"clusterModeType", "3"}}},
      {"unknown type", rec(with(id, ">rw<", ">flexgroup<")), {{"clusterModeType", "0"}}},
      {"no id fields but the name",
       rec("<volume-id-attributes><name>v1</name></volume-id-attributes>"),
       {{"uuid", "Empty"}, {"containingAggregate", "Empty"}, {"clusterModeType", "0"}}},
      {"restricted", rec(id + with(state, ">online<", ">restricted<")), {{"online", "0"}, {"state", "restricted"}}},
      {"state Online", rec(id + with(state, ">online<", ">Online<")), {{"online", "0"}}},
      {"unrecoverable", rec(id + with(state, "<is-unrecoverable>false", "<is-unrecoverable>true")),
       {{"unrecoverable", "1"}}},
      {"a move mirror", rec(id + with(mirror, "<is-move-mirror>false", "<is-move-mirror>true")),
       {{"mirrorStatus", "mirrored"}}},
      {"a transfer", rec(id + with(mirror, "<mirror-transfer-in-progress>false", "<mirror-transfer-in-progress>true")),
       {{"mirrorStatus", "mirrored"}}},
      {"vserver root", rec(id + with(state, "<is-vserver-root>false", "<is-vserver-root>true")), {}},
      {"no id group", rec(space + state), {}},
      {"no name", rec(with(id, "<name>v1</name>", "") + state), {}},
  };
  for (const Row& row : rows) {
    auto record = parse(row.record);
    VolumeList list(WSIList_new());
    Status status;
    addOneVolumeCMode(record.get(), list.get(), status);
    // Checked before the dropped rows branch off, because leaving out a vserver root, or a record
    // without an id group or a name, is not an error.
    EXPECT_TRUE(status.ok()) << row.name << ": " << status.message();
    if (row.expected.empty()) {
      EXPECT_EQ(WSIList_getLength(list.get()), 0u) << row.name << ": kept";
      continue;
    }
    // ASSERT, since the next line reads the first element.
    ASSERT_EQ(WSIList_getLength(list.get()), 1u) << row.name;
    expect_fields(fields(items<VolumeInfo>(list.get())[0]), row.expected, row.name);
  }
}

// A cluster-mode system whose "volume-get-iter" answers the records of
// volumes v0 ... v(n-1); vserver roots every 500th.
class VolumeCModeFake : public vollun_test::FakeSuite {
 protected:
  static void SetUpTestSuite() {
    dir_ = new wbr_test::TempDir;
    std::string xml = "<results status=\"passed\"><attributes-list>";
    // 2005 records fill two pages of 1000 and a third of 5. The numbers 0, 500, 1000, 1500 and
    // 2000 are vserver roots, so 2000 records remain, two of the dropped ones on the first page.
    for (int i = 0; i < 2005; ++i) {
      const std::string n = std::to_string(i);
      xml += "<volume-attributes><volume-id-attributes><name>v" + n + "</name><instance-uuid>u" + n +
             "</instance-uuid><type>" + (i % 2 != 0 ? "dp" : "rw") +
             "</type></volume-id-attributes><volume-state-attributes><state>online</state><is-vserver-root>" +
             (i % 500 == 0 ? "true" : "false") + "</is-vserver-root></volume-state-attributes></volume-attributes>";
    }
    wbr_test::write_file(dir_->file("volume-get-iter.xml"), xml + "</attributes-list></results>");
    // The brackets in the file name select this reply for a query with the name v7. The record has
    // no state group, which also shows that a volume is not taken for a vserver root when the flag
    // is absent.
    wbr_test::write_file(dir_->file("volume-get-iter[name=v7].xml"),
                         "<results status=\"passed\"><attributes-list><volume-attributes><volume-id-attributes>"
                         "<name>v7</name></volume-id-attributes></volume-attributes></attributes-list></results>");
    wbr_test::write_file(dir_->file("volume-mount.xml"), "<results status=\"passed\"/>");
    // Started last, when the reply files are in place. The directory must last as long as the
    // fake, which is why the teardown deletes the fake first.
    start({dir_->path()});
  }
  static void TearDownTestSuite() {
    FakeSuite::TearDownTestSuite();
    delete dir_;
  }
  static inline wbr_test::TempDir* dir_ = nullptr;
};

TEST_F(VolumeCModeFake, ReadsEveryPageInOrder) {
  VolumeList list(WSIList_new());
  Status status;
  getVolumeIterKAPICMode(filer_.get(), filer_->connection, nullptr, list.get(), status);
  ASSERT_TRUE(status.ok()) << status.message();
  auto volumes = items<VolumeInfo>(list.get());
  ASSERT_EQ(volumes.size(), 2000u) << "2005 records less 5 vserver roots";
  // v0 is a vserver root and is dropped, so the list begins with v1.
  EXPECT_STREQ(volumes.front()->name, "v1");
  EXPECT_STREQ(volumes.back()->name, "v2004");
  auto sent = ff_->requests("volume-get-iter");
  ASSERT_EQ(sent.size(), 3u);
  // The first request carries no tag, and each later one must send back the tag that the reply
  // before it gave. A tag that is lost or repeated would read the same page again or skip one.
  EXPECT_EQ(sent[0].arg("tag"), "");
  EXPECT_EQ(sent[1].arg("tag"), sent[0].next_tag);
  EXPECT_EQ(sent[2].arg("tag"), sent[1].next_tag);
  vollun_test::expect_golden("volume-get-iter", sent[0].body);
}

TEST_F(VolumeCModeFake, NameFilterGoesIntoTheQuery) {
  VolumeList list(WSIList_new());
  Status status;
  getVolumeIterKAPICMode(filer_.get(), filer_->connection, "v7", list.get(), status);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(names(list.get()), std::vector<std::string>{"v7"});
  auto sent = ff_->requests("volume-get-iter");
  // One request is enough, as the filtered reply fits on one page. The system does the filtering,
  // so the golden text checks that the name really is in the query.
  ASSERT_EQ(sent.size(), 1u);
  vollun_test::expect_golden("volume-get-iter-query", sent[0].body);
}

TEST_F(VolumeCModeFake, AFailedPageStopsTheReadAndKeepsThePagesBefore) {
  ff_->fail_nth("volume-get-iter", 2, 13005, "page lost");
  VolumeList list(WSIList_new());
  Status status;
  // The first page holds v0 to v999 and loses v0 and v500, which leaves 998. The list is thus
  // partly filled after a failure, and a caller has to look at the status before taking it as
  // complete.
  getVolumeIterKAPICMode(filer_.get(), filer_->connection, nullptr, list.get(), status);
  EXPECT_EQ(status.message(), "Filer return: page lost - With storage system 127.0.0.1.");
  EXPECT_EQ(WSIList_getLength(list.get()), 998u) << "the first page, less its two vserver roots";
}

// A mount is sent for a read-write or load-sharing volume that has a name and no junction path
// yet. The other cases are passed over without a request and without a failure, so a good status
// alone does not mean that the volume is mounted.
TEST_F(VolumeCModeFake, JunctionMountOnlyWhereItMakesSense) {
  struct Row {
    const char* name;
    const char* volume;
    int32_t type;
    const char* junction;
    bool sent;
  };
  const Row rows[] = {
      {"read-write without a junction", "v2", BRISM_CMODE_VOLUME_RW, nullptr, true},
      {"load-sharing", "v3", BRISM_CMODE_VOLUME_LS, nullptr, true},
      {"data protection", "v4", BRISM_CMODE_VOLUME_DP, nullptr, false},
      {"temporary", "v5", BRISM_CMODE_VOLUME_TMP, nullptr, false},
      {"already mounted", "v6", BRISM_CMODE_VOLUME_RW, "/elsewhere", false},
      {"no name", nullptr, BRISM_CMODE_VOLUME_RW, nullptr, false},
  };
  for (const Row& row : rows) {
    ff_->clear_log();
    VolumeInfo volume{};
    // Both strings are wsistrdup copies, since populateJunction sets junctionPath itself and the
    // test releases both with wsifree at the end of the row.
    volume.name = row.volume != nullptr ? wsistrdup(row.volume) : nullptr;
    volume.junctionPath = row.junction != nullptr ? wsistrdup(row.junction) : nullptr;
    volume.clusterModeType = row.type;
    Status status;
    populateJunction(filer_.get(), status, &volume);
    EXPECT_TRUE(status.ok()) << row.name;
    auto sent = ff_->requests("volume-mount");
    EXPECT_EQ(sent.size(), row.sent ? 1u : 0u) << row.name;
    // The checks in this loop are EXPECT, so that a failing row still reaches its wsifree calls.
    // After a wrong count the test goes on, hence the guard before the first request is read.
    if (row.sent && !sent.empty()) {
      EXPECT_EQ(sent[0].arg("volume-name"), row.volume) << row.name;
      EXPECT_EQ(sent[0].arg("junction-path"), std::string("/") + row.volume) << row.name;
      // After a mount the record holds the path that was sent, a slash and the volume's name: v2
      // gets /v2.
      EXPECT_STREQ(volume.junctionPath, (std::string("/") + row.volume).c_str()) << row.name;
    } else {
      // Where nothing is sent the path must be as it was before, /elsewhere or null. Null is
      // turned into an empty text, because a std::string cannot be compared with a null pointer.
      EXPECT_EQ(volume.junctionPath == nullptr ? "" : volume.junctionPath, std::string(row.junction ? row.junction : ""))
          << row.name;
    }
    wsifree(volume.name);
    wsifree(volume.junctionPath);
  }
  ff_->fail_times("volume-mount", 13005, "junction in use");
  // clusterModeType stays 0, the value a volume of type rw gets, and there is no junction path, so
  // this volume qualifies for a mount.
  VolumeInfo volume{};
  volume.name = wsistrdup("v8");
  Status status;
  populateJunction(filer_.get(), status, &volume);
  EXPECT_EQ(status.message(), "Filer return: junction in use - With storage system 127.0.0.1.");
  // The path is set only after the system has accepted the mount. Were it set earlier, a later
  // call would take the volume as already mounted and send nothing.
  EXPECT_EQ(volume.junctionPath, nullptr);
  wsifree(volume.name);
}

}  // namespace
