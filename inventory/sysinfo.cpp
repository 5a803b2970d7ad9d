// Identity records of storage systems.
#include "wbembrismi/sysinfo.h"

#include "records_internal.h"

namespace {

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
  if (!wbr::inv::copy_texts(*copy, *info, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeBRISMSysInfo(BRISMSysInfo* info) noexcept {
  if (info == nullptr) return;
  wbr::inv::free_texts(*info, kTexts);
  wsifree(info);
}
