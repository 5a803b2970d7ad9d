// Out of memory in the volume, LUN and snapshot builders: failing each
// allocation in turn, a read either completes or stops with its failure in
// the status, keeping only whole records read before it; nothing leaks
// (AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inventory/vollun_tree.h"
#include "support/alloc_seam.h"
#include "support/cache_harness.h"
#include "time_seam_internal.h"
#include "volumeinfo_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/devicecontext.h"

namespace {

using vollun_test::fixture;
using vollun_test::items;
using vollun_test::Kapi7;
using vollun_test::parse;
using vollun_test::Status;

// Must differ from each real key, so that a half-built record fails the comparison with the
// reference run.
constexpr const char kBroken[] = "(half-built)";

// A read gives the key of every record it kept, kBroken for a record that
// lacks a part it must have.
using Read = std::function<std::vector<std::string>(BRISMStatus*)>;

// Runs the read with each allocation failing in turn. A run that passed
// returns every record (a failure it may drop, it dropped); one that failed
// keeps whole records read before the failure, in order.
void each_failure(const std::string& name, const Read& read) {
  // The first run, with nothing failing, gives the reference. Each later run is held against it,
  // so a read must give the same records in the same order whenever it is called.
  std::vector<std::string> all;
  {
    Status status;
    all = read(status);
    ASSERT_TRUE(status.ok()) << name << ": " << status.message();
  }
  long runs = wbr_test::alloc_each([&](bool) {
    Status status;
    std::vector<std::string> got = read(status);
    // Disarmed before the checks, so that only the read itself meets the failure.
    wbr_test::alloc_disarm();
    // The read could not even make its own list, so there is nothing to judge.
    if (got.size() == 1 && got[0] == "(no list)") return;
    if (status.ok()) {
      EXPECT_EQ(got, all) << name << ": a record went missing without a failure";
      return;
    }
    // Guards all[i] in the loop below. With a reference of a, b, c, a failed run may keep nothing,
    // a, or a and b, but not b alone.
    ASSERT_LE(got.size(), all.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], all[i]) << name << ": record " << i;
  });
  // A read that allocated nothing would be done after one run, so this shows that failures really
  // reached it.
  EXPECT_GT(runs, 1) << name;
}

template <class T>
std::vector<std::string> keys(WSIList* list, char* T::* key, std::initializer_list<char* T::*> required,
                              const std::function<bool(const T*)>& whole = nullptr) {
  // One entry per record, broken or not, so positions still line up with the reference run.
  std::vector<std::string> out;
  for (T* r : items<T>(list)) {
    // The key is tested first because the extra check may build a string from it, which null would
    // not allow.
    bool ok = r->*key != nullptr && (!whole || whole(r));
    for (char* T::* m : required) ok = ok && r->*m != nullptr;
    out.push_back(ok ? r->*key : kBroken);
  }
  return out;
}

// Makes the list within the read, so that its allocation can be the one that fails; get() is then
// null. Whatever was kept is freed when the read returns.
template <class T, void (*Free)(WSIList*)>
struct OwnedList {
  vollun_test::Own<WSIList, Free> list{WSIList_new()};
  WSIList* get() { return list.get(); }
};

