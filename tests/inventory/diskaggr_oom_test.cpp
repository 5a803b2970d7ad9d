// Out of memory in the disk, RAID-group, plex and aggregate builders, the
// cached readers and the spare selection: failing each allocation in turn,
// a call either gives what it gives with memory to spare or stops with its
// own out-of-memory text, keeping only whole records made before it;
// nothing leaks (AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diskinfo_internal.h"
#include "inventory/diskaggr_support.h"
#include "inventory/record_fields.h"
#include "support/alloc_seam.h"

namespace {

using da_test::new_disk;
using da_test::new_plex;
using da_test::new_raid;
using igs_test::Status;
using records_test::Fields;

// What a call handed out: records as their fields, freed on the way.
using Take = std::function<std::vector<Fields>()>;
// Runs the call (allocations failing as armed) and returns how to take
// its result once the failures are off.
using Run = std::function<Take(BRISMStatus*)>;

// Runs the call once undisturbed for a baseline, then again with the failure placed one allocation
// later each time, until a run ends before reaching it. The run callback must therefore build its
// result afresh on every call and leave its inputs reusable.
void each_failure(const std::string& name, const Run& run, const std::set<std::string>& texts) {
  std::vector<Fields> all;
  {
    Status st;
    all = run(&st)();
    ASSERT_TRUE(st.ok()) << name << ": " << st.text();
    // An empty baseline would make the comparisons below pass without checking much.
    ASSERT_FALSE(all.empty()) << name;
  }
  for (long n = 0;; ++n) {
    Status st;
    wbr_test::alloc_fail_after(n);
    Take take = run(&st);
    const bool fired = wbr_test::alloc_failed();
    // Switched off before the result is taken, so that reading and freeing it cannot be hit by the
    // armed failure.
    wbr_test::alloc_disarm();
    // Taken after failed runs as well, because whatever the call handed out before stopping still
    // has to be freed.
    std::vector<Fields> got = take();
    if (st.ok()) {
      // A failure may be absorbed, but then the result must equal the baseline in full.
      EXPECT_EQ(got, all) << name << " run " << n << ": a failure went unreported";
    } else {
      // The text must match one of the caller's exactly. Calls list several because the wording
      // depends on which allocation failed.
      EXPECT_TRUE(texts.count(st.text()) == 1) << name << " run " << n << ": " << st.text();
      ASSERT_LE(got.size(), all.size()) << name << " run " << n;
      // What a failed run kept must be a leading part of the baseline: with three records, the
      // first two may remain, but not the first and third, nor a half-filled one. The size check
      // above keeps all[i] in range.
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], all[i]) << name << " run " << n << " record " << i;
    }
    // No failure fired, so n has passed the last allocation and every earlier one has been tried.
    // Stopping already at 0 would mean that the call never reached the allocator being tested.
    if (!fired) {
      EXPECT_GT(n, 0) << name;
      break;
    }
  }
}

template <class T, void (*FreeList)(WSIList*)>
Take take_list(WSIList* list) {
  // The closure owns the list by raw pointer and frees it when called, so it must be called
  // exactly once, as each_failure does.
  return [list] {
    std::vector<Fields> out;
    for (T* r : igs_test::items<T>(list)) out.push_back(records_test::fields(r));
    FreeList(list);
    return out;
  };
}

template <class T, void (*Free)(T*)>
Take take_record(T* record) {
  return [record] {
    std::vector<Fields> out;
    // A null record yields no fields at all. That is acceptable after a failure, but the baseline
    // check rejects it.
    if (record != nullptr) out.push_back(records_test::fields(record));
    Free(record);
    return out;
  };
}

void free_names(WSIList* names) { WSIList_free(names, wsifree); }

