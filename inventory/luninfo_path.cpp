// The volume a LUN path names: "/vol/VOLUME/...".
#include <cstring>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/luninfo.h"

extern "C" char* getVolumeNameFromLUNPath(const char* path, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  // Any other prefix would take some other path component as the volume.
  static constexpr char kPrefix[] = "/vol/";
  const char* p = path != nullptr && std::strncmp(path, kPrefix, sizeof kPrefix - 1) == 0
                      ? path + sizeof kPrefix - 1
                      : nullptr;
  if (p != nullptr) p += std::strspn(p, "/");
  if (p == nullptr || *p == '\0') {
    setBRISMStatus(status, 0, "LunInfo:Failed to isolate volume name in LUN path");
    return nullptr;
  }
  size_t n = std::strcspn(p, "/");
  auto* name = static_cast<char*>(wsicalloc(n + 1, 1));
  if (name == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  std::memcpy(name, p, n);
  return name;
}
