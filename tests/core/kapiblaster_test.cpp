// Worker pools against the fake storage system: thread bounds, the outcome
// of each work type's replies, the LUN details, the stops.
#include <atomic>

#include "devicecontext_internal.h"
#include "bg_thread_internal.h"
#include "kapi_internal.h"
#include "kapi_test_util.h"
#include "kapiblaster_internal.h"
#include "support/message_capture.h"
#include "support/script_peer.h"
#include "time_seam_internal.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

using namespace kapi_test;
namespace seam = wbr::core::time_seam;

// Runs the worker pool and the KAPIBlast_ calls against one fake storage system and compares the
// holders that come back with the requests the fake logged. A test builds a list reply or a device
// tree, scripts failures for chosen items, starts the fan-out and then reads the status, the
// holders and sometimes the trace. The fake is shared by the suite, so its state is reset before a
// test, and loops that use it reset it or clear its log between rows. Globals carry the stop
// request from a test into the continue callback. The tests outside the fixture cover the tag
// checks, slot bounds and null arguments without a storage system.
class FanOutTest : public ::testing::Test {
 protected:
  // The fake is started once and kept for the whole suite; what a test scripts or logs in it stays
  // there until the next reset.
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(SevenMode()); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    // The argument scales the waits: a poll of 2 ms at 0.001 is one of 2 s at factor 1.
    seam::install(0.001);  // polls of 2 ms
    filer_ = MakeFiler(*ff_);
  }
  void TearDown() override {
    seam::uninstall();
    // A worker still running here would go on using the shared fake and filer_, which goes away
    // with the fixture object right after TearDown.
    EXPECT_TRUE(wbr::core::bg::wait_for_all(60000)) << "a worker still runs";
  }

  // Static because gtest builds a new fixture object for each test, while the fake has to outlive
  // them.
  static wbr_test::FakeFiler* ff_;
  FilerPtr filer_;
};
wbr_test::FakeFiler* FanOutTest::ff_ = nullptr;

