// Plex records and extent-status lists.
#include "wbembrismi/plexinfo.h"

#include "records_internal.h"

// Copies and frees plex records in depth, so that a copy shares no memory with its source.
// copyPlexInfo relies on copyPlexExtentStatusList, which gives every status value a block of its
// own, and freePlexInfo releases the same set of parts, also for a copy that was only half made.
extern "C" uint16_t* copyExtentStatusValue(const uint16_t* cell) noexcept {
  if (cell == nullptr) return nullptr;
  auto* copy = static_cast<uint16_t*>(wsicalloc(1, sizeof(uint16_t)));
  if (copy != nullptr) *copy = *cell;
  return copy;
}

extern "C" WSIList* copyPlexExtentStatusList(WSIList* statuses) noexcept {
  if (statuses == nullptr) return nullptr;
  WSIList* out = WSIList_new();
  if (out == nullptr) return nullptr;
  for (WSIListNode* n = WSIList_getFirst(statuses); n != nullptr; n = WSIList_getNext(n)) {
    uint16_t* cell = copyExtentStatusValue(static_cast<const uint16_t*>(WSIList_getElement(n)));
    if (cell == nullptr || !WSIList_append(out, cell)) {
      // This cell is not in the list yet, so it is freed by itself; WSIList_free then takes care
      // of the ones appended before it.
      wsifree(cell);
      WSIList_free(out, wbr::inv::free_block);
      return nullptr;
    }
  }
  return out;
}

extern "C" PlexInfo* copyPlexInfo(const PlexInfo* plex) noexcept {
  if (plex == nullptr) return nullptr;
  wbr::Owner<PlexInfo, freePlexInfo> copy(wbr::inv::new_record<PlexInfo>());
  if (!copy) return nullptr;
  *copy = *plex;
  // The assignment above brought over the source's pointers. They are cleared before anything can
  // fail, or the owner would free the source's name and lists.
  copy->name = nullptr;
  copy->extentStatuses = nullptr;
  copy->raidGroupNames = nullptr;
  if ((plex->name != nullptr && (copy->name = wsistrdup(plex->name)) == nullptr) ||
      (plex->extentStatuses != nullptr &&
       (copy->extentStatuses = copyPlexExtentStatusList(plex->extentStatuses)) == nullptr) ||
      !wbr::inv::copy_text_list(&copy->raidGroupNames, plex->raidGroupNames)) {
    return nullptr;
  }
  return copy.release();
}

extern "C" void freePlexInfo(PlexInfo* plex) noexcept {
  if (plex == nullptr) return;
  wsifree(plex->name);
  WSIList_free(plex->extentStatuses, wbr::inv::free_block);
  wbr::inv::free_text_list(plex->raidGroupNames);
  wsifree(plex);
}
