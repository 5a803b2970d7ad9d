// Virtual storage units of a 7-mode storage system: records and listing.
#include "wbembrismi/vunitinfo.h"

#include <algorithm>
#include <cstddef>

#include "records_internal.h"
#include "reply_walk_internal.h"

namespace {

// Fetches the virtual units of a storage system and turns each reply entry into a VUnitInfo record
// in the caller's list. getVUnitInfo opens its own connection, sends the request and passes the
// entries to addOneVUnit, which copies texts through tables of member pointers. freeVUnit walks
// the same tables, so what is copied and what is freed stay in step. A record keeps at most 25
// addresses and 25 stores, with counts that say how many are in use.
constexpr char* VUnitInfo::* kTexts[] = {&VUnitInfo::name, &VUnitInfo::ipspace, &VUnitInfo::uuid};
constexpr char* VUnitStoreInfo::* kStoreTexts[] = {&VUnitStoreInfo::isEtc, &VUnitStoreInfo::path,
                                                   &VUnitStoreInfo::status};
constexpr char* VUnitNetInfo::* kNetTexts[] = {&VUnitNetInfo::ipAddress, &VUnitNetInfo::interfaceName};

// The used entries only; a count outside 0..25 never reads past the array.
int32_t used(int32_t count) noexcept { return std::clamp<int32_t>(count, 0, BRISM_VUNIT_MAX_ENTRIES); }

}  // namespace

extern "C" void freeVUnit(VUnitInfo* unit) noexcept {
  if (unit == nullptr) return;
  wbr::inv::free_texts(*unit, kTexts);
  // Entries past the count were never filled, so only the counted ones can hold texts.
  for (int32_t i = 0; i < used(unit->storeCount); ++i) wbr::inv::free_texts(unit->stores[i], kStoreTexts);
  for (int32_t i = 0; i < used(unit->addressCount); ++i) wbr::inv::free_texts(unit->addresses[i], kNetTexts);
  wsifree(unit);
}

extern "C" void freeVUnitInfo(WSIList* units) noexcept {
  WSIList_free(units, wbr::inv::free_as<VUnitInfo, freeVUnit>);
}

namespace {

using wbr::inv::kapi::Elem;
using wbr::inv::kapi::Iter;

constexpr const char* kNoMemory = "VUnitInfo:Insufficient memory";

// Copies the present children named by tags into the members of one entry;
// false when a present text cannot be copied.
template <class T, std::size_t N>
bool copy_children(T& out, vq_elem* from, const char* const (&tags)[N], char* T::* const (&members)[N]) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    const char* text = getStringElement(from, tags[i]);
    // A missing child is no error: its member keeps its former value, and only a failed copy
    // returns false.
    if (text != nullptr && (out.*members[i] = wsistrdup(text)) == nullptr) return false;
  }
  return true;
}

// The first 25 entries of the list child into entries; *count counts
// each entry as soon as it may hold a text, so a failed copy frees it too.
template <class T, std::size_t N>
bool copy_entries(vq_elem* parent, const char* list, T (&entries)[BRISM_VUNIT_MAX_ENTRIES], int32_t* count,
                  const char* const (&tags)[N], char* T::* const (&members)[N]) noexcept {
  vq_elem* child = getChildElement(parent, list);
  // A unit without this list is accepted, and its count stays unchanged.
  if (child == nullptr) return true;
  Iter it(createIterator(child));
  if (!it) return false;
  while (vq_elem* entry = getNextElement(it.get())) {
    // Further entries are dropped without an error: of 30 stores the first 25 are kept, and the
    // walk ends on reading the 26th.
    if (*count >= BRISM_VUNIT_MAX_ENTRIES) break;
    ++*count;
    if (!copy_children(entries[*count - 1], entry, tags, members)) return false;
  }
  return true;
}

}  // namespace

extern "C" void addOneVUnit(BRISMStatus* status, vq_elem* entry, WSIList* list) noexcept {
  // The order has to match kTexts, kNetTexts and kStoreTexts, since tag i is stored in member i;
  // the compiler checks only that the lengths agree.
  static const char* const kUnitTags[] = {"name", "ipspace", "uuid"};
  static const char* const kNetTags[] = {"ipaddress", "interface"};
  static const char* const kStoreTags[] = {"is-etc", "path", "status"};
  wbr::Owner<VUnitInfo, freeVUnit> unit(wbr::inv::new_record<VUnitInfo>());
  if (!unit || !copy_children(*unit, entry, kUnitTags, kTexts) ||
      !copy_entries(entry, "vunets", unit->addresses, &unit->addressCount, kNetTags, kNetTexts) ||
      !copy_entries(entry, "vustores", unit->stores, &unit->storeCount, kStoreTags, kStoreTexts) ||
      WSIList_append(list, unit.get()) == 0) {
    // On each failure above the owner frees the half-filled record through freeVUnit, counted
    // entries included.
    setBRISMStatus(status, 0, kNoMemory);
    return;
  }
  unit.release();
}

extern "C" void getVUnitInfo(BRISMStatus* status, Filer* filer, const char* name, WSIList* list) noexcept {
  if (filer == nullptr) {
    setBRISMStatus(status, 0, "Failed to create connectino to server");
    return;
  }
  // Connection, request and reply have owners that are destroyed in reverse order, so the
  // connection outlives both elements on every return.
  wbr::Owner<VqServerInfo, destroyServerInfo> connection(createServerInfo(
      filer->host, filer->user, filer->password, filer->serverType, filer->transportType, filer->port));
  if (!connection) {
    setBRISMStatus(status, 0, "Failed to create connectino to server");
    return;
  }
  Elem request(createElement("vunit-list-info"));
  if (!request) {
    setBRISMStatus(status, 0, "VUnitInfo:Failed to create 'vunit-list-info' API");
    return;
  }
  // A null name adds no "vunit" child, so the request then singles out no unit.
  if (name != nullptr && addStringElement(request.get(), "vunit", name) == nullptr) {
    setBRISMStatus(status, 0, "VUnitInfo:addStringElement vunit failed");
    return;
  }
  Elem reply(invokeServerElement(connection.get(), request.get()));
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), connection.get());
    return;
  }
  wbr::inv::kapi::each_entry(reply.get(), "vunits", "VUnitInfo:Iterator creation failed", status,
                             [&](vq_elem* entry) { addOneVUnit(status, entry, list); });
}