// The expected thread count is the smallest of the item count, the limit (at least 1) and 30. So
// 45 items with limit 50 give 30 threads, 5 items with limit 20 give 5, and 3 items with limit 0
// give 1.
TEST_F(FanOutTest, ThreadsAreBoundedByItemsLimitAndThirty) {
  struct Row {
    const char* name;
    int items;
    uint16_t limit;
    uint16_t threads;
  } rows[] = {
      {"no items start no thread", 0, 20, 0},
      {"45 items, limit 20", 45, 20, 20},
      {"45 items, limit 50", 45, 50, 30},
      {"fewer items than the limit", 5, 20, 5},
      {"limit 1", 3, 1, 1},
      {"limit 0 counts as 1", 3, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Leaves only this row's requests in the log, since Asked is compared with exactly this row's
    // paths.
    ff_->clear_log();
    // Waits recorded before this row would otherwise spoil the check that an empty list waits for
    // nobody.
    seam::clear_waits();
    std::vector<std::string> paths = LunPaths(row.items);
    ElemPtr reply = ListReply("luns", "lun-info", "path", paths);
    Status st;
    KAPIFanOutTrace trace;
    HolderList out(getAdditionalData(filer_.get(), row.limit, &continueAlwaysFn, kWorkLUNMaps, reply.get(),
                                     "path", "luns", nullptr, st.get(), &trace));
    ASSERT_TRUE(st.ok()) << st.text();
    ASSERT_TRUE(out);
    // The expected names are sorted because the order in which several workers finish is not
    // fixed. A lost or doubled item still shows as a difference.
    EXPECT_EQ(Names(out.get()), Sorted(paths));
    // Each path must have been requested exactly once, so two workers never took the same item.
    EXPECT_EQ(Asked(*ff_, "lun-map-list-info", "path"), Sorted(paths));
    EXPECT_EQ(trace.threadCount, row.threads);
    // Goes through the whole slot array, not just the used part: with 5 threads, slots 0 to 4 must
    // be finished and slot 5 onwards never allocated.
    for (int i = 0; i < KAPIBLAST_MAX_THREADS; ++i)
      EXPECT_EQ(trace.slots[i], i < row.threads ? KAPIBLAST_THREAD_FINISHED : KAPIBLAST_THREAD_NOT_ALLOCATED)
          << "slot " << i;
    if (row.items == 0) {
      EXPECT_TRUE(seam::waits().empty()) << "an empty list waits for nobody";
    }
  }
}

// Each work type's reply outcomes: the middle of three items gets the
// failure, the others pass.
TEST_F(FanOutTest, OutcomesOfEachWorkType) {
  // kKept leaves the item's holder in the list, kDropped removes that one holder while the call
  // still succeeds, and kFails makes the whole call return no list.
  enum Expect { kKept, kDropped, kFails };
  struct Row {
    const char* name;
    int32_t type;
    const char* api;
    const char* key;
    // In the rows below, 110, 111 and 113 end the whole run, except for the serial number request,
    // where 113 keeps the LUN. 13005 and 13040 touch only the item they were answered for.
    int err;
    Expect expect;
    bool keptReply;  // the kept middle item holds a reply
    int value;       // ... and this value
  } rows[] = {
      {"reservation 13040 drops the LUN", kWorkLUN, "lun-get-space-reservation-info", "path", 13040, kDropped, false, 0},
      {"reservation error drops the LUN", kWorkLUN, "lun-get-space-reservation-info", "path", 13005, kDropped, false, 0},
      {"reservation 113 fails", kWorkLUN, "lun-get-space-reservation-info", "path", 113, kFails, false, 0},
      {"refused counts as unreachable", kWorkLUN, "lun-get-space-reservation-info", "path", 111, kFails, false, 0},
      {"failed serial keeps the LUN", kWorkLUN, "lun-get-serial-number", "path", 113, kKept, false, 1},
      {"reserve 13040 drops the volume", kWorkVolumeReserve, "snapshot-get-reserve", "volume", 13040, kDropped, false, 0},
      {"reserve error keeps reserve 0 and the snapshots", kWorkVolumeReserve, "snapshot-get-reserve", "volume",
       13005, kKept, true, 0},
      {"reserve 113 fails", kWorkVolumeReserve, "snapshot-get-reserve", "volume", 113, kFails, false, 0},
      {"snapshot list 13040 drops the volume", kWorkVolumeSnapshots, "snapshot-list-info", "volume", 13040,
       kDropped, false, 0},
      {"snapshot list error keeps no reply", kWorkVolumeSnapshots, "snapshot-list-info", "volume", 13005, kKept,
       false, 0},
      {"mappings 13040 keep no reply", kWorkLUNMaps, "lun-map-list-info", "path", 13040, kKept, false, 0},
      {"mappings error keep no reply", kWorkLUNMaps, "lun-map-list-info", "path", 13005, kKept, false, 0},
      {"mappings 113 fail", kWorkLUNMaps, "lun-map-list-info", "path", 113, kFails, false, 0},
      {"raw reserve error keeps no reply", kWorkRawReserve, "perf-object-get-instances", "instance", 13005,
       kKept, false, 0},
      {"raw reserve timed out fails", kWorkRawReserve, "perf-object-get-instances", "instance", 110, kFails, false, 0},
      {"any type above 5 is the LUN type", 9, "lun-get-space-reservation-info", "path", 13040, kDropped, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the failure scripted for the previous row, which could otherwise hit this row as
    // well.
    ff_->reset();
    // The request key tells the two kinds of list apart: "path" means LUNs, while "volume" and
    // "instance" both go with a volume list, whose entries are named by "name".
    bool lun = std::string(row.key) == "path";
    std::vector<std::string> names = lun ? LunPaths(3) : std::vector<std::string>{"vol0", "vol1", "trad1"};
    // Failing the middle item shows that the ones before and after it are still handled.
    FailFor(*ff_, row.api, row.key, names[1], row.err);
    ElemPtr reply = lun ? ListReply("luns", "lun-info", "path", names)
                        : ListReply("volumes", "volume-info", "name", names);
    Status st;
    // Two threads for three items, so at least one worker has to go back for a second item.
    HolderList out(getAdditionalData(filer_.get(), 2, &continueAlwaysFn, row.type, reply.get(),
                                     lun ? "path" : "name", lun ? "luns" : "volumes", nullptr, st.get()));
    if (row.expect == kFails) {
      EXPECT_FALSE(out);
      EXPECT_EQ(st.text(), "KAPI Blaster: Filer no longer reachable");
      // There is no list to inspect after a failed run, so the holder checks below are skipped.
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.text();
    std::vector<std::string> kept = names;
    // Only the middle name goes: three items in, two holders out.
    if (row.expect == kDropped) kept.erase(kept.begin() + 1);
    EXPECT_EQ(Names(out.get()), Sorted(kept));
    for (auto* h : Holders(out.get())) {
      // For a dropped item no holder matches, so keptReply and value are compared only in the
      // kKept rows.
      if (h->name != names[1]) continue;
      EXPECT_EQ(h->reply != nullptr, row.keptReply);
      EXPECT_EQ(h->value, row.value);
    }
  }
}

// Checks the two details fetched with requests of their own, serial number and occupied size. The
// reservation is left to the fake's standard answer and must read 1 in every row, even when the
// other two requests fail.
TEST_F(FanOutTest, LUNDetails) {
  struct Row {
    const char* name;
    bool answered;  // false: both requests fail
    // These are the bodies put inside a passed reply. An empty one is a success without the
    // element, which gives serial UNKNOWN or size 0, while a failed request leaves the serial
    // empty.
    std::string serialReply, sizeReply;
    std::string serial;
    // The second row uses 2^64 - 1, the largest value the field can hold, so a signed or narrower
    // conversion on the way would show.
    uint64_t size;
  } rows[] = {
      {"both answered", true, "<serial-number>SN-0001</serial-number>", "<occupied-size>4096</occupied-size>",
       "SN-0001", 4096},
      {"no serial number reads UNKNOWN", true, "", "<occupied-size>18446744073709551615</occupied-size>",
       "UNKNOWN", UINT64_MAX},
      {"a long serial number is cut to 79", true, "<serial-number>" + std::string(100, 'S') + "</serial-number>",
       "", std::string(79, 'S'), 0},
      {"failed requests leave the fields", false, "", "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    for (auto [api, body] : {std::pair{"lun-get-serial-number", row.serialReply},
                             std::pair{"lun-get-occupied-size", row.sizeReply}}) {
      if (row.answered)
        ff_->set_reply(api, "<results status=\"passed\">" + body + "</results>");
      else
        ff_->fail_times(api, 13005, "scripted", 1);
    }
    ElemPtr reply = ListReply("luns", "lun-info", "path", {"/vol/v/l0"});
    Status st;
    HolderList out(KAPIBlast_LUNData(filer_.get(), reply.get(), 20, &continueAlwaysFn, st.get()));
    ASSERT_TRUE(st.ok()) << st.text();
    KAPIResultHolder* h = KAPIBlast_findResultByName("/VOL/V/L0", out.get());
    ASSERT_NE(h, nullptr) << "names match ignoring case";
    EXPECT_EQ(KAPIBlast_getLUNSerialNumber(h), row.serial);
    EXPECT_EQ(KAPIBlast_getLUNOccupiedSize(h), row.size);
    EXPECT_EQ(KAPIBlast_getReservationInfoEnabled(h), 1);
  }
}

// Nothing listening: the connection failure reads as unreachable, so the
// LUNs are not silently dropped.
TEST_F(FanOutTest, NoStorageSystemIsUnreachable) {
  FilerPtr gone = MakeFiler(*ff_);
  // The shared fake keeps running; only this Filer is pointed at a port where nobody listens.
  int port = wbr_test::unused_port();
  gone->port = port;
  // The connection was made for the old port, so changing the port field alone is not enough. The
  // old one is destroyed before its pointer is overwritten, or it would leak.
  destroyServerInfo(gone->connection);
  gone->connection = _createServerInfo(gone->host, gone->user, gone->password, 0, 0, port, __FILE__, __LINE__);
  ElemPtr reply = ListReply("luns", "lun-info", "path", LunPaths(4));
  Status st;
  EXPECT_EQ(KAPIBlast_LUNData(gone.get(), reply.get(), 2, &continueAlwaysFn, st.get()), nullptr);
  EXPECT_EQ(st.text(), "KAPI Blaster: Filer no longer reachable");
}

// When the volume entries already hold snapshot-percent-reserved, the reserve is not requested and
// only the snapshot lists are. Without the tag there is one reserve request for the one volume.
TEST_F(FanOutTest, VolumeFanOutSkipsTheReserveTheReplyCarries) {
  ElemPtr carried = ListReply("volumes", "volume-info", "name", {"vol0", "vol1"},
                              "<snapshot-percent-reserved>10</snapshot-percent-reserved>");
  Status st;
  HolderList out(KAPIBlast_volumeData(filer_.get(), carried.get(), nullptr, 20, &continueAlwaysFn, st.get()));
  ASSERT_TRUE(st.ok()) << st.text();
  EXPECT_TRUE(ff_->requests("snapshot-get-reserve").empty());
  // Leaving out the reserve must not leave out the snapshots: both volumes are still asked for
  // theirs.
  EXPECT_EQ(Asked(*ff_, "snapshot-list-info", "volume"), (std::vector<std::string>{"vol0", "vol1"}));
  for (auto* h : Holders(out.get())) EXPECT_NE(KAPIBlast_getVolumeSnapshots(h), nullptr);

  ff_->clear_log();
  ElemPtr plain = ListReply("volumes", "volume-info", "name", {"vol0"});
  HolderList asked(KAPIBlast_volumeData(filer_.get(), plain.get(), nullptr, 20, &continueAlwaysFn, st.get()));
  ASSERT_TRUE(st.ok()) << st.text();
  // The 20 comes from the fake's answer to snapshot-get-reserve, as the plain list has no figure;
  // the 10 belonged to the first list.
  EXPECT_EQ(KAPIBlast_getVolumePercentReserved(KAPIBlast_findResultByName("vol0", asked.get())), 20);
  EXPECT_EQ(ff_->requests("snapshot-get-reserve").size(), 1u);
}

// The first entry decides for the whole list. In the second row the second LUN has all three tags,
// yet the answer is 0 because the first lacks size-used. A missing list element or a null reply
// also gives 0.
TEST(FanOutTags, OnlyTheFirstEntryCounts) {
  struct Row {
    const char* name;
    const char* xml;
    int lunTags, volumeTags;
  } rows[] = {
      {"first LUN carries all three",
       "<results status=\"passed\"><luns><lun-info><serial-number>S</serial-number><size-used>1</size-used>"
       "<is-space-reservation-enabled>true</is-space-reservation-enabled></lun-info></luns></results>",
       1, 0},
      {"first LUN lacks size-used, the second has it",
       "<results status=\"passed\"><luns><lun-info><serial-number>S</serial-number>"
       "<is-space-reservation-enabled>true</is-space-reservation-enabled></lun-info><lun-info>"
       "<serial-number>S</serial-number><size-used>1</size-used><is-space-reservation-enabled>true"
       "</is-space-reservation-enabled></lun-info></luns></results>",
       0, 0},
      {"first volume carries the reserve",
       "<results status=\"passed\"><volumes><volume-info><snapshot-percent-reserved>5"
       "</snapshot-percent-reserved></volume-info><volume-info/></volumes></results>",
       0, 1},
      {"no list element", "<results status=\"passed\"/>", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ElemPtr reply = Parse(row.xml);
    EXPECT_EQ(areRequiredLUNTagsPresent(reply.get()), row.lunTags);
    EXPECT_EQ(areRequiredVolumeTagsPresent(reply.get()), row.volumeTags);
  }
  EXPECT_EQ(areRequiredLUNTagsPresent(nullptr), 0);
}

// The reply itself says passed, so the failure comes purely from the list element not being there.
TEST_F(FanOutTest, AReplyWithoutItsListFails) {
  ElemPtr reply = Parse("<results status=\"passed\"/>");
  Status st;
  EXPECT_EQ(KAPIBlast_IGroupData(filer_.get(), reply.get(), 20, &continueAlwaysFn, st.get()), nullptr);
  // The text ends in a space, and the comparison is exact.
  EXPECT_EQ(st.text(), "KAPI Blaster: Failed to identify element array tag ");
}

// Volume nodes: one holder per visible node with a named record, holding
// the volume's local file systems (7-mode: its root); the record is
// borrowed, the file systems freed with freeLocalFSInfo. A volume whose
// file systems cannot be read is kept without them, with a warning.
TEST_F(FanOutTest, VolumeNodesWithNamedRecordsOnly) {
  FilerDevices tree{};
  Status st;
  setFilerDeviceListsToDefaults(&tree, st.get());
  ASSERT_TRUE(st.ok()) << st.text();
  // wsicalloc zeroes the record, so fields not set here, such as uuid, are null. Names are
  // allocated copies because the tree takes the records over and clearFilerDevices ends their
  // life.
  auto volume = [](const char* name) {
    auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
    v->name = name ? wsistrdup(name) : nullptr;
    return v;
  };
  VolumeInfo* vol0 = volume("vol0");
  vol0->uuid = wsistrdup("v0-uuid");
  VolumeInfo* unnamed = volume(nullptr);
  // Without a uuid the root file system of this volume cannot be built, which is the failure case
  // of this test.
  VolumeInfo* noUUID = volume("vol1");
  VolumeInfo* gone = volume("gone");
  ASSERT_NE(addCompleteDeviceNode(DEVICE_KIND_VOLUME, vol0->name, nullptr, vol0, &tree, st.get()), nullptr);
  ASSERT_NE(addCompleteDeviceNode(DEVICE_KIND_VOLUME, nullptr, nullptr, unnamed, &tree, st.get()), nullptr);
  ASSERT_NE(addCompleteDeviceNode(DEVICE_KIND_VOLUME, noUUID->name, nullptr, noUUID, &tree, st.get()), nullptr);
  DeviceNode* hidden = addCompleteDeviceNode(DEVICE_KIND_VOLUME, gone->name, nullptr, gone, &tree, st.get());
  ASSERT_NE(hidden, nullptr);
  hideDeviceNode(hidden);
  // A node with a name but no record behind it.
  ASSERT_NE(addNamedDeviceNode(DEVICE_KIND_VOLUME, "placeholder", nullptr, &tree, st.get()), nullptr);
  ASSERT_TRUE(st.ok()) << st.text();

  // Has to exist before the fan-out, so that the warning about vol1 is caught.
  wbr_test::MessageCapture messages;
  // With a null reply the items come from the device nodes instead.
  HolderList out(KAPIBlast_volumeData(filer_.get(), nullptr, tree.lists[DEVICE_KIND_VOLUME], 10,
                                      &continueAlwaysFn, st.get()));
  ASSERT_TRUE(st.ok()) << st.text();
  // Five nodes give two holders: the unnamed record, the hidden node and the placeholder are
  // passed over, while vol1 stays although its file systems failed.
  ASSERT_EQ(Names(out.get()), (std::vector<std::string>{"vol0", "vol1"}));
  KAPIResultHolder* failed = KAPIBlast_findResultByName("vol1", out.get());
  EXPECT_EQ(failed->localFS, nullptr);
  EXPECT_EQ(messages.warnings("KAPI Blaster: ").size(), 1u);
  KAPIResultHolder* h = KAPIBlast_findResultByName("vol0", out.get());
  // The same pointer, not a copy, so the tree has to outlive the holders.
  EXPECT_EQ(h->volume, vol0);
  EXPECT_EQ(h->freeLocalFS, &freeLocalFSInfo);
  ASSERT_EQ(WSIList_getLength(h->localFS), 1u);
  auto* root = static_cast<LocalFSInfo*>(WSIList_getElement(WSIList_getFirst(h->localFS)));
  EXPECT_STREQ(root->absolutePath, "/vol/vol0");
  EXPECT_STREQ(root->fileSystemId, "v0-uuid:");
  // The holders point into the tree's records, so they are released before the tree is cleared.
  out.reset();
  clearFilerDevices(&tree);
}

// The continue callback, read at every poll; the test sets what it answers.
std::atomic<int> g_answer{1};
std::atomic<int> g_calls{0};
// Sequence number of the last request logged when the callback first asked for a stop; -1 means it
// has not done so yet.
std::atomic<int64_t> g_seqAtStop{-1};
// The callback is a plain function and cannot capture the fixture's fake, so it reaches it through
// this pointer.
wbr_test::FakeFiler* g_fake = nullptr;

// Answers according to g_answer: 1 goes on, 0 stops and leaves the status alone, 2 stops and also
// fails the status with a text of its own.
int AnswerFn(BRISMStatus* status) {
  ++g_calls;
  int a = g_answer.load();
  if (a == 1) return 1;
  // Only the first stop sets the mark. A later call would move it forward and hide requests sent
  // after the stop.
  if (g_seqAtStop.load() < 0) {
    auto reqs = g_fake->requests();
    g_seqAtStop = reqs.empty() ? 0 : reqs.back().seq;
  }
  if (a == 2) setBRISMStatus(status, 0, "settings unreadable");
  return 0;
}

TEST_F(FanOutTest, TheOwnerStopsThePool) {
  g_fake = ff_;
  struct Row {
    const char* name;
    int answer;
    const char* text;
  } rows[] = {
      {"the callback answers 0", 0, "KAPI Blaster: Monitor Filer Cache Setting disabled"},
      {"the callback fails", 2, "settings unreadable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    // Slow replies keep the workers busy while the owner polls.
    ff_->add_script("{\"api\":\"lun-map-list-info\",\"steps\":[{\"delay\":0.05}],\"hold\":true}");
    g_answer = row.answer;
    g_calls = 0;
    // The globals outlive a row; with the old mark left in place, the callback would not record
    // this row's stop.
    g_seqAtStop = -1;
    const uint16_t workers = 3;
    // 40 items over 3 workers take at least 14 rounds of delayed replies, so the first poll should
    // find work left to stop.
    ElemPtr reply = ListReply("luns", "lun-info", "path", LunPaths(40));
    Status st;
    KAPIFanOutTrace trace;
    std::vector<std::string> done, left;
    trace.done = &done;
    trace.left = &left;
    EXPECT_EQ(getAdditionalData(filer_.get(), workers, &AnswerFn, kWorkLUNMaps, reply.get(), "path", "luns",
                                nullptr, st.get(), &trace),
              nullptr);
    // A failed status from the callback keeps its own text; the pool's text is used when the
    // callback merely answers 0.
    EXPECT_EQ(st.text(), row.text);
    // Stopped at the first poll: each worker finishes at most the item in hand.
    size_t after = 0;
    for (const auto& r : ff_->requests("lun-map-list-info")) after += r.seq > g_seqAtStop ? 1 : 0;
    EXPECT_LE(after, workers);
    // Items finished and items never taken must add up to the 40 put in, including those in hand
    // at the stop.
    EXPECT_EQ(done.size() + left.size(), 40u) << "no item lost";
    for (int i = 0; i < workers; ++i) EXPECT_EQ(trace.slots[i], KAPIBLAST_THREAD_FINISHED);
  }
}

// The first stop's message is kept; a slot index out of range stops too.
TEST(WorkerThreadPoolStop, FirstMessageWins) {
  wbr::Mutex mu;
  WorkerThreadPool pool{};
  pool.mutex = &mu;
  // Makes 0 and 1 the valid slots, so index 2 below is the first one out of range.
  pool.threadCount = 2;
  pool.run = 1;
  WorkerThreadPool_setThreadStatus(&pool, 1, KAPIBLAST_THREAD_RUNNING);
  EXPECT_EQ(pool.slots[1], KAPIBLAST_THREAD_RUNNING);
  EXPECT_EQ(pool.stop, 0);
  WorkerThreadPool_setThreadStatus(&pool, 2, KAPIBLAST_THREAD_RUNNING);
  EXPECT_EQ(pool.run, 0);
  ASSERT_NE(pool.stopMessage, nullptr);
  EXPECT_STREQ(pool.stopMessage, "KAPI Blaster: Failed to set thread status - index out of range");
  // Raised again so that the next bad index can be seen to clear it.
  pool.run = 1;
  WorkerThreadPool_setThreadStatus(&pool, 7, KAPIBLAST_THREAD_RUNNING);
  EXPECT_EQ(pool.run, 0);
  EXPECT_STREQ(pool.stopMessage, "KAPI Blaster: Failed to set thread status - index out of range");
  // The pool was built by hand, so its allocated message has to be freed by hand too.
  wsifree(pool.stopMessage);
  // A null pool is accepted; returning at all is what is checked.
  WorkerThreadPool_setThreadStatus(nullptr, 0, 0);
}

// Lookups and getters take null and answer null or 0. A name that is not in the list, or a null
// name, finds nothing.
TEST(FanOutLookups, NullAndMissing) {
  EXPECT_EQ(KAPIBlast_findResultByName("x", nullptr), nullptr);
  EXPECT_EQ(KAPIBlast_getLUNSerialNumber(nullptr), nullptr);
  EXPECT_EQ(KAPIBlast_getLUNOccupiedSize(nullptr), 0u);
  EXPECT_EQ(KAPIBlast_getVolumeSnapshots(nullptr), nullptr);
  KAPIBlast_free(nullptr);
  HolderList list(WSIList_new());
  KAPIResultHolder* a = newKAPIResultHolder("vol0");
  // From here the list frees the holder; a stays usable as a borrowed pointer for the comparison
  // below.
  ASSERT_TRUE(WSIList_append(list.get(), a));
  EXPECT_EQ(KAPIBlast_findResultByName("VOL0", list.get()), a);
  EXPECT_EQ(KAPIBlast_findResultByName("vol1", list.get()), nullptr);
  EXPECT_EQ(KAPIBlast_findResultByName(nullptr, list.get()), nullptr);
}

}  // namespace
