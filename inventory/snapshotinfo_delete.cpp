// Deleting snapshots: by name, and the one that backs a LUN.
#include <cstring>
#include <string_view>

#include "volumeinfo_internal.h"

using wbr::inv::ElemPtr;

namespace {

using LunPtr = wbr::Owner<LunInfo, freeLun>;

// The next run of characters between '/'s at or after p (runs of '/'
// count as one); empty at the end of the text.
std::string_view next_component(const char*& p) noexcept {
  while (*p == '/') ++p;
  const char* start = p;
  while (*p != '\0' && *p != '/') ++p;
  return {start, static_cast<size_t>(p - start)};
}

}  // namespace

extern "C" {

void decodeBackingSnapshot(BRISMStatus* status, char* path, char** volume, char** snapshot) noexcept {
  if (volume != nullptr) *volume = nullptr;
  if (snapshot != nullptr) *snapshot = nullptr;
  if (checkStatus(status)) return;
  if (path == nullptr || path[0] != '/') {
    setBRISMStatus(status, 0, "Failed to extract leading '/'");
    return;
  }
  // Only "/vol/VOLUME/.snapshot/NAME" names a snapshot: any other path
  // would delete a snapshot named after some other component.
  const char* p = path;
  if (next_component(p) != "vol") {
    setBRISMStatus(status, 0, "Failed to extract volume prefix");
    return;
  }
  std::string_view vol = next_component(p);
  if (vol.empty()) {
    setBRISMStatus(status, 0, "Failed to extract volume name");
    return;
  }
  std::string_view dir = next_component(p);
  std::string_view name = next_component(p);
  if (dir != ".snapshot" || name.empty()) {
    setBRISMStatus(status, 0, "Failed to extract snapshot name");
    return;
  }
  char* v = path + (vol.data() - path);
  char* s = path + (name.data() - path);
  v[vol.size()] = '\0';
  s[name.size()] = '\0';
  if (volume != nullptr) *volume = v;
  if (snapshot != nullptr) *snapshot = s;
}

void deleteSnapshot(Filer* filer, const char* volumeName, const char* snapshotName, BRISMStatus* status) noexcept {
  if (checkStatus(status) || filer == nullptr) return;
  ElemPtr request(createElement("snapshot-delete"));
  if (!request || addStringElement(request.get(), "volume", volumeName) == nullptr ||
      addStringElement(request.get(), "snapshot", snapshotName) == nullptr) {
    setBRISMStatusMemory(status);
    return;
  }
  ElemPtr reply(invokeServerElement(filer->connection, request.get()));
  if (checkResultStatus(reply.get()) != 1) setErrorBRISMI(status, reply.get(), filer->connection);
}

void deleteBackingSnapshot(Filer* filer, const char* lunPath, BRISMStatus* status) noexcept {
  // No path names no LUN; an empty filter would pick any mapped LUN.
  if (checkStatus(status) || lunPath == nullptr) return;
  LunInfoFilter filter{};
  filter.path = lunPath;
  filter.mappedOnly = 1;
  LunPtr lun(findLunInfo(status, filer, &filter));
  if (!lun) return;
  // A LUN without a backing snapshot reads as a path without its '/'.
  char* volume = nullptr;
  char* snapshot = nullptr;
  decodeBackingSnapshot(status, lun->backingSnapshot, &volume, &snapshot);
  if (checkStatus(status)) return;
  deleteSnapshot(filer, volume, snapshot, status);
}

}  // extern "C"
