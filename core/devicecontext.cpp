// Device tree and system facts of a cache entry.
#include "devicecontext_internal.h"

#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

// Keeps the device tree and the system facts of a cache entry: building nodes, tying them to
// owners, finding, hiding and releasing them. A node stands in the tree's list for its kind, which
// owns it, and for most kinds also in its owner's children list, which merely points at it. The
// add functions build an invisible node, link it into both places and then show it. Hiding empties
// a node but leaves it in its kind list, so walks skip it and its memory goes when the tree is
// cleared. Nothing here locks, so callers must have the tree to themselves.
constexpr const char kNoMemory[] = "Device Proccessor: Insufficient memory";

// The range check lets callers pass an unchecked kind: one outside the table gives NULL, which the
// two add functions turn into their ordinary failure path.
const DeviceContext* context_of(int32_t kind) {
  if (kind < 0 || kind >= DEVICE_KIND_COUNT) return nullptr;
  return &gDeviceContexts[kind];
}

// A missing record counts as not failed here: the builders may pass none.
bool already_failed(const BRISMStatus* status) { return status != nullptr && checkStatus(status); }

// These adapters give the typed release functions the void* signature that WSIList_free calls. The
// cast is unchecked, so each must be paired with a list of exactly that record type.
void free_text(void* text) noexcept { wsifree(text); }
void free_ip(void* p) noexcept { freeIPInfo(static_cast<IPInfo*>(p)); }
void free_fctp(void* p) noexcept { freeFCTPInfo(static_cast<FCTPInfo*>(p)); }
void free_endpoint(void* p) noexcept { freeISCSIProtEndPt(static_cast<ISCSIProtEndPt*>(p)); }
void free_node(void* p) noexcept { reallyFreeDeviceNode(static_cast<DeviceNode*>(p)); }

// findDeviceNodeByID hands the NULL of a failed search straight to this function, so its not-found
// result relies on WSIList_getElement giving NULL for a NULL position.
DeviceNode* node_at(WSIList* position) {
  return static_cast<DeviceNode*>(WSIList_getElement(position));
}

