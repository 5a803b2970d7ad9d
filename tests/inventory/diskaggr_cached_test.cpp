// The cached readers of disks, RAID groups, plexes and aggregates, and the
// spare-disk selection, over a cache entry filled by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/diskaggr_support.h"
#include "inventory/record_fields.h"
#include "support/message_capture.h"

namespace {

using da_test::CachedSystem;
using da_test::new_disk;
using da_test::new_plex;
using da_test::new_raid;
using da_test::TreeBuilder;
using igs_test::Status;
using igs_test::texts;

using DiskList = wbr::Owner<WSIList, freeDiskInfo>;
using AggregateList = wbr::Owner<WSIList, freeAggregateInfo>;
// Owner calls its release function with the list alone, so the two-argument WSIList_free is bound
// here to wsifree, for lists whose elements are single allocated strings.
void free_names(WSIList* names) { WSIList_free(names, wsifree); }
using NameList = wbr::Owner<WSIList, free_names>;

// The tests compare the captured warnings with a list of exactly one such text, so a read that
// meets several name-only nodes must still warn once.
constexpr const char* kPlaceholderWarning = "One or more nodes not populated correctly.";

// Keeps the list's order, so the comparisons below check the order of the answer as well as its
// members. The list stays with the caller.
std::vector<std::string> disk_names(WSIList* disks) {
  std::vector<std::string> out;
  for (DiskInfo* d : igs_test::items<DiskInfo>(disks)) out.push_back(d->name);
  return out;
}

// The block is zeroed, so members not set here are null or 0. Strings and list are allocated
// separately because the record is handed to the device tree, which frees it. The single extent
// status gives the deep-copy check something to count.
AggregateInfo* new_aggregate(const std::string& name, const std::string& uuid, int32_t type) {
  auto* a = static_cast<AggregateInfo*>(wsicalloc(1, sizeof(AggregateInfo)));
  a->name = wsistrdup(name.c_str());
  a->uuid = wsistrdup(uuid.c_str());
  a->state = wsistrdup("online");
  a->type = type;
  a->extentStatuses = WSIList_new();
  addExtentStatusStateUnique(BRISM_EXTENT_NONE, a->extentStatuses);
  return a;
}

// Every test gets a fresh entry in which each kind of device has at least one name-only node among
// its full records. A reader must skip those nodes without failing.
class CachedReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.fill([](TreeBuilder& b, CachedFiler&) {
      b.add(DEVICE_KIND_DISK, new_disk("0a.1", "present"));
      b.named(DEVICE_KIND_DISK, "0a.0");
      b.add(DEVICE_KIND_DISK, new_disk("0a.2", "spare"));
      b.add(DEVICE_KIND_DISK, new_disk("0a.3", "SPARE"));
      b.add(DEVICE_KIND_DISK, new_disk("0a.4", "zeroing"));
      b.named(DEVICE_KIND_DISK, "0a.9");
      b.add(DEVICE_KIND_DISK, new_disk("0a.5", "broken"));
      // The name-only RAID group comes before the full ones, as do the name-only plex and
      // aggregate below. "First that passes" therefore means skipping the first node, and a reader
      // that stops at its first match has already met the placeholder it must warn about.
      b.named(DEVICE_KIND_RAID, "/aggr0/plex0/rg9");
      b.add(DEVICE_KIND_RAID, new_raid("/aggr0/plex0/rg0", 2, 2));
      b.add(DEVICE_KIND_RAID, new_raid("/aggr0/plex0/rg1", 11, 1));
      b.named(DEVICE_KIND_PLEX, "/aggr0/plex9");
      b.add(DEVICE_KIND_PLEX, new_plex("/aggr0/plex0", {2, 11}, 1));
      b.add(DEVICE_KIND_PLEX, new_plex("/aggr1/plex0", {2}, 2));
      b.named(DEVICE_KIND_AGGREGATE, "aggr9");
      b.add(DEVICE_KIND_AGGREGATE, new_aggregate("aggr0", "u-0", BRISM_AGGREGATE));
      b.add(DEVICE_KIND_AGGREGATE, new_aggregate("aggr1", "u-1", BRISM_AGGREGATE));
      // Shares its uuid with aggr0 but differs in type, so a uuid alone matches two records and
      // needs the type to single one out.
      b.add(DEVICE_KIND_AGGREGATE, new_aggregate("tradvol", "u-0", BRISM_AGGREGATE_TRADITIONAL_VOLUME));
    });
  }
  CachedSystem system_;
};

