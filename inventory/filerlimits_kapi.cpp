// Volume and LUN limits, RAID-group sizes, spare disks, controller
// failover, file-system state and the NVRAM battery.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "facts_internal.h"
#include "facts_parse_internal.h"
#include "filerlimits_internal.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/snmpimpl.h"
#include "wbembrismi/wsilist.h"

using wbr::facts::Elem;
using wbr::facts::Iter;
using wbr::facts::Text;

namespace {

// Works out the limits and health facts of a system, and hands out the cached ones. The 7-mode
// readers send a request or an SNMP read and pass a reply on to a parser, while their cluster-mode
// twins fill in fixed values without asking the system. A caching run stores the results in
// FilerSpecificData; getCFStatus, filerHasSpares, getMaxVolumes, getMaxLuns and
// getFilerRAIDConfigInfo later read them from there. The battery is not cached: getBatteryInfo
// asks over a connection of its own on each call.
constexpr const char* kFileSystemOid = ".1.3.6.1.4.1.43219.1.5.7.1.0";
constexpr const char* kBatteryOid = ".1.3.6.1.4.1.43219.1.2.5.1.0";

bool model_is(const char* model, std::initializer_list<const char*> names) noexcept {
  return wbr::facts::equals_any_icase(model, names);
}

// Compares only the length of each prefix and ignores case, so "KM50" also matches "km5020".
bool model_begins(const char* model, std::initializer_list<const char*> prefixes) noexcept {
  for (const char* p : prefixes)
    if (strncasecmp(model, p, std::strlen(p)) == 0) return true;
  return false;
}

// The volume rule of 7.3 to 8.1: the small models hold 200 volumes.
int32_t small_model_volumes(const char* model) noexcept {
  // Exact names and prefixes both count: "KM5020" is small through the prefix "KM50" and gives
  // 200, while "KM6040" is in neither list and gives 500.
  bool small =
      model_is(model, {"KM110", "KM120", "KM310", "KM320", "KM330", "KM340", "KM6010", "KM6020", "KM6030", "KM6050"}) ||
      model_begins(model, {"KM50", "MRVXE", "VXE"});
  return small ? 200 : 500;
}

// Points at the first of three neighbouring sizes, which set_triple then writes by index. The
// minimum, default and maximum members of each type must therefore stay adjacent and in that order
// in FilerSpecificData. The type is matched with its case; an unknown or absent one gives NULL.
int32_t* raid_triple(FilerSpecificData* data, const char* type) noexcept {
  if (type == nullptr) return nullptr;
  if (std::strcmp(type, "raid0") == 0) return &data->raid0MinSize;
  if (std::strcmp(type, "raid4") == 0) return &data->raid4MinSize;
  if (std::strcmp(type, "raid_dp") == 0) return &data->raidDPMinSize;
  return nullptr;
}

void set_triple(int32_t* triple, int32_t minimum, int32_t byDefault, int32_t maximum) noexcept {
  triple[0] = minimum;
  triple[1] = byDefault;
  triple[2] = maximum;
}

// Appends one battery record; the memory text when it cannot.
void append_battery(uint16_t value, WSIList* list, BRISMStatus* status) noexcept {
  Battery* battery = newBattery(value);
  if (battery == nullptr || WSIList_append(list, battery) == 0) {
    // On a failed append the list has not taken the battery, so it is freed here. freeBattery
    // accepts NULL, which lets one branch serve both failures.
    freeBattery(battery);
    setBRISMStatus(status, 0, "NVRAM Battery Info:Insufficient memory");
  }
}

}  // namespace

namespace wbr::facts {

CFStatus* parseCFStatus(vq_elem* reply, VqServerInfo* connection, BRISMStatus* status) noexcept {
  CFStatus* cf = nullptr;
  if (checkResultStatus(reply) == 1) {
    cf = newCFStatus(getBoolElement(reply, "is-enabled", 0) != 0 ? 1 : 0, getStringElement(reply, "state"));
  } else {
    // A failed reply still yields a record: disabled, with the error as its state.
    Text text(getErrorWithIP(reply, connection));
    if (text) {
      // Status and record are both set on this path. The caching step clears the status afterwards
      // but keeps the record, so the error text survives as the state.
      setBRISMStatus(status, 0, text.get());
      cf = newCFStatus(0, text.get());
    }
  }
  if (cf == nullptr) setBRISMStatus(status, 0, "CF-Status: Insufficient memory");
  return cf;
}

// Zero means either that no disk matched or that the reply could not be read; only the status
// tells them apart. The walk ends at the first match.
int parseSpares(vq_elem* reply, BRISMStatus* status) noexcept {
  vq_elem* disks = getChildElement(reply, "disk-details");
  if (disks == nullptr) {
    setBRISMStatus(status, 0, "No 'disk-details' property");
    return 0;
  }
  Iter it(createIterator(disks));
  if (!it) {
    setBRISMStatus(status, 0, "Can not create disk iterator");
    return 0;
  }
  while (vq_elem* disk = getNextElement(it.get())) {
    if (equals_any_icase(getStringElement(disk, "raid-state"), {"spare", "pending", "reconstructing"})) return 1;
  }
  return 0;
}

void parseRAIDConfig(vq_elem* reply, FilerSpecificData* data, BRISMStatus* status) noexcept {
  vq_elem* sizes = getChildElement(reply, "raidgroup-size");
  if (sizes == nullptr) {
    setBRISMStatus(status, 0, "aggr-get-filer-info: Failed to get RAID element");
    return;
  }
  Iter it(createIterator(sizes));
  if (!it) {
    setBRISMStatus(status, 0, "aggr-get-filer-info: Failed to create iterator");
    return;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    // A status that has already failed stops the walk; sizes written by earlier entries remain.
    if (checkStatus(status)) return;
    int32_t* triple = raid_triple(data, getStringElement(entry, "raidtype"));
    // Entries of other RAID types are skipped, and a type the reply does not list keeps the sizes
    // it had.
    if (triple == nullptr) continue;
    set_triple(triple, getIntElement(entry, "minimum-size", 0), getIntElement(entry, "default-size", 0),
               getIntElement(entry, "maximum-size", 0));
  }
}

}  // namespace wbr::facts