// The first position from `position` on (inclusive) whose node is visible.
WSIList* visible_from(WSIList* position) {
  // Hidden nodes stay in their lists, so every walk has to step over them here. With a hidden, a
  // hidden and a visible node, a walk from the first position ends at the third.
  while (position != nullptr) {
    DeviceNode* node = node_at(position);
    if (node != nullptr && node->visible) return position;
    position = WSIList_getNext(position);
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Rows must stand in the order of the kind constants, because context_of and the kind lists index
// by them. The third column decides whether a node gets a children list at all, and the last
// whether it is entered in its owner's list. A volume has 0 there: it points at its aggregate but
// is not among the aggregate's children. A volume's own list can mix LUNs, local file systems and
// quotas, since all three are listed under it.
const DeviceContext gDeviceContexts[DEVICE_KIND_COUNT] = {
    {DEVICE_KIND_DISK, DEVICE_KIND_RAID, DEVICE_KIND_NONE, 1},
    {DEVICE_KIND_RAID, DEVICE_KIND_PLEX, DEVICE_KIND_DISK, 1},
    {DEVICE_KIND_PLEX, DEVICE_KIND_AGGREGATE, DEVICE_KIND_RAID, 1},
    {DEVICE_KIND_AGGREGATE, DEVICE_KIND_NONE, DEVICE_KIND_PLEX, 0},
    {DEVICE_KIND_VOLUME, DEVICE_KIND_AGGREGATE, DEVICE_KIND_LUN, 0},
    {DEVICE_KIND_LOCALFS, DEVICE_KIND_VOLUME, DEVICE_KIND_SHARE, 1},
    {DEVICE_KIND_LUN, DEVICE_KIND_VOLUME, DEVICE_KIND_NONE, 1},
    {DEVICE_KIND_IGROUP, DEVICE_KIND_NONE, DEVICE_KIND_NONE, 0},
    {DEVICE_KIND_SHARE, DEVICE_KIND_LOCALFS, DEVICE_KIND_NONE, 1},
    {DEVICE_KIND_QUOTA, DEVICE_KIND_VOLUME, DEVICE_KIND_NONE, 1},
};

// The ID is a string literal and must never be freed. That holds because freeDeviceNodeDevice
// returns for the hidden type before it touches the ID.
const DeviceNode INVISIBLE_NODE = {nullptr, DEVICE_NODE_HIDDEN, ">>Deleted Node<<", nullptr, nullptr, nullptr, 0};

// ---- System facts ----

void setStaticMembersOfFSData(int32_t clusterFlag, FilerSpecificData* data) noexcept {
  if (data == nullptr) return;
  // The two strings are freed before being reset, so even a new record must arrive with them NULL
  // or valid, normally by being zeroed.
  wsifree(data->versionText);
  data->versionText = nullptr;
  wsifree(data->fcpNodeName);
  data->fcpNodeName = nullptr;
  const bool cluster = clusterFlag != 0;
  // These are placeholders by mode until real facts replace them: cluster mode starts as 8.2.0 and
  // 7-mode as 7.3.0.
  data->majorVersion = cluster ? 8 : 7;
  data->minorVersion = cluster ? 2 : 3;
  data->microVersion = 0;
  data->isClustered = cluster ? 1 : 0;
  data->hasSpareDisks = 0;
  data->fcpAvailable = 0;
  data->iscsiAvailable = 0;
  // From here the owned pointers are dropped without being freed. A caller whose record holds such
  // data must release it first, as clearFilerSpecificData does.
  data->cifsServer = nullptr;
  data->nfsEnabled = 0;
  data->fileSystemStatus = 0;
  data->fcTargetPorts = nullptr;
  data->iscsiEndpoints = nullptr;
  data->ipInterfaces = nullptr;
  data->licensedServices = nullptr;
  data->maxVolumes = 200;
  data->maxLUNs = 1048;
  data->raid0MinSize = 1;
  data->raid0DefaultSize = 0;
  data->raid0MaxSize = 0;
  data->raid4MinSize = 2;
  data->raid4DefaultSize = 0;
  data->raid4MaxSize = 0;
  data->raidDPMinSize = 3;
  data->raidDPDefaultSize = 0;
  data->raidDPMaxSize = 0;
}

void setFilerSpecificDataToDefaults(Filer* filer, FilerSpecificData* data, BRISMStatus* status) noexcept {
  if (filer == nullptr || data == nullptr) return;
  setStaticMembersOfFSData(filer->clusterMode, data);
  // The record must own nothing yet and have cfStatus NULL: sysInfo is overwritten without a free,
  // and if this step fails, the clear below releases whatever cfStatus holds.
  data->sysInfo = getBRISMSysInfoEmpty(filer, status);
  if (!already_failed(status)) data->cfStatus = getCFStatusEmpty(status);
  // The pointers are tested as well as the status because the status may be NULL, and then a
  // failed allocation shows only as a NULL pointer.
  if (already_failed(status) || data->sysInfo == nullptr || data->cfStatus == nullptr)
    clearFilerSpecificData(data);
}

void clearFilerSpecificData(FilerSpecificData* data) noexcept {
  if (data == nullptr) return;
  freeBRISMSysInfo(data->sysInfo);
  data->sysInfo = nullptr;
  freeCFStatus(data->cfStatus);
  data->cfStatus = nullptr;
  WSIList_free(data->ipInterfaces, free_ip);
  WSIList_free(data->licensedServices, free_text);
  freeCIFSServerInfo(data->cifsServer);
  WSIList_free(data->fcTargetPorts, free_fctp);
  WSIList_free(data->iscsiEndpoints, free_endpoint);
  // The mode is passed by value before the reset, so a cleared cluster record stays a cluster
  // record. This call also sets the pointers just freed to NULL, which makes the record reusable.
  setStaticMembersOfFSData(data->isClustered, data);
}

// ---- Node lists ----

DeviceNodeList* DeviceNodeList_new(void) noexcept {
  auto* list = static_cast<DeviceNodeList*>(wsicalloc(1, sizeof(DeviceNodeList)));
  if (list == nullptr) return nullptr;
  list->nodes = WSIList_new();
  // A list header without its inner list is never handed out, so the other functions use
  // list->nodes unchecked.
  if (list->nodes == nullptr) {
    wsifree(list);
    return nullptr;
  }
  return list;
}

void DeviceNodeList_free(DeviceNodeList* list, int freeNodes) noexcept {
  if (list == nullptr) return;
  // Nodes are shared between a kind list and a children list. Only the kind list may be freed with
  // freeNodes 1; doing so for a children list would release its nodes twice.
  WSIList_free(list->nodes, freeNodes ? free_node : nullptr);
  wsifree(list);
}

int DeviceNodeList_insert(DeviceNodeList* list, DeviceNode* node) noexcept {
  // The 0 for a NULL list is what makes linking fail under an owner that has no children list.
  if (list == nullptr || node == nullptr) return 0;
  return WSIList_append(list->nodes, node);
}

DeviceNode* DeviceNodeList_remove(DeviceNodeList* list, DeviceNode* node) noexcept {
  if (list == nullptr || node == nullptr) return nullptr;
  return static_cast<DeviceNode*>(WSIList_remove(list->nodes, node));
}

WSIList* DeviceNodeList_getFirst(DeviceNodeList* list) noexcept {
  return list != nullptr ? visible_from(WSIList_getFirst(list->nodes)) : nullptr;
}

WSIList* DeviceNodeList_getNext(DeviceNodeList* /*list*/, WSIList* position) noexcept {
  if (position == nullptr) return nullptr;
  // Starting after the given position means a walk continues properly even when the node at that
  // position was hidden meanwhile.
  return visible_from(WSIList_getNext(position));
}

unsigned int DeviceNodeList_getLength(DeviceNodeList* list) noexcept {
  unsigned int n = 0;
  // The length is counted by walking, and hidden nodes do not count: three nodes with one hidden
  // give 2.
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) ++n;
  return n;
}

DeviceNode* DeviceNodeList_getElement(WSIList* position) noexcept { return node_at(position); }

int hasInvisibleNode(WSIList* position) noexcept {
  DeviceNode* node = node_at(position);
  return node != nullptr && !node->visible ? 1 : 0;
}

// ---- Nodes ----

DeviceNode* newDeviceNode(const DeviceContext* context, int32_t type, const char* id, void* data) noexcept {
  auto* node = static_cast<DeviceNode*>(wsicalloc(1, sizeof(DeviceNode)));
  if (node == nullptr) return nullptr;
  *node = INVISIBLE_NODE;
  node->context = context;
  node->type = type;
  node->ID = id;
  node->data = data;
  // Kinds without a child kind, such as disks and shares, keep children NULL.
  if (context != nullptr && context->childKind != DEVICE_KIND_NONE) {
    node->children = DeviceNodeList_new();
    if (node->children == nullptr) {
      // Only the node is released; id and data stay with the caller, who still has to free them.
      wsifree(node);
      return nullptr;
    }
  }
  return node;
}

void freeDeviceNodeDevice(DeviceNode* node) noexcept {
  if (node == nullptr) return;
  void* d = node->data;
  // The type decides, not the context's kind: a placeholder for a disk has the named type and owns
  // just its name copy, while a complete disk node owns a DiskInfo.
  switch (node->type) {
    case DEVICE_KIND_DISK: freeDisk(static_cast<DiskInfo*>(d)); break;
    case DEVICE_KIND_RAID: freeRAIDInfo(static_cast<RAIDInfo*>(d)); break;
    case DEVICE_KIND_PLEX: freePlexInfo(static_cast<PlexInfo*>(d)); break;
    case DEVICE_KIND_AGGREGATE: freeAggregate(static_cast<AggregateInfo*>(d)); break;
    case DEVICE_KIND_VOLUME: freeVolume(static_cast<VolumeInfo*>(d)); break;
    case DEVICE_KIND_LOCALFS: freeLocalFSInfo(static_cast<LocalFSInfo*>(d)); break;
    case DEVICE_KIND_LUN: freeLun(static_cast<LunInfo*>(d)); break;
    case DEVICE_KIND_IGROUP: freeIGroup(static_cast<IGroupInfo*>(d)); break;
    case DEVICE_KIND_SHARE: freeShareInfo(static_cast<ShareInfo*>(d)); break;
    case DEVICE_KIND_QUOTA: freeQuotaInfo(static_cast<QuotaInfo*>(d)); break;
    case DEVICE_NODE_NAMED: wsifree(const_cast<char*>(node->ID)); break;
    default: return;  // hidden: nothing of its own
  }
  // A complete node's ID pointed into the record just freed.
  node->data = nullptr;
  node->ID = nullptr;
}

void resetDeviceNodeData(DeviceNode* node, int32_t type, const char* id, void* data) noexcept {
  if (node == nullptr) return;
  // The old data goes first, so the new id and data must not point into the old record or at the
  // old name copy.
  freeDeviceNodeDevice(node);
  node->type = type;
  node->ID = id;
  node->data = data;
}

DeviceNode* freeDeviceNode(DeviceNode* node) noexcept {
  if (node == nullptr) return nullptr;
  freeDeviceNodeDevice(node);
  // The children themselves survive, since their kind lists own them. The node is not taken out of
  // its own owner's list either; a caller that keeps the owner must orphan the node beforehand.
  DeviceNodeList_free(node->children, 0);
  node->children = nullptr;
  node->visible = 0;
  return node;
}

void reallyFreeDeviceNode(DeviceNode* node) noexcept { wsifree(freeDeviceNode(node)); }

DeviceNode* orphanDeviceNode(DeviceNode* node) noexcept {
  if (node == nullptr) return nullptr;
  // Needs the context, which hiding wipes, so a node must be orphaned before it is hidden.
  if (node->owner != nullptr && node->context != nullptr && node->context->listedInOwner)
    DeviceNodeList_remove(node->owner->children, node);
  node->owner = nullptr;
  return node;
}

int resetDeviceNodeOwner(DeviceNode* node, DeviceNode* owner) noexcept {
  if (node == nullptr) return 0;
  // The old tie is cut before the new one is tried, so a failed insert leaves the node without an
  // owner rather than with the previous one.
  orphanDeviceNode(node);
  if (owner != nullptr && node->context != nullptr && node->context->listedInOwner) {
    // An owner without a children list cannot take a listed child.
    if (!DeviceNodeList_insert(owner->children, node)) return 0;
  }
  node->owner = owner;
  return 1;
}

int insertDeviceNode(DeviceNode* node, FilerDevices* devices) noexcept {
  if (node == nullptr || devices == nullptr || node->context == nullptr) return 0;
  // The list is chosen by the context's kind, so placeholders share the list of the complete nodes
  // of their kind.
  return DeviceNodeList_insert(devices->lists[node->context->kind], node);
}

int linkDeviceNode(DeviceNode* node, DeviceNode* owner, FilerDevices* devices) noexcept {
  if (!resetDeviceNodeOwner(node, owner)) return 0;
  if (!insertDeviceNode(node, devices)) {
    // Undoes the first half of the link; otherwise the owner's children would keep a pointer to a
    // node the caller is about to free.
    orphanDeviceNode(node);
    return 0;
  }
  return 1;
}

DeviceNode* addNamedDeviceNode(int32_t kind, const char* name, DeviceNode* owner, FilerDevices* devices,
                               BRISMStatus* status) noexcept {
  if (already_failed(status)) return nullptr;
  const DeviceContext* context = context_of(kind);
  char* copy = context != nullptr ? wsistrdup(name) : nullptr;
  DeviceNode* node = copy != nullptr ? newDeviceNode(context, DEVICE_NODE_NAMED, copy, nullptr) : nullptr;
  // Until a node exists the name copy has no owner and must be freed here; afterwards the named
  // type makes the node's release free it.
  if (node == nullptr) wsifree(copy);
  if (node == nullptr || !linkDeviceNode(node, owner, devices)) {
    reallyFreeDeviceNode(node);  // frees the name copy with it
    setBRISMStatus(status, 0, kNoMemory);
    return nullptr;
  }
  node->visible = 1;
  return node;
}

DeviceNode* addCompleteDeviceNode(int32_t kind, const char* id, DeviceNode* owner, void* record,
                                  FilerDevices* devices, BRISMStatus* status) noexcept {
  if (already_failed(status)) return nullptr;
  const DeviceContext* context = context_of(kind);
  DeviceNode* node = context != nullptr ? newDeviceNode(context, kind, id, record) : nullptr;
  if (node == nullptr || !linkDeviceNode(node, owner, devices)) {
    if (node != nullptr) {
      node->data = nullptr;  // the record stays the caller's
      reallyFreeDeviceNode(node);
    }
    setBRISMStatus(status, 0, kNoMemory);
    return nullptr;
  }
  // Shown last, so no walk meets a node that is not fully linked.
  node->visible = 1;
  return node;
}

void hideDeviceNode(DeviceNode* node) noexcept {
  if (node == nullptr) return;
  // Goes down through the children lists, for example aggregate, plex, RAID group, disk. Volumes
  // of an aggregate are not in its list and are not reached. Children are not orphaned on the way,
  // as that would remove positions from the list being walked.
  if (node->children != nullptr) {
    for (WSIList* p = DeviceNodeList_getFirst(node->children); p != nullptr;
         p = DeviceNodeList_getNext(node->children, p))
      hideDeviceNode(node_at(p));
    DeviceNodeList_free(node->children, 0);
    node->children = nullptr;
  }
  freeDeviceNodeDevice(node);
  *node = INVISIBLE_NODE;
}

WSIList* findDeviceNodeIterByID(const char* id, DeviceNodeList* list) noexcept {
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p))
    if (strCompare(node_at(p)->ID, id) == 0) return p;
  return nullptr;
}

