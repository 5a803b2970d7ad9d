// Initiator groups of 7-mode replies, and the direct reads of a storage
// system's iSCSI node and LUN mappings.
#include <cstring>

#include "igroupinfo_internal.h"
#include "igroupinfo_kapi_internal.h"
#include "records_internal.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/kapiblaster.h"
#include "wbembrismi/services.h"

using namespace wbr::inv::kapi;

namespace {

using Group = wbr::Owner<IGroupInfo, freeIGroup>;

// Used for the group list of a reply and for the mapping list of each LUN holder.
constexpr const char* kNoIterator = "IGroupInfo: Iterator creation failed";
// Also reported when an initiator has no name or its name cannot be copied.
constexpr const char* kInitiators = "IGroupInfo:Failed to create initiators iterator.";

VqServerInfo* connection_of(Filer* filer) noexcept { return filer != nullptr ? filer->connection : nullptr; }

// The registry's element name of the group, else a copy of its name. NULL
// with the status failed when the request cannot be built or memory runs out.
char* group_element_name(Filer* filer, const char* name, BRISMStatus* status) noexcept {
  // One registry request is sent for each group built, and only a request that cannot be made
  // counts as a failure.
  Elem request(createElement("registry-get"));
  if (!request) {
    setBRISMStatus(status, 0, "IGroupInfo: registry-get api creation failed.");
    return nullptr;
  }
  // The group's name completes the key: for "ig1" it is "state.igroup.elementname.ig1".
  Text key(wbr::inv::concat({"state.igroup.elementname.", name}));
  if (!key || addStringElement(request.get(), "registry-key", key.get()) == nullptr) {
    setBRISMStatus(status, 0, "IGroupInfo: Failed to add registry-key parameter.");
    return nullptr;
  }
  Elem reply = send(connection_of(filer), request.get());
  // A failed reply or a missing value is no error; the group's own name is used and the status
  // stays as it was. The value belongs to the reply, so it is copied while the reply is still
  // held.
  const char* value = passed(reply.get()) ? getStringElement(reply.get(), "registry-value") : nullptr;
  char* copy = wsistrdup(value != nullptr ? value : name);
  if (copy == nullptr) setBRISMStatusMemory(status);
  return copy;
}

// The "initiator-name" of every child of the entry's "initiators" (none
// without the list) into a new list.
WSIList* initiator_names(vq_elem* entry, BRISMStatus* status) noexcept {
  // Until release, the Owner frees the list together with the names already in it.
  wbr::Owner<WSIList, wbr::inv::free_text_list> names(WSIList_new());
  if (!names) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  vq_elem* list = getChildElement(entry, "initiators");
  // The result is an empty list rather than NULL, so callers can take NULL to mean failure.
  if (list == nullptr) return names.release();
  Iter it(createIterator(list));
  if (!it) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  while (vq_elem* initiator = getNextElement(it.get())) {
    const char* name = getStringElement(initiator, "initiator-name");
    // A NULL copy stands for a missing name as well as for a failed duplicate; either one drops
    // the whole list.
    char* copy = name != nullptr ? wsistrdup(name) : nullptr;
    if (copy == nullptr) {
      setBRISMStatus(status, 0, kInitiators);
      return nullptr;
    }
    if (WSIList_append(names.get(), copy) == 0) {
      // The list did not take the text, so the Owner of the list would not free it.
      wsifree(copy);
      setBRISMStatusMemory(status);
      return nullptr;
    }
  }
  return names.release();
}

// The mappings of the group from each LUN holder's "lun-map-list-info"
// reply: the first entry naming the group exactly gives one MappedLUN.
bool add_mapped_luns(IGroupInfo* group, WSIList* holders, BRISMStatus* status) noexcept {
  // Each holder pairs a LUN's path, in name, with the reply for that LUN. With holders for /vol/a
  // and /vol/b where only the second reply names the group, the group gets one mapping, for
  // /vol/b.
  for (WSIListNode* n = WSIList_getFirst(holders); n != nullptr; n = WSIList_getNext(n)) {
    auto* holder = static_cast<KAPIResultHolder*>(WSIList_getElement(n));
    // A holder without a reply adds no mapping and does not fail the group.
    if (holder == nullptr || holder->reply == nullptr) continue;
    // An unmapped LUN may come without the list: nothing to take from it.
    vq_elem* list = getChildElement(holder->reply, "initiator-groups");
    if (list == nullptr) continue;
    Iter it(createIterator(list));
    if (!it) {
      setBRISMStatus(status, 0, kNoIterator);
      return false;
    }
    while (vq_elem* entry = getNextElement(it.get())) {
      const char* name = getStringElement(entry, "initiator-group-name");
      if (name == nullptr || std::strcmp(name, group->name) != 0) continue;
      // An entry without "lun-id" is still recorded, with the id -1. The mapping gets its own
      // copies of the path and the group name, so it does not depend on the holder.
      MappedLUN* mapping = newMappedLUN(holder->name, getIntElement(entry, "lun-id", -1), group->name);
      if (mapping == nullptr) {
        setBRISMStatusMemory(status);
        return false;
      }
      // On failure the mapping is already freed; those appended earlier belong to the group and go
      // with it.
      if (!append_or_free<MappedLUN, freeMappedLUN>(group->mappedLUNs, mapping, status)) return false;
      // Leaves only the entry loop; the next holder is still examined.
      break;
    }
  }
  return true;
}

// The record of one entry whose name passed; NULL with the status failed.
IGroupInfo* create_one_igroup(Filer* filer, vq_elem* entry, const char* name, WSIList* holders,
                              BRISMStatus* status) noexcept {
  // Pairs each tag that must be present with the message recorded when it is not.
  static const struct {
    const char* tag;
    const char* missing;
  } kRequired[] = {
      {"initiator-group-os-type", "IGroupInfo:'initiator-group-os-type' tag is NULL"},
      {"initiator-group-type", "IGroupInfo:'initiator-group-type' tag is NULL"},
      {"initiator-group-alua-enabled", "IGroupInfo:'initiator-group-alua-enabled' tag is NULL"},
  };
  // Checked before the registry request, so an incomplete entry fails without a round trip to the
  // storage system.
  for (const auto& r : kRequired) {
    if (getChildElement(entry, r.tag) == nullptr) {
      setBRISMStatus(status, 0, r.missing);
      return nullptr;
    }
  }
  // Held in its own Owner because the group that will take it does not exist yet.
  Text element_name(group_element_name(filer, name, status));
  if (!element_name) return nullptr;
  Group group(wbr::inv::new_record<IGroupInfo>());
  // Each copy is stored in the group as soon as it is made, so the Owner frees the earlier ones if
  // a later one fails. This needs new_record to leave the unset pointers NULL.
  if (!group || (group->name = wsistrdup(name)) == nullptr ||
      (group->osType = wsistrdup(getStringElement(entry, "initiator-group-os-type"))) == nullptr ||
      (group->type = wsistrdup(getStringElement(entry, "initiator-group-type"))) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Ownership moves to the group here; releasing it any earlier would leak the text on the return
  // above.
  group->elementName = element_name.release();
  group->aluaEnabled = getBoolElement(entry, "initiator-group-alua-enabled", 0);
  if ((group->initiators = initiator_names(entry, status)) == nullptr) return nullptr;
  // Always a list, so the cache's mapping updates can append to it.
  if ((group->mappedLUNs = WSIList_new()) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Runs last because it matches on group->name and appends to group->mappedLUNs, which must both
  // be set by now.
  if (!add_mapped_luns(group.get(), holders, status)) return nullptr;
  return group.release();
}

// A cluster-mode group record; NULL with the status failed.
IGroupInfo* cmode_group(vq_elem* record, BRISMStatus* status) noexcept {
  // These texts belong to the record, which the iterator hands out, so the group below takes
  // copies.
  const char* name = getStringElement(record, "initiator-group-name");
  const char* os = getStringElement(record, "initiator-group-os-type");
  const char* type = getStringElement(record, "initiator-group-type");
  const char* uuid = getStringElement(record, "initiator-group-uuid");
  // All four texts are required, the uuid included, and one message covers whichever is missing.
  if (name == nullptr || os == nullptr || type == nullptr || uuid == nullptr) {
    setBRISMStatus(status, 0, "IGroupInfo:NULL value encountered while reading IGroup objects");
    return nullptr;
  }
  Group group(wbr::inv::new_record<IGroupInfo>());
  // The name also serves as the element name; unlike the 7-mode path, no registry request is made.
  if (!group || (group->name = wsistrdup(name)) == nullptr || (group->elementName = wsistrdup(name)) == nullptr ||
      (group->osType = wsistrdup(os)) == nullptr || (group->type = wsistrdup(type)) == nullptr ||
      (group->uuid = wsistrdup(uuid)) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // A missing flag counts as 0 here, while create_one_igroup rejects the entry for it.
  group->aluaEnabled = getBoolElement(record, "initiator-group-alua-enabled", 0);
  // An empty list is a valid result; only NULL ends the build. The mappings are not filled in
  // here: they come from the separate "lun-map-get-iter" listing.
  if ((group->initiators = initiator_names(record, status)) == nullptr) return nullptr;
  return group.release();
}

// Turns one "lun-map-info" record into a mapping that owns its texts. A missing "lun-id" becomes
// -1, but a missing path or group name yields no mapping, since newMappedLUN needs both.
MappedLUN* cmode_mapping(vq_elem* record, BRISMStatus* status) noexcept {
  const char* path = getStringElement(record, "path");
  if (path == nullptr) {
    setBRISMStatus(status, 0, "IGroupInfo:NULL value encountered while reading lun-map objects");
    return nullptr;
  }
  MappedLUN* mapping =
      newMappedLUN(path, getIntElement(record, "lun-id", -1), getStringElement(record, "initiator-group"));
  if (mapping == nullptr) setBRISMStatusMemory(status);
  return mapping;
}

// The frame of both cluster-mode reads: a new list, the root volume check,
// then one record per listed item, each appended whole or not at all.
template <class T, T* (*Parse)(vq_elem*, BRISMStatus*), void (*Free)(T*)>
WSIList* read_cmode(Filer* filer, FilerDevices* devices, const Listing& listing, BRISMStatus* status) noexcept {
  // NULL is returned only when this list cannot be made. Later failures are recorded in the status
  // and the list is still returned, so the caller must check the status and free the list in
  // either case.
  WSIList* list = WSIList_new();
  if (list == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Without a known root volume no listing request is sent, and the list comes back empty.
  if (devices == nullptr || devices->rootVolumeName == nullptr) {
    setBRISMStatus(status, 0, "Unable to retrieve root volume");
    return list;
  }
  // Answering false stops the paging, so the first record that cannot be parsed or appended ends
  // the read. If the third record fails, the list keeps the first two.
  each_record(connection_of(filer), listing, status, [&](vq_elem* record) {
    T* item = Parse(record, status);
    return item != nullptr && append_or_free<T, Free>(list, item, status);
  });
  return list;
}

}  // namespace

extern "C" {

// With a NULL groupName no query is added and the listing is not narrowed to one group. The
// records come without mappings; the list is freed with freeIGroupInfo.
WSIList* getIGroupInfoKAPICMode(Filer* filer, const char* groupName, FilerDevices* devices,
                                BRISMStatus* status) noexcept {
  // The closing NULL marks the end of the array, as Listing requires for its fields.
  static const char* const kFields[] = {"initiator-group-alua-enabled", "initiator-group-name",
                                        "initiator-group-os-type",      "initiator-group-type",
                                        "initiator-group-uuid",         "initiators",
                                        "_haschild",                    "initiator-info",
                                        nullptr};
  const Listing listing{"igroup-get-iter", "Unable to create 'igroup-get-iter' api", "initiator-group-info",
                        kFields, "initiator-group-name", groupName,
                        "failed to add initiator-group-name to 'igroup-get-iter'"};
  return read_cmode<IGroupInfo, cmode_group, freeIGroup>(filer, devices, listing, status);
}

// Same frame as the group listing, but the query matches the "initiator-group" field of the
// mapping records, and each item is a MappedLUN to be freed with freeMappedLUN.
WSIList* getMappedLUNInfoKAPICMode(Filer* filer, const char* groupName, FilerDevices* devices,
                                   BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"lun-id", "path", "initiator-group", nullptr};
  const Listing listing{"lun-map-get-iter", "Unable to create 'lun-map-get-iter' api", "lun-map-info", kFields,
                        "initiator-group", groupName, "failed to add initiator-group to 'lun-map-get-iter'"};
  return read_cmode<MappedLUN, cmode_mapping, freeMappedLUN>(filer, devices, listing, status);
}

// Builds a single group, from the first entry whose name passes the filter, and takes its mappings
// from lunHolders. The caller owns the result and frees it with freeIGroup.
IGroupInfo* getIGroupInfoKAPI(Filer* filer, vq_elem* reply, WSIList* lunHolders, const char* nameFilter,
                              BRISMStatus* status) noexcept {
  vq_elem* list = getChildElement(reply, "initiator-groups");
  Iter it(createIterator(list));
  if (!it) {
    setBRISMStatus(status, 0, kNoIterator);
    return nullptr;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* name = getStringElement(entry, "initiator-group-name");
    // An unnamed entry ahead of the match fails the whole read; entries after the match are not
    // looked at.
    if (name == nullptr) {
      setBRISMStatus(status, 0, "IGroupInfo:'initiator-group-name' tag is NULL");
      return nullptr;
    }
    if (passesStringFilter(nameFilter, name) != 1) continue;
    // Returns whatever the build gives: if it fails, no later entry is tried.
    return create_one_igroup(filer, entry, name, lunHolders, status);
  }
  // Finding no match is a failure here, so NULL comes with a status that says why.
  setBRISMStatus(status, 0, "IGroupInfo:IGroup does not exist in KAPI results");
  return nullptr;
}

// Asks the storage system directly for the id under which a LUN is mapped to a group. The result
// -1 stands for missing arguments, a failed request and a LUN not mapped to the group; only
// failures of the request, the reply or the iterator are recorded in the status.
int32_t findLunIDKAPI(Filer* filer, const char* lunPath, const char* groupName, BRISMStatus* status) noexcept {
  if (lunPath == nullptr || groupName == nullptr) return -1;
  Elem request(createElement("lun-map-list-info"));
  if (!request) {
    setBRISMStatus(status, 0, "Failed to create 'lun-map-list-info' API");
    return -1;
  }
  if (addStringElement(request.get(), "path", lunPath) == nullptr) {
    setBRISMStatus(status, 0, "Failed to append 'path' to 'lun-map-list-info' API");
    return -1;
  }
  VqServerInfo* connection = connection_of(filer);
  Elem reply = send(connection, request.get());
  if (!passed(reply.get())) {
    setErrorBRISMI(status, reply.get(), connection);
    return -1;
  }
  // An unmapped LUN may come without the list: no id.
  vq_elem* list = getChildElement(reply.get(), "initiator-groups");
  // Returns without touching the status, since being unmapped is an ordinary answer.
  if (list == nullptr) return -1;
  Iter it(createIterator(list));
  if (!it) {
    setBRISMStatus(status, 0, "Unable to create iterator for 'lun-map-list-info' API");
    return -1;
  }
  int32_t id = -1;
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* name = getStringElement(entry, "initiator-group-name");
    // Names must match exactly. The loop does not stop at a match, so a later entry of the same
    // name would replace the id. With entries ig1 at 3 and ig2 at 5, asking for ig1 gives 3.
    if (name != nullptr && std::strcmp(name, groupName) == 0) id = getIntElement(entry, "lun-id", -1);
  }
  return id;
}

// Reduces the iSCSI service and its interfaces to one number: 10 when getISCSIStatusKAPI answers
// 0, 5 when at least one interface is enabled, 0 when the reply has no interface list, and 1 for
// failed requests and for a list with no enabled interface.
int32_t getNodeState(BRISMStatus* status, Filer* filer) noexcept {
  VqServerInfo* connection = connection_of(filer);
  // Asked first, so the interface request is sent only when the status call gives something other
  // than 0.
  if (getISCSIStatusKAPI(connection, status) == 0) return 10;
  Elem request(createElement("iscsi-interface-list-info"));
  if (!request) return 1;
  Elem reply = send(connection, request.get());
  if (!passed(reply.get())) {
    // This error only goes to the debug log and leaves the status alone; others are recorded as
    // failures. The result is 1 either way.
    if (getResultErrorNum(reply.get()) == 13008)
      post_reply_debug(reply.get(), connection);
    else
      setErrorBRISMI(status, reply.get(), connection);
    return 1;
  }
  vq_elem* entries = getChildElement(reply.get(), "iscsi-interface-list-entries");
  if (entries == nullptr) return 0;
  Iter it(createIterator(entries));
  if (!it) return 1;
  // One enabled interface decides the result, so the loop returns at the first; an entry without
  // the flag counts as disabled.
  while (vq_elem* entry = getNextElement(it.get()))
    if (getBoolElement(entry, "is-interface-enabled", 0) == 1) return 5;
  return 1;
}

// Returns a copy of the node name that the caller must free. NULL alone does not mean failure: a
// system without the iSCSI service and a reply without a name both give NULL with the status
// unchanged.
char* getISCSINodeNameKAPI(BRISMStatus* status, VqServerInfo* connection) noexcept {
  Elem request(createElement("iscsi-node-get-name"));
  if (!request) return nullptr;
  Elem reply = send(connection, request.get());
  if (!passed(reply.get())) {
    // The error number picks the route: two known codes go to the debug log, others into the
    // status.
    const int err = getResultErrorNum(reply.get());
    // No iSCSI service on the system: not a failure of the caller's read.
    if (err == 13008 || err == 15661)
      post_reply_debug(reply.get(), connection);
    else
      setErrorBRISMI(status, reply.get(), connection);
    return nullptr;
  }
  const char* name = getStringElement(reply.get(), "node-name");
  if (name == nullptr) return nullptr;
  // The name lies inside the reply, which is freed on return.
  char* copy = wsistrdup(name);
  if (copy == nullptr) setBRISMStatusMemory(status);
  return copy;
}

}  // extern "C"
