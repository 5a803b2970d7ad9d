// Raw reserve counters of a volume.
#include "wbembrismi/spaceinfo.h"

extern "C" void zeroRawVolumeReserveInfo(RawVolumeReserveInfo* info) noexcept {
  if (info != nullptr) *info = RawVolumeReserveInfo{};
}
