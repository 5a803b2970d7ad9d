// Local file systems from the cache: the filtered query, its default
// entries, and the lookups of one file system's paths.
#include <cstring>

#include "dirinfo_internal.h"
#include "records_internal.h"
#include "reply_walk_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/shareinfo.h"

namespace {

using wbr::inv::kapi::append_or_free;
using wbr::inv::kapi::Text;

constexpr const char* kSource = "DirInfo:";

// Gives the list owner a release function that frees the records along with the list, so an early
// return loses none.
void free_fs_list(WSIList* list) noexcept { WSIList_free(list, wbr::inv::free_as<LocalFSInfo, freeLocalFSInfo>); }
using FSList = wbr::Owner<WSIList, free_fs_list>;
using Share = wbr::Owner<ShareInfo, freeShareInfo>;

bool append_default(WSIList* list, int fixtor, BRISMStatus* status) noexcept {
  LocalFSInfo* fs = createDefaultLocalFSInfo(fixtor);
  if (fs == nullptr) {
    setBRISMStatusMemory(status);
    return false;
  }
  return append_or_free<LocalFSInfo, freeLocalFSInfo>(list, fs, status);
}

// The filter's tests of one cached file system, its volume and, when the
// tree has one above the volume, its aggregate.
bool passes(const LocalFSInfoFilter& f, const LocalFSInfo* fs, const VolumeInfo* volume,
            const AggregateInfo* aggregate) noexcept {
  if (passesStringFilter(f.absolutePath, fs->absolutePath) != 1 || passesStringFilter(f.qtreeName, fs->qtreeName) != 1)
    return false;
  if (passesStringFilter(f.volumeName, volume->name) != 1 || passesStringFilter(f.volumeUUID, volume->uuid) != 1)
    return false;
  // Each selector has a value that switches its test off: BRISM_VOLUME_ANY for the type and 2 for
  // fixtor, where 0 and 1 must equal the volume's flag.
  if (f.volumeTypeSelector != BRISM_VOLUME_ANY && f.volumeTypeSelector != volume->volumeType) return false;
  if (f.fixtorSelector != 2 && f.fixtorSelector != volume->isFixtor) return false;
  // Without an aggregate above the volume, the aggregate filters are not applied and the file
  // system passes.
  if (aggregate == nullptr) return true;
  return passesStringFilter(f.aggregateName, aggregate->name) == 1 &&
         passesStringFilter(f.aggregateUUID, aggregate->uuid) == 1;
}

// The data of a node's complete owner; NULL without an owner, and NULL with
// *placeholder set when the owner is a name-only node.
template <class T>
const T* owner_data(const DeviceNode* node, bool* placeholder, int32_t* warned) noexcept {
  DeviceNode* owner = node != nullptr ? node->owner : nullptr;
  if (owner == nullptr) return nullptr;
  if (checkNodeIsString(owner, warned, kSource) == 1) {
    *placeholder = true;
    return nullptr;
  }
  // The cast is unchecked: the caller must ask for the type that belongs to this level of the
  // tree.
  return static_cast<const T*>(owner->data);
}

// Appends copies of the matching records to list. The caller must hold the cache entry throughout,
// because the nodes and their owners are read directly from it.
void walk_cache(CachedFiler* entry, const LocalFSInfoFilter& filter, WSIList* list, BRISMStatus* status) noexcept {
  int32_t warned = 0;
  DeviceNodeList* nodes = FilerCache_getCurrentDevices(DEVICE_KIND_LOCALFS, entry);
  // The status is part of the loop condition, so a failed append ends the walk.
  for (WSIList* at = DeviceNodeList_getFirst(nodes); at != nullptr && checkStatus(status) == 0;
       at = DeviceNodeList_getNext(nodes, at)) {
    DeviceNode* node = DeviceNodeList_getElement(at);
    if (node == nullptr || checkNodeIsString(node, &warned, kSource) == 1 || node->data == nullptr) continue;
    bool placeholder = false;
    const VolumeInfo* volume = owner_data<VolumeInfo>(node, &placeholder, &warned);
    // The aggregate sits two levels above the file system, as the owner of the volume's node. A
    // volume that was found proves that node->owner is not NULL.
    const AggregateInfo* aggregate = volume != nullptr ? owner_data<AggregateInfo>(node->owner, &placeholder, &warned)
                                                       : nullptr;
    // With a name-only owner the filters have no data to test, so the file system is skipped. A
    // missing volume also skips it, but a missing aggregate does not.
    if (placeholder || volume == nullptr) continue;
    const auto* fs = static_cast<const LocalFSInfo*>(node->data);
    if (!passes(filter, fs, volume, aggregate)) continue;
    LocalFSInfo* copy = copyLocalFSInfo(fs);
    // A list that silently lost a record would pass for a whole one.
    if (copy == nullptr) {
      setBRISMStatusMemory(status);
      return;
    }
    append_or_free<LocalFSInfo, freeLocalFSInfo>(list, copy, status);
  }
}

// The file system with that ID, looked up with a status of its own.
wbr::Owner<LocalFSInfo, freeLocalFSInfo> lookup(Filer* filer, const char* localFSName) noexcept {
  // Errors stay in the local status, so callers get an empty owner for a failure and for no match
  // alike.
  LocalFSInfoFilter filter{};
  filter.localFSName = localFSName;
  // The zero-filled filter would mean "no fixtor volumes" here, so 2 is set to accept both kinds.
  filter.fixtorSelector = 2;
  filter.volumeTypeSelector = BRISM_VOLUME_ANY;
  BRISMStatus status = BRISM_STATUS_INIT;
  wbr::Owner<LocalFSInfo, freeLocalFSInfo> fs(localFSName != nullptr ? findLocalFSInfo(filer, &status, &filter)
                                                                    : nullptr);
  clearBRISMStatus(&status);
  return fs;
}

}  // namespace