TEST(VollunOom, VolumeReads) {
  // Holds the bulk replies ready-made, so the builders run without a connection. The replies are
  // set before any failure is armed.
  Kapi7 kapi;
  kapi.set(&kapi.info.volumes, fixture("7mode/volume-list-info.xml"));
  kapi.set(&kapi.info.rawVolumeReserve, fixture("7mode/perf-object-get-instances.xml"));
  // Each volume has a holder with two snapshots, including those that are not online, so the count
  // of 0 expected for them comes from their state and not from missing data.
  for (const char* name : {"vol0", "vol1", "vol2", "odd"}) {
    kapi.holder(&kapi.info.volumeFanOut, name,
                "<results status='passed'><snapshots><snapshot-info><name>hourly.0</name><dependency/>"
                "</snapshot-info><snapshot-info><name>hourly.1</name><dependency/></snapshot-info></snapshots>"
                "</results>");
  }
  AggregateInfo aggr0{};
  aggr0.name = const_cast<char*>("aggr0");
  DeviceNode node{};
  node.type = DEVICE_KIND_AGGREGATE;
  node.data = &aggr0;
  each_failure("7-mode", [&](BRISMStatus* status) {
    OwnedList<VolumeInfo, freeVolumeInfo> list;
    getVolumeInfoKAPI(&kapi.info, nullptr, &node, list.get(), status);
    return keys<VolumeInfo>(
        list.get(), &VolumeInfo::name,
        {&VolumeInfo::uuid, &VolumeInfo::containingAggregate, &VolumeInfo::spaceGuarantee, &VolumeInfo::state,
         &VolumeInfo::raidStatus, &VolumeInfo::mirrorStatus},
        [](const VolumeInfo* v) {
          // Only vol0 is online: it has both snapshots or it is not kept.
          size_t want = std::string(v->name) == "vol0" ? 2 : 0;
          // A vol0 with one of its two snapshots counts as broken: losing part of a record is no
          // better than losing all of it.
          return v->snapshots != nullptr && WSIList_getLength(v->snapshots) == want && v->plexNames != nullptr;
        });
  });
  // The record has no uuid, aggregate, state or RAID status, yet these are required below, so the
  // texts filled in for missing fields go through failing allocations as well.
  auto record = parse(
      "<volume-attributes><volume-id-attributes><name>v1</name><junction-path>/v1</junction-path>"
      "</volume-id-attributes><volume-space-attributes><space-guarantee>file</space-guarantee>"
      "</volume-space-attributes><volume-mirror-attributes/></volume-attributes>");
  each_failure("cluster", [&](BRISMStatus* status) {
    OwnedList<VolumeInfo, freeVolumeInfo> list;
    addOneVolumeCMode(record.get(), list.get(), status);
    return keys<VolumeInfo>(list.get(), &VolumeInfo::name,
                            {&VolumeInfo::uuid, &VolumeInfo::containingAggregate, &VolumeInfo::spaceGuarantee,
                             &VolumeInfo::state, &VolumeInfo::raidStatus, &VolumeInfo::mirrorStatus,
                             &VolumeInfo::junctionPath},
                            [](const VolumeInfo* v) { return v->snapshots != nullptr && v->plexNames != nullptr; });
  });
}

TEST(VollunOom, LunReads) {
  Kapi7 kapi;
  kapi.set(&kapi.info.luns, fixture("7mode/lun-list-info.xml"));
  kapi.set(&kapi.info.lunStats, fixture("7mode/lun-stats-list-info.xml"));
  // Lives on the stack with literals for texts. The builders copy what they need from it, and it
  // must never be passed to freeVolume.
  VolumeInfo vol1{};
  vol1.name = const_cast<char*>("vol1");
  vol1.state = const_cast<char*>("online");
  vol1.raidStatus = const_cast<char*>("raid_dp");
  DeviceNode node{};
  node.type = DEVICE_KIND_VOLUME;
  node.data = &vol1;
  // Shared by both modes. The two volume facts are in it because a LUN counts as whole only after
  // they have been copied from its volume.
  const auto required = {&LunInfo::serialNumber, &LunInfo::uuid, &LunInfo::volumeState, &LunInfo::volumeRAIDStatus};
  each_failure("7-mode", [&](BRISMStatus* status) {
    OwnedList<LunInfo, freeLunInfo> list;
    getLunInfoKAPI(&kapi.info, nullptr, &node, list.get(), status);
    // lun0 is the one with a backing snapshot.
    return keys<LunInfo>(list.get(), &LunInfo::path, required, [](const LunInfo* l) {
      return std::string(l->path) != "/vol/vol1/lun0" || l->backingSnapshot != nullptr;
    });
  });
  auto record = parse(
      "<lun-info><path>/vol/vol1/lun0</path><serial-number>S</serial-number><uuid>U</uuid>"
      "<backing-snapshot>/vol/vol1/.snapshot/h</backing-snapshot></lun-info>");
  each_failure("cluster", [&](BRISMStatus* status) {
    OwnedList<LunInfo, freeLunInfo> list;
    getLunInfoCModeResults(record.get(), list.get(), status);
    // In cluster mode the volume facts are a second step after the LUN is built, so both steps run
    // under the same failure.
    for (LunInfo* lun : items<LunInfo>(list.get())) addVolumeInfoToLUNCMode(&vol1, lun, status);
    // The tree build frees a LUN whose volume facts failed.
    if (checkStatus(status)) return std::vector<std::string>{};
    return keys<LunInfo>(list.get(), &LunInfo::path, required,
                         [](const LunInfo* l) { return l->backingSnapshot != nullptr; });
  });
}

TEST(VollunOom, SnapshotBuildsAndSorting) {
  // Each text required below has its element here; the empty dependency must still give a text and
  // not null.
  auto entry = parse(
      "<snapshot-info><name>hourly.0</name><dependency/><volume>vol1</volume>"
      "<volume-provenance-uuid>p</volume-provenance-uuid></snapshot-info>");
  each_failure("record", [&](BRISMStatus* status) {
    OwnedList<SnapshotInfo, freeSnapshotInfoList> list;
    addOneSnapshot(status, entry.get(), nullptr, list.get());
    return keys<SnapshotInfo>(list.get(), &SnapshotInfo::name,
                              {&SnapshotInfo::dependency, &SnapshotInfo::volume, &SnapshotInfo::volumeProvenanceUUID});
  });
}

