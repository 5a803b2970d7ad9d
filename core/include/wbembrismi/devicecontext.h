/* Device tree and system facts of a filer cache entry.

   FilerSpecificData holds the system-level facts of one storage system;
   FilerDevices its device tree: ten DeviceNodeLists, one per device kind.
   A DeviceNodeList holds a WSIList of DeviceNode pointers; positions are
   that WSIList's nodes, and the iteration below skips hidden nodes.  A complete node owns its record (freed with the record's own free
   function) and borrows its ID from it; a name-only placeholder (type
   DEVICE_NODE_NAMED) owns a copy of its name and has no record; a hidden
   node (DEVICE_NODE_HIDDEN) has neither and is never seen by iteration or
   lookups.

   None of these calls takes a lock: use them on an entry held between
   FilerCache_lockEntry and FilerCache_releaseEntry (devicecacher.h), or on
   a new entry no other thread can reach.  Every pointer argument may be
   NULL; the calls then do nothing and return NULL or 0. */
#ifndef WBEMBRISMI_DEVICECONTEXT_H
#define WBEMBRISMI_DEVICECONTEXT_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct WSIList WSIList;
typedef struct Filer Filer;
typedef struct BRISMSysInfo BRISMSysInfo;
typedef struct CIFSServerInfo CIFSServerInfo;
typedef struct CFStatus CFStatus;

/* Device kinds: the index of the kind's list in FilerDevices. */
#define DEVICE_KIND_DISK 0
#define DEVICE_KIND_RAID 1
#define DEVICE_KIND_PLEX 2
#define DEVICE_KIND_AGGREGATE 3
#define DEVICE_KIND_VOLUME 4
#define DEVICE_KIND_LOCALFS 5
#define DEVICE_KIND_LUN 6
#define DEVICE_KIND_IGROUP 7
#define DEVICE_KIND_SHARE 8
#define DEVICE_KIND_QUOTA 9
#define DEVICE_KIND_COUNT 10
/* Node types besides the kinds. */
#define DEVICE_NODE_NAMED 11
#define DEVICE_NODE_HIDDEN 12
/* Owner or child kind of a kind that has none. */
#define DEVICE_KIND_NONE (-2)

/* The system-level facts of one storage system.  Every pointer is owned
   by the record; clearFilerSpecificData frees them.  The nine RAID-group
   sizes are one contiguous run (raid0, raid4, raid_dp; minimum, default,
   maximum each). */
typedef struct FilerSpecificData {
  char *versionText;
  int32_t majorVersion;
  int32_t minorVersion;
  int32_t microVersion;
  int32_t isClustered; /* after a caching run: the system's own answer */
  int32_t hasSpareDisks;
  BRISMSysInfo *sysInfo;
  char *fcpNodeName;
  int32_t fcpAvailable;
  int32_t iscsiAvailable;
  CIFSServerInfo *cifsServer;
  int32_t nfsEnabled;
  CFStatus *cfStatus;
  uint16_t fileSystemStatus;
  WSIList *fcTargetPorts;    /* of FCTPInfo */
  WSIList *iscsiEndpoints;   /* of ISCSIProtEndPt */
  WSIList *ipInterfaces;     /* of IPInfo */
  WSIList *licensedServices; /* of texts */
  int32_t maxVolumes;
  int32_t maxLUNs;
  int32_t raid0MinSize;
  int32_t raid0DefaultSize;
  int32_t raid0MaxSize;
  int32_t raid4MinSize;
  int32_t raid4DefaultSize;
  int32_t raid4MaxSize;
  int32_t raidDPMinSize;
  int32_t raidDPDefaultSize;
  int32_t raidDPMaxSize;
} FilerSpecificData;

/* A list of DeviceNode pointers.  A kind list owns its nodes; a children
   list only references them. */
typedef struct DeviceNodeList {
  WSIList *nodes; /* elements: DeviceNode pointers */
} DeviceNodeList;

/* The fixed descriptor of a device kind (gDeviceContexts[kind]). */
typedef struct DeviceContext {
  int32_t kind;
  int32_t ownerKind;
  int32_t childKind;        /* DEVICE_KIND_NONE: no children list */
  int32_t listedInOwner;    /* 1: appended to the owner's children */
} DeviceContext;

typedef struct DeviceNode {
  const DeviceContext *context; /* NULL in a hidden node */
  int32_t type;                 /* a kind, DEVICE_NODE_NAMED or _HIDDEN */
  const char *ID;               /* compared ignoring case */
  void *data;                   /* the record of the node's kind, or NULL */
  struct DeviceNode *owner;
  DeviceNodeList *children;     /* references, not owned */
  uint8_t visible;
} DeviceNode;

/* The device tree of one storage system. */
typedef struct FilerDevices {
  char *rootVolumeName;
  char *iscsiNodeName;
  int32_t iscsiNodeState;
  DeviceNodeList *lists[DEVICE_KIND_COUNT];
} FilerDevices;

/* Facts: defaults for the Filer's mode (7.3.0, or 8.2.0 in cluster mode;
   200 volumes, 1048 LUNs, RAID minimums 1, 2, 3) with placeholder system
   information and failover status.  Expects a zero-filled record; when a
   placeholder cannot be made the status holds "Insufficient memory" and
   the record is cleared. */
WBEMBRISMI_EXPORT void setFilerSpecificDataToDefaults(Filer *filer, FilerSpecificData *data,
                                                      BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Frees every owned part (pointers become NULL) and resets the numbers to
   the defaults of the record's own cluster-mode flag. */
WBEMBRISMI_EXPORT void clearFilerSpecificData(FilerSpecificData *data) WBEMBRISMI_NOEXCEPT;

/* Iteration over the visible nodes of a list: positions are list nodes,
   NULL at the end.  The iteration stays valid while the caller hides nodes
   it has passed. */
WBEMBRISMI_EXPORT WSIList *DeviceNodeList_getFirst(DeviceNodeList *list) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT WSIList *DeviceNodeList_getNext(DeviceNodeList *list,
                                                 WSIList *position) WBEMBRISMI_NOEXCEPT;
/* The number of visible nodes. */
WBEMBRISMI_EXPORT unsigned int DeviceNodeList_getLength(DeviceNodeList *list) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT DeviceNode *DeviceNodeList_getElement(WSIList *position) WBEMBRISMI_NOEXCEPT;

/* Creates the ten kind lists ("Device Proccessor: Insufficient memory"
   on failure; lists already made stay).  Nothing when the status has
   failed already. */
WBEMBRISMI_EXPORT void setFilerDeviceListsToDefaults(FilerDevices *devices,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Frees every kind list with its nodes, the iSCSI node name and the root
   volume name; returns devices. */
WBEMBRISMI_EXPORT FilerDevices *clearFilerDevices(FilerDevices *devices) WBEMBRISMI_NOEXCEPT;

/* The first visible node whose ID equals id ignoring case (a NULL id
   matches only a NULL ID), or NULL. */
WBEMBRISMI_EXPORT DeviceNode *findDeviceNodeByID(const char *id,
                                                 DeviceNodeList *list) WBEMBRISMI_NOEXCEPT;
/* 1 when node is a name-only placeholder, else 0.  The first placeholder
   seen with *warned 0 posts "One or more nodes not populated correctly."
   as a warning with the given source and sets *warned to 1. */
WBEMBRISMI_EXPORT int checkNodeIsString(DeviceNode *node, int32_t *warned,
                                        const char *source) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
