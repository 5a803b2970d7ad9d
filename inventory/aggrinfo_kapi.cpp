// Aggregate records from "aggr-list-info" entries rolled up over their
// plexes, and from the cache.
#include <cstring>
#include <limits>

#include "diskinfo_tree_internal.h"
#include "records_internal.h"
#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/raidinfo.h"

namespace {

using Aggregate = wbr::Owner<AggregateInfo, freeAggregate>;
using Iter = wbr::Owner<vq_iterator, releaseIterator>;
using AggregateList = wbr::Owner<WSIList, freeAggregateInfo>;
using wbr::inv::tree::add_saturating;
using wbr::inv::tree::each_member;

constexpr const char* kRecordMemory = "AggregateInfo:Insufficient memory";
constexpr const char* kListMemory = "AggregateInfo: Insufficient memory";

// The flags named by the comma-separated pieces of "raid-status"; pieces
// are compared whole (a blank after a comma is part of the next piece).
void getRaidStatus(AggregateInfo& aggregate, const char* text) noexcept {
  const struct {
    const char* word;
    uint8_t AggregateInfo::* flag;
  } kFlags[] = {
      {"raid0", &AggregateInfo::raid0},       {"raid4", &AggregateInfo::raid4},
      {"reconstruct", &AggregateInfo::reconstruct}, {"raid_dp", &AggregateInfo::raidDp},
      {"initializing", &AggregateInfo::initializing}, {"growing", &AggregateInfo::growing},
  };
  // Flags are only ever set here, so the order of the pieces does not matter: "raid_dp,growing"
  // sets raidDp and growing, and an unlisted word changes nothing. The text must not be NULL.
  for (const char* piece = text; *piece != '\0';) {
    const size_t length = std::strcspn(piece, ",");
    for (const auto& f : kFlags) {
      // The length test makes this a whole-word match. Without it "raid" would match both "raid0"
      // and "raid4", and the empty piece in "raid4,,growing" would match every word, since
      // comparing zero characters succeeds.
      if (length == std::strlen(f.word) && strncasecmp(piece, f.word, length) == 0) aggregate.*f.flag = 1;
    }
    piece += length;
    if (*piece == ',') ++piece;
  }
}

// The extent statuses for the state text; "online" takes the plexes'.
bool getExtentStatus(AggregateInfo& aggregate, DeviceNodeList* plexes) noexcept {
  static const struct {
    const char* state;
    uint16_t extent;
  } kStates[] = {
      {"failed", BRISM_EXTENT_BROKEN},   {"partial", BRISM_EXTENT_OTHER}, {"restricted", BRISM_EXTENT_OTHER},
      {"offline", BRISM_EXTENT_OTHER},   {"creating", BRISM_EXTENT_READYING},
  };
  // The list belongs to the record from here on, so a false return needs no cleanup: the caller's
  // owner frees it with the record.
  if ((aggregate.extentStatuses = WSIList_new()) == nullptr) return false;
  if (strCompare(aggregate.state, "online") == 0) {
    // An online aggregate has no extent state of its own: it collects the states of its plexes,
    // each added through the unique-add call. Without plexes the list stays empty.
    return each_member<PlexInfo>(plexes, DEVICE_KIND_PLEX, [&](const PlexInfo& plex) {
      for (WSIListNode* n = WSIList_getFirst(plex.extentStatuses); n != nullptr; n = WSIList_getNext(n)) {
        if (addExtentStatusStateUnique(*static_cast<const uint16_t*>(WSIList_getElement(n)),
                                       aggregate.extentStatuses) == 0)
          return false;
      }
      return true;
    });
  }
  // Stays unknown for a state text outside the table, such as the "Empty" that createOneAggregate
  // stores when the reply has no state.
  uint16_t extent = BRISM_EXTENT_UNKNOWN;
  for (const auto& s : kStates) {
    if (strCompare(aggregate.state, s.state) == 0) extent = s.extent;
  }
  return addExtentStatusStateUnique(extent, aggregate.extentStatuses) != 0;
}

// Rolls the cached plexes up into the record. Block totals add up with saturation, while
// raidGroupCount and dataBlocks hold the values of the plex visited last. Health starts as OK,
// also without plexes, and one degraded plex is enough to change it for good.
void addPlexNodeInfo(AggregateInfo& aggregate, DeviceNodeList* plexes) noexcept {
  // Summed in 64 bits and narrowed once after the walk, so the sums cannot wrap on the way. Two
  // plexes with a minimum parity of 2 give a parityCount of 4 and a plexCount of 2.
  uint64_t parity = 0, count = 0;
  aggregate.healthState = BRISM_HEALTH_OK;
  each_member<PlexInfo>(plexes, DEVICE_KIND_PLEX, [&](const PlexInfo& plex) {
    ++count;
    parity += plex.minimumParityCount;
    aggregate.totalBlocks = add_saturating(aggregate.totalBlocks, plex.totalBlocks);
    aggregate.raidGroupCount = plex.raidGroupCount;
    aggregate.dataBlocks = plex.dataBlocks;
    if (plex.healthState == BRISM_HEALTH_DEGRADED) aggregate.healthState = BRISM_HEALTH_DEGRADED;
    return true;
  });
  aggregate.parityCount = wbr::inv::tree::count16(parity);
  aggregate.plexCount = wbr::inv::tree::count16(count);
}

// 1 when every child of the entry's "plexes" is online (a child without
// "is-online" is not); -1 with the status failed.
int arePlexesOnline(vq_elem* entry, BRISMStatus* status) noexcept {
  vq_elem* plexes = getChildElement(entry, "plexes");
  if (plexes == nullptr) {
    setBRISMStatus(status, 0, "AggregateInfo: 'plexes' tag missing");
    return -1;
  }
  Iter it(createIterator(plexes));
  if (!it) {
    setBRISMStatus(status, 0, "AggregateInfo: unable to create iterator");
    return -1;
  }
  // The first plex that is not online settles the answer as 0, which leaves the status alone. A
  // "plexes" element without children falls through to 1.
  while (vq_elem* plex = getNextElement(it.get())) {
    if (!getBoolElement(plex, "is-online", 0)) return 0;
  }
  return 1;
}

// "disk-count" as an unsigned 16-bit count: 0 below, the maximum above.
uint16_t getDiskCount(vq_elem* entry) noexcept {
  // Read as int and clamped before narrowing: 70000 becomes 65535, where a bare cast would give
  // 4464, and -1 becomes 0.
  const int count = getIntElement(entry, "disk-count", 0);
  if (count < 0) return 0;
  return count > std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                      : static_cast<uint16_t>(count);
}

// Builds one record from its reply entry and the cached plexes. The name and uuid must not be
// NULL. "raid-status", "mirror-status" and "plexes" are required; the other fields have defaults.
// The local owner frees the half-built record on each early return, and each such return leaves
// its reason in the status.
AggregateInfo* createOneAggregate(vq_elem* entry, const char* name, const char* uuid, DeviceNodeList* plexes,
                                  BRISMStatus* status) noexcept {
  const char* type = getStringElement(entry, "type");
  Aggregate aggregate(wbr::inv::new_record<AggregateInfo>());
  if (!aggregate || (aggregate->name = wsistrdup(name)) == nullptr ||
      (aggregate->uuid = wsistrdup(uuid)) == nullptr) {
    setBRISMStatus(status, 0, kRecordMemory);
    return nullptr;
  }
  // Only the first letter counts: "aggr" gives an aggregate, while any other text or a missing
  // type gives a traditional volume.
  aggregate->type = type != nullptr && type[0] == 'a' ? BRISM_AGGREGATE : BRISM_AGGREGATE_TRADITIONAL_VOLUME;
  const char* raid = getStringElement(entry, "raid-status");
  if (raid == nullptr) {
    setBRISMStatus(status, 0, "AggregateInfo: raid-status tag not found");
    return nullptr;
  }
  getRaidStatus(*aggregate, raid);
  const char* mirror = getStringElement(entry, "mirror-status");
  if (mirror == nullptr) {
    setBRISMStatus(status, 0, "AggregateInfo:'mirror-status' tag missing");
    return nullptr;
  }
  if ((aggregate->mirrorStatus = wsistrdup(mirror)) == nullptr) {
    setBRISMStatus(status, 0, kListMemory);
    return nullptr;
  }
  aggregate->diskCount = getDiskCount(entry);
  aggregate->sizeUsed = getInt64Element(entry, "size-used", 0);
  aggregate->sizeTotal = getInt64Element(entry, "size-total", 0);
  aggregate->sizeAvailable = getInt64Element(entry, "size-available", 0);
  const char* state = getStringElement(entry, "state");
  // The substitute text keeps state from being NULL, and getExtentStatus compares it next, so this
  // step has to come first.
  if ((aggregate->state = wsistrdup(state != nullptr ? state : "Empty")) == nullptr) {
    setBRISMStatus(status, 0, kRecordMemory);
    return nullptr;
  }
  if (!getExtentStatus(*aggregate, plexes)) {
    setBRISMStatus(status, 0, kListMemory);
    return nullptr;
  }
  addPlexNodeInfo(*aggregate, plexes);
  const int plexesOnline = arePlexesOnline(entry, status);
  // arePlexesOnline has already put its reason in the status, so nothing is added here.
  if (plexesOnline < 0) return nullptr;
  // The aggregate's own flag defaults to online and a plex's to offline. An entry without
  // "is-online" whose plexes are all online gives 1; a single offline plex gives 0 whatever the
  // entry says.
  aggregate->online = getBoolElement(entry, "is-online", 1) && plexesOnline == 1 ? 1 : 0;
  return aggregate.release();
}

}  // namespace