// Three disks with different sets of fields, so that failures fall both inside a record and
// between records, and the kept leading part can be zero, one or two long.
const std::string kDisks = igs_test::passed(
    "<disk-details>"
    "<disk-detail-info><name>0a.1</name><raid-state>present</raid-state><raid-type>data</raid-type>"
    "<disk-type>SAS</disk-type><vendor-id>QUORIL</vendor-id><disk-model>QX1</disk-model></disk-detail-info>"
    "<disk-detail-info><name>0a.2</name><raid-state>spare</raid-state></disk-detail-info>"
    "<disk-detail-info><name>0a.3</name><raid-state>broken</raid-state><serial-number>S3</serial-number>"
    "</disk-detail-info></disk-details>");

const std::string kAggregates = igs_test::passed(
    "<aggregates><aggr-info><name>aggr0</name><uuid>u0</uuid><raid-status>raid_dp,growing</raid-status>"
    "<mirror-status>mirrored</mirror-status><state>online</state><type>aggr</type>"
    "<plexes><plex-info><name>/aggr0/plex0</name><is-online>true</is-online></plex-info></plexes>"
    "</aggr-info></aggregates>");

TEST(DiskAggrOom, Builders) {
  // Parsed before anything is armed and shared by all runs, so only the builders' own allocations
  // are made to fail.
  igs_test::Elem disks = igs_test::parse(kDisks);
  igs_test::Elem aggregates = igs_test::parse(kAggregates);
  each_failure(
      "disk parser",
      [&](BRISMStatus* st) {
        // Made inside the callback because take_list frees it at the end of each run.
        WSIList* list = WSIList_new();
        getDiskInfoKAPI(disks.get(), nullptr, list, st);
        return take_list<DiskInfo, freeDiskInfo>(list);
      },
      {"Insufficient memory", "Insufficient Memory", "BRISMI: Iterator creation failed"});

  da_test::Tree tree;
  DeviceNode* group = tree.named(DEVICE_KIND_RAID, "rg0");
  tree.add(DEVICE_KIND_DISK, new_disk("0a.1", "present", "parity", 3), group);
  tree.add(DEVICE_KIND_DISK, new_disk("0a.2", "zeroing", "data", 4), group);
  each_failure(
      "RAID group",
      [&](BRISMStatus* st) { return take_record<RAIDInfo, freeRAIDInfo>(getRAIDInfoKAPI("rg0", group->children, st)); },
      {"Insufficient memory"});

  DeviceNode* plex = tree.named(DEVICE_KIND_PLEX, "/aggr0/plex0");
  // rg1 and rg3 get extent 2 and rg2 gets 11, so the plex is built from both repeated and
  // differing values.
  for (const char* rg : {"rg1", "rg2", "rg3"}) tree.add(DEVICE_KIND_RAID, new_raid(rg, rg[2] == '2' ? 11 : 2, 2), plex);
  each_failure(
      "plex",
      [&](BRISMStatus* st) {
        return take_record<PlexInfo, freePlexInfo>(getPlexInfoKAPI("/aggr0/plex0", plex->children, st));
      },
      {"PlexInfo:Insufficient memory", "PlexInfo:Insufficient Memory"});

  DeviceNode* aggregate = tree.named(DEVICE_KIND_AGGREGATE, "aggr0");
  // The two plexes share extent 11 and each has one of its own, 2 and 3; their parity counts
  // differ too.
  tree.add(DEVICE_KIND_PLEX, new_plex("/aggr0/plex0", {2, 11}, 2), aggregate);
  tree.add(DEVICE_KIND_PLEX, new_plex("/aggr0/plex1", {11, 3}, 1), aggregate);
  each_failure(
      "aggregate",
      [&](BRISMStatus* st) {
        return take_record<AggregateInfo, freeAggregate>(
            getAggregateInfoKAPI(aggregates.get(), "aggr0", aggregate->children, st));
      },
      {"AggregateInfo:Insufficient memory", "AggregateInfo: Insufficient memory",
       "AggregateInfo: Iterator creation failed", "AggregateInfo: unable to create iterator"});
}

