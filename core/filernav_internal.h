// Pieces of the navigation calls (filernav.h) that the cache keeps to
// itself.
#pragma once

#include "wbembrismi/devicecontext.h"
#include "wbembrismi/filernav.h"

extern "C" {

// The device tree of the system's entry with the cache lock held, or NULL
// with the lock free and the status failed; unlockFilerDevices releases it.
FilerDevices *lockFilerDevices(Filer *filer, BRISMStatus *status) noexcept;
void unlockFilerDevices(Filer *filer) noexcept;
// Appends a copy of the node's ID; "Insufficient memory" when the copy or
// the append fails.
void appendDeviceName(DeviceNode *node, WSIList *list, BRISMStatus *status) noexcept;
// The first visible aggregate node with a record whose name or uuid passes
// the filter (NULL: the first with a record), or NULL.
DeviceNode *findAggregateNode(const char *nameOrUUID, FilerDevices *tree) noexcept;

}  // extern "C"
