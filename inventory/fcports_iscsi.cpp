// iSCSI portals of a caching run: the node name first, then the portal
// list, and in 7-mode each portal's row in the SNMP portal table.
#include "facts_internal.h"
#include "facts_parse_internal.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/snmpimpl.h"
#include "wbembrismi/wsilist.h"

using wbr::facts::Elem;
using wbr::facts::Text;

namespace {

// Builds the iSCSI portal list of a system, in a 7-mode and a cluster-mode reader. Both fetch the
// node name first, since it is copied into each portal, then turn the reply entries into records
// through createISCSIProtEndPt. A failure part way frees the whole list, so a caller gets a
// complete list or NULL. The 7-mode reader finally matches the portals against the SNMP table to
// number them; the cluster-mode reader leaves portalIndex at zero.
constexpr const char* kPortalTags = ".1.3.6.1.3.9999.1.4.1.1.2";

void free_portal(void* p) noexcept { freeISCSIProtEndPt(static_cast<ISCSIProtEndPt*>(p)); }

// Numbers the portals by the SNMP portal table: row i's tag gives index i.
void fill_portal_indexes(VqServerInfo* connection, WSIList* portals) noexcept {
  // Rows count from 1. If row 3 holds tag 1002, every portal with portalGroupTag 1002 gets
  // portalIndex 3; should a later row repeat the tag, that row wins. An unreadable or empty row is
  // skipped without touching any status, and a portal that matches no row keeps the zero of its
  // allocation.
  const int rows = getNumPortals(connection);
  for (int row = 1; row <= rows; ++row) {
    char* raw = nullptr;
    if (getObjectID2(connection, kPortalTags, 1, row, &raw) != 1) continue;
    Text value(raw);
    if (value.get()[0] == '\0') continue;
    const int32_t tag = wbr::facts::decimal_int(value.get());
    for (WSIListNode* n = WSIList_getFirst(portals); n != nullptr; n = WSIList_getNext(n)) {
      auto* portal = static_cast<ISCSIProtEndPt*>(WSIList_getElement(n));
      if (portal != nullptr && portal->portalGroupTag == tag) portal->portalIndex = row;
    }
  }
}

// The portals of one list element (7-mode) appended to list.
bool add_portals(Filer* filer, vq_elem* entries, const char* node_name, WSIList* list, BRISMStatus* status) noexcept {
  // Stops at the first entry that fails. Portals appended before it stay in the list, and the
  // caller, which goes by the status and not by this result, frees them.
  wbr::facts::Iter it(createIterator(entries));
  if (!it) {
    setBRISMStatusMemory(status);
    return false;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    ISCSIProtEndPt* portal = createISCSIProtEndPt(filer, entry, node_name, 0, status);
    if (portal == nullptr || !wbr::facts::append_or_free<ISCSIProtEndPt, freeISCSIProtEndPt>(list, portal, status))
      return false;
  }
  return true;
}

}  // namespace

extern "C" {

WSIList* getISCSIInterfaceInfoKAPI(Filer* filer, BRISMStatus* status) noexcept {
  // Returns NULL without setting a status, so a NULL result alone does not prove that an error was
  // recorded.
  if (filer == nullptr) return nullptr;
  Text node_name(getISCSINodeNameKAPI(status, filer->connection));
  if (!node_name) return nullptr;  // no node, no portals
  WSIList* portals = WSIList_new();
  if (portals == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  Elem request(createElement("iscsi-portal-list-info"));
  if (!request) {
    setBRISMStatusMemory(status);
  } else {
    KAPIResult result = {};
    runAPI(request.get(), filer->connection, nullptr, nullptr, nullptr, "iscsi-portal-list-entries", &result, status);
    // A good reply without a list element gives an empty list, not NULL. The entries are read
    // before clearKAPIResult, while the result still holds them.
    if (!checkStatus(status) && result.listElement != nullptr)
      add_portals(filer, result.listElement, node_name.get(), portals, status);
    clearKAPIResult(&result);
  }
  if (checkStatus(status)) {
    WSIList_free(portals, free_portal);
    return nullptr;
  }
  fill_portal_indexes(filer->connection, portals);
  return portals;
}

WSIList* getISCSIInterfaceInfoKAPICMode(Filer* filer, BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"tpgroup-tag",    "is-interface-enabled", "ip-port",
                                        "interface-name", "ip-address",           nullptr};
  if (filer == nullptr) return nullptr;
  Text node_name(getISCSINodeNameKAPI(status, filer->connection));
  if (!node_name) return nullptr;
  WSIList* portals = WSIList_new();
  if (portals == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  wbr::facts::each_cmode_record(filer->connection, "iscsi-interface-get-iter", "iscsi-interface-list-entry-info",
                                kFields, 1000, status, [&](vq_elem* record) {
                                  // The record is only borrowed for this call, so the portal takes
                                  // copies of its texts. Answering false ends the paging; the
                                  // status check below then drops the list.
                                  ISCSIProtEndPt* p = createISCSIProtEndPt(filer, record, node_name.get(), 0, status);
                                  return p != nullptr && wbr::facts::append_or_free<ISCSIProtEndPt, freeISCSIProtEndPt>(
                                                             portals, p, status);
                                });
  if (checkStatus(status)) {
    WSIList_free(portals, free_portal);
    return nullptr;
  }
  return portals;
}

}  // extern "C"
