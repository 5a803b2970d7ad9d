// Local file systems of one volume, read from the storage system, and the
// split of volume paths.
#include <cstdio>
#include <cstring>

#include "records_internal.h"
#include "reply_walk_internal.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/wsi_thread.h"

namespace {

using namespace wbr::inv::kapi;

// Builds the list of local file systems of one volume and splits "/vol/..." paths into volume and
// remainder. getLocalFSInfoKAPI owns the list and picks the route: one record without a qtree name
// outside cluster mode, a paged qtree-list-iter query inside it. Records from replies that passed
// go through getLocalFSInfoKAPIResultsCMode, which appends to that same list. Failures travel in
// the shared BRISMStatus, and a bad status at the end discards the whole list.
void free_fs_list(WSIList* list) noexcept { WSIList_free(list, wbr::inv::free_as<LocalFSInfo, freeLocalFSInfo>); }
using FSList = wbr::Owner<WSIList, free_fs_list>;

constexpr const char* kSource = "Filer Cache: ";
constexpr int kTries = 3;

// Volumes that hold no qtrees of their own to list.
bool lists_qtrees(const VolumeInfo* volume) noexcept {
  // A volume ruled out here gives the caller of getLocalFSInfoKAPI an empty list, not an error.
  return volume->isRoot == 0 && volume->clusterModeType != BRISM_CMODE_VOLUME_DP &&
         volume->clusterModeType != BRISM_CMODE_VOLUME_TMP;
}

char* copy_part(const char* text, std::size_t length) noexcept {
  // The extra zeroed byte terminates the copy, since memcpy brings only length bytes.
  char* copy = static_cast<char*>(wsicalloc(length + 1, 1));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

}  // namespace

extern "C" {

// Gives 0 only when a copy cannot be made; a NULL path or one outside "/vol/" gives 1 with both
// outputs NULL. "/vol/vol0/qt/a" gives "vol0" and "qt/a", while "/vol/vol0/" gives "vol0" and a
// NULL rest. Either output pointer may be NULL when that part is not wanted.
int decodeVolDirName(const char* path, char** volume, char** rest) noexcept {
  if (volume != nullptr) *volume = nullptr;
  if (rest != nullptr) *rest = nullptr;
  if (path == nullptr || std::strncmp(path, "/vol/", 5) != 0) return 1;
  const char* name = path + 5;
  name += std::strspn(name, "/");
  const char* slash = std::strchr(name, '/');
  const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - name) : std::strlen(name);
  Text v(volume != nullptr && length > 0 ? copy_part(name, length) : nullptr);
  Text r(rest != nullptr && slash != nullptr && slash[1] != '\0' ? wsistrdup(slash + 1) : nullptr);
  // Both copies are checked before either is handed out, so a failure leaves both outputs NULL and
  // the owners free whatever was made.
  if ((volume != nullptr && length > 0 && !v) || (rest != nullptr && slash != nullptr && slash[1] != '\0' && !r))
    return 0;
  if (volume != nullptr) *volume = v.release();
  if (rest != nullptr) *rest = r.release();
  return 1;
}

void getLocalFSInfoKAPIResultsCMode(vq_elem* record, VolumeInfo* volume, WSIList* list,
                                    BRISMStatus* status) noexcept {
  const char* qtree = getStringElement(record, "qtree");
  // A record without a qtree name adds nothing and is not an error.
  if (qtree == nullptr || *qtree == '\0') return;
  LocalFSInfo* fs = newLocalFSInfo(qtree, volume);
  if (fs == nullptr) {
    // A volume that cannot hold a record is passed over; anything else
    // is memory, and a shortened list must not pass for a whole one.
    if (volume != nullptr && volume->name != nullptr && volume->uuid != nullptr && volume->junctionPath != nullptr)
      setBRISMStatusMemory(status);
    return;
  }
  append_or_free<LocalFSInfo, freeLocalFSInfo>(list, fs, status);
}

void getLocalFSInfoKAPICModeFromVolume(Filer* filer, WSIList* list, VolumeInfo* volume, const char* qtreeName,
                                       BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"qtree", nullptr};
  if (volume == nullptr || checkStatus(status) != 0) return;
  Elem request(createElement("qtree-list-iter"));
  if (!request) {
    setBRISMStatus(status, 0, "failed to create API 'qtree-list-iter'");
    return;
  }
  addDesiredAttributes(request.get(), "qtree-info", kFields, status);
  vq_elem* query = addAndReturnQueryBody(request.get(), "qtree-info", status);
  if (query == nullptr) return;
  if (addStringElement(query, "volume", volume->name) == nullptr) {
    setBRISMStatus(status, 0, "failed to add volume for query in 'qtree-info'");
    return;
  }
  if (qtreeName != nullptr && addStringElement(query, "qtree", qtreeName) == nullptr) {
    setBRISMStatus(status, 0, "failed to add qtree for query in 'qtree-info'");
    return;
  }
  VqServerInfo* connection = connection_of(filer);
  wbr::Owner<CModeKAPIIter, freeCModeKAPIIter> it(newCModeKAPIIter(connection, request.get(), 1000, status));
  if (!it) return;
  int tries = kTries;
  while (vq_elem* record = getNextCModeKAPIIter(it.get(), status)) {
    // A failed reply also yields an element, so the reply has to be tested before the element is
    // read as a qtree record.
    if (passed(it->lastReply)) {
      tries = kTries;
      getLocalFSInfoKAPIResultsCMode(record, volume, list, status);
      if (checkStatus(status) != 0) return;
      continue;
    }
    const int err = getResultErrorNum(it->lastReply);
    // Error 2 is retried up to three times in a row, two seconds apart; a record from a good reply
    // restores the count. A fourth failure in a row ends the read.
    if (err == 2 && tries > 0) {
      char text[512];
      std::snprintf(text, sizeof text, "qtree-list-iter failed on volume %s; sending it again.", volume->name);
      postWarningMessage(kSource, text);
      waitSeconds(2);
      --tries;
      it->started = 0;  // the same page again, with the same tag
      continue;
    }
    if (tries == 0) {
      postWarningMessage(kSource, "qtree-list-iter failed too often. Giving up.");
    } else if (err == 14716) {
      postWarningMessage(kSource,
                         "qtree-list-iter failed. Volume may be offline or quiesced. Shares on this volume "
                         "will not be cached.");
    }
    setErrorBRISMI(status, it->lastReply, connection);
    return;
  }
}

WSIList* getLocalFSInfoKAPI(Filer* filer, VolumeInfo* volume, const char* qtreeName, BRISMStatus* status) noexcept {
  FSList list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // No volume means an empty list, with the status left as it was.
  if (volume == nullptr) return list.release();
  if (filer == nullptr || filer->clusterMode == 0) {
    LocalFSInfo* root = newLocalFSInfo(nullptr, volume);
    if (root == nullptr) {
      setBRISMStatusMemory(status);
      return nullptr;
    }
    if (!append_or_free<LocalFSInfo, freeLocalFSInfo>(list.get(), root, status)) return nullptr;
  } else if (lists_qtrees(volume)) {
    getLocalFSInfoKAPICModeFromVolume(filer, list.get(), volume, qtreeName, status);
  }
  // Records gathered before a failure are freed with the list, so the caller does not get a
  // partial result.
  if (checkStatus(status) != 0) return nullptr;
  return list.release();
}

}  // extern "C"
