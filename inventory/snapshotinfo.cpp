// Snapshot records.
#include "wbembrismi/snapshotinfo.h"

#include "records_internal.h"

namespace {

// Copies and frees snapshot records, with this one table of text members driving both. A text
// member missing from it would be shared between copies and left out when a record is freed.
constexpr char* SnapshotInfo::* kTexts[] = {&SnapshotInfo::name, &SnapshotInfo::dependency,
                                            &SnapshotInfo::volume,
                                            &SnapshotInfo::volumeProvenanceUUID};

}  // namespace

extern "C" SnapshotInfo* copySnapshotInfo(const SnapshotInfo* snapshot) noexcept {
  if (snapshot == nullptr) return nullptr;
  wbr::Owner<SnapshotInfo, freeSnapshotInfo> copy(wbr::inv::new_record<SnapshotInfo>());
  if (!copy) return nullptr;
  *copy = *snapshot;
  // The assignment above also brought over the source's text pointers, which have to be replaced
  // before the copy is handed out.
  if (!wbr::inv::copy_texts(*copy, *snapshot, kTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeSnapshotInfo(SnapshotInfo* snapshot) noexcept {
  if (snapshot == nullptr) return;
  wbr::inv::free_texts(*snapshot, kTexts);
  wsifree(snapshot);
}

extern "C" void freeSnapshotInfoList(WSIList* snapshots) noexcept {
  WSIList_free(snapshots, wbr::inv::free_as<SnapshotInfo, freeSnapshotInfo>);
}
