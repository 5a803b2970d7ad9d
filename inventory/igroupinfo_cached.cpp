// Readers of the cached initiator groups and their filter.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "igroupinfo_internal.h"
#include "records_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"

namespace {

// Answers reads of the cached initiator groups with deep copies that the caller owns.
// getIGroupInfo walks the filer's cache nodes between FilerCache_lockEntry and
// FilerCache_releaseEntry and copies the groups that groupPassesFilter accepts. findIGroupInfo
// keeps only the first of them, and getIGroupNameFromUUID reduces that one to its name. In the
// protocol test, a group of type "mixed" passes whatever protocol is asked for.
int passesProtocolFilter(const char* protocol, const char* type) noexcept {
  return passesStringFilter(protocol, type) == 1 || (type != nullptr && strcasecmp(type, "mixed") == 0);
}

// Paths are compared exactly, case included; elements without a path are skipped.
bool has_mapped_path(const IGroupInfo* group, const char* path) noexcept {
  for (WSIListNode* n = WSIList_getFirst(group->mappedLUNs); n != nullptr; n = WSIList_getNext(n)) {
    auto* m = static_cast<const MappedLUN*>(WSIList_getElement(n));
    if (m != nullptr && m->lunPath != nullptr && std::strcmp(m->lunPath, path) == 0) return true;
  }
  return false;
}

bool has_initiator(const IGroupInfo* group, const char* name) noexcept {
  for (WSIListNode* n = WSIList_getFirst(group->initiators); n != nullptr; n = WSIList_getNext(n)) {
    auto* text = static_cast<const char*>(WSIList_getElement(n));
    if (text != nullptr && std::strcmp(text, name) == 0) return true;
  }
  return false;
}

void free_group(void* group) noexcept { freeIGroup(static_cast<IGroupInfo*>(group)); }

}  // namespace

// The tests are joined by AND, and a NULL path or initiator filter skips its test. The last test
// applies even with an empty filter: a group without initiators never passes.
int groupPassesFilter(const IGroupInfo* group, const IGroupInfoFilter& f) noexcept {
  return passesStringFilter(f.igroupName, group->name) == 1 &&
         (group->uuid == nullptr || passesStringFilter(f.igroupUUID, group->uuid) == 1) &&
         passesProtocolFilter(f.protocolType, group->type) && passesOSFilter(f.osType, group->osType) == 1 &&
         (f.mappedLunPath == nullptr || has_mapped_path(group, f.mappedLunPath)) &&
         (f.initiatorName == nullptr || has_initiator(group, f.initiatorName)) &&
         WSIList_isEmpty(group->initiators) == 0;
}

extern "C" {

// A group whose OS type is "default", in any case, passes every OS filter: "linux" accepts both
// "linux" and "Default".
int passesOSFilter(const char* osFilter, const char* groupOSType) noexcept {
  return passesStringFilter(osFilter, groupOSType) == 1 ||
         (groupOSType != nullptr && strcasecmp(groupOSType, "default") == 0);
}

// The filter keeps the pointer, not a copy, so text must outlive it.
void populateGroupNameOrUUIDFilter(Filer* filer, IGroupInfoFilter* filter, const char* text) noexcept {
  if (filer == nullptr || filter == nullptr) return;
  if (filer->clusterMode != 0)
    filter->igroupUUID = text;
  else
    filter->igroupName = text;
}

WSIList* getIGroupInfo(Filer* filer, const IGroupInfoFilter* filter, BRISMStatus* status) noexcept {
  const IGroupInfoFilter f = filter != nullptr ? *filter : IGroupInfoFilter{};
  // Made before the lock is taken, so this failure can return without releasing an entry.
  wbr::Owner<WSIList, freeIGroupInfo> groups(WSIList_new());
  if (!groups) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return nullptr;
  DeviceNodeList* nodes = FilerCache_getCurrentDevices(DEVICE_KIND_IGROUP, entry);
  int32_t warned = 0;
  for (WSIList* at = DeviceNodeList_getFirst(nodes); at != nullptr; at = DeviceNodeList_getNext(nodes, at)) {
    DeviceNode* node = DeviceNodeList_getElement(at);
    // Nodes that hold only a string or no data carry no record to test.
    if (node == nullptr || checkNodeIsString(node, &warned, "IGroupInfo:") == 1 || node->data == nullptr) continue;
    const auto* group = static_cast<const IGroupInfo*>(node->data);
    if (groupPassesFilter(group, f) != 1) continue;
    IGroupInfo* copy = copyIGroupInfo(group);
    if (copy == nullptr || WSIList_append(groups.get(), copy) == 0) {
      // Reached with a NULL copy or with one the list did not take; freeIGroup accepts both. The
      // break, unlike a return, still reaches the release below.
      freeIGroup(copy);
      setBRISMStatusMemory(status);
      break;
    }
    // A name filter is satisfied by one group, so the walk ends at the first match.
    if (f.igroupName != nullptr) break;
  }
  FilerCache_releaseEntry(filer);
  // On failure the Owner frees the copies gathered so far, so no partial list is returned.
  if (checkStatus(status)) return nullptr;
  return groups.release();
}

IGroupInfo* findIGroupInfo(Filer* filer, const IGroupInfoFilter* filter, BRISMStatus* status) noexcept {
  WSIList* groups = getIGroupInfo(filer, filter, status);
  WSIListNode* first = WSIList_getFirst(groups);
  // Taken out of the list first, so that freeing the list spares the group now owned by the
  // caller.
  auto* group = static_cast<IGroupInfo*>(WSIList_removeIter(&first));
  WSIList_free(groups, free_group);
  return group;
}

char* getIGroupNameFromUUID(Filer* filer, const char* uuid, const char* text, BRISMStatus* status) noexcept {
  IGroupInfoFilter filter{};
  filter.igroupUUID = uuid;
  wbr::Owner<IGroupInfo, freeIGroup> group(findIGroupInfo(filer, &filter, status));
  if (checkStatus(status)) return nullptr;
  // The read succeeded but no group passed, which is reported here as a failure of its own.
  if (!group) {
    char message[512];
    std::snprintf(message, sizeof message, "%s : SPC not present in the cache.", text != nullptr ? text : "");
    setBRISMStatus(status, 0, message);
    return nullptr;
  }
  // The record is freed on return, so the name has to be copied out.
  char* name = wsistrdup(group->name);
  if (name == nullptr) setBRISMStatusMemory(status);
  return name;
}

}  // extern "C"
