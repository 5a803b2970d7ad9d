// Readers of the cached shares, with the two fixed placeholder shares.
#include <cstring>

#include "igroupinfo_kapi_internal.h"
#include "records_internal.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

// Answers share queries from the device cache. getShareInfo settles the filter, makes an empty
// owned list and fills it either with the two fixed placeholder records or, through
// getShareInfoHelper, with copies of the matching cached shares. The helper resolves the filter's
// local file system to a volume and qtree before it locks the cache entry, then walks the share
// nodes and lets passes judge those that hold records. findShareInfo runs the same query and
// detaches the first element for its caller.
void free_shares(WSIList* shares) noexcept { WSIList_free(shares, wbr::inv::free_as<ShareInfo, freeShareInfo>); }
using Shares = wbr::Owner<WSIList, free_shares>;
using FS = wbr::Owner<LocalFSInfo, freeLocalFSInfo>;

// What the filter's local file system pins: its volume and qtree.
struct Place {
  // Both members are borrowed from the LocalFSInfo that getShareInfoHelper holds in fs, so they
  // are valid only while fs lives. They stay NULL when the filter names no local file system.
  const char* volume = nullptr;
  const char* qtree = nullptr;
};

bool passes(const ShareInfo* share, const DeviceNode* node, const ShareInfoFilter& f, const Place& place) noexcept {
  if (passesStringFilterWithCase(f.shareName, share->name) != 1 ||
      passesStringFilterWithCase(f.path, share->path) != 1)
    return false;
  // Only the opposite protocol is turned away: a CIFS filter drops NFS shares and the reverse,
  // while a share of neither type gets through.
  if ((f.type == BRISM_SHARE_CIFS && share->type == BRISM_SHARE_NFS) ||
      (f.type == BRISM_SHARE_NFS && share->type == BRISM_SHARE_CIFS))
    return false;
  if (sharePassesUsernameFilter(share, f.aclUser, f.aclDomain) != 1) return false;
  const DeviceNode* owner = node->owner;
  // Volume and qtree are read from the owner node, so a share without a usable local file system
  // owner is dropped even when the filter names no volume.
  if (owner == nullptr || owner->type != DEVICE_KIND_LOCALFS || owner->data == nullptr) return false;
  const auto* fs = static_cast<const LocalFSInfo*>(owner->data);
  const VolumeInfo* volume = fs->volume;
  return passesStringFilterWithCase(place.volume, volume != nullptr ? volume->name : nullptr) == 1 &&
         passesStringFilterWithCase(f.volumeUUID, volume != nullptr ? volume->uuid : nullptr) == 1 &&
         passesStringFilterWithCase(place.qtree, fs->qtreeName) == 1;
}

void getShareInfoHelper(Filer* filer, const ShareInfoFilter& f, WSIList* shares, BRISMStatus* status) noexcept {
  FS fs;
  Place place;
  if (f.localFSName != nullptr) {
    LocalFSInfoFilter lf{};
    lf.localFSName = f.localFSName;
    lf.fixtorSelector = 2;
    lf.volumeTypeSelector = BRISM_VOLUME_ANY;
    fs.reset(findLocalFSInfo(filer, status, &lf));
    // A file system that is not found, or has no volume, leaves the list empty; returning here
    // comes before the lock, so there is nothing to release.
    if (!fs || fs->volume == nullptr) return;
    place.volume = fs->volume->name;
    place.qtree = fs->qtreeName;
  }
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return;
  DeviceNodeList* nodes = FilerCache_getCurrentDevices(DEVICE_KIND_SHARE, entry);
  int32_t warned = 0;
  for (WSIList* at = DeviceNodeList_getFirst(nodes); at != nullptr; at = DeviceNodeList_getNext(nodes, at)) {
    DeviceNode* node = DeviceNodeList_getElement(at);
    // A node may hold a plain string in place of a record. The casts below and in passes rely on
    // both the node and its owner having been tested.
    if (node == nullptr || node->data == nullptr || checkNodeIsString(node, &warned, "ShareInfo:") == 1) continue;
    if (node->owner != nullptr && checkNodeIsString(node->owner, &warned, "ShareInfo:") == 1) continue;
    const auto* share = static_cast<const ShareInfo*>(node->data);
    if (!passes(share, node, f, place)) continue;
    ShareInfo* copy = copyShareInfo(share);
    // A copy that cannot be made is no share to leave out quietly.
    if (copy == nullptr || WSIList_append(shares, copy) == 0) {
      freeShareInfo(copy);
      setBRISMStatusMemory(status);
      break;
    }
  }
  // The break above lands here too, so the entry is released on each path that locked it.
  FilerCache_releaseEntry(filer);
}

}  // namespace

extern "C" {

WSIList* getShareInfo(Filer* filer, const ShareInfoFilter* filter, BRISMStatus* status) noexcept {
  if (filer == nullptr) return nullptr;
  ShareInfoFilter f{};
  // These defaults count only without a caller's filter; a given filter replaces the whole struct,
  // type included.
  f.type = BRISM_SHARE_ANY;
  if (filter != nullptr) f = *filter;
  Shares shares(WSIList_new());
  if (!shares) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // The cache is not read here: BRISM_SHARE_ANY yields both records, CIFS first, and a single
  // protocol yields just its own.
  if (f.placeholder == 1) {
    if ((f.type != BRISM_SHARE_NFS && addShare(BRISM_SHARE_CIFS, "/", "static", shares.get()) != 1) ||
        (f.type != BRISM_SHARE_CIFS && addShare(BRISM_SHARE_NFS, "/", "/", shares.get()) != 1)) {
      setBRISMStatusMemory(status);
      return nullptr;
    }
    return shares.release();
  }
  getShareInfoHelper(filer, f, shares.get(), status);
  if (checkStatus(status)) return nullptr;
  return shares.release();
}

ShareInfo* findShareInfo(Filer* filer, const ShareInfoFilter* filter, BRISMStatus* status) noexcept {
  Shares shares(getShareInfo(filer, filter, status));
  WSIListNode* first = WSIList_getFirst(shares.get());
  return static_cast<ShareInfo*>(WSIList_removeIter(&first));
}

}  // extern "C"
