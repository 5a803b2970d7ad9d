// Quota-line records and their space figures.
#include "wbembrismi/quotainfo.h"

#include <cstdio>
#include <cstring>

#include "quotainfo_internal.h"
#include "records_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brismi.h"

namespace {

// Keeps the quota-line record, made of ten texts, and works out its space figures. The table below
// drives the NULL check, the copy and the release, so a text field missing from it would be shared
// between copies and never freed. Limits and usage stay texts as reported and are turned into
// numbers when getMaxQuotaSpace or getAvailableQuotaSpace is called, with failures left in the
// status.
constexpr char* QuotaInfo::* kTexts[] = {
    &QuotaInfo::quotaTarget, &QuotaInfo::volume,   &QuotaInfo::tree,          &QuotaInfo::diskLimit,
    &QuotaInfo::diskUsed,    &QuotaInfo::fileLimit, &QuotaInfo::filesUsed,    &QuotaInfo::quotaType,
    &QuotaInfo::softDiskLimit, &QuotaInfo::softFileLimit};

}  // namespace

QuotaInfo* newQuotaInfo(const char* quotaTarget, const char* volume, const char* tree, const char* diskLimit,
                        const char* diskUsed, const char* fileLimit, const char* filesUsed,
                        const char* quotaType, const char* softDiskLimit, const char* softFileLimit) noexcept {
  // Borrows the caller's texts just long enough to be copied; they are neither changed nor freed.
  // The values are matched by position, so their order has to follow the fields of QuotaInfo.
  const QuotaInfo source{const_cast<char*>(quotaTarget), const_cast<char*>(volume),
                         const_cast<char*>(tree),        const_cast<char*>(diskLimit),
                         const_cast<char*>(diskUsed),    const_cast<char*>(fileLimit),
                         const_cast<char*>(filesUsed),   const_cast<char*>(quotaType),
                         const_cast<char*>(softDiskLimit), const_cast<char*>(softFileLimit)};
  for (char* QuotaInfo::* m : kTexts) {
    if (source.*m == nullptr) return nullptr;
  }
  return copyQuotaInfo(&source);
}

QuotaInfo* copyQuotaInfo(const QuotaInfo* quota) noexcept {
  if (quota == nullptr) return nullptr;
  wbr::Owner<QuotaInfo, freeQuotaInfo> copy(wbr::inv::new_record<QuotaInfo>());
  if (!copy) return nullptr;
  *copy = *quota;
  // Until this call the copy holds the source's pointers. None of them may be left in it, even on
  // failure, because the owner then frees the copy's texts.
  if (!wbr::inv::copy_texts(*copy, *quota, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeQuotaInfo(QuotaInfo* quota) noexcept {
  if (quota == nullptr) return;
  wbr::inv::free_texts(*quota, kTexts);
  wsifree(quota);
}

extern "C" uint64_t getMaxQuotaSpace(const QuotaInfo* quota, BRISMStatus* status) noexcept {
  if (quota == nullptr) return 0;
  return strToUINT64Safe(quota->diskLimit, 1024, status);
}

extern "C" uint64_t getAvailableQuotaSpace(const QuotaInfo* quota, BRISMStatus* status) noexcept {
  // No limit: nothing to subtract from, and nothing is exceeded.
  if (quota == nullptr || (quota->diskLimit != nullptr && std::strcmp(quota->diskLimit, "-") == 0)) return 0;
  const uint64_t limit = strToUINT64Safe(quota->diskLimit, 1024, status);
  // The status is tested after each conversion, so a figure that could not be read never reaches
  // the subtraction.
  if (checkStatus(status) != 0) return 0;
  const uint64_t used = strToUINT64Safe(quota->diskUsed, 1024, status);
  if (checkStatus(status) != 0) return 0;
  // A limit of 100 with 40 used gives 60. At or above the limit the unsigned difference is not
  // taken, so it cannot wrap; the result is 0 with a warning.
  if (used < limit) return limit - used;
  char text[512];
  std::snprintf(text, sizeof text, "Qtree %s is exceeding allocated space.",
                quota->quotaTarget != nullptr ? quota->quotaTarget : "");
  postWarningMessage("Filer Cache: ", text);
  return 0;
}
