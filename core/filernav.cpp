// Navigation in the storage hierarchy of a cached tree. Every call holds
// the cache lock from its start to its end; nothing here sends a request.
#include "filernav_internal.h"

#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

// The tree of a locked entry, released on every path.
class LockedTree {
 public:
  // Takes the lock and keeps the filer, which the unlock needs again. When the lock is refused the
  // tree is null, and callers have to test get() before using it.
  LockedTree(Filer* filer, BRISMStatus* status) : filer_(filer), tree_(lockFilerDevices(filer, status)) {}
  ~LockedTree() {
    // Releases only a lock that was really obtained; after a refused one there is nothing to give
    // back.
    if (tree_ != nullptr) unlockFilerDevices(filer_);
  }
  // A copy would release the same entry a second time.
  LockedTree(const LockedTree&) = delete;
  LockedTree& operator=(const LockedTree&) = delete;
  FilerDevices* get() const { return tree_; }
  // Reads through the tree pointer unchecked, so it may be called only after get() returned
  // non-null.
  DeviceNodeList* list(int kind) const { return tree_->lists[kind]; }

 private:
  Filer* filer_;
  FilerDevices* tree_;
};

bool good(const BRISMStatus* status) { return checkStatus(status) == 0; }

// The node's record when it holds one of its kind (not a placeholder).
template <class T>
T* record(const DeviceNode* node, int kind) {
  // The type is compared before the cast, so data is never read as the wrong record. Null nodes
  // are accepted, which lets callers pass an owner without checking it first.
  return node != nullptr && node->type == kind ? static_cast<T*>(node->data) : nullptr;
}
// Gives null for a missing node as well as for one without a RAID record.
const char* raid_name(const DeviceNode* n) {
  const auto* r = record<RAIDInfo>(n, DEVICE_KIND_RAID);
  return r != nullptr ? r->name : nullptr;
}
const char* plex_name(const DeviceNode* n) {
  const auto* p = record<PlexInfo>(n, DEVICE_KIND_PLEX);
  return p != nullptr ? p->name : nullptr;
}
// An aggregate record passes a name-or-uuid filter by either text.
bool aggregate_passes(const AggregateInfo* a, const char* filter) {
  return a != nullptr && (passesStringFilter(filter, a->name) || passesStringFilter(filter, a->uuid));
}

// Visits the visible nodes of a list while the status is good.
template <class F>
void each(DeviceNodeList* list, BRISMStatus* status, F&& body) {
  // The status is tested before each node, so a failed append in the body ends the walk. A return
  // inside the body skips just the current node.
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr && good(status);
       p = DeviceNodeList_getNext(list, p))
    body(DeviceNodeList_getElement(p));
}

// A copy of text, NULL when there is none; a failed copy fails the status.
char* copy_text(const char* text, BRISMStatus* status) {
  // A null result can mean "no text" or "no memory"; only the status tells them apart.
  if (text == nullptr) return nullptr;
  char* copy = wsistrdup(text);
  if (copy == nullptr) setBRISMStatusMemory(status);
  return copy;
}

// Runs a list call: 1 when the entry cannot be locked, else 0.
template <class F>
int with_tree(BRISMStatus* status, Filer* filer, F&& body) {
  // The lock lasts until body has returned. The result reports only the locking: an error inside
  // body still gives 0 and shows in the status alone.
  LockedTree tree(filer, status);
  if (tree.get() == nullptr) return 1;
  body(tree);
  return 0;
}

}  // namespace

extern "C" {

// The result points into the cache entry and is not the caller's to free. It may be used until
// unlockFilerDevices is called for the same filer, which has to follow a successful lock.
FilerDevices* lockFilerDevices(Filer* filer, BRISMStatus* status) noexcept {
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  return entry != nullptr ? &entry->devices : nullptr;
}

void unlockFilerDevices(Filer* filer) noexcept { FilerCache_releaseEntry(filer); }

void appendDeviceName(DeviceNode* node, WSIList* list, BRISMStatus* status) noexcept {
  // A node without an ID is passed over without an error.
  if (node == nullptr || node->ID == nullptr || !good(status)) return;
  // The list gets a copy because the node's own text is protected only while the cache is locked,
  // and the list is used after that.
  char* name = wsistrdup(node->ID);
  // The list takes over the name only when the append succeeds; otherwise the copy is freed here.
  if (name == nullptr || WSIList_append(list, name) == 0) {
    wsifree(name);
    setBRISMStatusMemory(status);
  }
}

// Returns a node of the tree itself, so the caller must hold the lock for as long as it uses the
// result. If several aggregates pass, the first in list order wins.
DeviceNode* findAggregateNode(const char* nameOrUUID, FilerDevices* tree) noexcept {
  if (tree == nullptr) return nullptr;
  DeviceNodeList* list = tree->lists[DEVICE_KIND_AGGREGATE];
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) {
    DeviceNode* node = DeviceNodeList_getElement(p);
    if (aggregate_passes(record<AggregateInfo>(node, DEVICE_KIND_AGGREGATE), nameOrUUID)) return node;
  }
  return nullptr;
}