extern "C" {

void getVolLunLimits(const char* model, int32_t major, int32_t minor, int32_t clusterFlag, int32_t* maxVolumes,
                     int32_t* maxLuns, BRISMStatus*) noexcept {
  if (model == nullptr) return;
  bool have = false;
  int32_t volumes = 0, luns = 0;
  if (major == 7 && minor > 2) {
    have = true;
    volumes = small_model_volumes(model);
    // The LUN list differs from the volume list, so the two limits do not go together: on 7.3 a
    // KM5010 gets 200 volumes and 1024 LUNs, a KM6050 gets 200 volumes and 2048 LUNs.
    bool small =
        model_is(model, {"KN6060", "K870", "KM5010", "KM5020", "KM6010", "KM6030"}) || model_begins(model, {"KM50"});
    luns = small ? 1024 : 2048;
  } else if (major == 8 && minor <= 1) {
    have = true;
    volumes = small_model_volumes(model);
    // From 8.0 the model no longer affects the LUN limit: the KM5010 that had 1024 on 7.3 has 2048
    // on 8.1.
    luns = 2048;
  } else if (major == 8 && minor == 2) {
    have = true;
    // At 8.2 only the exact names count, no prefixes.
    volumes = clusterFlag != 0 ? 500 : (model_is(model, {"KM6040", "KM5030-2"}) ? 200 : 500);
    // Only the cluster flag counts for LUNs here. In cluster mode every model gets 500 volumes and
    // 4096 LUNs; otherwise a KM5030, 200 volumes at 8.1 through its prefix, gets 500.
    luns = clusterFlag != 0 ? 4096 : 2048;
  }
  if (!have) return;
  if (maxVolumes != nullptr) *maxVolumes = volumes;
  if (maxLuns != nullptr) *maxLuns = luns;
}

CFStatus* getCFStatusKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  Elem reply;
  if (!wbr::facts::ask(connection, "cf-status", "CF-Status: Failed to create KAPI call", status, &reply)) return nullptr;
  // A failed reply goes to the parser too, since it turns the error into a record; the spares and
  // RAID readers stop at a failed reply instead.
  return wbr::facts::parseCFStatus(reply.get(), connection, status);
}

CFStatus* getCFStatusKAPICMode(VqServerInfo*, BRISMStatus* status) noexcept {
  CFStatus* cf = newCFStatus(1, "connected");
  if (cf == nullptr) setBRISMStatus(status, 0, "CF-Status: Insufficient memory");
  return cf;
}

uint16_t getFileSystemStatusKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  char* raw = nullptr;
  if (getObjectID(connection, kFileSystemOid, &raw) != 1) {
    setBRISMStatus(status, 0, "Unable to get filer file system status");
    return 0;
  }
  Text value(raw);
  // Only the first character is looked at, so "1" and "12" both give 5; anything else, an empty
  // text included, gives 10. The zero above is kept for a failed read.
  return value.get()[0] == '1' ? 5 : 10;
}

uint16_t getFileSystemStatusKAPICMode(VqServerInfo*, BRISMStatus*) noexcept { return 10; }

int getSparesKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  Elem reply;
  if (!wbr::facts::ask(connection, "disk-list-info", "BRISMI: createElement(disk-list-info) failed", status, &reply))
    return 0;
  if (checkResultStatus(reply.get()) != 1) {
    // The reason is used while reply is still alive, as it may point into it.
    const char* reason = reply ? getResultErrorString(reply.get()) : nullptr;
    setBRISMStatus(status, 0, reason != nullptr ? reason : "Unknown");
    return 0;
  }
  return wbr::facts::parseSpares(reply.get(), status);
}

