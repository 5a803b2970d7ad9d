// LUNs: 7-mode records from the bulk fetch's replies, cluster-mode records
// from "lun-get-iter" (parsed from fixtures, and paged against the fake
// storage system) and the facts of their volume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inventory/vollun_util.h"
#include "volumeinfo_internal.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/luninfo.h"

namespace {

using records_test::expect_fields;
using records_test::fields;
using records_test::Fields;
using vollun_test::fixture;
using vollun_test::items;
using vollun_test::Kapi7;
using vollun_test::parse;
using vollun_test::Status;
using LunList = vollun_test::Own<WSIList, freeLunInfo>;

// The tests check LUN records built in two ways: in 7-mode from LUN, statistics and fan-out
// replies for one volume node, and in cluster mode from lun-get-iter records. The 7-mode reader
// appends to a list supplied by the test, so what was read before a failure can still be looked
// at; getLunInfoKAPICMode returns its list instead. Volume facts enter a 7-mode record during the
// read, through the node, while in cluster mode addVolumeInfoToLUNCMode adds them in a call of its
// own. The tests against the fake storage system also look at the request that was sent.
std::vector<std::string> paths(WSIList* list) {
  std::vector<std::string> out;
  for (LunInfo* l : items<LunInfo>(list)) out.push_back(l->path);
  return out;
}

// The match is exact in case and in slashes, and the first of several equal paths wins. NULL means
// that the path is absent; a found record still belongs to the list and is gone once the list is
// freed.
const LunInfo* at(WSIList* list, const std::string& path) {
  for (LunInfo* l : items<LunInfo>(list))
    if (path == l->path) return l;
  return nullptr;
}

// A volume node as the tree holds it: vol1, online, the root volume.
struct Volume {
  VolumeInfo record{};
  DeviceNode node{};
  // The texts are borrowed, not copied: the caller's name and the literals must outlive the
  // object, and nothing here may be passed to wsifree.
  explicit Volume(const char* name) {
    record.name = const_cast<char*>(name);
    record.state = const_cast<char*>("online");
    record.raidStatus = const_cast<char*>("raid_dp");
    record.online = 1;
    record.isRoot = 1;
    record.redundancy = 2;
    record.plexCount = 2;
    record.snapshotReservePercent = 10;
    node.type = DEVICE_KIND_VOLUME;
    node.ID = name;
    // Points at the record inside the same object. A copy of a Volume would still refer to the
    // record of the original, so tests pass it by reference.
    node.data = &record;
    node.visible = 1;
  }
};

struct Fixture7 : Kapi7 {
  Fixture7() {
    set(&info.luns, fixture("7mode/lun-list-info.xml"));
    set(&info.lunStats, fixture("7mode/lun-stats-list-info.xml"));
  }
  // The list is returned even when the read fails, so callers have to look at the status before
  // they rely on the content.
  LunList read(Volume& volume, const char* filter, Status& status) {
    LunList list(WSIList_new());
    getLunInfoKAPI(&info, filter, &volume.node, list.get(), status);
    return list;
  }
};

TEST(Lun7, RecordsOfOneVolume) {
  Fixture7 kapi;
  Volume vol1("vol1");
  Status status;
  LunList list = kapi.read(vol1, nullptr, status);
  // The doubled slash in "/vol//vol1/lun3" does not hide the volume name, and the path is kept as
  // it was sent instead of being tidied.
  ASSERT_TRUE(status.ok()) << status.message();
  // VOL1 is another volume; ghost and vol2 are not this one.
  EXPECT_EQ(paths(list.get()), (std::vector<std::string>{"/vol/vol1/lun0", "/vol/vol1/lun1", "/vol//vol1/lun3"}));
  struct Row {
    const char* path;
    // A row may name just some of the fields, as the later rows do; fields it leaves out are not
    // part of what the row states.
    Fields expected;
  };
  const Row rows[] = {
      {"/vol/vol1/lun0",
       {{"path", "/vol/vol1/lun0"}, {"serialNumber", "SN-0"}, {"uuid", "l0-uuid"}, {"mapped", "1"}, {"online", "1"},
        {"readOnly", "0"}, {"size", "1048576"}, {"occupiedSize", "4096"}, {"blockSize", "512"},
        {"backingSnapshot", "/vol/vol1/.snapshot/nightly.0"}, {"spaceReservationEnabled", "0"},
        {"volumeIsRoot", "1"}, {"deltaReservation", "10"}, {"volumeState", "online"},
        {"volumeRAIDStatus", "raid_dp"}, {"redundancy", "2"}, {"plexCount", "2"}}},
      // No stats entry, no holder: the defaults; reserved, so delta 50.
      {"/vol/vol1/lun1",
       {{"mapped", "0"}, {"online", "0"}, {"readOnly", "0"}, {"size", "0"}, {"occupiedSize", "0"}, {"blockSize", "1"},
        {"backingSnapshot", "(null)"}, {"spaceReservationEnabled", "1"}, {"deltaReservation", "50"}}},
      {"/vol//vol1/lun3", {{"serialNumber", ""}, {"readOnly", "1"}, {"size", "0"}, {"blockSize", "1"}}},
  };
  for (const Row& row : rows) {
    const LunInfo* lun = at(list.get(), row.path);
    ASSERT_NE(lun, nullptr) << row.path;
    expect_fields(fields(lun), row.expected, row.path);
  }
}

TEST(Lun7, PathFilterIgnoresCaseButTheVolumeMustMatchExactly) {
  Fixture7 kapi;
  Volume vol1("vol1"), upper("VOL1");
  Status status;
  // The temporary list lives until the end of the full expression, and paths copies the texts out
  // of it, so nothing dangles. The filter differs in case from the path and still finds it,
  // whereas the volume names vol1 and VOL1 stay apart.
  EXPECT_EQ(paths(kapi.read(vol1, "/VOL/vol1/LUN0", status).get()), std::vector<std::string>{"/vol/vol1/lun0"});
  EXPECT_EQ(paths(kapi.read(upper, nullptr, status).get()), std::vector<std::string>{"/vol/VOL1/lun2"});
  EXPECT_TRUE(status.ok()) << status.message();
}

TEST(Lun7, FanOutHoldersCompleteTheRecords) {
  Kapi7 kapi;
  kapi.set(&kapi.info.luns,
           "<results status='passed'><luns>"
           "<lun-info><path>/vol/vol1/a</path><uuid>ua</uuid></lun-info>"
           "<lun-info><path>/vol/vol1/b</path><uuid>ub</uuid><serial-number>own</serial-number>"
           "<size-used>7</size-used><is-space-reservation-enabled>true</is-space-reservation-enabled></lun-info>"
           "<lun-info><path>/vol/vol1/skipped</path><uuid>us</uuid><serial-number>s</serial-number></lun-info>"
           "</luns></results>");
  // The empty lun-stats list is needed: a statistics reply without that list fails the read before
  // any record is kept.
  kapi.set(&kapi.info.lunStats, "<results status='passed'><lun-stats/></results>");
  KAPIResultHolder* a = kapi.holder(&kapi.info.lunFanOut, "/VOL/vol1/A");  // found ignoring case
  std::strcpy(a->serialNumber, "UNKNOWN");
  a->occupiedSize = 4096;
  // The entry for a has no reservation element, so this 0 becomes its spaceReservationEnabled, and
  // the delta is then 10. Without a holder the default would be 1 and the delta 50, as for lun1 in
  // the test of one volume.
  a->value = 0;
  KAPIResultHolder* b = kapi.holder(&kapi.info.lunFanOut, "/vol/vol1/b");
  // This serial number, the size 99 and the value 0 all compete with values in the entry for b.
  // The entry wins each time: "own", 7 and reserved, so the delta is 50.
  std::strcpy(b->serialNumber, "from-holder");
  b->occupiedSize = 99;
  b->value = 0;
  Volume vol1("vol1");
  Status status;
  LunList list(WSIList_new());
  getLunInfoKAPI(&kapi.info, nullptr, &vol1.node, list.get(), status);
  ASSERT_TRUE(status.ok()) << status.message();
  // The third LUN has a complete entry but no holder, and is left out because the fan-out has
  // holders for others. When there are no holders at all, as in the tests that fill none, a LUN
  // with its own serial number is kept.
  EXPECT_EQ(paths(list.get()), (std::vector<std::string>{"/vol/vol1/a", "/vol/vol1/b"})) << "skipped by the fan-out";
  expect_fields(fields(at(list.get(), "/vol/vol1/a")),
                {{"serialNumber", "UNKNOWN"}, {"occupiedSize", "4096"}, {"spaceReservationEnabled", "0"},
                 {"deltaReservation", "10"}, {"blockSize", "1"}},
                "a");
  expect_fields(fields(at(list.get(), "/vol/vol1/b")),
                {{"serialNumber", "own"}, {"occupiedSize", "7"}, {"spaceReservationEnabled", "1"},
                 {"deltaReservation", "50"}},
                "b");
}

TEST(Lun7, BadEntriesStopTheReadAndKeepWhatCameBefore) {
  auto luns = [](const std::string& entries) { return "<results status='passed'><luns>" + entries + "</luns></results>"; };
  const std::string good = "<lun-info><path>/vol/vol1/a</path><uuid>u</uuid><serial-number>s</serial-number></lun-info>";
  const std::string stats = "<results status='passed'><lun-stats/></results>";
  struct Row {
    const char* name;
    std::string lunReply, statsReply;
    const char* failure;
    std::vector<std::string> kept;
  };
  // In the first row a good entry follows the bad one and is not kept, so a bad entry ends the
  // read and is not just skipped. A path outside /vol/ also ends it, unlike a path in another
  // volume, which is passed over. A missing LUN list means no LUNs and leaves the status ok, but a
  // missing statistics list is a failure with nothing kept.
  const Row rows[] = {
      {"no path", luns(good + "<lun-info><uuid>u</uuid><serial-number>s</serial-number></lun-info>" + good), stats,
       "LunInfo:'path' element name not found", {"/vol/vol1/a"}},
      {"no serial number and no holder", luns(good + "<lun-info><path>/vol/vol1/b</path><uuid>u</uuid></lun-info>"),
       stats, "LunInfo:Unable to retrieve 'serial number'", {"/vol/vol1/a"}},
      {"no uuid", luns(good + "<lun-info><path>/vol/vol1/b</path><serial-number>s</serial-number></lun-info>"), stats,
       "Insufficient memory", {"/vol/vol1/a"}},
      {"statistics without their list", luns(good), "<results status='passed'/>",
       "LunInfo:Failed to get 'luns' tag for lun-stats", {}},
      {"a path outside /vol/", luns(good + "<lun-info><path>/vol1/b</path><uuid>u</uuid></lun-info>"), stats,
       "LunInfo:Failed to isolate volume name in LUN path", {"/vol/vol1/a"}},
      {"duplicate paths are both kept", luns(good + good), stats, nullptr, {"/vol/vol1/a", "/vol/vol1/a"}},
      {"no LUN list", "<results status='passed'/>", stats, nullptr, {}},
  };
  for (const Row& row : rows) {
    // New replies, list and status for a row, so that records kept from one failure cannot show up
    // in the next.
    Kapi7 kapi;
    kapi.set(&kapi.info.luns, row.lunReply);
    kapi.set(&kapi.info.lunStats, row.statsReply);
    Volume vol1("vol1");
    LunList list(WSIList_new());
    Status status;
    getLunInfoKAPI(&kapi.info, nullptr, &vol1.node, list.get(), status);
    EXPECT_EQ(status.message(), row.failure != nullptr ? row.failure : "") << row.name;
    EXPECT_EQ(paths(list.get()), row.kept) << row.name;
  }
}

TEST(LunCMode, RecordsFromLunGetIter) {
  struct Row {
    const char* name;
    const char* record;
    const char* failure;
    Fields expected;
  };
  // An empty serial-number element counts as present and gives an empty text, while a missing one
  // fails the record. With just the required fields, the block size becomes 1 and space
  // reservation is taken as on. The volume facts stay NULL or 0 at this stage, because the LUN
  // record does not carry them.
  const Row rows[] = {
      {"every field",
       "<lun-info><path>/vol/vol1/lun0</path><serial-number>S</serial-number><uuid>U</uuid><mapped>true</mapped>"
       "<online>true</online><read-only>true</read-only><size>2097152</size><size-used>8192</size-used>"
       "<block-size>512</block-size><backing-snapshot>/vol/vol1/.snapshot/h</backing-snapshot>"
       "<is-space-reservation-enabled>false</is-space-reservation-enabled></lun-info>",
       nullptr,
       {{"path", "/vol/vol1/lun0"}, {"serialNumber", "S"}, {"uuid", "U"}, {"mapped", "1"}, {"online", "1"},
        {"readOnly", "1"}, {"size", "2097152"}, {"occupiedSize", "8192"}, {"blockSize", "512"},
        {"backingSnapshot", "/vol/vol1/.snapshot/h"}, {"spaceReservationEnabled", "0"}, {"volumeState", "(null)"},
        {"volumeRAIDStatus", "(null)"}, {"deltaReservation", "0"}, {"redundancy", "0"}, {"plexCount", "0"}}},
      {"required fields only", "<lun-info><path>/vol/vol1/lun1</path><serial-number/><uuid>U</uuid></lun-info>",
       nullptr,
       {{"serialNumber", ""}, {"mapped", "0"}, {"online", "0"}, {"readOnly", "0"}, {"size", "0"},
        {"occupiedSize", "0"}, {"blockSize", "1"}, {"backingSnapshot", "(null)"}, {"spaceReservationEnabled", "1"}}},
      {"no path", "<lun-info><serial-number>S</serial-number><uuid>U</uuid></lun-info>",
       "LunInfo:LUN path or Serial Number is NULL", {}},
      {"no serial number", "<lun-info><path>/vol/vol1/lun1</path><uuid>U</uuid></lun-info>",
       "LunInfo:LUN path or Serial Number is NULL", {}},
      {"no uuid", "<lun-info><path>/vol/vol1/lun1</path><serial-number>S</serial-number></lun-info>",
       "Insufficient memory", {}},
  };
  for (const Row& row : rows) {
    auto record = parse(row.record);
    LunList list(WSIList_new());
    Status status;
    getLunInfoCModeResults(record.get(), list.get(), status);
    EXPECT_EQ(status.message(), row.failure != nullptr ? row.failure : "") << row.name;
    // A failed record must not reach the list. The check is fatal because the next line takes
    // element 0, which does not exist in an empty list.
    ASSERT_EQ(WSIList_getLength(list.get()), row.failure != nullptr ? 0u : 1u) << row.name;
    if (row.failure == nullptr) expect_fields(fields(items<LunInfo>(list.get())[0]), row.expected, row.name);
  }
}

TEST(LunCMode, VolumeFactsCompleteTheRecord) {
  Volume vol1("vol1");
  struct Row {
    const char* name;
    int32_t reserved;
    const char* state;
    Fields expected;
  };
  // Space reservation decides the delta: 50 when it is on and 10 when it is off. The plex count is
  // expected to be 1 although the volume record holds 2, unlike in the 7-mode read, while the
  // redundancy of 2 is carried over.
  const Row rows[] = {
      {"reserved", 1, "online",
       {{"deltaReservation", "50"}, {"volumeState", "online"}, {"volumeRAIDStatus", "raid_dp"}, {"volumeIsRoot", "1"},
        {"redundancy", "2"}, {"plexCount", "1"}}},
      {"not reserved", 0, "online", {{"deltaReservation", "10"}}},
      {"volume without a state", 0, nullptr, {{"volumeState", "(null)"}, {"volumeRAIDStatus", "raid_dp"}}},
  };
  for (const Row& row : rows) {
    // A volume without a state is no failure: the LUN's state becomes NULL, the old text is
    // dropped, and the RAID status is still copied.
    vol1.record.state = const_cast<char*>(row.state);
    LunInfo lun{};
    lun.spaceReservationEnabled = row.reserved;
    lun.volumeState = wsistrdup("stale");  // replaced, not leaked
    Status status;
    addVolumeInfoToLUNCMode(&vol1.record, &lun, status);
    EXPECT_TRUE(status.ok()) << row.name;
    expect_fields(fields(&lun), row.expected, row.name);
    // The LUN is a local record, so the two texts it now owns are freed one by one; freeLunInfo
    // takes a whole list.
    wsifree(lun.volumeState);
    wsifree(lun.volumeRAIDStatus);
  }
}

class LunCModeFake : public vollun_test::FakeSuite {
 protected:
  void SetUp() override {
    FakeSuite::SetUp();
    // The cluster-mode reader refuses to work without a root volume name, so the tests get one by
    // default and the test for its absence clears it. The base class is set up first.
    tree_.rootVolumeName = const_cast<char*>("vol0");
  }
  FilerDevices tree_{};
};

TEST_F(LunCModeFake, ReadsEveryRecord) {
  Status status;
  LunList list(getLunInfoKAPICMode(filer_.get(), nullptr, &tree_, status));
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(paths(list.get()), (std::vector<std::string>{"/vol/vol1/lun0", "/vol/vol1/lun1", "/vol/vol2/lun0"}));
  expect_fields(fields(at(list.get(), "/vol/vol1/lun0")),
                {{"serialNumber", "C-SN-0"}, {"occupiedSize", "8192"}, {"blockSize", "512"}, {"mapped", "1"}},
                "lun0");
  auto sent = ff_->requests("lun-get-iter");
  // The three records arrive with a single request, so nothing more is asked for once the reply is
  // complete.
  ASSERT_EQ(sent.size(), 1u);
  vollun_test::expect_golden("lun-get-iter", sent[0].body);
}

TEST_F(LunCModeFake, PathFilterGoesIntoTheQuery) {
  Status status;
  LunList list(getLunInfoKAPICMode(filer_.get(), "/vol/vol2/lun0", &tree_, status));
  ASSERT_TRUE(status.ok()) << status.message();
  // The path occurs once in the fake's LUNs. The golden request below is what shows that the
  // filter was sent to the storage system, since filtering after a full read would give the same
  // list.
  EXPECT_EQ(paths(list.get()), std::vector<std::string>{"/vol/vol2/lun0"});
  auto sent = ff_->requests("lun-get-iter");
  ASSERT_EQ(sent.size(), 1u);
  vollun_test::expect_golden("lun-get-iter-query", sent[0].body);
}

TEST_F(LunCModeFake, NothingIsSentWithoutTheRootVolume) {
  tree_.rootVolumeName = nullptr;
  Status status;
  LunList list(getLunInfoKAPICMode(filer_.get(), nullptr, &tree_, status));
  // The list exists even though the read failed, so a caller must test the status and not the
  // pointer, and still has to free the list.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(WSIList_getLength(list.get()), 0u);
  EXPECT_EQ(status.message(), "Unable to retrieve root volume");
  EXPECT_TRUE(ff_->requests("lun-get-iter").empty());
}

TEST_F(LunCModeFake, FailuresReturnWhatWasRead) {
  {
    ff_->set_reply("lun-get-iter",
                   "<results status='passed'><attributes-list>"
                   "<lun-info><path>/vol/vol1/a</path><serial-number>s</serial-number><uuid>u</uuid></lun-info>"
                   "<lun-info><path>/vol/vol1/b</path><uuid>u</uuid></lun-info>"
                   "</attributes-list></results>");
    Status status;
    LunList list(getLunInfoKAPICMode(filer_.get(), nullptr, &tree_, status));
    EXPECT_EQ(status.message(), "LunInfo:LUN path or Serial Number is NULL");
    // The second record has no serial number. It ends the read with a failed status, but the
    // record before it stays in the returned list.
    EXPECT_EQ(paths(list.get()), std::vector<std::string>{"/vol/vol1/a"});
  }
  // The scripted reply has to go first, so that the error set on the next line is what answers the
  // request.
  ff_->clear_scripts();
  ff_->fail_times("lun-get-iter", 13005, "busy elsewhere");
  Status status;
  LunList list(getLunInfoKAPICMode(filer_.get(), nullptr, &tree_, status));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(WSIList_getLength(list.get()), 0u);
  EXPECT_EQ(status.message(), "Filer return: busy elsewhere - With storage system 127.0.0.1.");
}

}  // namespace
