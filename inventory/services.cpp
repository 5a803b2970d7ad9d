// CIFS server records.
#include "wbembrismi/services.h"

#include "records_internal.h"
#include "wbembrismi/brism_status.h"

namespace {

// Shared by the copy and the free, so both treat the same members as owned. A text member missing
// here would still point at the source's block after the bitwise copy and would not be freed with
// the record.
constexpr char* CIFSServerInfo::* kTexts[] = {&CIFSServerInfo::status, &CIFSServerInfo::authStyle,
                                              &CIFSServerInfo::cifsServer, &CIFSServerInfo::domainWorkgroup};

}  // namespace

extern "C" CIFSServerInfo* newCIFSServerInfo(BRISMStatus* status) noexcept {
  CIFSServerInfo* info = wbr::inv::new_record<CIFSServerInfo>();
  if (info == nullptr) setBRISMStatusMemory(status);
  return info;
}

extern "C" CIFSServerInfo* copyCIFSServerInfo(const CIFSServerInfo* info) noexcept {
  if (info == nullptr) return nullptr;
  wbr::Owner<CIFSServerInfo, freeCIFSServerInfo> copy(wbr::inv::new_record<CIFSServerInfo>());
  if (!copy) return nullptr;
  *copy = *info;
  // The SMB flags need no step of their own, as they came over with the bitwise copy.
  if (!wbr::inv::copy_texts(*copy, *info, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeCIFSServerInfo(CIFSServerInfo* info) noexcept {
  if (info == nullptr) return;
  wbr::inv::free_texts(*info, kTexts);
  wsifree(info);
}
