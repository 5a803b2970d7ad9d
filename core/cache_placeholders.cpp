// Placeholder bodies of the cache's exported calls until the cache lands:
// every call fails or does nothing.
#include "wbembrismi/devicecacher.h"

extern "C" {

void setFilerSpecificDataToDefaults(Filer*, FilerSpecificData*, BRISMStatus*) noexcept {}
void clearFilerSpecificData(FilerSpecificData*) noexcept {}
WSIList* DeviceNodeList_getFirst(DeviceNodeList*) noexcept { return nullptr; }
WSIList* DeviceNodeList_getNext(DeviceNodeList*, WSIList*) noexcept { return nullptr; }
unsigned int DeviceNodeList_getLength(DeviceNodeList*) noexcept { return 0; }
DeviceNode* DeviceNodeList_getElement(WSIList*) noexcept { return nullptr; }
void setFilerDeviceListsToDefaults(FilerDevices*, BRISMStatus*) noexcept {}
FilerDevices* clearFilerDevices(FilerDevices* devices) noexcept { return devices; }
DeviceNode* findDeviceNodeByID(const char*, DeviceNodeList*) noexcept { return nullptr; }
int checkNodeIsString(DeviceNode*, int32_t*, const char*) noexcept { return 0; }

CachedFiler* FilerCache_lockEntry(Filer*, BRISMStatus*) noexcept { return nullptr; }
void FilerCache_releaseEntry(Filer*) noexcept {}
FilerSpecificData* FilerCache_getFilerSpecificData(CachedFiler* entry) noexcept {
  return entry != nullptr ? &entry->filerData : nullptr;
}
DeviceNodeList* FilerCache_getCurrentDevices(int kind, CachedFiler* entry) noexcept {
  return entry != nullptr && kind >= 0 && kind < DEVICE_KIND_COUNT ? entry->devices.lists[kind] : nullptr;
}
int FilerCache_addEntry(Filer*, int, BRISMStatus*) noexcept { return 1; }
int FilerCache_deleteEntry(Filer*, BRISMStatus*) noexcept { return 1; }
int FilerCache_invalidateEntry(Filer*, BRISMStatus*) noexcept { return 1; }
void rebuildCacheFromFile(void) noexcept {}
uint32_t FilerCache_getCacheRefresh(void) noexcept { return 300; }
int FilerCache_isCacheRunning(BRISMStatus*) noexcept { return 0; }
uint32_t FilerCache_getCacheSettingDuration(void) noexcept { return 300; }
void FilerCache_setCacheSettingDuration(uint32_t) noexcept {}
uint16_t FilerCache_getCacheSettingNumThreads(void) noexcept { return 20; }
void FilerCache_setCacheSettingNumThreads(uint16_t) noexcept {}
void FilerCache_initialize(void) noexcept {}
void FilerCache_shutdownKAPIUpdating(BRISMStatus*) noexcept {}
void FilerCache_terminate(void) noexcept {}
void cacheFilerFromKAPI(Filer*, VqServerInfo*, uint16_t, KAPIContinueFn, FilerSpecificData*, FilerDevices*,
                        BRISMStatus*) noexcept {}

}  // extern "C"