// Walks the reply until a name passes the filter and builds a record from that entry alone. The
// caller owns the result. NULL means the status has failed, whether before the call, on a missing
// tag or because no entry matched.
extern "C" AggregateInfo* getAggregateInfoKAPI(vq_elem* reply, const char* nameFilter, DeviceNodeList* plexes,
                                               BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  vq_elem* aggregates = getChildElement(reply, "aggregates");
  if (aggregates == nullptr) {
    setBRISMStatus(status, 0, "AggregateInfo:Aggregate list info is NULL");
    return nullptr;
  }
  Iter it(createIterator(aggregates));
  if (!it) {
    setBRISMStatus(status, 0, "AggregateInfo: Iterator creation failed");
    return nullptr;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* uuid = getStringElement(entry, "uuid");
    // An entry lacking a uuid or name ends the whole search, even if a later entry would match;
    // entries after the match are not looked at.
    if (uuid == nullptr) {
      setBRISMStatus(status, 0, "AggregateInfo:'uuid' tag is NULL");
      return nullptr;
    }
    const char* name = getStringElement(entry, "name");
    if (name == nullptr) {
      setBRISMStatus(status, 0, "AggregateInfo:'name' tag is NULL");
      return nullptr;
    }
    if (passesStringFilter(nameFilter, name)) return createOneAggregate(entry, name, uuid, plexes, status);
  }
  setBRISMStatus(status, 0, "AggregateInfo:Aggregate does not exist in KAPI results");
  return nullptr;
}

