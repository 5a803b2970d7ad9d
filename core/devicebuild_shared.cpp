// The local-file-system and share levels of both builds (the share
// updates of the cache use the second too).
#include "devicebuild_internal.h"
#include "devicebuild_steps_internal.h"
#include "kapiblaster_internal.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbr/owner.h"

namespace {

using namespace wbr::core::build;

// The local-file-system fan-out's own worker limit, whatever the setting.
constexpr uint16_t kDirThreads = 10;

// The detach wants a free function for the holders it moves.
void free_holder(void *holder) noexcept { freeKAPIResultHolder(static_cast<KAPIResultHolder *>(holder)); }

}  // namespace

extern "C" {

const char *toKeyVolumeData(void *holder) noexcept {
  return holder != nullptr ? static_cast<KAPIResultHolder *>(holder)->name : nullptr;
}

void buildDirLevel(Filer *filer, FilerDevices *tree, KAPIContinueFn cont, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  DeviceNodeList *volumes = kind_list(tree, DEVICE_KIND_VOLUME);
  // The workers read the volume records; the tree is changed only after
  // the fan-out has finished.
  wbr::Owner<WSIList, KAPIBlast_free> holders(
      KAPIBlast_volumeData(filer, nullptr, volumes, kDirThreads, cont, status));
  if (!holders || !good(status)) return;
  each_node(volumes, status, [&](DeviceNode *volume) {
    if (!complete(volume, DEVICE_KIND_VOLUME)) return;
    const char *name = static_cast<VolumeInfo *>(volume->data)->name;
    wbr::Owner<WSIList, KAPIBlast_free> matched(
        detachMatchedObjectsFromList(holders.get(), name, toKeyVolumeData, free_holder));
    if (!matched) {
      if (name != nullptr) setBRISMStatus(status, 0, kNoMemory);
      return;
    }
    auto *first = static_cast<KAPIResultHolder *>(WSIList_getFirstElement(matched.get(), 0, nullptr));
    if (first == nullptr) return;
    RecordList<LocalFSInfo, freeLocalFSInfo> systems(first->localFS);  // the holder gives it up
    first->localFS = nullptr;
    add_all(systems, DEVICE_KIND_LOCALFS, volume, tree, status, [](LocalFSInfo *fs) { return fs->absolutePath; });
  });
}

void buildShareTree(Filer *filer, FilerDevices *tree, const ShareInfoFilter *filter, BRISMStatus *status) noexcept {
  if (tree == nullptr || !good(status)) return;
  RecordList<ShareInfo, freeShareInfo> shares(getShareInfosKAPI(filer, filter, tree, status));
  if (shares.list == nullptr || !good(status)) return;
  // Without a root volume name the membership test would read it from the
  // cache, whose lock a share update already holds: no root volume then.
  const char *root = tree->rootVolumeName != nullptr ? tree->rootVolumeName : "";
  each_node(kind_list(tree, DEVICE_KIND_LOCALFS), status, [&](DeviceNode *dir) {
    if (!complete(dir, DEVICE_KIND_LOCALFS) || !complete(dir->owner, DEVICE_KIND_VOLUME)) return;
    auto *fs = static_cast<LocalFSInfo *>(dir->data);
    auto *volume = static_cast<VolumeInfo *>(dir->owner->data);
    WSIListNode *p = WSIList_getFirst(shares.list);
    while (p != nullptr && good(status)) {
      auto *share = static_cast<ShareInfo *>(WSIList_getElement(p));
      const int inside = isShareInFileSystem(share, fs, filer, root, status);
      if (inside != 1 || !good(status) || passesCModeShareFilter(filer, share, volume) != 1) {
        p = WSIList_getNext(p);
        continue;
      }
      WSIList_removeIter(&p);  // the share leaves the list, placed or not
      if (addCompleteDeviceNode(DEVICE_KIND_SHARE, share->name, dir, share, tree, status) == nullptr)
        freeShareInfo(share);
      p = WSIList_getNext(p);
    }
  });
}

}  // extern "C"