TEST(VollunOom, SortingIntoVolumesLosesNoRecord) {
  auto entry = parse("<snapshot-info><name>hourly.0</name><dependency/><volume>vol1</volume></snapshot-info>");
  // The list is built before the failure is armed, so the loop is by hand.
  for (long n = 0;; ++n) {
    OwnedList<SnapshotInfo, freeSnapshotInfoList> list;
    Status build;
    // Three equal records are enough, as only their number is compared afterwards.
    for (int i = 0; i < 3; ++i) addOneSnapshot(build, entry.get(), nullptr, list.get());
    ASSERT_TRUE(build.ok());
    Status status;
    wbr_test::alloc_fail_after(n);
    vollun_test::Own<WSIList, freeSnapshotInfoList> moved(removeSnapshotsFromList(list.get(), "vol1", nullptr, status));
    // Read before disarming, while the seam still tells whether the failure was used.
    const bool failed = wbr_test::alloc_failed();
    wbr_test::alloc_disarm();
    // At each point of failure a record is in exactly one of the two lists; one lost or held twice
    // would change the sum.
    EXPECT_EQ(WSIList_getLength(list.get()) + WSIList_getLength(moved.get()), 3u) << "failing allocation " << n;
    // Both directions count: a failure must reach the status, and a clean pass must not report
    // one.
    EXPECT_EQ(status.ok(), !failed) << "failing allocation " << n;
    if (!failed) break;
  }
}

TEST(VollunOom, RawReserveCounters) {
  // Parsed once outside the read, so only the counter walk meets the failures.
  auto reply = parse(fixture("7mode/perf-object-get-instances.xml"));
  each_failure("counters", [&](BRISMStatus* status) {
    RawVolumeReserveInfo info{};
    // The total is turned into text so that it can stand in for a record key: a run with an ok
    // status must give the same total as the reference run.
    setRAWVolumeReserveInfoKAPI(reply.get(), "vol0", &info, status);
    // A failed walk may have set some counters: only a whole one is compared.
    return checkStatus(status) ? std::vector<std::string>{} : std::vector<std::string>{std::to_string(info.total)};
  });
}

TEST(VollunOom, CachedReaders) {
  // Encloses the block below, so that the cache is destroyed while the test clock is still in
  // place.
  wbr::core::time_seam::install(0);
  {
    wbr_test::HeldCache cache;
    auto filer = vollun_test::fake_filer(1, 0);
    // No fake system runs here: the readers take everything from this entry, filled before any
    // failure is armed.
    vollun_test::fill_tree(filer.get());
    each_failure("volumes", [&](BRISMStatus* status) {
      OwnedList<VolumeInfo, freeVolumeInfo> list;
      getVolumeInfo(status, filer.get(), nullptr, nullptr, nullptr, BRISM_VOLUME_ANY, 1, list.get());
      // Each volume of the entry has two snapshots, so a copy with fewer is broken.
      return keys<VolumeInfo>(list.get(), &VolumeInfo::name, {&VolumeInfo::uuid, &VolumeInfo::state},
                              [](const VolumeInfo* v) { return WSIList_getLength(v->snapshots) == 2; });
    });
    each_failure("LUNs", [&](BRISMStatus* status) {
      LunInfoFilter filter{};
      // The group filter brings the lookup of the group and its mappings under the failures too.
      filter.igroup = "ig1";
      vollun_test::Own<WSIList, freeLunInfo> list(getLunInfo(status, filer.get(), &filter));
      return keys<LunInfo>(list.get(), &LunInfo::path, {&LunInfo::serialNumber, &LunInfo::uuid});
    });
    each_failure("snapshots", [&](BRISMStatus* status) {
      OwnedList<SnapshotInfo, freeSnapshotInfoList> list;
      if (list.get() == nullptr) return std::vector<std::string>{"(no list)"};  // the test's own allocation
      getSnapshotInfo(status, filer.get(), nullptr, list.get());
      // Names repeat across volumes here, so the comparison relies on the order of the list.
      return keys<SnapshotInfo>(list.get(), &SnapshotInfo::name, {&SnapshotInfo::volume, &SnapshotInfo::dependency});
    });
  }
  wbr::core::time_seam::uninstall();
}

}  // namespace
