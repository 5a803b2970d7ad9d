// FC target ports and iSCSI portals: records from reply entries, the FC
// readers of a caching run and the filtered copies for the providers.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "facts_internal.h"
#include "facts_parse_internal.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/wsilist.h"

using wbr::facts::Elem;
using wbr::facts::Text;

namespace {

// Turns reply entries into FC port and iSCSI portal records, reads the FC port lists for a caching
// run, and later serves filtered copies of the cached lists. Each FC reader passes its entries one
// by one through createFCTPInfo and appends the results; one failure frees the whole list and
// returns NULL. The providers' functions, getFCTPList and getISCSIList, send no request of their
// own: they pick a list from the cached facts, test each record against the filter and copy those
// that pass.
void free_port(void* p) noexcept { freeFCTPInfo(static_cast<FCTPInfo*>(p)); }

// Copies of the present texts; false when one could not be made.
bool copy_if_present(char** dst, const char* text) noexcept {
  // An absent text counts as success and leaves *dst alone, so the record must come zero-filled
  // for the member to read as NULL.
  return text == nullptr || (*dst = wsistrdup(text)) != nullptr;
}

// The number that begins at the text's first digit; false when there is none.
bool number_from_first_digit(const char* text, long long* number) noexcept {
  while (*text != '\0' && !std::isdigit(static_cast<unsigned char>(*text))) ++text;
  // Everything before the first digit is passed over, a minus sign included, and strtoll ignores
  // what follows the number: "tcp -3260/x" gives 3260.
  if (*text == '\0') return false;
  *number = std::strtoll(text, nullptr, 10);
  return true;
}

// All the conditions that are set must hold together, and no filter at all passes every portal.
// Port and tag are compared as numbers, so a port filter of "03260" still matches ipPort 3260.
bool passes_portal_filter(const ISCSIProtEndPtFilter* f, const ISCSIProtEndPt* p) noexcept {
  if (f == nullptr) return true;
  if (f->port != nullptr) {
    long long port = 0;
    // A port text without digits matches no portal.
    if (!number_from_first_digit(f->port, &port) || port != p->ipPort) return false;
  }
  if (f->portalGroupTag != nullptr && wbr::facts::decimal_int(f->portalGroupTag) != p->portalGroupTag) return false;
  return passesStringFilter(f->ipAddress, p->ipAddress) != 0 &&
         passesStringFilter(f->interfaceName, p->interfaceName) != 0;
}

}  // namespace

