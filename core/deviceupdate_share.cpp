// Incremental updates of shares, local file systems and quotas.
#include "deviceupdate_internal.h"

#include <limits>

#include "wbembrismi/brism_utils.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

using namespace wbr::core::update;

// Adapts freeLocalFSInfo to the untyped element callback that WSIList_free takes.
void free_fs(void* fs) noexcept { freeLocalFSInfo(static_cast<LocalFSInfo*>(fs)); }
// Serves as the deleter of the owning list in addDirDevice. It frees the list with the records
// still in it, so a record taken out beforehand needs an owner of its own.
void free_fs_list(WSIList* list) noexcept { WSIList_free(list, free_fs); }

const ShareInfoFilter* as_filter(const void* argument) { return static_cast<const ShareInfoFilter*>(argument); }

// The first visible volume node with a record of that name (ignoring case).
VolumeInfo* volume_named(FilerDevices* tree, const char* name) {
  DeviceNodeList* volumes = tree->lists[DEVICE_KIND_VOLUME];
  for (WSIList* p = DeviceNodeList_getFirst(volumes); p != nullptr; p = DeviceNodeList_getNext(volumes, p)) {
    DeviceNode* node = DeviceNodeList_getElement(p);
    // The data pointer is cast only when the node's type says it is a volume; a node of another
    // type counts as having no record and is skipped.
    auto* volume = node->type == DEVICE_KIND_VOLUME ? static_cast<VolumeInfo*>(node->data) : nullptr;
    if (volume != nullptr && strCompare(volume->name, name) == 0) return volume;
  }
  return nullptr;
}

// The limit is tested as max - b, which cannot wrap, instead of a + b, which can. With a = max - 1
// and b = 5, a is above max - 5 and the result is max rather than 3.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

extern "C" {

// ---- Shares ----

// No duplicate check: a share already cached is placed again.
void addShareDevice(Filer* filer, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                    BRISMStatus* status) noexcept {
  // A null argument means there is no filter to place by, so nothing is added and the status stays
  // as it was.
  if (!good(status) || argument == nullptr) return;
  place_shares(filer, tree, as_filter(argument), status);
}

void deleteShareDevice(Filer*, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                       BRISMStatus* status) noexcept {
  if (!good(status)) return;
  hide(find(tree, DEVICE_KIND_SHARE, as_name(argument)));
}

// Both halves run whatever the other did; the outcome is always success.
void updateShareDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                       BRISMStatus* status) noexcept {
  // The argument is a whole filter here, while deleteShareDevice reads its argument as a bare
  // name. That is why the delete gets filter->shareName and the add gets the filter itself.
  const ShareInfoFilter* filter = as_filter(argument);
  if (!good(status) || filter == nullptr) return;
  deleteShareDevice(filer, fetched, filter->shareName, tree, status);
  // addShareDevice returns at once on a failed status, so an error left by the delete would keep
  // the share from being placed again.
  clearBRISMStatus(status);
  addShareDevice(filer, fetched, filter, tree, status);
  clearBRISMStatus(status);
}

// ---- Local file systems ----

void addDirDevice(Filer* filer, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                  BRISMStatus* status) noexcept {
  const char* path = as_name(argument);
  if (!good(status)) return;
  char* volumeText = nullptr;
  char* rest = nullptr;
  if (!decodeVolDirName(path, &volumeText, &rest)) return setBRISMStatusMemory(status);
  wbr::CText volumeName(volumeText), qtree(rest);
  // The volume's data is handed on as a VolumeInfo below, so the volume must already be in the
  // tree with its record. If it is not, nothing is added and the status stays good.
  DeviceNode* volume = find_complete(tree, DEVICE_KIND_VOLUME, volumeName.get());
  if (volume == nullptr) return;
  // The node enters the tree under the requested path before anything is fetched. From here on, a
  // way out that does not fill it has to hide it again.
  DeviceNode* node = addNamedDeviceNode(DEVICE_KIND_LOCALFS, path, volume, tree, status);
  if (node == nullptr) return;
  wbr::Owner<WSIList, free_fs_list> found(
      getLocalFSInfoKAPI(filer, static_cast<VolumeInfo*>(volume->data), qtree.get(), status));
  if (good(status)) {
    // The first record leaves the list and belongs to this function: it is either freed as a
    // duplicate or handed to the node. Further records stay in the list and go with it.
    auto* fs = static_cast<LocalFSInfo*>(WSIList_remove(found.get(), WSIList_getFirstElement(found.get(), 0, nullptr)));
    if (fs == nullptr) {
      // An empty result is an error even though the fetch itself succeeded. The failed status then
      // makes the last check hide the new node.
      fail(status, "Device Proccessor: Failed to locate directory while updating cache");
    } else if (DeviceNode* cached = find(tree, DEVICE_KIND_LOCALFS, fs->absolutePath);
               cached != nullptr && cached != node) {
      // Already cached (a 7-mode qtree path reads as its volume's root):
      // one node is enough.
      freeLocalFSInfo(fs);
      // The status is still good on this path, so the check at the end would not hide the node; it
      // has to happen here, before the return.
      hide(node);
      return;
    } else {
      // The node was added under the caller's path and now takes the path the filer reported. The
      // duplicate search above looks for that same text.
      resetDeviceNodeData(node, DEVICE_KIND_LOCALFS, fs->absolutePath, fs);
    }
  }
  // Catches both a failed fetch and an empty result, so no node without a record stays visible.
  if (!good(status)) hide(node);
}

void deleteDirDevice(Filer*, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                     BRISMStatus* status) noexcept {
  if (!good(status)) return;
  hide(find(tree, DEVICE_KIND_LOCALFS, as_name(argument)));
}

// ---- Quotas ----

void addQuotaDevice(Filer* filer, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                    BRISMStatus* status) noexcept {
  if (!good(status) || argument == nullptr) return;
  add_quotas(filer, tree, as_name(argument), status);
}

// The whole limit goes back to the volume, whatever was used of it.
void deleteQuotaDevice(Filer*, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                       BRISMStatus* status) noexcept {
  if (!good(status)) return;
  // The record's volume name and limit are read below, so a node that find_complete does not
  // return is left alone, with the status good.
  DeviceNode* node = find_complete(tree, DEVICE_KIND_QUOTA, as_name(argument));
  if (node == nullptr) return;
  auto* quota = static_cast<QuotaInfo*>(node->data);
  if (VolumeInfo* volume = volume_named(tree, quota->volume)) {
    uint64_t limit = strToUINT64Safe(quota->diskLimit, 1024, status);
    // This changes the cached volume record in place. When the limit text cannot be converted, the
    // free size stays as it was and the error remains in the status.
    if (good(status)) volume->sizeAvailable = saturating_add(volume->sizeAvailable, limit);
  }
  // The quota is hidden even when its volume is unknown or its limit did not convert. It comes
  // last because quota points at this node's record.
  hide(node);
}

// Both halves run whatever the other did; the outcome is always success.
void modifyQuotaDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                       BRISMStatus* status) noexcept {
  if (!good(status)) return;
  // The delete takes the limit to give back from the cached record, so it has to run before the
  // add brings in new quota data.
  deleteQuotaDevice(filer, fetched, argument, tree, status);
  // Without this, a limit that failed to convert in the delete would make addQuotaDevice return
  // without adding anything.
  clearBRISMStatus(status);
  addQuotaDevice(filer, fetched, argument, tree, status);
  clearBRISMStatus(status);
}

}  // extern "C"
