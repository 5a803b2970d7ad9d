// The bulk fetch of a small 7-mode system served from fixtures by the fake
// storage system: the order of its requests, the raw-reserve release rule,
// named fetches, stacks, and failures that leave nothing behind. Also the
// three small helpers it calls.
#include "bg_thread_internal.h"
#include "kapi_internal.h"
#include "kapi_test_util.h"
#include "spaceinfo_reserve_internal.h"
#include "time_seam_internal.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/spaceinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/vq.h"

namespace {

using namespace kapi_test;
namespace seam = wbr::core::time_seam;
using InfoPtr = wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo>;

// One fake storage system serves the whole suite and is reset before each test, so a request log
// never carries over, while the Filer is built anew per test from that fake's user, password and
// port. TearDown joins the workers before the fixture object, and with it filer_, is destroyed.
class BulkFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(SevenMode()); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    // The time seam is set through free functions rather than an object, so it outlives the test
    // unless TearDown uninstalls it.
    seam::install(0.001);
    filer_ = MakeFiler(*ff_);
  }
  void TearDown() override {
    seam::uninstall();
    // The workers must be gone before filer_ is destroyed; gtest calls TearDown ahead of the
    // fixture's destructor, which makes this the last point to wait for them.
    EXPECT_TRUE(wbr::core::bg::wait_for_all(60000)) << "a worker still runs";
  }

  // Takes the result into an owner at once, so a test that stops at an ASSERT still frees it. A
  // failed fetch gives an empty owner, with the reason in st.
  InfoPtr Stack(Status& st, uint16_t limit = 20) {
    return InfoPtr(newFilerKAPIStackInfo(filer_.get(), filer_->connection, limit, &continueAlwaysFn, st.get()));
  }
  // Gives the API names in the order of the fake's log since its last reset, fan-out requests
  // included.
  std::vector<std::string> Apis() {
    std::vector<std::string> out;
    for (const auto& r : ff_->requests()) out.push_back(r.api);
    return out;
  }

  // Static because SetUpTestSuite runs before any fixture object exists; filer_ below belongs to a
  // single test.
  static wbr_test::FakeFiler* ff_;
  FilerPtr filer_;
};
wbr_test::FakeFiler* BulkFetchTest::ff_ = nullptr;

// Requests of one step of the fetch; a fan-out's come in any order.
const std::vector<std::vector<std::string>> kPhases = {
    {"aggr-list-info"},
    {"disk-list-info"},
    {"volume-get-root-name"},
    {"volume-list-info"},
    {"snapshot-get-reserve", "snapshot-list-info"},
    {"system-get-version"},
    {"perf-object-get-instances"},
    {"lun-list-info"},
    {"lun-stats-list-info"},
    {"lun-get-space-reservation-info", "lun-get-serial-number", "lun-get-occupied-size"},
    {"igroup-list-info"},
    {"lun-map-list-info"},
};

// Gives the index of the step an API belongs to, or -1 for one that is not listed. Each API stands
// in just one step, so the first match decides.
int PhaseOf(const std::string& api) {
  for (size_t i = 0; i < kPhases.size(); ++i)
    for (const auto& a : kPhases[i])
      if (a == api) return static_cast<int>(i);
  return -1;
}

// Collects one child's text from each entry in list order. An entry without that child yields an
// empty string, which keeps the size equal to the number of entries and avoids building a string
// from a null pointer.
std::vector<std::string> Entries(vq_elem* list, const char* nameTag) {
  std::vector<std::string> out;
  vq_iterator* it = createIterator(list);
  for (vq_elem* e = getNextElement(it); e != nullptr; e = getNextElement(it))
    out.emplace_back(getStringElement(e, nameTag) ? getStringElement(e, nameTag) : "");
  releaseIterator(it);
  return out;
}

