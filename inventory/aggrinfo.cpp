// Aggregate records.
#include "wbembrismi/aggrinfo.h"

#include "records_internal.h"
#include "wbembrismi/plexinfo.h"

namespace {

// The strings a record owns, used by both the copy and the free. A text field left out of this
// list would, after the struct assignment in the copy, be one pointer shared by two records and
// freed by neither.
constexpr char* AggregateInfo::* kTexts[] = {&AggregateInfo::name, &AggregateInfo::uuid,
                                             &AggregateInfo::mirrorStatus, &AggregateInfo::state};

}  // namespace

extern "C" AggregateInfo* copyAggregateInfo(const AggregateInfo* aggregate) noexcept {
  if (aggregate == nullptr) return nullptr;
  wbr::Owner<AggregateInfo, freeAggregate> copy(wbr::inv::new_record<AggregateInfo>());
  if (!copy) return nullptr;
  *copy = *aggregate;
  // The assignment above also copied the source's list pointer. It is cleared before any step can
  // fail, because a failed copy is destroyed through freeAggregate, which would otherwise free the
  // source's list.
  copy->extentStatuses = nullptr;
  if (!wbr::inv::copy_texts(*copy, *aggregate, kTexts) ||
      (aggregate->extentStatuses != nullptr &&
       (copy->extentStatuses = copyPlexExtentStatusList(aggregate->extentStatuses)) == nullptr)) {
    return nullptr;
  }
  return copy.release();
}

extern "C" void freeAggregate(AggregateInfo* aggregate) noexcept {
  if (aggregate == nullptr) return;
  wbr::inv::free_texts(*aggregate, kTexts);
  WSIList_free(aggregate->extentStatuses, wbr::inv::free_block);
  wsifree(aggregate);
}

extern "C" void freeAggregateInfo(WSIList* aggregates) noexcept {
  WSIList_free(aggregates, wbr::inv::free_as<AggregateInfo, freeAggregate>);
}

extern "C" WSIList* copyAggregateExtentStatus(const AggregateInfo* aggregate) noexcept {
  return aggregate != nullptr ? copyPlexExtentStatusList(aggregate->extentStatuses) : nullptr;
}

// Moves the list out to the caller, who must free it; the record keeps NULL, so a later
// freeAggregate cannot free it again.
extern "C" WSIList* yankAggregateExtentStatus(AggregateInfo* aggregate) noexcept {
  if (aggregate == nullptr) return nullptr;
  WSIList* statuses = aggregate->extentStatuses;
  aggregate->extentStatuses = nullptr;
  return statuses;
}
