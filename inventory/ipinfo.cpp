// IP interface records.
#include "wbembrismi/ipinfo.h"

#include "records_internal.h"
#include "wbembrismi/fcports.h"

namespace {

// Builds, copies and frees IP interface records. This table of text members drives both the
// copying and the freeing, so the two cover the same fields. A copy is rebuilt through newIPInfo,
// so its wwn is derived again from the MAC address rather than copied.
constexpr char* IPInfo::* kTexts[] = {&IPInfo::name, &IPInfo::address, &IPInfo::macAddress,
                                      &IPInfo::netmask, &IPInfo::wwn, &IPInfo::role};

}  // namespace

extern "C" IPInfo* newIPInfo(const char* name, const char* address, const char* macAddress, const char* netmask,
                             int32_t noMedia, int32_t administrativeState, int32_t operationalState,
                             int32_t addressFamily, const char* role, uint8_t servesISCSI, uint8_t servesCIFS,
                             uint8_t servesFCP, uint8_t servesNFS) noexcept {
  // Only borrows the caller's texts. The parameters give the administrative state before the
  // operational one, while this initializer takes operational first.
  IPInfo source{const_cast<char*>(name), const_cast<char*>(address), const_cast<char*>(macAddress),
                const_cast<char*>(netmask), nullptr, noMedia, operationalState, administrativeState,
                addressFamily, const_cast<char*>(role), servesISCSI, servesCIFS, servesFCP, servesNFS};
  wbr::Owner<IPInfo, freeIPInfo> info(wbr::inv::new_record<IPInfo>());
  if (!info) return nullptr;
  *info = source;
  // Until copy_texts succeeds the texts are still the caller's. A record without a MAC address
  // keeps a NULL wwn, but a failed derivation from a present one fails the whole build.
  if (!wbr::inv::copy_texts(*info, source, kTexts) ||
      (info->macAddress != nullptr && (info->wwn = getWWNfromMACAddress(info->macAddress)) == nullptr)) {
    return nullptr;
  }
  return info.release();
}

extern "C" IPInfo* copyIPInfo(const IPInfo* info) noexcept {
  if (info == nullptr) return nullptr;
  return newIPInfo(info->name, info->address, info->macAddress, info->netmask, info->noMedia,
                   info->administrativeState, info->operationalState, info->addressFamily, info->role,
                   info->servesISCSI, info->servesCIFS, info->servesFCP, info->servesNFS);
}

extern "C" void freeIPInfo(IPInfo* info) noexcept {
  if (info == nullptr) return;
  wbr::inv::free_texts(*info, kTexts);
  wsifree(info);
}
