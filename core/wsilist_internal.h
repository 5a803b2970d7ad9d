// Node operations behind the WSIList calls; the core's own code may use
// them where it walks or rebuilds lists by node.
#pragma once

#include "wbembrismi/wsilist.h"

extern "C" {

// A zeroed node; NULL when out of memory.
WSIListNode* wsiallocNode() noexcept;
void wsifreeNode(WSIListNode* node) noexcept;
// prev, next and data all point to the node: an empty list handle.
void wsisetSentinel(WSIListNode* node) noexcept;
// 1 when the node is given and is a list handle.
int wsiisSentinel(const WSIListNode* node) noexcept;
// A new node holding the element, linked in before the given node; 1 / 0.
int wsiinsertBefore(WSIListNode* node, void* element) noexcept;
// Unlinks and frees a node; a list handle is left alone.
void wsiremoveNode(WSIListNode* node) noexcept;
// The first node of the list whose element is this pointer, or NULL.
WSIListNode* wsigetNodeFromData(WSIList* list, const void* element) noexcept;
// Removes the node and returns its element.
void* wsiremoveFromListByNode(WSIListNode* node) noexcept;

}  // extern "C"