TEST_F(CachedReaders, DisksPassTheirFilters) {
  // A set holding only its terminator is not the same as no set. A null pointer switches the
  // filter off, while an empty include set lets no disk pass and an empty exclude set drops none.
  static const char* const kNone[] = {nullptr};
  const struct {
    const char* name;
    const char* filter;
    const char* const* include;
    const char* const* exclude;
    std::vector<std::string> want;
  } cases[] = {
      {"no filters", nullptr, nullptr, nullptr, {"0a.1", "0a.2", "0a.3", "0a.4", "0a.5"}},
      {"present", nullptr, gPresentIncludeFilter, nullptr, {"0a.1"}},
      {"spare in any case", nullptr, gSpareIncludeFilter, nullptr, {"0a.2", "0a.3"}},
      {"changing", nullptr, gChangingIncludeFilter, nullptr, {"0a.4"}},
      {"neither present nor spare", nullptr, nullptr, gOtherExcludeFilter, {"0a.4", "0a.5"}},
      {"an empty include set", nullptr, kNone, nullptr, {}},
      {"an empty exclude set", nullptr, nullptr, kNone, {"0a.1", "0a.2", "0a.3", "0a.4", "0a.5"}},
      {"name ignoring case", "0A.5", nullptr, nullptr, {"0a.5"}},
      {"name and a set it fails", "0a.5", gSpareIncludeFilter, nullptr, {}},
      {"a placeholder's name", "0a.9", nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so that the count of one warning covers a single read.
    wbr_test::MessageCapture messages;
    DiskList disks(WSIList_new());
    Status st;
    getDiskInfo(&st, system_.filer(), c.filter, c.include, c.exclude, disks.get());
    EXPECT_TRUE(st.ok()) << c.name << ": " << st.text();
    EXPECT_EQ(disk_names(disks.get()), c.want) << c.name;
    // Expected whatever the filters let through: the entry has two name-only disks, 0a.0 and 0a.9,
    // and even a case that returns nothing reports them once.
    EXPECT_EQ(messages.warnings("DiskInfo:"), std::vector<std::string>{kPlaceholderWarning}) << c.name;
  }
}

TEST_F(CachedReaders, DisksAreCopies) {
  DiskList disks(WSIList_new());
  Status st;
  getDiskInfo(&st, system_.filer(), "0a.1", nullptr, nullptr, disks.get());
  // Asserted before the entry is locked, so a failure here returns without leaving the lock held.
  // It also guards the index 0 on the next line.
  ASSERT_EQ(WSIList_getLength(disks.get()), 1u);
  DiskInfo* copy = igs_test::items<DiskInfo>(disks.get())[0];
  // The cached record may be looked at only while the entry is locked, so the lock is kept until
  // the fields have been compared.
  CachedFiler* entry = system_.lock();
  DiskInfo* cached = static_cast<DiskInfo*>(findDeviceNodeByID("0a.1", entry->devices.lists[DEVICE_KIND_DISK])->data);
  EXPECT_NE(copy, cached);
  // Different record addresses would not rule out a shallow copy. The name pointers must differ
  // too, since both records free their own strings.
  EXPECT_NE(copy->name, cached->name);
  records_test::expect_fields(records_test::fields(copy), records_test::fields(cached), "copy");
  system_.release();
}

TEST_F(CachedReaders, RaidGroupsAndPlexesFirstThatPasses) {
  const struct {
    const char* name;
    bool raid;
    const char* filter;
    const char* want;  // nullptr: none
    const char* source;
  } cases[] = {
      {"first RAID group", true, nullptr, "/aggr0/plex0/rg0", "RaidInfo:"},
      {"RAID group by name", true, "/AGGR0/plex0/rg1", "/aggr0/plex0/rg1", "RaidInfo:"},
      {"no such RAID group", true, "/aggr0/plex0/rg7", nullptr, "RaidInfo:"},
      {"a name-only RAID group", true, "/aggr0/plex0/rg9", nullptr, "RaidInfo:"},
      {"first plex", false, nullptr, "/aggr0/plex0", "PlexInfo:"},
      {"plex by name", false, "/Aggr1/Plex0", "/aggr1/plex0", "PlexInfo:"},
      {"no such plex", false, "/aggr2/plex0", nullptr, "PlexInfo:"},
  };
  for (const auto& c : cases) {
    wbr_test::MessageCapture messages;
    Status st;
    // Stands for a null answer, so that found and not found are compared as plain text. The name
    // is copied before the record is freed.
    std::string got = "(none)";
    if (c.raid) {
      RAIDInfo* r = getRAIDInfo(&st, system_.filer(), c.filter);
      if (r != nullptr) got = r->name;
      freeRAIDInfo(r);
    } else {
      PlexInfo* p = getPlexInfo(&st, system_.filer(), c.filter);
      if (p != nullptr) got = p->name;
      freePlexInfo(p);
    }
    // Finding nothing is not an error: the answer is null and the status stays good.
    EXPECT_TRUE(st.ok()) << c.name << ": " << st.text();
    EXPECT_EQ(got, c.want != nullptr ? c.want : "(none)") << c.name;
    EXPECT_EQ(messages.warnings(c.source), std::vector<std::string>{kPlaceholderWarning}) << c.name;
  }
}

TEST_F(CachedReaders, AggregatesPassUuidNameAndType) {
  const struct {
    const char* name;
    const char* uuid;
    const char* filter;
    int32_t type;
    std::vector<std::string> want;
    // An answer is expected only where exactly one record passes. Three matches for "any" and two
    // for the shared uuid give none, just like no match at all, and the status is good in each
    // case.
    const char* found;  // findAggregateInfo's answer, nullptr: none
  } cases[] = {
      {"any", nullptr, nullptr, BRISM_AGGREGATE_ANY_TYPE, {"aggr0", "aggr1", "tradvol"}, nullptr},
      {"aggregates", nullptr, nullptr, BRISM_AGGREGATE, {"aggr0", "aggr1"}, nullptr},
      {"traditional volumes", nullptr, nullptr, BRISM_AGGREGATE_TRADITIONAL_VOLUME, {"tradvol"}, "tradvol"},
      {"by uuid, two share it", "U-0", nullptr, BRISM_AGGREGATE_ANY_TYPE, {"aggr0", "tradvol"}, nullptr},
      {"uuid and type", "u-0", nullptr, BRISM_AGGREGATE, {"aggr0"}, "aggr0"},
      {"by name", nullptr, "AGGR1", BRISM_AGGREGATE_ANY_TYPE, {"aggr1"}, "aggr1"},
      {"name and uuid disagree", "u-0", "aggr1", BRISM_AGGREGATE_ANY_TYPE, {}, nullptr},
      {"a type that no record has", nullptr, nullptr, 0, {}, nullptr},
      {"a name-only aggregate", nullptr, "aggr9", BRISM_AGGREGATE_ANY_TYPE, {}, nullptr},
  };
  for (const auto& c : cases) {
    wbr_test::MessageCapture messages;
    AggregateList list(WSIList_new());
    Status st;
    getAggregateInfo(&st, system_.filer(), c.uuid, c.filter, c.type, 12345, list.get());
    EXPECT_TRUE(st.ok()) << c.name << ": " << st.text();
    std::vector<std::string> names;
    for (AggregateInfo* a : igs_test::items<AggregateInfo>(list.get())) names.push_back(a->name);
    EXPECT_EQ(names, c.want) << c.name;
    // Checked before findAggregateInfo runs, so the capture holds the warnings of the list reader
    // only.
    EXPECT_EQ(messages.warnings("AggregateInfo:"), std::vector<std::string>{kPlaceholderWarning}) << c.name;

    // Takes the same criteria as the list reader, so each row ties the two answers together: with
    // "u-0" and BRISM_AGGREGATE the list is just aggr0, and aggr0 is what comes back here.
    AggregateInfo* one = findAggregateInfo(&st, system_.filer(), c.uuid, c.filter, c.type);
    EXPECT_TRUE(st.ok()) << c.name << ": " << st.text();
    EXPECT_EQ(one != nullptr ? std::string(one->name) : "(none)", c.found != nullptr ? c.found : "(none)")
        << c.name;
    if (one != nullptr) {
      EXPECT_EQ(WSIList_getLength(one->extentStatuses), 1u) << "a deep copy";
    }
    freeAggregate(one);
  }
}

TEST(CachedReadersFail, WhenTheCacheIsNotRunning) {
  // No CachedSystem is created, so no cache is running when the readers are called.
  auto filer = wbr_test::NewFiler("sys1", 1);
  Status st;
  DiskList disks(WSIList_new());
  getDiskInfo(&st, filer.get(), nullptr, nullptr, nullptr, disks.get());
  EXPECT_EQ(st.text(), "Filer Cache: Filer cache is not running");
  // One status goes through three readers in turn. The exact comparison at the end shows that
  // repeated failures do not pile their texts up.
  Status st2;
  EXPECT_EQ(getRAIDInfo(&st2, filer.get(), nullptr), nullptr);
  EXPECT_EQ(getPlexInfo(&st2, filer.get(), nullptr), nullptr);
  EXPECT_EQ(findAggregateInfo(&st2, filer.get(), nullptr, nullptr, BRISM_AGGREGATE_ANY_TYPE), nullptr);
  EXPECT_EQ(st2.text(), "Filer Cache: Filer cache is not running");
}

// ---- Spare-disk selection ----

struct Spare {
  const char* name;
  uint64_t size;
  // The default lets most spares be written as just a name and a size.
  const char* diskType = "SAS";
};

class SpareSelection : public ::testing::Test {
 protected:
  // The entry's disks: a member disk, a broken one, then the spares given,
  // in that order; the system's model.
  void spares(const std::vector<Spare>& list, const char* model = "KM6040") {
    system_.fill([&](TreeBuilder& b, CachedFiler&) {
      // These two have the size of the larger spares in the worked example, so counting either as
      // a spare would change its pool of four. The name-only disk after them must be passed over
      // as well.
      b.add(DEVICE_KIND_DISK, new_disk("0c.1", "present", "data", 1, 1000000000));
      b.add(DEVICE_KIND_DISK, new_disk("0c.2", "broken", "broken", 1, 1000000000));
      b.named(DEVICE_KIND_DISK, "0c.3");
      for (const Spare& s : list) b.add(DEVICE_KIND_DISK, new_disk(s.name, "spare", "spare", 1, s.size, s.diskType));
    });
    // set_model locks the entry itself, so it is called after fill has released it.
    system_.set_model(model);
  }
  // The names getSpareDisksBySize answers, or "fails: TEXT".
  std::vector<std::string> select(uint64_t wanted, uint16_t parity, int32_t mirrored, uint64_t size_filter = 0,
                                  int32_t subtract = 0) {
    Status st;
    // Set before each call to a value no case computes, so a test can tell a maximum that was
    // never written from a real one, which may be 0 or negative.
    maximum_ = -99;
    capacity_ = 0;
    NameList names(getSpareDisksBySize(system_.filer(), wanted, parity, mirrored, size_filter, subtract, &maximum_,
                                       &capacity_, &st));
    // A null list is a failure, returned as a single text so that tests compare successes and
    // failures in the same way.
    if (!names) return {"fails: " + st.text()};
    EXPECT_TRUE(st.ok()) << st.text();
    return texts(names.get());
  }
  CachedSystem system_;
  int32_t maximum_ = 0;
  uint64_t capacity_ = 0;
};

// The prefix "fails: " is seven characters long; a later test cuts it off to get the bare status
// text.
const std::vector<std::string> kNotEnough = {
    "fails: There are not enough same-sized spare disks in the filer to satisfy the requested size"};

// Five spares of 500,000,000 bytes and four of 1,000,000,000, interleaved,
// so that name order differs from cache order.
const std::vector<Spare> kWorkedExample = {
    {"0b.9", 1000000000}, {"0a.1", 500000000}, {"0b.10", 1000000000}, {"0a.2", 500000000}, {"0a.3", 500000000},
    {"0A.20", 1000000000}, {"0a.4", 500000000}, {"0a.3x", 1000000000}, {"0a.5", 500000000},
};

TEST_F(SpareSelection, WorkedExample) {
  spares(kWorkedExample);
  // Four disks of 1,000,000,000 less two for parity hold 2,000,000,000. The capacity must exceed
  // the wanted size, so an equal size fails and one byte less succeeds. The maximum is reported
  // even on failure.
  EXPECT_EQ(select(2000000000, 2, 0), kNotEnough);
  EXPECT_EQ(maximum_, 28);
  // Names come back in text order, not numeric order: 0b.10 precedes 0b.9 although the cache has
  // them the other way round.
  EXPECT_EQ(select(1999999999, 2, 0), (std::vector<std::string>{"0A.20", "0a.3x", "0b.10", "0b.9"}));
  EXPECT_EQ(capacity_, 2000000000u);
  // Pool 1 alone qualifies below 1,500,000,000 but pool 2 of larger disks wins.
  EXPECT_EQ(select(1499999999, 2, 0), (std::vector<std::string>{"0A.20", "0a.3x", "0b.10", "0b.9"}));
  // One data disk would only equal the wanted size, so a second is taken: two data and two parity.
  // One byte less needs a single data disk, hence three names.
  EXPECT_EQ(select(1000000000, 2, 0).size(), 4u);
  EXPECT_EQ(select(999999999, 2, 0), (std::vector<std::string>{"0A.20", "0a.3x", "0b.10"}));
  EXPECT_EQ(capacity_, 1000000000u);
}

TEST_F(SpareSelection, PoolsOfTheWorkedExample) {
  spares(kWorkedExample);
  wbr::Owner<WSIList, freeSpareDiskPools> pools(WSIList_new());
  Status st;
  int32_t maximum = 0;
  // The step before selection: the pools keep their disks in cache order, with 0b.9 first, whereas
  // the selected names above are sorted.
  sortSpareDisksIntoEligiblePools(system_.filer(), 2, 0, 0, 0, &maximum, pools.get(), &st);
  ASSERT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(maximum, 28);
  std::vector<records_test::Fields> got;
  for (SpareDiskPool* p : igs_test::items<SpareDiskPool>(pools.get())) got.push_back(records_test::fields(p));
  // Stops the test here if a pool is missing, because both are indexed below. Pools come smallest
  // disk size first, with data disks being the count less parity: 5 - 2 = 3 and 4 - 2 = 2.
  ASSERT_EQ(got.size(), 2u);
  records_test::expect_fields(got[0],
                              {{"parityDisks", "2"}, {"dataDisks", "3"}, {"mirrored", "0"}, {"diskCount", "5"},
                               {"diskSize", "500000000"}, {"records0[0].name", "0a.1"}, {"records0[4].name", "0a.5"}},
                              "pool 1, in cache order");
  records_test::expect_fields(got[1],
                              {{"dataDisks", "2"}, {"diskCount", "4"}, {"diskSize", "1000000000"},
                               {"records0[0].name", "0b.9"}, {"records0[3].name", "0a.3x"}},
                              "pool 2");
}

TEST_F(SpareSelection, MirroredDropsTheFirstOfAnOddRun) {
  spares({{"0a.5", 800}, {"0a.4", 800}, {"0a.3", 800}, {"0a.2", 800}, {"0a.1", 800}});
  // Five spares cannot be split evenly, so 0a.5 goes and each half has two: one parity and one
  // data disk, holding 800.
  EXPECT_EQ(select(799, 1, 1), (std::vector<std::string>{"0a.1", "0a.2", "0a.3", "0a.4"}));
  EXPECT_EQ(capacity_, 800u);
  EXPECT_EQ(select(800, 1, 1), kNotEnough) << "one data disk holds no more than its size";
  // Not mirrored the same spares give 4 data disks.
  EXPECT_EQ(select(800, 1, 0), (std::vector<std::string>{"0a.1", "0a.2", "0a.3"}));
}

TEST_F(SpareSelection, WantedZeroTakesParityPlusOneOfTheLargest) {
  spares(kWorkedExample);
  // Two parity disks and one data disk. In the mirrored case below, one of each is needed on both
  // sides, which makes four.
  EXPECT_EQ(select(0, 2, 0), (std::vector<std::string>{"0A.20", "0a.3x", "0b.10"}));
  EXPECT_EQ(select(0, 1, 1), (std::vector<std::string>{"0A.20", "0a.3x", "0b.10", "0b.9"}));
}

TEST_F(SpareSelection, CapKeepsTheLastSparesOfARun) {
  // The lone 900 disk is larger but cannot win, since parity 1 and a data disk need two of the
  // same size.
  spares({{"0a.4", 800}, {"0a.3", 800}, {"0a.2", 800}, {"0a.1", 800}, {"0a.0", 900}});
  // Parity 1 allows 14 per group here; 12 subtracted leaves 2.
  EXPECT_EQ(select(700, 1, 0, 0, 12), (std::vector<std::string>{"0a.1", "0a.2"}));
  EXPECT_EQ(maximum_, 2);
  EXPECT_EQ(select(700, 1, 0, 0, 14), kNotEnough) << "a cap of 0 leaves nothing";
  EXPECT_EQ(maximum_, 0);
  EXPECT_EQ(select(700, 1, 0, 0, 20), kNotEnough) << "a negative cap leaves nothing";
  EXPECT_EQ(maximum_, -6);
  // A negative amount raises the cap, 14 + 5 = 19. The answer is still two disks, because one data
  // disk of 800 covers 700.
  EXPECT_EQ(select(700, 1, 0, 0, -5), (std::vector<std::string>{"0a.1", "0a.2"}));
  EXPECT_EQ(maximum_, 19);
}

TEST_F(SpareSelection, NothingToChooseFrom) {
  spares(kWorkedExample);
  // The default filter of 0 admits both sizes; any other value keeps only spares of exactly that
  // size.
  EXPECT_EQ(select(1, 2, 0, 123456), kNotEnough) << "a size no spare has";
  EXPECT_EQ(maximum_, -99) << "no size was examined";
  // Without the filter the larger disks would win. With it, one data and two parity disks come
  // from the smaller pool.
  EXPECT_EQ(select(1, 2, 0, 500000000), (std::vector<std::string>{"0a.1", "0a.2", "0a.3"}));
}

TEST(SpareSelectionEmpty, ClusterModeAndNoSpares) {
  for (int cluster : {0, 1}) {
    CachedSystem system(cluster);
    Status st;
    int32_t maximum = -99;
    uint64_t capacity = 0;
    // With no disks at all, selection fails with its usual text, while the plain reader below
    // succeeds with an empty list.
    EXPECT_EQ(getSpareDisksBySize(system.filer(), 1, 1, 0, 0, 0, &maximum, &capacity, &st), nullptr);
    EXPECT_EQ(st.text(), kNotEnough[0].substr(7)) << cluster;
    DiskList disks(WSIList_new());
    Status st2;
    getDiskInfo(&st2, system.filer(), nullptr, nullptr, nullptr, disks.get());
    EXPECT_TRUE(st2.ok());
    EXPECT_EQ(WSIList_getLength(disks.get()), 0u);
  }
}

// Model, parity count and spare type together decide the limit. Letter case is part of a row:
// km110 and KM110 with ATA and parity 1 expect 7 and 14.
TEST_F(SpareSelection, MaximumPerGroup) {
  const struct {
    const char* model;
    uint16_t parity;
    const char* spare_type;
    int32_t want;
  } cases[] = {
      {"k090", 1, "ATA", 7},     {"K090", 2, "SAS", 16},    {"KM110", 1, "ATA", 14},   {"km110", 1, "SAS", 14},
      {"km110", 1, "ATA", 7},    {"KM6040", 1, "ata", 14},  {"KM6040", 2, "ATA", 16},  {"KM6040", 2, "SAS", 28},
      {"KM6040", 3, "SAS", 7},   {"KM6040", 0, "SAS", 7},   {nullptr, 1, "SAS", 14},   {nullptr, 2, "ATA", 16},
  };
  for (const auto& c : cases) {
    CachedSystem system;
    system.fill([&](TreeBuilder& b, CachedFiler&) {
      // A member disk of type ATA is present in every case and must not count. KM6040 with parity
      // 2 gives 28 for a SAS spare beside it, and 16 only when the spare itself is ATA.
      b.add(DEVICE_KIND_DISK, new_disk("0a.1", "present", "data", 1, 1, "ATA"));
      b.add(DEVICE_KIND_DISK, new_disk("0a.2", "spare", "spare", 1, 1, c.spare_type));
    });
    system.set_model(c.model);
    EXPECT_EQ(getMaximumNumDisksPerRAID(system.filer(), c.parity), c.want)
        << (c.model != nullptr ? c.model : "(no model)") << " parity " << c.parity << " spare " << c.spare_type;
  }
}

TEST(SpareSelectionMaximum, UnreadableSystemRecord) {
  auto filer = wbr_test::NewFiler("sys1", 1);
  // The call takes no status, so a failure shows only as the fallback of 7; the table above has 16
  // or 28 for parity 2.
  EXPECT_EQ(getMaximumNumDisksPerRAID(filer.get(), 2), 7) << "no cache";
  CachedSystem system;
  system.fill([](TreeBuilder&, CachedFiler& e) {
    freeBRISMSysInfo(e.filerData.sysInfo);
    // Cleared straight after the free, so that the entry is not left pointing at released memory
    // when it is torn down.
    e.filerData.sysInfo = nullptr;
  });
  EXPECT_EQ(getMaximumNumDisksPerRAID(system.filer(), 2), 7) << "no system information";
}

}  // namespace
