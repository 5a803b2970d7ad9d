// Incremental updates of initiator groups, their mapped LUNs and their
// initiators. Paths and initiator names inside a group compare exactly.
#include "deviceupdate_internal.h"

#include <string.h>

#include "wbembrismi/brism_utils.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

using namespace wbr::core::update;

constexpr const char kNotFound[] = "Device Proccessor: IGroup not found";
constexpr const char kNoMemory[] = "Device Proccessor: Insufficient memory";

bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

// The record of the group of that name, or NULL with "IGroup not found"
// (a name-only placeholder has none).
IGroupInfo* group_record(FilerDevices* tree, const char* name, BRISMStatus* status) {
  DeviceNode* node = find_complete(tree, DEVICE_KIND_IGROUP, name);
  if (node == nullptr) fail(status, kNotFound);
  return node != nullptr ? static_cast<IGroupInfo*>(node->data) : nullptr;
}

// The record's list, made when it has none.
WSIList* list_of(WSIList*& list, BRISMStatus* status) {
  if (list == nullptr) list = WSIList_new();
  if (list == nullptr) fail(status, kNoMemory);
  return list;
}

// The first element equal to text (as key(element) gives it), or NULL.
template <class Key>
void* first_equal(WSIList* list, const char* text, Key&& key) {
  for (WSIList* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p))
    if (same(key(WSIList_getElement(p)), text)) return WSIList_getElement(p);
  return nullptr;
}

const char* mapped_path(void* mapping) { return static_cast<MappedLUN*>(mapping)->lunPath; }
const char* as_text(void* text) { return static_cast<const char*>(text); }

// A copy of text, or NULL with "Insufficient memory".
char* copy_of(const char* text, BRISMStatus* status) {
  char* copy = text != nullptr ? wsistrdup(text) : nullptr;
  if (copy == nullptr) fail(status, kNoMemory);
  return copy;
}

}  // namespace

extern "C" {

void addIGroupDevice(Filer* filer, FilerKAPIInfo* fetched, const void* argument, FilerDevices* tree,
                     BRISMStatus* status) noexcept {
  const char* name = as_name(argument);
  if (!good(status)) return;
  if (cluster_mode(filer)) return add_igroups(filer, tree, name, status);
  DeviceNode* node = addNamedDeviceNode(DEVICE_KIND_IGROUP, name, nullptr, tree, status);
  if (node == nullptr) return;
  // No mapping replies: the new group has no mapped LUNs yet.
  IGroupInfo* group =
      fetched != nullptr ? getIGroupInfoKAPI(filer, fetched->igroups.reply, nullptr, name, status) : nullptr;
  if (group != nullptr)
    resetDeviceNodeData(node, DEVICE_KIND_IGROUP, group->name, group);
  else
    fail(status, "Device Proccessor: Failed to locate igroup while updating cache");
  if (!good(status)) hide(node);
}

void deleteIGroupDevice(Filer*, FilerKAPIInfo*, const void* argument, FilerDevices* tree,
                        BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* node = find(tree, DEVICE_KIND_IGROUP, as_name(argument));
  if (node == nullptr) return fail(status, kNotFound);
  hide(node);
}

// 7-mode groups keep their name (and ID) and change only the element
// name; cluster-mode groups change both.
void renameIGroupName(Filer* filer, const char* name, const char* newName, FilerDevices* tree,
                      BRISMStatus* status) noexcept {
  if (!good(status)) return;
  DeviceNode* node = find_complete(tree, DEVICE_KIND_IGROUP, name);
  if (node == nullptr) return fail(status, kNotFound);
  auto* group = static_cast<IGroupInfo*>(node->data);
  if (group->elementName == nullptr) return fail(status, "Device Proccessor: IGroup Alias is empty");
  if (cluster_mode(filer)) {
    char* copy = copy_of(newName, status);
    if (copy == nullptr) return;
    wsifree(group->name);
    group->name = copy;
    node->ID = copy;
  }
  char* alias = copy_of(newName, status);
  if (alias == nullptr) return;
  wsifree(group->elementName);
  group->elementName = alias;
}

void addLUNToIGroup(Filer*, const char* name, const char* path, FilerDevices* tree, BRISMStatus* status) noexcept {
  if (!good(status)) return;
  IGroupInfo* group = group_record(tree, name, status);
  if (group == nullptr || list_of(group->mappedLUNs, status) == nullptr) return;
  if (first_equal(group->mappedLUNs, path, mapped_path) != nullptr) return;
  MappedLUN* mapping = newMappedLUN(path, -1, group->name);
  if (mapping == nullptr || !WSIList_append(group->mappedLUNs, mapping)) {
    freeMappedLUN(mapping);
    fail(status, kNoMemory);
  }
}

void removeLUNFromIGroup(Filer*, const char* name, const char* path, FilerDevices* tree,
                         BRISMStatus* status) noexcept {
  if (!good(status)) return;
  IGroupInfo* group = group_record(tree, name, status);
  if (group == nullptr) return;
  if (group->mappedLUNs == nullptr || WSIList_isEmpty(group->mappedLUNs))
    return fail(status, "Device Proccessor: Mapped LUN list empty");
  if (void* mapping = first_equal(group->mappedLUNs, path, mapped_path))
    freeMappedLUN(static_cast<MappedLUN*>(WSIList_remove(group->mappedLUNs, mapping)));
}

// No duplicate check: the same initiator added twice is listed twice.
void addInitToIGroup(Filer*, const char* name, const char* initiator, FilerDevices* tree,
                     BRISMStatus* status) noexcept {
  if (!good(status)) return;
  IGroupInfo* group = group_record(tree, name, status);
  if (group == nullptr || list_of(group->initiators, status) == nullptr) return;
  char* copy = copy_of(initiator, status);
  if (copy != nullptr && !WSIList_append(group->initiators, copy)) {
    wsifree(copy);
    fail(status, kNoMemory);
  }
}

void removeInitFromIGroup(Filer*, const char* name, const char* initiator, FilerDevices* tree,
                          BRISMStatus* status) noexcept {
  if (!good(status)) return;
  IGroupInfo* group = group_record(tree, name, status);
  if (group == nullptr) return;
  if (group->initiators == nullptr || WSIList_isEmpty(group->initiators))
    return fail(status, "Device Proccessor: Initiator list empty");
  if (void* text = first_equal(group->initiators, initiator, as_text)) wsifree(WSIList_remove(group->initiators, text));
}

}  // extern "C"