TEST_F(BulkFetchTest, WholeStackInItsOrder) {
  Status st;
  InfoPtr info = Stack(st);
  ASSERT_TRUE(info) << st.text();
  EXPECT_TRUE(st.ok());

  // One counter per step. Comparing each step with the one before it proves the order of the steps
  // while leaving the requests inside a fan-out free to interleave.
  std::vector<int> perPhase(kPhases.size());
  int last = 0;
  for (const auto& r : ff_->requests()) {
    int phase = PhaseOf(r.api);
    // Because last starts at 0, an unlisted API (-1) stops the test here, before it could be used
    // as an index into perPhase.
    ASSERT_GE(phase, last) << r.api << " out of order";
    last = phase;
    ++perPhase[phase];
  }
  // The fixtures hold three volumes and three LUNs: 6 is two snapshot requests for each volume, 9
  // is three requests for each LUN, and the final 3 is one mapping request for each LUN.
  EXPECT_EQ(perPhase, (std::vector<int>{1, 1, 1, 1, 6, 1, 1, 1, 1, 9, 1, 3}));
  EXPECT_EQ(ff_->requests("aggr-list-info").at(0).arg("verbose"), "true");
  EXPECT_EQ(ff_->requests("volume-list-info").at(0).arg("verbose"), "") << "only aggregates ask verbose";

  EXPECT_EQ(Entries(info->aggregates.listElement, "name"), (std::vector<std::string>{"aggr0", "aggr1"}));
  EXPECT_EQ(Entries(info->disks.listElement, "name").size(), 3u);
  EXPECT_EQ(Entries(info->volumes.listElement, "name"), (std::vector<std::string>{"vol0", "vol1", "trad1"}));
  EXPECT_EQ(Entries(info->luns.listElement, "path").size(), 3u);
  EXPECT_NE(info->lunStats.listElement, nullptr);
  EXPECT_EQ(Entries(info->igroups.listElement, "initiator-group-name"), std::vector<std::string>{"ig1"});
  EXPECT_NE(info->rawVolumeReserve.listElement, nullptr) << "7.3.6 reads every volume's counters at once";
  EXPECT_EQ(info->rawReserveFanOut, nullptr);
  EXPECT_STREQ(info->rootVolumeName, "vol0");
  EXPECT_EQ((std::vector<int>{info->versionKnown, info->majorVersion, info->minorVersion, info->microVersion,
                              info->isClustered}),
            (std::vector<int>{1, 7, 3, 6, 0}));

  // Names() sorts what it returns, since holders filled by several workers have no fixed order;
  // the expected names are sorted to match.
  EXPECT_EQ(Names(info->volumeFanOut), Sorted({"vol0", "vol1", "trad1"}));
  KAPIResultHolder* vol1 = KAPIBlast_findResultByName("vol1", info->volumeFanOut);
  EXPECT_EQ(KAPIBlast_getVolumePercentReserved(vol1), 20);
  EXPECT_NE(getChildElement(KAPIBlast_getVolumeSnapshots(vol1), "snapshots"), nullptr);
  KAPIResultHolder* lun = KAPIBlast_findResultByName("/vol/trad1/lun0", info->lunFanOut);
  EXPECT_STREQ(KAPIBlast_getLUNSerialNumber(lun), "SN-0001");
  EXPECT_EQ(KAPIBlast_getLUNOccupiedSize(lun), 4096u);
  // The mapping results are keyed by LUN path, not by initiator group name: the fan-out runs over
  // the LUN list.
  EXPECT_EQ(Names(info->igroupFanOut), Sorted({"/vol/vol1/lun0", "/vol/vol1/lun1", "/vol/trad1/lun0"}));

  // Yanking moves ownership to the caller: the field becomes null, so freeing info later does not
  // touch the string, and the caller must release it with wsifree.
  char* root = yankRootVolumeFromKAPIInfo(info.get());
  EXPECT_STREQ(root, "vol0");
  EXPECT_EQ(info->rootVolumeName, nullptr);
  wsifree(root);
}

