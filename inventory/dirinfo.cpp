// Local-file-system records and file system IDs.
#include "wbembrismi/dirinfo.h"

#include <cstring>

#include "dirinfo_internal.h"
#include "records_internal.h"

namespace {

// Strings owned by the record. The volume is missing here because it is a nested record, copied
// and freed by its own functions.
constexpr char* LocalFSInfo::* kTexts[] = {&LocalFSInfo::qtreeName, &LocalFSInfo::junctionPath,
                                           &LocalFSInfo::absolutePath, &LocalFSInfo::fileSystemId};

using LocalFSOwner = wbr::Owner<LocalFSInfo, freeLocalFSInfo>;

}  // namespace

// Describes a volume's own file system when qtreeName is NULL, otherwise a qtree in it. Volume
// "v1" with junction path "/j" and qtree "q1" gives the absolute path "/vol/v1/q1" and the
// junction path "/j/q1". The junction path of the volume is required only for a qtree.
extern "C" LocalFSInfo* newLocalFSInfo(const char* qtreeName, const VolumeInfo* volume) noexcept {
  if (volume == nullptr || volume->name == nullptr || volume->uuid == nullptr) return nullptr;
  if (qtreeName != nullptr && volume->junctionPath == nullptr) return nullptr;
  LocalFSOwner fs(wbr::inv::new_record<LocalFSInfo>());
  if (!fs) return nullptr;
  if (qtreeName == nullptr) {
    fs->absolutePath = wbr::inv::concat({"/vol/", volume->name});
    fs->junctionPath = wbr::inv::concat({"/vol/", volume->name});
  } else {
    // Avoids a doubled slash in the absolute path: "q1" and "/q1" both give "/vol/v1/q1".
    const char* slash = qtreeName[0] == '/' ? "" : "/";
    fs->absolutePath = wbr::inv::concat({"/vol/", volume->name, slash, qtreeName});
    fs->junctionPath = wbr::inv::concat({volume->junctionPath, "/", qtreeName});
    fs->qtreeName = wsistrdup(qtreeName);
  }
  // The texts are checked together, since the owner frees whatever was made. The volume copy must
  // come before the ID, which is built from that copy's uuid.
  if (fs->absolutePath == nullptr || fs->junctionPath == nullptr ||
      (qtreeName != nullptr && fs->qtreeName == nullptr) || (fs->volume = copyVolumeInfo(volume)) == nullptr ||
      (fs->fileSystemId = encodeFileSystemID(fs->volume->uuid, qtreeName)) == nullptr) {
    return nullptr;
  }
  return fs.release();
}

extern "C" LocalFSInfo* copyLocalFSInfo(const LocalFSInfo* fs) noexcept {
  if (fs == nullptr) return nullptr;
  LocalFSOwner copy(wbr::inv::new_record<LocalFSInfo>());
  if (!copy) return nullptr;
  *copy = *fs;
  // Cleared before a step can fail; otherwise destroying the failed copy would free the source's
  // volume.
  copy->volume = nullptr;
  if (!wbr::inv::copy_texts(*copy, *fs, kTexts) ||
      (fs->volume != nullptr && (copy->volume = copyVolumeInfo(fs->volume)) == nullptr)) {
    return nullptr;
  }
  return copy.release();
}

extern "C" void freeLocalFSInfo(LocalFSInfo* fs) noexcept {
  if (fs == nullptr) return;
  wbr::inv::free_texts(*fs, kTexts);
  freeVolume(fs->volume);
  wsifree(fs);
}

LocalFSInfo* createDefaultLocalFSInfo(int fixtor) noexcept {
  LocalFSOwner fs(wbr::inv::new_record<LocalFSInfo>());
  if (!fs || (fs->fileSystemId = wsistrdup(fixtor != 0 ? "fixtor" : "no-fixtor")) == nullptr ||
      (fs->volume = wbr::inv::new_record<VolumeInfo>()) == nullptr) {
    return nullptr;
  }
  fs->volume->isFixtor = fixtor != 0 ? 1 : 0;
  return fs.release();
}

extern "C" char* encodeFileSystemID(const char* volumeUUID, const char* qtree) noexcept {
  return wbr::inv::concat({volumeUUID, ":", qtree});
}

// Splits the ID in place, so the results point into name and live only as long as it does. "u1:q1"
// gives "u1" and "q1", "u1:a:b" gives "u1" and "a:b", and "u1:" sets only the uuid. Outputs
// without a part are left untouched, so callers must set them to NULL first.
extern "C" void decodeLocalFSName(char* name, char** volumeUUID, char** qtree) noexcept {
  if (name == nullptr) return;
  char* start = name + std::strspn(name, ":");
  char* colon = std::strchr(start, ':');
  if (colon == nullptr) return;
  *colon = '\0';
  if (volumeUUID != nullptr) *volumeUUID = start;
  if (qtree != nullptr && colon[1] != '\0') *qtree = colon + 1;
}