extern "C" void getAggregateInfo(BRISMStatus* status, Filer* filer, const char* uuidFilter, const char* nameFilter,
                                 int32_t type, int32_t /*reserved*/, WSIList* aggregates) noexcept {
  wbr::inv::tree::each_cached<AggregateInfo>(status, filer, DEVICE_KIND_AGGREGATE, "AggregateInfo:", [&](
                                                 AggregateInfo& aggregate) {
    if (!passesStringFilter(uuidFilter, aggregate.uuid) || !passesStringFilter(nameFilter, aggregate.name) ||
        (type != BRISM_AGGREGATE_ANY_TYPE && type != aggregate.type))
      return true;
    // The caller's list receives copies, so its records do not depend on the cached ones. If a
    // copy fails, the records appended before it stay in the list for the caller to free.
    AggregateInfo* copy = copyAggregateInfo(&aggregate);
    if (copy == nullptr || WSIList_append(aggregates, copy) == 0) {
      // Covers both failures: freeAggregate ignores a NULL copy and releases one the list did not
      // accept.
      freeAggregate(copy);
      setBRISMStatus(status, 0, kRecordMemory);
      return false;
    }
    return true;
  });
}

extern "C" AggregateInfo* findAggregateInfo(BRISMStatus* status, Filer* filer, const char* uuidFilter,
                                            const char* nameFilter, int32_t type) noexcept {
  if (checkStatus(status)) return nullptr;
  AggregateList found(WSIList_new());
  if (!found) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  getAggregateInfo(status, filer, uuidFilter, nameFilter, type, 0, found.get());
  // Only a unique match counts. With none, or with two aggregates passing the filters, the result
  // is NULL without a new error in the status, and the owner frees the copies.
  if (checkStatus(status) || WSIList_getLength(found.get()) != 1) return nullptr;
  WSIListNode* only = WSIList_getFirst(found.get());
  // Taking the record off the list first lets it outlive the list, which frees its remaining
  // members on return.
  return static_cast<AggregateInfo*>(WSIList_removeIter(&only));
}