TEST_F(BulkFetchTest, ListsThatCarryTheFactsOrHaveNoEntriesSkipTheirFanOut) {
  // In the first row the second LUN has nothing but a path, yet the LUN fan-out is still skipped,
  // so the first entry decides for the whole list. The mapping fan-out does not depend on those
  // facts and runs for both LUNs. Without a luns element there is nothing to fan out over, and the
  // fetch still succeeds.
  struct Row {
    const char* name;
    const char* lunReply;
    bool lunFanOut, mapFanOut;
  } rows[] = {
      {"first LUN carries serial, size and reservation",
       "<results status=\"passed\"><luns><lun-info><path>/vol/vol1/lun0</path><serial-number>S1</serial-number>"
       "<size-used>1</size-used><is-space-reservation-enabled>true</is-space-reservation-enabled></lun-info>"
       "<lun-info><path>/vol/vol1/lun1</path></lun-info></luns></results>",
       false, true},
      {"no luns element", "<results status=\"passed\"/>", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // SetUp resets once per test, not per row, so each row has to clear the previous row's replies
    // and log itself.
    ff_->reset();
    ff_->set_reply("lun-list-info", row.lunReply);
    Status st;
    InfoPtr info = Stack(st);
    ASSERT_TRUE(info) << st.text();
    EXPECT_EQ(info->lunFanOut != nullptr, row.lunFanOut);
    EXPECT_EQ(info->igroupFanOut != nullptr, row.mapFanOut);
    EXPECT_TRUE(ff_->requests("lun-get-space-reservation-info").empty());
    EXPECT_EQ(ff_->requests("lun-map-list-info").size(), row.mapFanOut ? 2u : 0u);
  }
}

TEST_F(BulkFetchTest, RawReserveByRelease) {
  // Neither the release nor the mode decides alone: 8.2.1 in 7-mode fans out, while clustered 8.2
  // does not, and nor do the 8.1 and 8.3 systems that are not clustered.
  struct Row {
    const char* name;
    const char* version;
    const char* clustered;
    bool fannedOut;
  } rows[] = {
      {"8.2.1 in 7-mode asks per volume", "BRISM Release 8.2.1 7-Mode", "false", true},
      {"8.2 clustered asks once", "BRISM Release 8.2", "true", false},
      {"8.1 asks once", "BRISM Release 8.1.4", "false", false},
      {"8.3 asks once", "BRISM Release 8.3", "false", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    // The version request comes before the counter request in the fetch, so this scripted reply is
    // known by the time the fetch chooses between one request and one per volume.
    ff_->set_reply("system-get-version", std::string("<results status=\"passed\"><version>") + row.version +
                                             "</version><is-clustered>" + row.clustered +
                                             "</is-clustered></results>");
    Status st;
    InfoPtr info = Stack(st);
    ASSERT_TRUE(info) << st.text();
    auto asked = Asked(*ff_, "perf-object-get-instances", "instance");
    if (row.fannedOut) {
      EXPECT_EQ(asked, Sorted({"vol0", "vol1", "trad1"}));
      // The two forms exclude each other: a fan-out leaves the single reply null, and the single
      // request leaves the fan-out list null. Code that reads the counters has to look at both.
      EXPECT_EQ(info->rawVolumeReserve.reply, nullptr);
      EXPECT_EQ(Names(info->rawReserveFanOut), Sorted({"vol0", "vol1", "trad1"}));
      // The accessor that gives the snapshot list on a volumeFanOut holder also gives the counter
      // reply on a rawReserveFanOut holder; which one comes back depends on the list the holder
      // was found in.
      EXPECT_NE(KAPIBlast_getVolumeSnapshots(KAPIBlast_findResultByName("vol1", info->rawReserveFanOut)),
                nullptr);
    } else {
      // One empty value means exactly one request was sent and that it named no instance, which
      // asks for all volumes together.
      EXPECT_EQ(asked, std::vector<std::string>{""});
      EXPECT_NE(info->rawVolumeReserve.reply, nullptr);
      EXPECT_EQ(info->rawReserveFanOut, nullptr);
    }
  }
}

// A failure anywhere ends the fetch: nothing is returned, no later request
// is sent, and what was fetched is freed (AddressSanitizer checks leaks).
TEST_F(BulkFetchTest, AFailureEndsTheFetch) {
  // A failed direct request reports the storage system's own reason, while a failure inside a
  // fan-out is reported by the worker pool in its own words, hence the different text in the fifth
  // row.
  struct Row {
    const char* name;
    const char* api;
    int err;
    const char* text;  // prefix of the status text
  } rows[] = {
      {"aggregates", "aggr-list-info", 13005, "Filer return: scripted"},
      {"root volume name", "volume-get-root-name", 13005, "Filer return: scripted"},
      {"version", "system-get-version", 13005, "Filer return: scripted"},
      {"LUN statistics after a good LUN list", "lun-stats-list-info", 13005, "Filer return: scripted"},
      {"an unreachable LUN in the fan-out", "lun-get-space-reservation-info", 113,
       "KAPI Blaster: Filer no longer reachable"},
      {"initiator groups", "igroup-list-info", 13005, "Filer return: scripted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    // "hold" keeps the failing step in force, so a repeated request fails again instead of getting
    // the good fixture reply.
    ff_->add_script(std::string("{\"api\":\"") + row.api + "\",\"steps\":[{\"errno\":" + std::to_string(row.err) +
                    ",\"reason\":\"scripted\"}],\"hold\":true}");
    Status st;
    EXPECT_FALSE(Stack(st));
    // rfind with position 0 can match at the start alone, which makes this a prefix test; the full
    // text goes on to name the storage system.
    EXPECT_EQ(st.text().rfind(row.text, 0), 0u) << st.text();
    int failing = PhaseOf(row.api);
    // Requests of the failing step itself are allowed, as other workers may have sent theirs
    // before the failure was noticed. With igroup-list-info failing, for example, no
    // lun-map-list-info may appear.
    for (const auto& api : Apis()) EXPECT_LE(PhaseOf(api), failing) << api << " sent after the failure";
  }
}

TEST_F(BulkFetchTest, NamedFetches) {
  const std::string disks2 =
      "<results status=\"passed\"><disk-details><disk-detail-info><name>0a.16</name></disk-detail-info>"
      "<disk-detail-info><name>0a.18</name></disk-detail-info></disk-details></results>";
  // A named fetch looks at the first entry of the reply and no further: 0a.18 is present in disks2
  // but stands second, so it counts as not found. The last three rows take away the list, the
  // entry and the name in turn, and each has its own message.
  struct Row {
    const char* name;
    const char* reply;  // scripted "disk-list-info" reply, or NULL for the fixtures
    const char* disk;
    const char* text;   // the failure, or NULL
  } rows[] = {
      {"the named disk", nullptr, "0a.17", nullptr},
      {"names match ignoring case", nullptr, "0A.17", nullptr},
      {"listed second is not found", disks2.c_str(), "0a.18", "KAPI Device Processor: Named Element not found"},
      {"no list element", "<results status=\"passed\"/>", "0a.17",
       "KAPI Device Processor: Failed to identify element array tag "},
      {"no entry", "<results status=\"passed\"><disk-details/></results>", "0a.17",
       "KAPI Device Processor: Failed to identify element tag"},
      {"no name", "<results status=\"passed\"><disk-details><disk-detail-info/></disk-details></results>",
       "0a.17", "KAPI Device Processor: Failed to identify element name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    // A row with a null reply gets a list holding the single disk 0a.17, which has a name and no
    // other child.
    ff_->set_reply("disk-list-info", row.reply ? row.reply
                                               : "<results status=\"passed\"><disk-details><disk-detail-info>"
                                                 "<name>0a.17</name></disk-detail-info></disk-details></results>");
    Status st;
    InfoPtr info(newFilerKAPIDiskInfo(filer_.get(), filer_->connection, row.disk, st.get()));
    // The name goes out as the caller wrote it, so 0A.17 is sent in upper case; case is ignored
    // when the reply is compared.
    EXPECT_EQ(ff_->requests("disk-list-info").at(0).arg("disk"), row.disk);
    if (row.text != nullptr) {
      EXPECT_FALSE(info);
      EXPECT_EQ(st.text(), row.text);
      continue;
    }
    ASSERT_TRUE(info) << st.text();
    // entryName has the spelling of the reply: asking for 0A.17 still gives 0a.17.
    EXPECT_STREQ(info->disks.entryName, "0a.17");
    // EXPECT_STREQ against a null pointer passes only if the value is null. The scripted entry has
    // no raid-state, so this shows that entryElement is the entry of that reply.
    EXPECT_STREQ(getStringElement(info->disks.entryElement, "raid-state"), nullptr);
    EXPECT_EQ(info->disks.listElement, nullptr) << "a named fetch keeps the entry, not the list";
    EXPECT_EQ(info->workerLimit, 1);
  }
}

// The exact order can be checked here even with fan-outs, because a fetch of one object gives the
// pool one item, whose requests are sent one after another. The volume stack asks for the
// aggregate after the volume, since its name comes from the volume's reply.
TEST_F(BulkFetchTest, PerObjectFetches) {
  struct Row {
    const char* name;
    FilerKAPIInfo* (*fetch)(Filer*, VqServerInfo*, const char*, BRISMStatus*);
    const char* object;
    std::vector<std::string> apis;  // in order, fan-outs included
  } rows[] = {
      {"aggregate", &newFilerKAPIAggregateInfo, "aggr1", {"aggr-list-info"}},
      {"aggregate stack", &newFilerKAPIAggregateStackInfo, "aggr1", {"aggr-list-info", "disk-list-info"}},
      {"initiator group, no mapping fan-out", &newFilerKAPIIGroupStackInfo, "ig1", {"igroup-list-info"}},
      {"LUN",
       &newFilerKAPILUNInfo,
       "/vol/vol1/lun0",
       {"lun-list-info", "lun-stats-list-info", "lun-get-space-reservation-info", "lun-get-serial-number",
        "lun-get-occupied-size"}},
      {"volume stack",
       &newFilerKAPIVolumeStackInfo,
       "vol1",
       {"volume-get-root-name", "volume-list-info", "snapshot-get-reserve", "snapshot-list-info",
        "aggr-list-info", "system-get-version", "perf-object-get-instances"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    Status st;
    InfoPtr info(row.fetch(filer_.get(), filer_->connection, row.object, st.get()));
    ASSERT_TRUE(info) << st.text();
    EXPECT_EQ(Apis(), row.apis);
    // Holds even for the initiator group stack, which lists the group without asking for its LUN
    // mappings.
    EXPECT_EQ(info->igroupFanOut, nullptr);
    // These functions take no continue callback, so the fetch has to supply the one that never
    // stops the work.
    EXPECT_EQ(info->continueFn, &continueAlwaysFn);
  }
}

TEST_F(BulkFetchTest, StacksFollowTheVolume) {
  struct Row {
    const char* name;
    const char* volume;
    const char* aggregate;  // asked for
  } rows[] = {
      {"flexible volume: its containing aggregate", "vol1", "aggr1"},
      {"traditional volume: its own name", "trad1", "trad1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    Status st;
    InfoPtr info(newFilerKAPIVolumeStackInfo(filer_.get(), filer_->connection, row.volume, st.get()));
    ASSERT_TRUE(info) << st.text();
    // The aggregate's name is not passed in: for vol1 it is taken from the volume's reply, and for
    // trad1, which has no containing aggregate, the volume's own name is used.
    EXPECT_EQ(ff_->requests("aggr-list-info").at(0).arg("aggregate"), row.aggregate);
    EXPECT_EQ(ff_->requests("perf-object-get-instances").at(0).arg("instance"), row.volume);
    EXPECT_STREQ(info->volumes.entryName, row.volume);
    EXPECT_STREQ(info->aggregates.entryName, row.aggregate);
    EXPECT_STREQ(info->rawVolumeReserve.entryName, row.volume);
    EXPECT_STREQ(info->rootVolumeName, "vol0");
  }

  // Here the chain starts one step earlier: the path /vol/vol1/lun0 gives volume vol1, whose reply
  // gives aggregate aggr1.
  ff_->reset();
  Status st;
  InfoPtr lun(newFilerKAPILUNStackInfo(filer_.get(), filer_->connection, "/vol/vol1/lun0", st.get()));
  ASSERT_TRUE(lun) << st.text();
  EXPECT_STREQ(lun->luns.entryName, "/vol/vol1/lun0");
  EXPECT_STREQ(lun->volumes.entryName, "vol1");
  EXPECT_STREQ(lun->aggregates.entryName, "aggr1");

  // A path without a volume name is refused before anything is sent, so the request log stays
  // empty.
  ff_->reset();
  Status bad;
  EXPECT_EQ(newFilerKAPILUNStackInfo(filer_.get(), filer_->connection, "/lun0", bad.get()), nullptr);
  EXPECT_EQ(bad.text(), "LunInfo:Failed to isolate volume name in LUN path");
  EXPECT_TRUE(ff_->requests().empty());
}

TEST_F(BulkFetchTest, AFailedStatusDoesNothing) {
  Status st;
  // A status that has been set counts as failed even though the number passed is 0. Both calls
  // must then return null, keep the earlier message and send nothing.
  setBRISMStatus(st.get(), 0, "earlier");
  EXPECT_EQ(newFilerKAPIStackInfo(filer_.get(), filer_->connection, 20, &continueAlwaysFn, st.get()), nullptr);
  EXPECT_EQ(newFilerKAPILUNStackInfo(filer_.get(), filer_->connection, "/vol/v/l", st.get()), nullptr);
  EXPECT_EQ(st.text(), "earlier");
  EXPECT_TRUE(ff_->requests().empty());
  // The cleanup calls and the yank accept null, so callers can run them after a failed fetch
  // without a check.
  freeFilerKAPIInfo(nullptr);
  clearKAPIResult(nullptr);
  EXPECT_EQ(yankRootVolumeFromKAPIInfo(nullptr), nullptr);
}

// A passed reply is not enough: without a volume element the call still fails, with a message of
// its own. The failed row checks the whole text, including the storage system's address added
// after the reason.
TEST_F(BulkFetchTest, RootVolumeName) {
  struct Row {
    const char* name;
    const char* reply;  // NULL: failed with errno 13005
    const char* root;
    const char* text;
  } rows[] = {
      {"named", "<results status=\"passed\"><volume>vol0</volume></results>", "vol0", nullptr},
      {"passed without a volume", "<results status=\"passed\"/>", nullptr, "VolumeInfo:Root volume not found"},
      {"failed", nullptr, nullptr, "Filer return: scripted - With storage system 127.0.0.1."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ff_->reset();
    if (row.reply)
      ff_->set_reply("volume-get-root-name", row.reply);
    else
      ff_->fail_times("volume-get-root-name", 13005, "scripted");
    Status st;
    wbr::Owner<char, wsifree> root(getRootVolumeNameKAPI(filer_->connection, st.get()));
    EXPECT_EQ(root ? std::string(root.get()) : "", row.root ? row.root : "");
    EXPECT_EQ(st.text(), row.text ? row.text : "");
  }
}

// The path must start with the component vol, and the next non-empty component is the volume.
// Repeated slashes are skipped, so /vol//data/lun0 gives data, while /vol// has nothing left and
// fails. A LUN part is not required: /vol/vol1 gives vol1. A null path fails with the same message
// as a malformed one.
TEST(LUNPath, VolumeName) {
  struct Row {
    const char* path;
    const char* volume;  // NULL: fails
  } rows[] = {
      {"/vol/vol1/lun0", "vol1"}, {"/vol//data/lun0", "data"}, {"/vol/vol1", "vol1"},
      {"/vol/", nullptr},         {"/vol//", nullptr},         {"/vol", nullptr},
      {"/lun0/x/y", nullptr},     {"/vox/vol1/lun0", nullptr}, {nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path ? row.path : "(null)");
    Status st;
    // The name is a new string owned by the caller, released with wsifree.
    wbr::Owner<char, wsifree> name(getVolumeNameFromLUNPath(row.path, st.get()));
    if (row.volume == nullptr) {
      EXPECT_FALSE(name);
      EXPECT_EQ(st.text(), "LunInfo:Failed to isolate volume name in LUN path");
    } else {
      ASSERT_TRUE(name) << st.text();
      EXPECT_STREQ(name.get(), row.volume);
    }
  }
}

TEST(RawReserveRequest, NamesTheNineCountersInOrder) {
  // The request is compared as text, so the order and exact spelling of the counters matter,
  // including the doubled blks_blks in two of them.
  const std::string counters =
      "<counters><counter>wv_fsinfo_blks_total</counter><counter>wv_fsinfo_blks_reserve</counter>"
      "<counter>wv_fsinfo_blks_used</counter><counter>wv_fsinfo_blks_used_by_plane0</counter>"
      "<counter>wv_fsinfo_blks_blks_rsrv_holes</counter><counter>wv_fsinfo_blks_blks_rsrv_overwrite</counter>"
      "<counter>wv_fsinfo_blks_overwrite_slider_pct</counter><counter>wvblk_snap_reserve</counter>"
      "<counter>wv_fsinfo_blks_snap_reserve_pct</counter></counters>";
  // With a volume, an instances element stands between objectname and counters; with null it is
  // left out altogether rather than sent empty.
  struct Row {
    const char* volume;
    std::string xml;
  } rows[] = {
      {"vol1", "<perf-object-get-instances><objectname>volume</objectname><instances><instance>vol1</instance>"
               "</instances>" + counters + "</perf-object-get-instances>"},
      {nullptr, "<perf-object-get-instances><objectname>volume</objectname>" + counters +
                    "</perf-object-get-instances>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.volume ? row.volume : "every volume");
    Status st;
    ElemPtr req(prepareRAWVolumeReserveInfoAPI(nullptr, row.volume, st.get()));
    ASSERT_TRUE(req) << st.text();
    // Starting from a null buffer and a size of 0 leaves the allocation to the print call.
    char* text = nullptr;
    size_t used = 0;
    ASSERT_EQ(vq_elem_sprintf_compact(&text, &used, req.get()), 1);
    EXPECT_EQ(std::string(text), row.xml);
    // The text comes from the vq library's allocator, so it goes back through vq_free and not
    // wsifree; the request itself is freed by its owner.
    vq_free(text);
  }
}

}  // namespace
