// Incremental updates of aggregates and disks.
#include "deviceupdate_internal.h"

#include "diskinfo_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/diskinfo.h"

namespace {

using namespace wbr::core::update;

constexpr const char kAggregateNotFound[] = "Device Proccessor: Aggregate not found";

}  // namespace

extern "C" {

void addNewAggregateDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                           BRISMStatus* status) noexcept {
  if (!good(status)) return;
  const char* name = as_name(argument);
  // An aggregate already cached is refreshed, never listed twice.
  if (find(tree, DEVICE_KIND_AGGREGATE, name) != nullptr)
    return modifyAggregateDevice(filer, fetched, name, tree, status);
  // Its plexes, RAID groups and disks come with the next full caching.
  DeviceNode* aggregate = addNamedDeviceNode(DEVICE_KIND_AGGREGATE, name, nullptr, tree, status);
  if (aggregate == nullptr) return;
  modifyNodeDataKAPI(aggregate, fetched, DEVICE_KIND_AGGREGATE, status);
  if (!good(status)) hide(aggregate);
}

void modifyAggregateDevice(Filer*, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                           BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* aggregate = find(tree, DEVICE_KIND_AGGREGATE, as_name(argument));
  if (aggregate == nullptr) return fail(status, kAggregateNotFound);
  modifyNodeDataKAPI(aggregate, fetched, DEVICE_KIND_AGGREGATE, status);
}

// The disks go with the aggregate: they are not cached again as spares
// until the next full caching, so they are not read again here either.
void deleteAggregateDevice(Filer*, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                           BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* aggregate = find(tree, DEVICE_KIND_AGGREGATE, as_name(argument));
  if (aggregate == nullptr) return fail(status, kAggregateNotFound);
  // Volumes record their aggregate without being in its children.
  while (DeviceNode* volume = findFirstDeviceNodeByOwner(aggregate, tree->lists[DEVICE_KIND_VOLUME]))
    hide(volume);
  hide(aggregate);
}

void onlineAggregateDevice(const char* name, int32_t value, FilerDevices* tree, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* aggregate = find_complete(tree, DEVICE_KIND_AGGREGATE, name);
  if (aggregate == nullptr) return fail(status, kAggregateNotFound);
  static_cast<AggregateInfo*>(aggregate->data)->online = static_cast<uint8_t>(value & 0xff);
}

void renameAggregateDevice(Filer*, const char* name, const char* newName, FilerDevices* tree,
                           BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* aggregate = find_complete(tree, DEVICE_KIND_AGGREGATE, name);
  if (aggregate == nullptr) return fail(status, kAggregateNotFound);
  char* copy = newName != nullptr ? wsistrdup(newName) : nullptr;
  if (copy == nullptr) return fail(status, "Device Proccessor: Insufficient memory");
  auto* record = static_cast<AggregateInfo*>(aggregate->data);
  wsifree(record->name);
  record->name = copy;
  aggregate->ID = copy;
}

void changeDiskDeviceState(const char* name, const char* state, FilerDevices* tree, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* disk = find_complete(tree, DEVICE_KIND_DISK, name);
  if (disk == nullptr) return fail(status, "Device Proccessor: Disk not found");
  changeDiskState(state, static_cast<DiskInfo*>(disk->data), status);
}

}  // extern "C"
