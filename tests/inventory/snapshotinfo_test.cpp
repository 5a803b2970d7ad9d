// Snapshots: records from reply entries, sorting into volumes, the
// backing-snapshot path, and the cluster-mode read and the deletion against
// the fake storage system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/vollun_util.h"
#include "wbembrismi/snapshotinfo.h"

namespace {

using records_test::expect_fields;
using records_test::fields;
using records_test::Fields;
using vollun_test::fixture;
using vollun_test::items;
using vollun_test::parse;
using vollun_test::Status;
using SnapshotList = vollun_test::Own<WSIList, freeSnapshotInfoList>;

// Keeps the list's order, so the comparisons below check the sequence as well as the contents.
// Each record needs a name, which addOneSnapshot guarantees by refusing entries without one.
std::vector<std::string> names(WSIList* list) {
  std::vector<std::string> out;
  for (SnapshotInfo* s : items<SnapshotInfo>(list)) out.push_back(s->name);
  return out;
}

// A snapshot record needs a name, a dependency and a volume. The dependency may be empty but its
// element must be present, and the volume may come from the caller or from the entry. Other
// elements fall back to defaults.
TEST(Snapshot, RecordsFromEntries) {
  struct Row {
    const char* name;
    const char* entry;
    const char* volume;  // given to the builder
    Fields expected;     // empty: the entry is not kept
  };
  // The caller's volume wins over the entry's, so "vol1" replaces "other". An access time of
  // 99999999999 is cut to 2147483647, the largest signed 32-bit value. A total of
  // 18446744073709551615 is the largest that fits 64 bits; one more, or -1, becomes 0. A "busy" of
  // "off" reads as 0, like a missing one.
  const Row rows[] = {
      {"every field",
       "<snapshot-info><name>hourly.0</name><access-time>1356566400</access-time><busy>true</busy>"
       "<cumulative-percentage-of-total-blocks>3</cumulative-percentage-of-total-blocks>"
       "<cumulative-percentage-of-used-blocks>4</cumulative-percentage-of-used-blocks>"
       "<percentage-of-total-blocks>1</percentage-of-total-blocks>"
       "<percentage-of-used-blocks>2</percentage-of-used-blocks>"
       "<cumulative-total>18446744073709551615</cumulative-total><dependency>busy</dependency>"
       "<volume>other</volume><volume-provenance-uuid>p-1</volume-provenance-uuid></snapshot-info>",
       "vol1",
       {{"name", "hourly.0"}, {"reserved1", "1024"}, {"reserved2", "0"}, {"accessTime", "1356566400"},
        {"busy", "1"}, {"cumulativePercentageOfTotalBlocks", "3"}, {"cumulativePercentageOfUsedBlocks", "4"},
        {"percentageOfTotalBlocks", "1"}, {"percentageOfUsedBlocks", "2"},
        {"cumulativeTotal", "18446744073709551615"}, {"dependency", "busy"}, {"volume", "vol1"},
        {"volumeProvenanceUUID", "p-1"}}},
      {"required fields only, volume from the entry",
       "<snapshot-info><name>n</name><dependency></dependency><volume>vol2</volume></snapshot-info>", nullptr,
       {{"accessTime", "0"}, {"busy", "0"}, {"cumulativeTotal", "0"}, {"dependency", ""}, {"volume", "vol2"},
        {"volumeProvenanceUUID", "(null)"}}},
      {"numbers out of range",
       "<snapshot-info><name>n</name><dependency/><access-time>99999999999</access-time>"
       "<cumulative-total>18446744073709551616</cumulative-total><busy>off</busy></snapshot-info>",
       "vol1", {{"accessTime", "2147483647"}, {"cumulativeTotal", "0"}, {"busy", "0"}}},
      {"negative total", "<snapshot-info><name>n</name><dependency/><cumulative-total>-1</cumulative-total></snapshot-info>",
       "vol1", {{"cumulativeTotal", "0"}}},
      {"no dependency", "<snapshot-info><name>n</name><volume>vol1</volume></snapshot-info>", "vol1", {}},
      {"no name", "<snapshot-info><dependency/><volume>vol1</volume></snapshot-info>", "vol1", {}},
      {"no volume anywhere", "<snapshot-info><name>n</name><dependency/></snapshot-info>", nullptr, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto entry = parse(row.entry);
    SnapshotList list(WSIList_new());
    Status status;
    addOneSnapshot(status, entry.get(), row.volume, list.get());
    // An empty field list marks a row whose entry must be refused: the status fails and the list
    // stays as it was.
    if (row.expected.empty()) {
      EXPECT_FALSE(status.ok());
      // This is the text reported for a missing required field; the cluster read further down
      // passes on the same one.
      EXPECT_EQ(status.message(), "Insufficient memory");
      EXPECT_EQ(WSIList_getLength(list.get()), 0u) << "a record without a required field was kept";
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    // Has to stop the test on a wrong length, because the next line takes the first element.
    ASSERT_EQ(WSIList_getLength(list.get()), 1u);
    // Rows name only the fields they are about, so a field left out of a row goes unchecked.
    expect_fields(fields(items<SnapshotInfo>(list.get())[0]), row.expected, row.name);
  }
}

// Four snapshots of three volumes, in this order.
SnapshotList four_snapshots() {
  SnapshotList list(WSIList_new());
  Status status;
  // No volume is passed to the builder, so each record takes the one in its entry. The parsed
  // entry is a temporary that dies after each call, so the records must own their strings. Only
  // "d" carries a provenance UUID.
  for (const char* entry : {"<s><name>a</name><dependency/><volume>vol1</volume></s>",
                            "<s><name>b</name><dependency/><volume>vol2</volume></s>",
                            "<s><name>c</name><dependency/><volume>vol1</volume></s>",
                            "<s><name>d</name><dependency/><volume>vol3</volume>"
                            "<volume-provenance-uuid>u-1</volume-provenance-uuid></s>"})
    addOneSnapshot(status, parse(entry).get(), nullptr, list.get());
  EXPECT_TRUE(status.ok());
  return list;
}

// removeSnapshotsFromList takes a snapshot when its volume name or its provenance UUID matches,
// and moves it to a new list that the caller owns. Both lists keep their original order.
TEST(Snapshot, SortingIntoVolumesMovesMatchesInOrder) {
  struct Row {
    const char* name;
    const char* volume;
    const char* uuid;
    std::vector<std::string> moved, left;
  };
  // With "vol2" and "u-1" together, "b" matches by name and "d" by UUID, so one match is enough.
  // Comparison is with case: "VOL1" and "U-1" find nothing, and the result is then an empty list,
  // not null.
  const Row rows[] = {
      {"by name", "vol1", nullptr, {"a", "c"}, {"b", "d"}},
      {"by provenance uuid", nullptr, "u-1", {"d"}, {"a", "b", "c"}},
      {"name or uuid", "vol2", "u-1", {"b", "d"}, {"a", "c"}},
      {"case counts", "VOL1", "U-1", {}, {"a", "b", "c", "d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The call changes its source list, so each row starts from a fresh one.
    SnapshotList list = four_snapshots();
    Status status;
    // Both lists free their records at the end of the row, so a matched record must leave the
    // first list or it would be freed twice.
    SnapshotList moved(removeSnapshotsFromList(list.get(), row.volume, row.uuid, status));
    ASSERT_TRUE(status.ok());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(names(moved.get()), row.moved);
    EXPECT_EQ(names(list.get()), row.left);
  }
  SnapshotList list = four_snapshots();
  Status status;
  // With neither a name nor a UUID there is nothing to match on. The result is null without an
  // error, and the source list keeps its four records.
  EXPECT_EQ(removeSnapshotsFromList(list.get(), nullptr, nullptr, status), nullptr);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(WSIList_getLength(list.get()), 4u);
}

// The path must read "/vol/", a volume, ".snapshot" and a snapshot name. The decoder checks from
// left to right and reports the first part that is missing.
TEST(Snapshot, BackingSnapshotPaths) {
  struct Row {
    const char* path;
    const char* volume;  // or the failure text
    const char* snapshot;
  };
  // Repeated slashes count as one and anything after the snapshot name is ignored, so
  // ".../nightly.0/lun0" still gives "nightly.0". "/volume/..." fails at the prefix because the
  // whole component has to be "vol". "/vol/vol1/qt/lun0" gets as far as the third component, which
  // is not ".snapshot", and so fails at the snapshot name.
  const Row rows[] = {
      {"/vol/vol1/.snapshot/nightly.0", "vol1", "nightly.0"},
      {"//vol//vol1//.snapshot//nightly.0", "vol1", "nightly.0"},
      {"/vol/vol1/.snapshot/nightly.0/lun0", "vol1", "nightly.0"},
      {"vol/vol1/.snapshot/x", "Failed to extract leading '/'", nullptr},
      {"", "Failed to extract leading '/'", nullptr},
      {"/", "Failed to extract volume prefix", nullptr},
      {"/volume/vol1/.snapshot/x", "Failed to extract volume prefix", nullptr},
      {"/vol", "Failed to extract volume name", nullptr},
      {"/vol/vol1", "Failed to extract snapshot name", nullptr},
      {"/vol/vol1/.snapshot/", "Failed to extract snapshot name", nullptr},
      {"/vol/vol1/qt/lun0", "Failed to extract snapshot name", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // The decoder needs a writable buffer because it splits the path in place. The two results are
    // not freed here, and they are used only while this string is alive.
    std::string path = row.path;
    char* volume = path.data();  // must be reset
    char* snapshot = path.data();
    Status status;
    decodeBackingSnapshot(status, path.data(), &volume, &snapshot);
    if (row.snapshot == nullptr) {
      EXPECT_EQ(status.message(), row.volume);
      // The volume must be null even when the failure came after it had been found, as for
      // "/vol/vol1".
      EXPECT_EQ(volume, nullptr);
      EXPECT_EQ(snapshot, nullptr);
      EXPECT_EQ(path, row.path) << "a failed split changed the path";
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_STREQ(volume, row.volume);
    EXPECT_STREQ(snapshot, row.snapshot);
  }
  Status status;
  // A null path fails like one without a leading slash, and null out cells are tolerated on the
  // way.
  decodeBackingSnapshot(status, nullptr, nullptr, nullptr);
  EXPECT_EQ(status.message(), "Failed to extract leading '/'");
}

using SnapshotFake = vollun_test::FakeSuite;

// Reads once without a filter and once for a volume name plus provenance UUID. A reply record
// without a volume gets the filter's one, since a snapshot without any volume would be refused.
TEST_F(SnapshotFake, ClusterReadTakesTheVolumeFromTheRecordOrTheFilter) {
  {
    Status status;
    SnapshotList all(getSnapshotInfoKAPICMode(filer_.get(), nullptr, nullptr, status));
    ASSERT_TRUE(status.ok()) << status.message();
    auto snaps = items<SnapshotInfo>(all.get());
    ASSERT_EQ(snaps.size(), 2u);
    expect_fields(fields(snaps[0]), {{"name", "hourly.0"}, {"volume", "vol1"}, {"busy", "1"}, {"accessTime", "1356566400"},
                                     {"cumulativeTotal", "18446744073709551615"}, {"volumeProvenanceUUID", "v1-prov"}},
                  "every field");
    expect_fields(fields(snaps[1]), {{"name", "nightly.0"}, {"volume", "vol2"}, {"dependency", ""}}, "required only");
  }
  {
    Status status;
    SnapshotList one(getSnapshotInfoKAPICMode(filer_.get(), "vol1", "v1-prov", status));
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(names(one.get()), (std::vector<std::string>{"hourly.0", "hourly.1"}));
  }
  // The fake keeps requests in the order they arrived: the first is the unfiltered read, the
  // second carries the query. Exactly two means that each read took a single request, and the
  // check guards the indexing below.
  auto sent = ff_->requests("snapshot-get-iter");
  ASSERT_EQ(sent.size(), 2u);
  vollun_test::expect_golden("snapshot-get-iter", sent[0].body);
  vollun_test::expect_golden("snapshot-get-iter-query", sent[1].body);
}

// A failure in mid-reply ends the read but does not discard the records already built, so callers
// get a partial list along with a failed status.
TEST_F(SnapshotFake, ClusterReadKeepsWhatCameBeforeAFailure) {
  {
    // The second record lacks its dependency.
    ff_->set_reply("snapshot-get-iter",
                   "<results status='passed'><attributes-list>"
                   "<snapshot-info><name>a</name><volume>vol1</volume><dependency/></snapshot-info>"
                   "<snapshot-info><name>b</name><volume>vol1</volume></snapshot-info>"
                   "<snapshot-info><name>c</name><volume>vol1</volume><dependency/></snapshot-info>"
                   "</attributes-list></results>");
    Status status;
    SnapshotList list(getSnapshotInfoKAPICMode(filer_.get(), nullptr, nullptr, status));
    EXPECT_EQ(status.message(), "Insufficient memory");
    // "c" is complete but comes after the broken record, so it is not read.
    EXPECT_EQ(names(list.get()), std::vector<std::string>{"a"});
  }
  // Removes the scripted reply first, so that the next read meets the failure set up on the
  // following line.
  ff_->clear_scripts();
  ff_->fail_times("snapshot-get-iter", 13005, "no such volume");
  Status status;
  SnapshotList list(getSnapshotInfoKAPICMode(filer_.get(), "vol1", nullptr, status));
  // A request that fails outright still returns a list, though an empty one, which the caller has
  // to free as usual.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(WSIList_getLength(list.get()), 0u);
  EXPECT_EQ(status.message(), "Filer return: no such volume - With storage system 127.0.0.1.");
}

TEST_F(SnapshotFake, DeleteSendsVolumeAndSnapshot) {
  {
    Status status;
    deleteSnapshot(filer_.get(), "vol1", "nightly.0", status);
    EXPECT_TRUE(status.ok()) << status.message();
  }
  // Collected before the second deletion below, so exactly one request is expected.
  auto sent = ff_->requests("snapshot-delete");
  ASSERT_EQ(sent.size(), 1u);
  vollun_test::expect_golden("snapshot-delete", sent[0].body);

  ff_->fail_times("snapshot-delete", 13005, "snapshot busy");
  Status status;
  deleteSnapshot(filer_.get(), "vol1", "nightly.0", status);
  // The storage system's reason is kept inside the reported text, so a busy snapshot can be told
  // from other failures.
  EXPECT_EQ(status.message(), "Filer return: snapshot busy - With storage system 127.0.0.1.");
}

}  // namespace