WSIList* getAllDiskNames(BRISMStatus* status, Filer* filer, const char* aggregateUUID, const char* plexName,
                         const char* raidName) noexcept {
  WSIList* names = WSIList_new();
  if (names == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Without a filter the owner chain is not looked at, so spares are listed too. A single filter
  // is enough to require a chain that reaches an aggregate record.
  const bool filtered = aggregateUUID != nullptr || plexName != nullptr || raidName != nullptr;
  // The result of with_tree is not used: when the entry cannot be locked the caller gets an empty
  // list, not null. After a failed append the list holds the names gathered so far, so the status
  // has to be checked.
  with_tree(status, filer, [&](LockedTree& tree) {
    each(tree.list(DEVICE_KIND_DISK), status, [&](DeviceNode* disk) {
      if (filtered) {
        // Spares and disks of a broken chain never pass a filter.
        DeviceNode* raid = disk->owner;
        // Climbs from disk to RAID group to plex to aggregate. A gap at one step makes the later
        // ones null, so testing the aggregate record below covers the whole chain.
        DeviceNode* plex = raid != nullptr ? raid->owner : nullptr;
        DeviceNode* aggregate = plex != nullptr ? plex->owner : nullptr;
        const auto* a = record<AggregateInfo>(aggregate, DEVICE_KIND_AGGREGATE);
        // The aggregate is compared by uuid alone here, while getAllPlexNames also accepts its
        // name.
        if (a == nullptr || !passesStringFilter(raidName, raid_name(raid)) ||
            !passesStringFilter(plexName, plex_name(plex)) || !passesStringFilter(aggregateUUID, a->uuid))
          return;
      }
      appendDeviceName(disk, names, status);
    });
  });
  return names;
}

int getAllRAIDNames(BRISMStatus* status, Filer* filer, const char* plexName, const char* raidName,
                    WSIList* list) noexcept {
  return with_tree(status, filer, [&](LockedTree& tree) {
    each(tree.list(DEVICE_KIND_RAID), status, [&](DeviceNode* raid) {
      if (!passesStringFilter(raidName, raid_name(raid))) return;
      // A group whose owner holds no plex record is left out even when the caller gives no plex
      // name.
      const auto* plex = record<PlexInfo>(raid->owner, DEVICE_KIND_PLEX);
      if (plex != nullptr && passesStringFilter(plexName, plex->name)) appendDeviceName(raid, list, status);
    });
  });
}

int getAllPlexNames(BRISMStatus* status, Filer* filer, const char* aggregate, const char* plexName,
                    const char* raidName, WSIList* list) noexcept {
  return with_tree(status, filer, [&](LockedTree& tree) {
    // The RAID-group name only asks whether such a group exists at all.
    if (raidName != nullptr && findDeviceNodeByID(raidName, tree.list(DEVICE_KIND_RAID)) == nullptr) return;
    // The group found above is not tied to the plexes: once it exists, plexes that do not contain
    // it are listed as well if they pass the other two filters.
    each(tree.list(DEVICE_KIND_PLEX), status, [&](DeviceNode* plex) {
      // A plex whose owner is not an aggregate with a record fails the second test and is left
      // out.
      if (passesStringFilter(plexName, plex_name(plex)) &&
          aggregate_passes(record<AggregateInfo>(plex->owner, DEVICE_KIND_AGGREGATE), aggregate))
        appendDeviceName(plex, list, status);
    });
  });
}

int getAllPlexNamesInAggregate(BRISMStatus* status, Filer* filer, const char* aggregate,
                               WSIList* list) noexcept {
  return with_tree(status, filer, [&](LockedTree& tree) {
    // Only the first matching aggregate is used, while getAllPlexNames takes plexes from all that
    // match. An unknown aggregate gives 0 and an unchanged list, the same as one without plexes.
    DeviceNode* node = findAggregateNode(aggregate, tree.get());
    if (node == nullptr) return;
    // The children are listed by ID without a look at their records, so a plex that has no record
    // yet still appears.
    each(node->children, status, [&](DeviceNode* plex) { appendDeviceName(plex, list, status); });
  });
}

int getAllRAIDNamesInPlex(BRISMStatus* status, Filer* filer, const char* plexName, WSIList* list) noexcept {
  return with_tree(status, filer, [&](LockedTree& tree) {
    // The plex is looked up by node ID, the same text that the list calls hand out, so a name from
    // getAllPlexNames can be passed in here.
    DeviceNode* plex = findDeviceNodeByID(plexName, tree.list(DEVICE_KIND_PLEX));
    if (plex == nullptr) return;
    each(plex->children, status, [&](DeviceNode* raid) { appendDeviceName(raid, list, status); });
  });
}

char* getAggregateUUIDFromDiskName(BRISMStatus* status, Filer* filer, const char* disk) noexcept {
  // The lock is held until after the return value is made, so the uuid is copied while the tree is
  // still protected.
  LockedTree tree(filer, status);
  if (tree.get() == nullptr) return nullptr;
  DeviceNode* node = findDeviceNodeByID(disk, tree.list(DEVICE_KIND_DISK));
  DeviceNode* raid = node != nullptr ? node->owner : nullptr;
  if (raid == nullptr) return nullptr;  // unknown disk or a spare
  DeviceNode* plex = raid->owner;
  // A RAID group without a plex, or a plex without an aggregate, is a broken tree and fails the
  // status. An unknown disk or a spare returns null above with the status untouched.
  if (plex == nullptr) {
    setBRISMStatus(status, 0, "FilerNav: RAID without parent detected");
    return nullptr;
  }
  if (plex->owner == nullptr) {
    setBRISMStatus(status, 0, "FilerNav: Plex without parent detected");
    return nullptr;
  }
  // An aggregate node that exists but has no record is not an error: the result is null and the
  // status stays good.
  const auto* a = record<AggregateInfo>(plex->owner, DEVICE_KIND_AGGREGATE);
  return a != nullptr ? copy_text(a->uuid, status) : nullptr;
}

char* getRAIDFromDiskName(BRISMStatus* status, Filer* filer, const char* disk) noexcept {
  LockedTree tree(filer, status);
  if (tree.get() == nullptr) return nullptr;
  DeviceNode* node = findDeviceNodeByID(disk, tree.list(DEVICE_KIND_DISK));
  // A spare has no owner; raid_name turns that into null, so the caller gets null without an
  // error. The returned copy belongs to the caller.
  return node != nullptr ? copy_text(raid_name(node->owner), status) : nullptr;
}

char* getPlexFromRAIDName(BRISMStatus* status, Filer* filer, const char* raid) noexcept {
  LockedTree tree(filer, status);
  if (tree.get() == nullptr) return nullptr;
  DeviceNode* node = findDeviceNodeByID(raid, tree.list(DEVICE_KIND_RAID));
  // Unlike getAggregateUUIDFromDiskName, a RAID group without a plex is not reported here; it just
  // gives null.
  return node != nullptr ? copy_text(plex_name(node->owner), status) : nullptr;
}

char* getAggregateUUIDFromPlexName(BRISMStatus* status, Filer* filer, const char* plex) noexcept {
  LockedTree tree(filer, status);
  if (tree.get() == nullptr) return nullptr;
  DeviceNode* node = findDeviceNodeByID(plex, tree.list(DEVICE_KIND_PLEX));
  // An unknown plex, one without an owner and an aggregate without a record all end in the same
  // null result.
  const auto* a = node != nullptr ? record<AggregateInfo>(node->owner, DEVICE_KIND_AGGREGATE) : nullptr;
  return a != nullptr ? copy_text(a->uuid, status) : nullptr;
}

int doesRAIDExist(BRISMStatus* status, Filer* filer, const char* name) noexcept {
  LockedTree tree(filer, status);
  // An entry that cannot be locked also gives 0, so 0 means "does not exist" only when the status
  // is good.
  return tree.get() != nullptr && findDeviceNodeByID(name, tree.list(DEVICE_KIND_RAID)) != nullptr ? 1 : 0;
}

int doesPlexExist(BRISMStatus* status, Filer* filer, const char* name) noexcept {
  LockedTree tree(filer, status);
  return tree.get() != nullptr && findDeviceNodeByID(name, tree.list(DEVICE_KIND_PLEX)) != nullptr ? 1 : 0;
}

}  // extern "C"
