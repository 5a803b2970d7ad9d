// Volume records.
#include "wbembrismi/volumeinfo.h"

#include "records_internal.h"
#include "wbembrismi/snapshotinfo.h"

namespace {

// Copying and freeing both walk this table; a text missing here would stay shared with the source
// and not be released. The snapshot and plex name lists are handled separately.
constexpr char* VolumeInfo::* kTexts[] = {
    &VolumeInfo::uuid,         &VolumeInfo::name,  &VolumeInfo::containingAggregate,
    &VolumeInfo::spaceGuarantee, &VolumeInfo::junctionPath, &VolumeInfo::state,
    &VolumeInfo::raidStatus,   &VolumeInfo::mirrorStatus};

// Moves the text out to the caller, who must free it. Clearing the member keeps freeVolume from
// releasing it again, and a second call returns NULL.
char* yank(VolumeInfo* volume, char* VolumeInfo::* field) noexcept {
  if (volume == nullptr) return nullptr;
  char* text = volume->*field;
  volume->*field = nullptr;
  return text;
}

}  // namespace

extern "C" VolumeInfo* copyVolumeInfo(const VolumeInfo* volume) noexcept {
  if (volume == nullptr) return nullptr;
  wbr::Owner<VolumeInfo, freeVolume> copy(wbr::inv::new_record<VolumeInfo>());
  if (!copy) return nullptr;
  *copy = *volume;
  // Both lists must be cleared before anything can fail: the early return below runs freeVolume on
  // the copy, which would otherwise free the source's lists.
  copy->snapshots = nullptr;
  copy->plexNames = nullptr;
  if (!wbr::inv::copy_texts(*copy, *volume, kTexts) ||
      !wbr::inv::copy_record_list<SnapshotInfo, copySnapshotInfo, freeSnapshotInfo>(
          &copy->snapshots, volume->snapshots) ||
      !wbr::inv::copy_text_list(&copy->plexNames, volume->plexNames)) {
    return nullptr;
  }
  return copy.release();
}

extern "C" void freeVolume(VolumeInfo* volume) noexcept {
  if (volume == nullptr) return;
  wbr::inv::free_texts(*volume, kTexts);
  freeSnapshotInfoList(volume->snapshots);
  wbr::inv::free_text_list(volume->plexNames);
  // The record goes last, since the members above are reached through it.
  wsifree(volume);
}

extern "C" void freeVolumeInfo(WSIList* volumes) noexcept {
  WSIList_free(volumes, wbr::inv::free_as<VolumeInfo, freeVolume>);
}

extern "C" char* yankVolumeName(VolumeInfo* volume) noexcept { return yank(volume, &VolumeInfo::name); }
extern "C" char* yankVolumeUUID(VolumeInfo* volume) noexcept { return yank(volume, &VolumeInfo::uuid); }
extern "C" char* yankVolumeState(VolumeInfo* volume) noexcept { return yank(volume, &VolumeInfo::state); }
extern "C" char* yankVolumeRAIDStatus(VolumeInfo* volume) noexcept {
  return yank(volume, &VolumeInfo::raidStatus);
}

extern "C" int isVolumeNamePresent(WSIList* volumes, const char* name) noexcept {
  return wbr::inv::list_has_text(volumes, name, &VolumeInfo::name);
}
