// The table of the inventory's records: how to make, copy and free each,
// shared by the copy tests and the out-of-memory tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "inventory/record_shapes.h"
#include "wbembrismi/brism_status.h"

#include "diskinfo_internal.h"
#include "igroupinfo_internal.h"
#include "luninfo_internal.h"
#include "quotainfo_internal.h"

namespace records_test {

// Type-erased so that unrelated record types fit in one table. A pointer from make or copy may go
// only to the functions of the same case, which cast it back to T unchecked.
struct RecordCase {
  std::string name;
  std::function<void*(bool full)> make;
  std::function<void*(const void*)> copy;  // empty: the record has no copy
  std::function<void(void*)> free;
  std::function<void(WSIList*)> free_list; // empty: no list-free function
  std::function<void(const void*, const void*)> compare;
};

template <class T>
RecordCase record_case(const char* name, std::function<T*(const T*)> copy, void (*free)(T*),
                       void (*free_list)(WSIList*) = nullptr) {
  RecordCase c;
  c.name = name;
  c.make = [](bool full) -> void* { return fill<T>(full); };
  // The condition matters: a lambda around an empty function would itself count as set, so
  // CopiesFailWhole would no longer skip the record and the call would throw
  // std::bad_function_call.
  if (copy) c.copy = [copy](const void* r) -> void* { return copy(static_cast<const T*>(r)); };
  c.free = [free](void* r) { free(static_cast<T*>(r)); };
  if (free_list != nullptr) c.free_list = free_list;
  // Captures the pointer and not the text, so name must outlive the case; the string literals in
  // record_cases do.
  c.compare = [name](const void* a, const void* b) {
    expect_deep_copy(static_cast<const T*>(a), static_cast<const T*>(b), name);
  };
  return c;
}

// Fits copy functions that also report through a status to the one-argument form, and checks the
// report on each call: a null source must leave no failure, a null result must carry the memory
// message, and a returned record must come with a status free of failure.
template <class T>
std::function<T*(const T*)> with_status(T* (*copy)(const T*, BRISMStatus*)) {
  return [copy](const T* r) {
    BRISMStatus status = BRISM_STATUS_INIT;
    T* out = copy(r, &status);
    // A null source is tested first, so that a null result for it is not taken for a memory
    // failure.
    if (r == nullptr) {
      EXPECT_EQ(checkStatus(&status), 0) << "nothing to copy is no failure";
    } else if (out == nullptr) {
      EXPECT_STREQ(status.message, "Insufficient memory");
    } else {
      EXPECT_EQ(checkStatus(&status), 0);
    }
    clearBRISMStatus(&status);
    return out;
  };
}

// The names do not show which function takes a record and which a list: freeDisk and freeVolume
// take one record, freeDiskInfo and freeVolumeInfo a WSIList, yet freeRAIDInfo takes one record.
// The parameter types of record_case make the compiler reject a swap.
inline std::vector<RecordCase> record_cases() {
  return {
      record_case<BRISMSysInfo>("BRISMSysInfo", copyBRISMSysInfo, freeBRISMSysInfo),
      record_case<CIFSServerInfo>("CIFSServerInfo", copyCIFSServerInfo, freeCIFSServerInfo),
      record_case<FCTPInfo>("FCTPInfo", with_status(copyFCTPInfo), freeFCTPInfo),
      record_case<ISCSIProtEndPt>("ISCSIProtEndPt", with_status(copyISCSIProtEndPt), freeISCSIProtEndPt),
      record_case<CFStatus>("CFStatus", copyCFStatus, freeCFStatus),
      record_case<IPInfo>("IPInfo", copyIPInfo, freeIPInfo),
      record_case<LocalFSInfo>("LocalFSInfo", copyLocalFSInfo, freeLocalFSInfo),
      record_case<SnapshotInfo>("SnapshotInfo", copySnapshotInfo, freeSnapshotInfo, freeSnapshotInfoList),
      record_case<DiskInfo>("DiskInfo", copyDiskInfo, freeDisk, freeDiskInfo),
      record_case<RAIDInfo>("RAIDInfo", copyRAIDInfo, freeRAIDInfo),
      record_case<PlexInfo>("PlexInfo", copyPlexInfo, freePlexInfo),
      record_case<AggregateInfo>("AggregateInfo", copyAggregateInfo, freeAggregate, freeAggregateInfo),
      record_case<MappedLUN>("MappedLUN", copyMappedLUN, freeMappedLUN),
      record_case<IGroupInfo>("IGroupInfo", copyIGroupInfo, freeIGroup, freeIGroupInfo),
      record_case<ACLInfo>("ACLInfo", copyACLInfo, freeACLInfo),
      record_case<ShareInfo>("ShareInfo", copyShareInfo, freeShareInfo),
      record_case<QuotaInfo>("QuotaInfo", copyQuotaInfo, freeQuotaInfo),
      record_case<VolumeInfo>("VolumeInfo", copyVolumeInfo, freeVolume, freeVolumeInfo),
      record_case<LunInfo>("LunInfo", copyLunInfo, freeLun, freeLunInfo),
      record_case<QTreeInfo>("QTreeInfo", nullptr, freeQTree, freeQTreeInfo),
      record_case<VUnitInfo>("VUnitInfo", nullptr, freeVUnit, freeVUnitInfo),
      record_case<TandrelInfo>("TandrelInfo", nullptr, freeTandrel, freeTandrelInfo),
      record_case<Battery>("Battery", nullptr, freeBattery, freeBatteryInfo),
      record_case<SpareDiskPool>("SpareDiskPool", nullptr, freeSpareDiskPool, freeSpareDiskPools),
  };
}

}  // namespace records_test
