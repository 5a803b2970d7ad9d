// Bulk per-system fetch. Placeholder bodies until the core's status record,
// wrappers and lists are in; every fetch fails for now.
#include "wbembrismi/kapi.h"

extern "C" {

void runAPI(vq_elem*, VqServerInfo*, const char*, const char*, const char*, const char*, KAPIResult*,
            BRISMStatus*) noexcept {}
void clearKAPIResult(KAPIResult*) noexcept {}
FilerKAPIInfo* newFilerKAPIStackInfo(Filer*, VqServerInfo*, uint16_t, KAPIContinueFn,
                                     BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPIAggregateInfo(Filer*, VqServerInfo*, const char*, BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPIVolumeStackInfo(Filer*, VqServerInfo*, const char*, BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPILUNInfo(Filer*, VqServerInfo*, const char*, BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPILUNStackInfo(Filer*, VqServerInfo*, const char*, BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPIIGroupStackInfo(Filer*, VqServerInfo*, const char*, BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPIAggregateStackInfo(Filer*, VqServerInfo*, const char*,
                                              BRISMStatus*) noexcept {
  return nullptr;
}
FilerKAPIInfo* newFilerKAPIDiskInfo(Filer*, VqServerInfo*, const char*, BRISMStatus*) noexcept {
  return nullptr;
}
void freeFilerKAPIInfo(FilerKAPIInfo*) noexcept {}
char* yankRootVolumeFromKAPIInfo(FilerKAPIInfo* info) noexcept {
  if (info == nullptr) return nullptr;
  char* name = info->rootVolumeName;
  info->rootVolumeName = nullptr;
  return name;
}

}  // extern "C"
