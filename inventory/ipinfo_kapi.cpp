// IP interfaces: the reader of a caching run and the filtered copies for
// the providers.
#include <strings.h>

#include <cstring>

#include "facts_internal.h"
#include "facts_parse_internal.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/wsilist.h"

using wbr::facts::Elem;
using wbr::facts::Iter;

namespace {

// Reads the IP interfaces of a storage system and hands out filtered copies of the cached ones.
// getIPInfoKAPI picks the cluster-mode or the 7-mode request by the Filer's clusterMode; both
// paths turn each reply entry into a record with newIPInfo, append it, and then set its protocol
// flags. getIPInfo and findIPInfo send no request here: they copy from the cached ipInterfaces
// list the records that pass an IPInfoFilter.
void free_ip(void* p) noexcept { freeIPInfo(static_cast<IPInfo*>(p)); }

// Yields 2 for "up" in any case and 0 for other text or none, the same values the 7-mode parser
// writes for enabled and disabled.
int32_t up_state(const char* text) noexcept { return text != nullptr && strcasecmp(text, "up") == 0 ? 2 : 0; }

// Appends a record and sets its protocols; the memory text when it cannot.
bool append_ip(WSIList* list, IPInfo* record, vq_elem* entry, Filer* filer, BRISMStatus* status) noexcept {
  // A record that could not be appended belongs to no list, so it is freed here; a NULL record
  // takes the same path because freeIPInfo ignores NULL.
  if (record == nullptr || WSIList_append(list, record) == 0) {
    freeIPInfo(record);
    setBRISMStatusMemory(status);
    return false;
  }
  // The list owns the record by now, and the flags are written through the same pointer.
  populateProtocolData(record, entry, filer);
  return true;
}

bool passes(const IPInfoFilter& f, const IPInfo& ip) noexcept {
  if (!passesStringFilterWithCase(f.name, ip.name) || !passesStringFilter(f.address, ip.address) ||
      !passesStringFilter(f.macAddress, ip.macAddress) || !passesStringFilter(f.netmask, ip.netmask) ||
      !passesStringFilter(f.role, ip.role))
    return false;
  // The value that matches everything is 2 here but 3 for the two state selectors below. A zeroed
  // filter therefore does not pass everything: it admits only records whose noMedia and both
  // states are 0.
  if (f.noMediaSelector != 2 && f.noMediaSelector != ip.noMedia) return false;
  if (f.operationalSelector != 3 && f.operationalSelector != ip.operationalState) return false;
  if (f.administrativeSelector != 3 && f.administrativeSelector != ip.administrativeState) return false;
  // Compares with this one IPv4 text only, so an IPv6 loopback address is not excluded.
  if (f.excludeLoopback == 1 && ip.address != nullptr && std::strcmp(ip.address, "127.0.0.1") == 0) return false;
  if (f.requireAddress == 2 && ip.address == nullptr) return false;
  // A protocol that is not asked for is ignored; those asked for must all be served, so needNFS
  // and needCIFS together reject an interface with NFS alone.
  return (f.needISCSI == 0 || ip.servesISCSI) && (f.needCIFS == 0 || ip.servesCIFS) &&
         (f.needFCP == 0 || ip.servesFCP) && (f.needNFS == 0 || ip.servesNFS);
}

}  // namespace

namespace wbr::facts {

bool parseIPInfo7Mode(vq_elem* reply, Filer* filer, WSIList* list, BRISMStatus* status) noexcept {
  Iter it(createIterator(getChildElement(reply, "interface-config-info")));
  if (!it) {
    setBRISMStatusMemory(status);
    return false;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* name = getStringElement(entry, "interface-name");
    // An entry without a name is skipped and does not fail the run.
    if (name == nullptr) continue;
    vq_elem* address = getChildElement(getChildElement(entry, "v4-primary-address"), "ip-address-info");
    const char* role = getStringElement(entry, "port-role");
    // The 7-mode entry fills gaps with defaults: no "mediatype" gives noMedia 1, a missing
    // "is-enabled" counts as enabled (administrative state 2), and a missing role becomes "data".
    // The operational state is set to 2 and the address family to 0 whatever the entry says.
    IPInfo* record = newIPInfo(
        name, getStringElement(address, "address"), getStringElement(entry, "mac-address"),
        getStringElement(address, "netmask-or-prefix"), getChildElement(entry, "mediatype") == nullptr ? 1 : 0,
        getBoolElement(entry, "is-enabled", 1) != 0 ? 2 : 0, 2, 0, role != nullptr ? role : "data", 0, 0, 0, 0);
    // Records appended before the failure stay in the list; getIPInfoKAPI drops them with it.
    if (!append_ip(list, record, entry, filer, status)) return false;
  }
  return true;
}

bool addIPInfoCModeRecord(vq_elem* record, Filer* filer, WSIList* list, BRISMStatus* status) noexcept {
  const char* name = getStringElement(record, "interface-name");
  // Returns true so that a nameless record is not taken for a failure.
  if (name == nullptr) return true;
  const char* family = getStringElement(record, "address-family");
  const char* role = getStringElement(record, "role");
  // No MAC address is passed, so these records have no wwn either. The family is 1 for "ipv6" in
  // any case and 0 otherwise, also when it is absent.
  IPInfo* ip = newIPInfo(name, getStringElement(record, "address"), nullptr, getStringElement(record, "netmask"), 0,
                         up_state(getStringElement(record, "administrative-status")),
                         up_state(getStringElement(record, "operational-status")),
                         family != nullptr && strcasecmp(family, "ipv6") == 0 ? 1 : 0, role != nullptr ? role : "data",
                         0, 0, 0, 0);
  return append_ip(list, ip, record, filer, status);
}

}  // namespace wbr::facts