DeviceNode* findDeviceNodeByID(const char* id, DeviceNodeList* list) noexcept {
  return node_at(findDeviceNodeIterByID(id, list));
}

DeviceNode* findFirstDeviceNodeByOwner(DeviceNode* owner, DeviceNodeList* list) noexcept {
  // Compares owner pointers instead of using a children list, so it also works for kinds not
  // listed in their owner, such as the volumes of an aggregate.
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p))
    if (node_at(p)->owner == owner) return node_at(p);
  return nullptr;
}

int checkNodeIsString(DeviceNode* node, int32_t* warned, const char* source) noexcept {
  if (node == nullptr || node->type != DEVICE_NODE_NAMED) return 0;
  // The caller's flag limits the warning to one per run: of three placeholders the first posts it
  // and sets the flag, yet all three return 1. A NULL flag means no warning.
  if (warned != nullptr && *warned == 0) {
    postWarningMessage(source, "One or more nodes not populated correctly.");
    *warned = 1;
  }
  return 1;
}

// ---- Tree ----

void setFilerDeviceListsToDefaults(FilerDevices* devices, BRISMStatus* status) noexcept {
  if (devices == nullptr || already_failed(status)) return;
  for (auto& list : devices->lists) {
    // Old lists are overwritten, and after a failure the later slots are left as they came. The
    // tree must therefore be zeroed beforehand, so that clearFilerDevices can still walk all
    // slots.
    list = DeviceNodeList_new();
    if (list == nullptr) {
      setBRISMStatus(status, 0, kNoMemory);
      return;
    }
  }
}

FilerDevices* clearFilerDevices(FilerDevices* devices) noexcept {
  if (devices == nullptr) return nullptr;
  for (auto& list : devices->lists) {
    // Frees kind by kind, so a children list may by then point at nodes already released. That is
    // harmless because releasing a node drops its children list without looking at the entries.
    DeviceNodeList_free(list, 1);
    list = nullptr;
  }
  wsifree(devices->iscsiNodeName);
  devices->iscsiNodeName = nullptr;
  wsifree(devices->rootVolumeName);
  devices->rootVolumeName = nullptr;
  // The structure itself is not freed; it is returned so the caller can dispose of it.
  return devices;
}

}  // extern "C"
