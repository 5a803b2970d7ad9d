// Device tree operations internal to the cache and its builders. None
// takes a lock: callers hold the cache lock on a live entry, or work on a
// new entry no other thread can reach.
#pragma once

#include "wbembrismi/devicecontext.h"

extern "C" {

// The fixed descriptor of each device kind, indexed by kind.
extern const DeviceContext gDeviceContexts[DEVICE_KIND_COUNT];
// What a new node starts as and a hidden node becomes.
extern const DeviceNode INVISIBLE_NODE;

// Every scalar to its default for the mode; the version text and FCP node
// name are freed, the CIFS server and the four lists set to NULL unfreed.
void setStaticMembersOfFSData(int32_t clusterFlag, FilerSpecificData *data) noexcept;

DeviceNodeList *DeviceNodeList_new(void) noexcept;
// freeNodes 1: every node is released too; 0: only the list.
void DeviceNodeList_free(DeviceNodeList *list, int freeNodes) noexcept;
int DeviceNodeList_insert(DeviceNodeList *list, DeviceNode *node) noexcept;
DeviceNode *DeviceNodeList_remove(DeviceNodeList *list, DeviceNode *node) noexcept;
int hasInvisibleNode(WSIList *position) noexcept;

// An invisible, unlinked node; the data stays the caller's on failure.
DeviceNode *newDeviceNode(const DeviceContext *context, int32_t type, const char *id, void *data) noexcept;
// Frees the data for the current type, then stores the new type, ID, data.
void resetDeviceNodeData(DeviceNode *node, int32_t type, const char *id, void *data) noexcept;
void freeDeviceNodeDevice(DeviceNode *node) noexcept;
DeviceNode *freeDeviceNode(DeviceNode *node) noexcept;
void reallyFreeDeviceNode(DeviceNode *node) noexcept;
DeviceNode *orphanDeviceNode(DeviceNode *node) noexcept;
int resetDeviceNodeOwner(DeviceNode *node, DeviceNode *owner) noexcept;
int insertDeviceNode(DeviceNode *node, FilerDevices *devices) noexcept;
int linkDeviceNode(DeviceNode *node, DeviceNode *owner, FilerDevices *devices) noexcept;
// A visible placeholder holding a copy of the name.
DeviceNode *addNamedDeviceNode(int32_t kind, const char *name, DeviceNode *owner, FilerDevices *devices,
                               BRISMStatus *status) noexcept;
// A visible complete node; the record belongs to the tree on success only.
DeviceNode *addCompleteDeviceNode(int32_t kind, const char *id, DeviceNode *owner, void *record,
                                  FilerDevices *devices, BRISMStatus *status) noexcept;
// Hides the node and, depth first, its visible children. Orphan it first.
void hideDeviceNode(DeviceNode *node) noexcept;
WSIList *findDeviceNodeIterByID(const char *id, DeviceNodeList *list) noexcept;
DeviceNode *findFirstDeviceNodeByOwner(DeviceNode *owner, DeviceNodeList *list) noexcept;

}  // extern "C"