void createDefaultLocalFSInfos(WSIList* list, const LocalFSInfoFilter* filter, BRISMStatus* status) noexcept {
  const int32_t selector = filter != nullptr ? filter->fixtorSelector : 2;
  // Selector 1 gives the fixtor entry, 0 the other one, and 2 both in this order. If the first
  // append fails, the second is not tried.
  if ((selector == 1 || selector == 2) && !append_default(list, 1, status)) return;
  if (selector == 0 || selector == 2) append_default(list, 0, status);
}

// The filter must not be NULL. Asking for defaults only never touches the cache; otherwise the
// entry is held just for the walk.
WSIList* getLocalFSInfoHelper(Filer* filer, BRISMStatus* status, const LocalFSInfoFilter* filter) noexcept {
  FSList list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if (filter->defaultsOnly != 0) {
    createDefaultLocalFSInfos(list.get(), filter, status);
  } else if (CachedFiler* entry = FilerCache_lockEntry(filer, status)) {
    walk_cache(entry, *filter, list.get(), status);
    // Released before the status is looked at, so a failed walk gives the entry back too.
    FilerCache_releaseEntry(filer);
  }
  if (checkStatus(status) != 0) return nullptr;
  return list.release();
}

extern "C" {

// Turns the ID into volume and qtree filters, looks up the share if one is named, runs the cached
// query, then drops file systems that do not hold the share. The caller's filter is not modified,
// as the changes go into a local copy.
WSIList* getLocalFSInfo(Filer* filer, BRISMStatus* status, const LocalFSInfoFilter* filter) noexcept {
  LocalFSInfoFilter f{};
  if (filter != nullptr) {
    f = *filter;
  } else {
    f.fixtorSelector = 2;
    f.volumeTypeSelector = BRISM_VOLUME_ANY;
  }
  // decodeLocalFSName writes into its input, so it gets a private copy. That copy must live until
  // the query is done, because the filter's uuid and qtree point into it.
  Text name(filter != nullptr && filter->localFSName != nullptr ? wsistrdup(filter->localFSName) : nullptr);
  if (f.localFSName != nullptr) {
    if (!name) {
      setBRISMStatusMemory(status);
      return nullptr;
    }
    char* uuid = nullptr;
    char* qtree = nullptr;
    decodeLocalFSName(name.get(), &uuid, &qtree);
    // The parts of the ID replace any volumeUUID and qtreeName the caller had set.
    f.volumeUUID = uuid;
    f.qtreeName = qtree;
  }
  Share share;
  if (f.shareName != nullptr) {
    ShareInfoFilter byName{};
    byName.type = BRISM_SHARE_ANY;
    byName.shareName = f.shareName;
    share.reset(findShareInfo(filer, &byName, status));
    if (checkStatus(status) != 0) return nullptr;
  }
  FSList list(getLocalFSInfoHelper(filer, status, &f));
  if (!list) return nullptr;
  if (share) {
    WSIListNode* at = WSIList_getFirst(list.get());
    while (at != nullptr && checkStatus(status) == 0) {
      // Fetched before the node is removed, since removal does not free the record and
      // freeLocalFSInfo still needs it.
      auto* fs = static_cast<LocalFSInfo*>(WSIList_getElement(at));
      if (isShareInFileSystem(share.get(), fs, filer, nullptr, status) != 1) {
        WSIList_removeIter(&at);
        freeLocalFSInfo(fs);
      }
      at = WSIList_getNext(at);
    }
  }
  // The share test can fail midway; the partly filtered list is then freed instead of returned.
  if (checkStatus(status) != 0) return nullptr;
  return list.release();
}

// Returns the first match, owned by the caller, and frees any others with the list. NULL can mean
// no match or a failure, and only the status tells which.
LocalFSInfo* findLocalFSInfo(Filer* filer, BRISMStatus* status, const LocalFSInfoFilter* filter) noexcept {
  FSList list(getLocalFSInfo(filer, status, filter));
  WSIListNode* first = WSIList_getFirst(list.get());
  return first != nullptr ? static_cast<LocalFSInfo*>(WSIList_removeIter(&first)) : nullptr;
}

char* getRootNameFromLocalFSName(Filer* filer, const char* localFSName) noexcept {
  auto fs = lookup(filer, localFSName);
  // The path is duplicated because fs is freed on return; the caller owns the new string.
  return fs && fs->absolutePath != nullptr ? wsistrdup(fs->absolutePath) : nullptr;
}

char* getJunctionPathFromLocalFSName(Filer* filer, const char* localFSName) noexcept {
  auto fs = lookup(filer, localFSName);
  return fs && fs->junctionPath != nullptr ? wsistrdup(fs->junctionPath) : nullptr;
}

}  // extern "C"