int getSparesKAPICMode(VqServerInfo*, BRISMStatus*) noexcept { return 0; }

void getSystemRAIDConfigKAPI(VqServerInfo* connection, FilerSpecificData* data, BRISMStatus* status) noexcept {
  Elem reply;
  if (!wbr::facts::ask(connection, "aggr-get-filer-info", "aggr-get-filer-info: Failed to create KAPI call", status,
                       &reply))
    return;
  if (checkResultStatus(reply.get()) != 1) {
    wbr::facts::set_error_with_ip(status, reply.get(), connection);
    return;
  }
  // Without data the request is still sent and its errors still reported; only the parsing is left
  // out.
  if (data != nullptr) wbr::facts::parseRAIDConfig(reply.get(), data, status);
}

void getSystemRAIDConfigKAPICMode(VqServerInfo*, FilerSpecificData* data, BRISMStatus*) noexcept {
  if (data == nullptr) return;
  // Each call gives minimum, default and maximum, so raid_dp groups get 3, 16 and 28.
  set_triple(&data->raid0MinSize, 1, 8, 26);
  set_triple(&data->raid4MinSize, 2, 8, 14);
  set_triple(&data->raidDPMinSize, 3, 16, 28);
}

CFStatus* getCFStatus(Filer* filer, BRISMStatus* status) noexcept {
  return wbr::facts::copy_fact<CFStatus>(
      filer, status, [](const FilerSpecificData& d) { return d.cfStatus; }, copyCFStatus);
}

int filerHasSpares(Filer* filer) noexcept {
  // The caller has no status to receive, so a private one takes any error and is cleared again.
  // Unreadable facts therefore look the same as no spares.
  BRISMStatus own = BRISM_STATUS_INIT;
  int spares = wbr::facts::read_facts(filer, &own, 0, [](const FilerSpecificData& d) { return int{d.hasSpareDisks}; });
  clearBRISMStatus(&own);
  return spares;
}

int getMaxVolumes(Filer* filer, BRISMStatus* status) noexcept {
  return wbr::facts::read_facts(filer, status, 200, [](const FilerSpecificData& d) { return int{d.maxVolumes}; });
}

int getMaxLuns(Filer* filer, BRISMStatus* status) noexcept {
  return wbr::facts::read_facts(filer, status, 1048, [](const FilerSpecificData& d) { return int{d.maxLUNs}; });
}

FilerRAIDConfigInfo* getFilerRAIDConfigInfo(BRISMStatus* status, Filer* filer) noexcept {
  auto* config = static_cast<FilerRAIDConfigInfo*>(wsicalloc(1, sizeof(FilerRAIDConfigInfo)));
  if (config == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // The lock is taken after the allocation, so that running out of memory needs no release and the
  // entry is held only for the copy. NULL is returned only when memory runs out.
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return config;  // zero-filled
  const FilerSpecificData* data = FilerCache_getFilerSpecificData(entry);
  // The nine sizes are one run in both records.
  static_assert(sizeof(FilerRAIDConfigInfo) == 9 * sizeof(int32_t));
  std::memcpy(config, &data->raid0MinSize, sizeof *config);
  // Every path that got the entry must reach this release, and data must not be used after it.
  FilerCache_releaseEntry(filer);
  return config;
}

void getBatteryInfo(const void*, BRISMStatus* status, Filer* filer, WSIList* list) noexcept {
  // A connection of its own is opened from the Filer's host and login settings instead of using
  // filer->connection. Past the check below, every path runs on to destroyServerInfo.
  VqServerInfo* connection = filer != nullptr
                                 ? _createServerInfo(filer->host, filer->user, filer->password, filer->serverType,
                                                     filer->transportType, filer->port, __FILE__, __LINE__)
                                 : nullptr;
  if (connection == nullptr) {
    setBRISMStatus(status, 0, "NVRAM Battery Info:Failed to create connection to server");
    return;
  }
  char* raw = nullptr;
  uint16_t value = 0;
  if (getObjectID(connection, kBatteryOid, &raw) != 1) {
    setBRISMStatus(status, 0, "NVRAM Battery Info:Unable to get NVRAM Battery Status");
  } else {
    Text text(raw);
    // Kept in 16 bits as the record holds it: 65536 reads as 0.
    value = static_cast<uint16_t>(std::strtoll(text.get(), nullptr, 10));
    if (value == 0) setBRISMStatus(status, 0, "NVRAM Battery Info:ASCII to Integer conversion failed");
  }
  // A battery is appended even when the read or the conversion failed: it then carries status 0
  // while the status holds the reason.
  append_battery(value, list, status);
  destroyServerInfo(connection);
}

// Sends nothing and reports one battery with the fixed status 1.
void getBatteryInfoCMode(const void*, BRISMStatus* status, const void*, WSIList* list) noexcept {
  append_battery(1, list, status);
}

}  // extern "C"
