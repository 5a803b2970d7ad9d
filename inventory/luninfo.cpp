// LUN records.
#include "wbembrismi/luninfo.h"

#include "luninfo_internal.h"
#include "records_internal.h"

namespace {

// Copies, frees and searches LUN records. This table names the texts a record owns and serves both
// copyLunInfo and freeLun; an owned text missing from it would be shared between a copy and its
// source, and not freed.
constexpr char* LunInfo::* kTexts[] = {&LunInfo::path,        &LunInfo::serialNumber,
                                       &LunInfo::uuid,        &LunInfo::backingSnapshot,
                                       &LunInfo::volumeState, &LunInfo::volumeRAIDStatus};

}  // namespace

LunInfo* copyLunInfo(const LunInfo* lun) noexcept {
  if (lun == nullptr) return nullptr;
  wbr::Owner<LunInfo, freeLun> copy(wbr::inv::new_record<LunInfo>());
  if (!copy) return nullptr;
  *copy = *lun;
  // The assignment above brought over the plain fields but left the text pointers shared with the
  // source; this step gives the copy its own.
  if (!wbr::inv::copy_texts(*copy, *lun, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeLun(LunInfo* lun) noexcept {
  if (lun == nullptr) return;
  wbr::inv::free_texts(*lun, kTexts);
  wsifree(lun);
}

extern "C" void freeLunInfo(WSIList* luns) noexcept { WSIList_free(luns, wbr::inv::free_as<LunInfo, freeLun>); }

extern "C" int isLUNNamePresent(WSIList* luns, const char* path) noexcept {
  return wbr::inv::list_has_text(luns, path, &LunInfo::path);
}
