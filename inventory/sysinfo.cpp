// Identity records of storage systems.
#include "wbembrismi/sysinfo.h"

#include "records_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"

namespace {

// A text member left out of this table would still point at the source's text after
// copyBRISMSysInfo's struct assignment, and freeBRISMSysInfo would not release it.
constexpr char* BRISMSysInfo::* kTexts[] = {&BRISMSysInfo::model, &BRISMSysInfo::systemId,
                                            &BRISMSysInfo::revision, &BRISMSysInfo::name,
                                            &BRISMSysInfo::serialNumber, &BRISMSysInfo::host,
                                            &BRISMSysInfo::prodType};

}  // namespace

extern "C" BRISMSysInfo* copyBRISMSysInfo(const BRISMSysInfo* info) noexcept {
  if (info == nullptr) return nullptr;
  wbr::Owner<BRISMSysInfo, freeBRISMSysInfo> copy(wbr::inv::new_record<BRISMSysInfo>());
  if (!copy) return nullptr;
  *copy = *info;
  // The assignment above also brought over the source's text pointers, so the copy needs texts of
  // its own here. On failure the owner hands the copy to freeBRISMSysInfo.
  if (!wbr::inv::copy_texts(*copy, *info, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeBRISMSysInfo(BRISMSysInfo* info) noexcept {
  if (info == nullptr) return;
  wbr::inv::free_texts(*info, kTexts);
  wsifree(info);
}

extern "C" BRISMSysInfo* getBRISMSysInfoEmpty(const Filer* filer, BRISMStatus* status) noexcept {
  // This stack record only borrows its texts: five members share one literal and two point into
  // the Filer. That works because the caller receives a copy, never this record; valid stays 0.
  BRISMSysInfo placeholder{};
  placeholder.model = const_cast<char*>("unknown");
  placeholder.revision = placeholder.model;
  placeholder.name = placeholder.model;
  placeholder.serialNumber = placeholder.model;
  placeholder.prodType = placeholder.model;
  if (filer != nullptr) {
    placeholder.systemId = filer->systemId;
    placeholder.host = filer->host;
    placeholder.port = filer->port;
  }
  BRISMSysInfo* info = copyBRISMSysInfo(&placeholder);
  if (info == nullptr) setBRISMStatusMemory(status);
  return info;
}
