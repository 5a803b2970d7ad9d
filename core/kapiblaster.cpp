// Worker pools for per-object requests. Placeholder bodies until the core's
// status record, lists and threads are in; every fan-out fails for now.
#include "wbembrismi/kapiblaster.h"

#include <cstddef>

extern "C" {

WSIList* KAPIBlast_LUNData(Filer*, vq_elem*, uint16_t, KAPIContinueFn, BRISMStatus*) noexcept {
  return nullptr;
}
WSIList* KAPIBlast_volumeData(Filer*, vq_elem*, DeviceNodeList*, uint16_t, KAPIContinueFn,
                              BRISMStatus*) noexcept {
  return nullptr;
}
WSIList* KAPIBlast_RAWVolumeReserveData(Filer*, vq_elem*, uint16_t, KAPIContinueFn,
                                        BRISMStatus*) noexcept {
  return nullptr;
}
WSIList* KAPIBlast_IGroupData(Filer*, vq_elem*, uint16_t, KAPIContinueFn, BRISMStatus*) noexcept {
  return nullptr;
}
int areRequiredLUNTagsPresent(vq_elem*) noexcept { return 0; }
int areRequiredVolumeTagsPresent(vq_elem*) noexcept { return 0; }
KAPIResultHolder* KAPIBlast_findResultByName(const char*, WSIList*) noexcept { return nullptr; }
const char* KAPIBlast_getLUNSerialNumber(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->serialNumber : nullptr;
}
uint64_t KAPIBlast_getLUNOccupiedSize(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->occupiedSize : 0;
}
int KAPIBlast_getReservationInfoEnabled(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->value : 0;
}
int KAPIBlast_getVolumePercentReserved(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->value : 0;
}
vq_elem* KAPIBlast_getVolumeSnapshots(KAPIResultHolder* h) noexcept {
  return h != nullptr ? h->reply : nullptr;
}
void KAPIBlast_free(WSIList*) noexcept {}
void WorkerThreadPool_setThreadStatus(WorkerThreadPool*, uint16_t, int32_t) noexcept {}

}  // extern "C"