TEST(DiskAggrOom, ChangeDiskStateKeepsTheOldStateWhenItCannotCopy) {
  DiskInfo* disk = new_disk("0a.1", "present");
  Status st;
  // The disk is made before this, so the first allocation to fail is the one inside
  // changeDiskState.
  wbr_test::alloc_fail_after(0);
  changeDiskState("broken", disk, &st);
  wbr_test::alloc_disarm();
  EXPECT_EQ(st.text(), "Insufficient memory");
  // Reading the old text also shows that it was not released before the new copy was secured;
  // freeDisk then frees it once.
  EXPECT_STREQ(disk->raidState, "present");
  freeDisk(disk);
}

TEST(DiskAggrOom, CachedReadersAndSpareSelection) {
  da_test::CachedSystem system;
  system.fill([](da_test::TreeBuilder& b, CachedFiler&) {
    for (const char* name : {"0a.1", "0a.2", "0a.3", "0a.4"})
      b.add(DEVICE_KIND_DISK, new_disk(name, "spare", "spare", 1, 500000000));
    // Added out of name order, so the selection has names to sort.
    for (const char* name : {"0b.3", "0b.1", "0b.2"})
      b.add(DEVICE_KIND_DISK, new_disk(name, "spare", "spare", 1, 1000000000));
    b.add(DEVICE_KIND_DISK, new_disk("0c.1", "present", "data", 1, 1000000000));
    b.add(DEVICE_KIND_RAID, new_raid("rg0", 2, 2));
    b.add(DEVICE_KIND_PLEX, new_plex("/aggr0/plex0", {2, 11}, 1));
    auto* a = static_cast<AggregateInfo*>(wsicalloc(1, sizeof(AggregateInfo)));
    a->name = wsistrdup("aggr0");
    a->uuid = wsistrdup("u0");
    a->state = wsistrdup("online");
    a->mirrorStatus = wsistrdup("unmirrored");
    a->extentStatuses = WSIList_new();
    addExtentStatusStateUnique(2, a->extentStatuses);
    b.add(DEVICE_KIND_AGGREGATE, a);
  });
  Filer* f = system.filer();
  each_failure(
      "disks",
      [&](BRISMStatus* st) {
        WSIList* list = WSIList_new();
        getDiskInfo(st, f, nullptr, nullptr, nullptr, list);
        return take_list<DiskInfo, freeDiskInfo>(list);
      },
      {"Insufficient memory"});
  each_failure(
      "RAID group",
      [&](BRISMStatus* st) { return take_record<RAIDInfo, freeRAIDInfo>(getRAIDInfo(st, f, "rg0")); },
      {"Insufficient memory"});
  each_failure(
      "plex",
      [&](BRISMStatus* st) { return take_record<PlexInfo, freePlexInfo>(getPlexInfo(st, f, nullptr)); },
      {"PlexInfo:Insufficient memory"});
  each_failure(
      "aggregates",
      [&](BRISMStatus* st) {
        return take_record<AggregateInfo, freeAggregate>(findAggregateInfo(st, f, "u0", nullptr, 3));
      },
      {"Insufficient memory", "AggregateInfo:Insufficient memory"});
  each_failure(
      "spare selection",
      [&](BRISMStatus* st) {
        uint64_t capacity = 0;
        int32_t maximum = 0;
        // Three disks of 1,000,000,000 less one for parity hold 2,000,000,000, enough for
        // 1,500,000,000. The four smaller ones hold exactly 1,500,000,000, which does not exceed
        // it, so the larger three are chosen.
        WSIList* names = getSpareDisksBySize(f, 1500000000, 1, 0, 0, 0, &maximum, &capacity, st);
        return Take([names] {
          std::vector<Fields> out;
          if (names != nullptr) {
            // All names go into one record, "0b.1,0b.2,0b.3,", so a failed run may hand out no
            // list or the whole one; a shortened list would differ from the baseline.
            std::string joined;
            for (const std::string& t : igs_test::texts(names)) joined += t + ",";
            out.push_back({{"names", joined}});
          }
          free_names(names);
          return out;
        });
      },
      {"Insufficient memory", " Insufficient memory"});
}

}  // namespace