extern "C" {

void populateProtocolData(IPInfo* record, vq_elem* entry, Filer* filer) noexcept {
  if (record == nullptr) return;
  const bool cmode = filer != nullptr && filer->clusterMode != 0;
  // 7-mode data ports serve every protocol; the management port ("e0M") does not.
  if (!cmode && (record->name == nullptr || std::strchr(record->name, 'M') == nullptr)) {
    // Reached for a 7-mode name without a capital M, such as "e0a", and for a missing name; a NULL
    // filer counts as 7-mode. "e0M" goes on to the protocol list below, as every cluster-mode
    // record does.
    record->servesISCSI = record->servesCIFS = record->servesFCP = record->servesNFS = 1;
    return;
  }
  Iter it(createIterator(getChildElement(entry, "data-protocols")));
  // The flags keep what they held, which is 0 for records fresh from the parsers above.
  if (!it) return;
  // The loop only turns flags on, and unknown protocol names are ignored.
  while (vq_elem* protocol = getNextElement(it.get())) {
    const char* text = getElementContent(protocol);
    if (text == nullptr) continue;
    if (strcasecmp(text, "cifs") == 0) record->servesCIFS = 1;
    if (strcasecmp(text, "nfs") == 0) record->servesNFS = 1;
    if (strcasecmp(text, "iscsi") == 0) record->servesISCSI = 1;
    if (strcasecmp(text, "fcp") == 0) record->servesFCP = 1;
  }
}

void getIPInfoKAPICMode(BRISMStatus* status, Filer* filer, WSIList* list) noexcept {
  static const char* const kFields[] = {"address",        "address-family", "administrative-status",
                                        "interface-name", "netmask",        "operational-status",
                                        "data-protocols", "_hasChild",      "role",
                                        nullptr};
  wbr::facts::each_cmode_record(
      filer != nullptr ? filer->connection : nullptr, "net-interface-get-iter", "net-interface-info", kFields, 1000,
      status, [&](vq_elem* record) { return wbr::facts::addIPInfoCModeRecord(record, filer, list, status); });
}

WSIList* getIPInfoKAPI(BRISMStatus* status, Filer* filer) noexcept {
  WSIList* list = WSIList_new();
  if (list == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  if (filer != nullptr && filer->clusterMode != 0) {
    getIPInfoKAPICMode(status, filer, list);
  } else {
    VqServerInfo* connection = filer != nullptr ? filer->connection : nullptr;
    Elem reply;
    if (wbr::facts::ask(connection, "net-ifconfig-get", nullptr, status, &reply)) {
      // ask succeeding only means that a reply arrived; the reply can still carry a failure of the
      // storage system, which goes into the status before anything is parsed.
      if (checkResultStatus(reply.get()) != 1)
        setErrorBRISMI(status, reply.get(), connection);
      else
        wbr::facts::parseIPInfo7Mode(reply.get(), filer, list, status);
    }
  }
  // The result is all or nothing: any failure in the status, even one set before the call, frees
  // the partly filled list and returns NULL.
  if (checkStatus(status)) {
    WSIList_free(list, free_ip);
    return nullptr;
  }
  return list;
}

WSIList* getIPInfo(Filer* filer, const IPInfoFilter* filter, BRISMStatus* status) noexcept {
  // A NULL filter admits every cached interface. The caller gets copies made by copyIPInfo, not
  // the cache's own records.
  return wbr::facts::copy_cached<IPInfo, freeIPInfo>(
      filer, status, [](FilerSpecificData& d) { return d.ipInterfaces; },
      [&](const IPInfo& ip) { return filter == nullptr || passes(*filter, ip); }, copyIPInfo);
}

IPInfo* findIPInfo(Filer* filer, const IPInfoFilter* filter, BRISMStatus* status) noexcept {
  // Copies every match even though one is wanted, so a narrow filter saves work.
  WSIList* all = getIPInfo(filer, filter, status);
  if (all == nullptr) return nullptr;
  WSIListNode* first = WSIList_getFirst(all);
  // The first record is taken out of the list before the list is freed, otherwise the returned
  // pointer would dangle. An empty list gives NULL.
  auto* ip = static_cast<IPInfo*>(first != nullptr ? WSIList_removeIter(&first) : nullptr);
  WSIList_free(all, free_ip);
  return ip;
}

}  // extern "C"