extern "C" {

// Builds one port from a 7-mode adapter entry or a cluster-mode interface record. A NULL entry
// returns NULL with the status untouched; a missing name or a failed copy sets it. The caller owns
// the result and frees it with freeFCTPInfo.
FCTPInfo* createFCTPInfo(Filer* filer, vq_elem* entry, BRISMStatus* status) noexcept {
  if (entry == nullptr) return nullptr;
  // The Filer record's flag picks the names of the name and port-id fields and the way
  // port-address is read. Without a Filer the entry is read as 7-mode.
  const bool cmode = filer != nullptr && filer->clusterMode != 0;
  const char* name = getStringElement(entry, cmode ? "interface-name" : "adapter");
  if (name == nullptr) {
    setBRISMStatus(status, 0, "createFCTPInfo: adapter cannot be empty");
    return nullptr;
  }
  auto* port = static_cast<FCTPInfo*>(wsicalloc(1, sizeof(FCTPInfo)));
  if (port == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // From here on each early return frees the half-built port with the texts it already has; only
  // release() at the end hands it out.
  wbr::Owner<FCTPInfo, freeFCTPInfo> owner(port);
  if ((port->name = wsistrdup(name)) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if ((port->systemName = encodeSystemNameBRISM(filer, status)) == nullptr) return nullptr;
  // The port name is required: getWWNfromMACAddress answers NULL for an absent text as well as for
  // failed memory, and both end here.
  if ((port->portWWN = getWWNfromMACAddress(getStringElement(entry, "port-name"))) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Node name and state are optional and stay NULL when the entry lacks them.
  if (!copy_if_present(&port->nodeName, getStringElement(entry, "node-name")) ||
      !copy_if_present(&port->state, getStringElement(entry, "state"))) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  port->dataLinkRate = getIntElement(entry, "data-link-rate", 0);
  port->packetSize = getIntElement(entry, "packet-size", 0);
  port->portId = getIntElement(entry, cmode ? "relative-port-id" : "port-id", 0);
  port->portAddress =
      cmode ? wbr::facts::clamped_int(getStringElement(entry, "port-address"), 16) : getIntElement(entry, "port-address", 0);
  return owner.release();
}

// Failure shows only in the status. Ports appended before it stay in list, which the caller has to
// free.
void getFCPConfigAdapterInfo(Filer* filer, BRISMStatus* status, vq_elem* listElement, WSIList* list) noexcept {
  wbr::facts::Iter it(createIterator(listElement));
  if (!it) {
    setBRISMStatusMemory(status);
    return;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    FCTPInfo* port = createFCTPInfo(filer, entry, status);
    if (port == nullptr || !wbr::facts::append_or_free<FCTPInfo, freeFCTPInfo>(list, port, status)) return;
  }
}

WSIList* getFCPInterfaceInfoKAPI(Filer* filer, BRISMStatus* status) noexcept {
  if (filer == nullptr) {
    setBRISMStatus(status, 0, "getFCPInterfaceInfoKAPI - pFiler is NULL");
    return nullptr;
  }
  WSIList* ports = WSIList_new();
  if (ports == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  Elem request(createVerboseAPI(nullptr, nullptr, "fcp-adapter-list-info", 1, status));
  if (!request) {
    // The request can be missing without a status having been set; the memory status is then
    // filled in, so that NULL from here does not look like success.
    if (!checkStatus(status)) setBRISMStatusMemory(status);
    WSIList_free(ports, free_port);
    return nullptr;
  }
  KAPIResult result = {};
  runAPI(request.get(), filer->connection, nullptr, nullptr, nullptr, "fcp-config-adapters", &result, status);
  if (!checkStatus(status)) getFCPConfigAdapterInfo(filer, status, result.listElement, ports);
  // Cleared before the status is judged, so that the success and failure paths both let go of the
  // reply, and after the entries were copied out of it.
  clearKAPIResult(&result);
  if (checkStatus(status)) {
    WSIList_free(ports, free_port);
    return nullptr;
  }
  return ports;
}

WSIList* getFCPInterfaceInfoKAPICMode(Filer* filer, BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"interface-name",   "port-name",    "node-name",
                                        "relative-port-id", "port-address", nullptr};
  WSIList* ports = WSIList_new();
  if (ports == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  wbr::facts::each_cmode_record(filer != nullptr ? filer->connection : nullptr, "fcp-interface-get-iter",
                                "fcp-interface-info", kFields, 1000, status, [&](vq_elem* record) {
                                  // createFCTPInfo copies the texts it keeps, so the port outlives
                                  // the borrowed record. A false answer stops the paging, and the
                                  // failed status then discards the ports gathered so far.
                                  FCTPInfo* port = createFCTPInfo(filer, record, status);
                                  return port != nullptr &&
                                         wbr::facts::append_or_free<FCTPInfo, freeFCTPInfo>(ports, port, status);
                                });
  if (checkStatus(status)) {
    WSIList_free(ports, free_port);
    return nullptr;
  }
  return ports;
}

ISCSIProtEndPt* createISCSIProtEndPt(Filer*, vq_elem* entry, const char* nodeName, uint16_t reserved,
                                     BRISMStatus* status) noexcept {
  if (entry == nullptr) return nullptr;
  auto* portal = static_cast<ISCSIProtEndPt*>(wsicalloc(1, sizeof(ISCSIProtEndPt)));
  wbr::Owner<ISCSIProtEndPt, freeISCSIProtEndPt> owner(portal);
  // Read before the allocation is checked; the one condition below covers the failed allocation,
  // the missing name and each failed copy, and the Owner frees whatever exists by then.
  const char* name = getStringElement(entry, "interface-name");
  // A portal without an interface name counts as a failed copy.
  if (portal == nullptr || name == nullptr || (portal->interfaceName = wsistrdup(name)) == nullptr ||
      !copy_if_present(&portal->ipAddress, getStringElement(entry, "ip-address")) ||
      !copy_if_present(&portal->nodeName, nodeName) || (portal->interfaceNames = WSIList_new()) == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // The name list starts with the portal's own interface name. It needs a second copy, because
  // freeISCSIProtEndPt frees interfaceName and the list's texts separately.
  Text alias(wsistrdup(name));
  if (!alias || WSIList_append(portal->interfaceNames, alias.get()) == 0) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // The list owns the text only once the append has succeeded. Releasing earlier would leak it on
  // failure; not releasing would free it twice.
  alias.release();
  portal->portalGroupTag = getIntElement(entry, "tpgroup-tag", 0);
  portal->ipPort = getIntElement(entry, "ip-port", 0);
  portal->reserved = reserved;
  return owner.release();
}

WSIList* getFCTPList(Filer* filer, const char* portWWNFilter, const char* nameFilter, BRISMStatus* status) noexcept {
  if (filer == nullptr) {
    setBRISMStatus(status, 0, "getFCTPList - pFiler is NULL");
    return nullptr;
  }
  // A port must pass both filters. The caller gets copies made by copyFCTPInfo, not the cached
  // records, so it can free them without harming the cache.
  return wbr::facts::copy_cached<FCTPInfo, freeFCTPInfo>(
      filer, status, [](FilerSpecificData& d) { return d.fcTargetPorts; },
      [&](const FCTPInfo& p) {
        return passesStringFilter(nameFilter, p.name) != 0 && passesStringFilter(portWWNFilter, p.portWWN) != 0;
      },
      [&](const FCTPInfo* p) { return copyFCTPInfo(p, status); });
}

WSIList* getISCSIList(Filer* filer, const ISCSIProtEndPtFilter* filter, const void*, BRISMStatus* status) noexcept {
  if (filer == nullptr) {
    setBRISMStatus(status, 0, "getISCSIList - pFiler is NULL");
    return nullptr;
  }
  return wbr::facts::copy_cached<ISCSIProtEndPt, freeISCSIProtEndPt>(
      filer, status, [](FilerSpecificData& d) { return d.iscsiEndpoints; },
      [&](const ISCSIProtEndPt& p) { return passes_portal_filter(filter, &p); },
      [&](const ISCSIProtEndPt* p) { return copyISCSIProtEndPt(p, status); });
}

// Returns the first portal with this tag, or NULL. The pointer still belongs to the list: it must
// not be freed and lasts only as long as the list does.
ISCSIProtEndPt* findPortalInList(WSIList* list, int32_t tag) noexcept {
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
    auto* portal = static_cast<ISCSIProtEndPt*>(WSIList_getElement(n));
    if (portal != nullptr && portal->portalGroupTag == tag) return portal;
  }
  return nullptr;
}

}  // extern "C"
