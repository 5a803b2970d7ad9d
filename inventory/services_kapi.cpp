// Protocol services and licensed services: the readers of a caching run
// and the cached getters of the providers.
#include <strings.h>

#include <cstdint>
#include <cstdio>

#include "facts_internal.h"
#include "facts_parse_internal.h"
#include "wbembrismi/cmodeutils.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/services.h"
#include "wbembrismi/wsilist.h"

using wbr::facts::Elem;
using wbr::facts::Iter;
using wbr::facts::Text;

namespace {

// The flag readers and the 7-mode CIFS reader only warn about a failed
// reply: the caching run goes on with the service off.
void warn_and_clear(vq_elem* reply, VqServerInfo* connection, BRISMStatus* status) noexcept {
  // The order matters: the reply's error is first turned into a status, its message is posted from
  // there, and only then is the status cleared. Clearing is what lets later readers that check the
  // same status carry on.
  setErrorBRISMI(status, reply, connection);
  if (status != nullptr && status->message != nullptr) postWarningMessage("wbembrismi", status->message);
  clearBRISMStatus(status);
}

// Answers 1 only when the reply succeeded and its flag is true. A result of 0 can mean that the
// service is off, that the flag is absent, or that the request or reply failed; a failed reply
// leaves a warning but no error in the status.
int service_flag(VqServerInfo* connection, const char* api, const char* flag, BRISMStatus* status) noexcept {
  Elem reply;
  if (!wbr::facts::ask(connection, api, nullptr, status, &reply)) return 0;
  if (checkResultStatus(reply.get()) != 1) {
    warn_and_clear(reply.get(), connection, status);
    return 0;
  }
  return getBoolElement(reply.get(), flag, 0) != 0 ? 1 : 0;
}

void free_text(void* text) noexcept { wsifree(text); }
void* copy_text(void* text) noexcept { return wsistrdup(static_cast<const char*>(text)); }

void warn_unlicensed(Filer* filer, const char* service, const char* what) noexcept {
  char text[256];
  // snprintf cuts the message at 255 characters, so a long host or service name shortens the
  // warning and cannot overrun the buffer.
  std::snprintf(text, sizeof text, "Unable to get %s. Check to see if %s is licensed on %s.", what,
                service != nullptr ? service : "", filer != nullptr && filer->host != nullptr ? filer->host : "");
  postWarningMessage("wbembrismi", text);
}

}  // namespace

namespace wbr::facts {

// Reads either reply shape into a list of service names; features must match the request that
// produced the reply. An entry with status "on" and feature-name "cifs" adds "cifs" in one shape,
// as does a true is-licensed with service "cifs" in the other. When nothing is licensed the result
// is an empty list, while null means failure with the status set.
WSIList* parseLicensedServices(vq_elem* reply, bool features, BRISMStatus* status) noexcept {
  vq_elem* entries = getChildElement(reply, features ? "managed-feature-status-list" : "licenses");
  if (entries == nullptr) {
    setBRISMStatus(status, 0, "Failed to get licenses");
    return nullptr;
  }
  Iter it(createIterator(entries));
  if (!it) {
    setBRISMStatus(status, 0, "Failed to create license iterator");
    return nullptr;
  }
  WSIList* names = WSIList_new();
  if (names == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* name = nullptr;
    if (features) {
      if (equals_any_icase(getStringElement(entry, "status"), {"on", "on_not_configurable", "available"}))
        name = getStringElement(entry, "feature-name");
    } else if (getBoolElement(entry, "is-licensed", 0) != 0) {
      name = getStringElement(entry, "service");
    }
    // Passes over entries that are not licensed as well as licensed ones that carry no name.
    if (name == nullptr) continue;
    Text copy(wsistrdup(name));
    // The copy stays with its owner until the append has succeeded. Released earlier, it would
    // leak when the append fails; not released afterwards, it would be freed while the list still
    // points to it.
    if (!copy || WSIList_append(names, copy.get()) == 0) {
      setBRISMStatusMemory(status);
      WSIList_free(names, free_text);
      return nullptr;
    }
    copy.release();
  }
  return names;
}

// All or nothing: an element absent from the record leaves its member null, but one failed
// duplication discards the whole record and reports memory.
CIFSServerInfo* cifsServerFromRecord(vq_elem* record, BRISMStatus* status) noexcept {
  CIFSServerInfo* info = newCIFSServerInfo(status);
  if (info == nullptr) return nullptr;
  struct Field {
    const char* name;
    char* CIFSServerInfo::*member;
  };
  static constexpr Field kFields[] = {{"administrative-status", &CIFSServerInfo::status},
                                      {"auth-style", &CIFSServerInfo::authStyle},
                                      {"cifs-server", &CIFSServerInfo::cifsServer},
                                      {"domain-workgroup", &CIFSServerInfo::domainWorkgroup}};
  for (const Field& f : kFields) {
    const char* text = getStringElement(record, f.name);
    if (text != nullptr && (info->*f.member = wsistrdup(text)) == nullptr) {
      freeCIFSServerInfo(info);
      setBRISMStatusMemory(status);
      return nullptr;
    }
  }
  return info;
}

}  // namespace wbr::facts

extern "C" {

int getFCPStatusKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  return service_flag(connection, "fcp-service-status", "is-available", status);
}

int getISCSIStatusKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  return service_flag(connection, "iscsi-service-status", "is-available", status);
}

// Unlike the FCP and iSCSI replies, this one carries its flag as "is-enabled".
int getNFSStatusKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  return service_flag(connection, "nfs-status", "is-enabled", status);
}

// Fills in the status text only; the other texts stay null. After a failed reply the result is
// null although the status has been cleared, so callers cannot take null alone as an error.
CIFSServerInfo* getCIFSServerInfoKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  Elem reply;
  if (!wbr::facts::ask(connection, "cifs-status", nullptr, status, &reply)) return nullptr;
  if (checkResultStatus(reply.get()) != 1) {
    warn_and_clear(reply.get(), connection, status);
    return nullptr;
  }
  CIFSServerInfo* info = newCIFSServerInfo(status);
  if (info == nullptr) return nullptr;
  const char* text = getStringElement(reply.get(), "status");
  if (text != nullptr && (info->status = wsistrdup(text)) == nullptr) {
    freeCIFSServerInfo(info);
    setBRISMStatusMemory(status);
    return nullptr;
  }
  return info;
}

CIFSServerInfo* getCIFSServerInfoKAPICMode(VqServerInfo* connection, BRISMStatus* status) noexcept {
  // The closing nullptr marks the end of the field list, so new names go before it.
  static const char* const kFields[] = {"administrative-status", "auth-style", "cifs-server", "domain-workgroup",
                                        nullptr};
  CIFSServerInfo* info = nullptr;
  // The lambda hands its record out through info, which stays null if no record reaches it.
  wbr::facts::first_cmode_record(connection, "cifs-server-get-iter", "cifs-server-config", kFields, status,
                                 [&](vq_elem* record) { info = wbr::facts::cifsServerFromRecord(record, status); });
  return info;
}

// Completes a record that the caller already holds, and sends no request without one. Both flags
// are normalised to 0 or 1, and a flag missing from the reply becomes 0.
void getCIFSVersionsKAPICMode(VqServerInfo* connection, BRISMStatus* status, CIFSServerInfo* cifsInfo) noexcept {
  static const char* const kFields[] = {"is-smb2-enabled", "is-smb3-enabled", nullptr};
  if (cifsInfo == nullptr) return;
  wbr::facts::first_cmode_record(connection, "cifs-options-get-iter", "cifs-options", kFields, status,
                                 [&](vq_elem* record) {
                                   cifsInfo->isSmb2Enabled = getBoolElement(record, "is-smb2-enabled", 0) ? 1 : 0;
                                   cifsInfo->isSmb3Enabled = getBoolElement(record, "is-smb3-enabled", 0) ? 1 : 0;
                                 });
}

char* getFCPNodeNameKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  Elem reply;
  if (!wbr::facts::ask(connection, "fcp-node-get-name", "FCPNodeName - Unable to create input element", status, &reply))
    return nullptr;
  if (checkResultStatus(reply.get()) != 1) {
    // A failed reply is kept as an error here, in contrast to the service flags, where it is
    // reduced to a warning.
    wbr::facts::set_error_with_ip(status, reply.get(), connection);
    return nullptr;
  }
  const char* name = getStringElement(reply.get(), "node-name");
  if (name == nullptr) {
    setBRISMStatus(status, 0, "FCPNodeName - node name was NULL!");
    return nullptr;
  }
  char* wwn = getWWNfromMACAddress(name);
  // A null from the conversion is reported as lack of memory, since the missing name has already
  // been ruled out above.
  if (wwn == nullptr) setBRISMStatusMemory(status);
  return wwn;
}

WSIList* getLicensedServicesKAPI(Filer* filer, BRISMStatus* status, int major, int minor) noexcept {
  if (filer == nullptr) return nullptr;
  // Release 8.2 replaced the licence list by feature states.
  const bool features = int64_t{major} * 100 + minor >= 802;
  Elem reply;
  if (!wbr::facts::ask(filer->connection, features ? "feature-status-list-info" : "license-list-info", nullptr, status,
                       &reply))
    return nullptr;
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), filer->connection);
    return nullptr;
  }
  // The same features value picks the request and the parser's element names, so the two cannot
  // disagree.
  return wbr::facts::parseLicensedServices(reply.get(), features, status);
}

int getFCPStatus(Filer* filer, BRISMStatus* status) noexcept {
  // The braces reject a narrowing conversion at compile time, so the cached field must fit an int.
  return wbr::facts::read_facts(filer, status, 0, [](const FilerSpecificData& d) { return int{d.fcpAvailable}; });
}

int getISCSIStatus(Filer* filer, BRISMStatus* status) noexcept {
  return wbr::facts::read_facts(filer, status, 0, [](const FilerSpecificData& d) { return int{d.iscsiAvailable}; });
}

int getNFSStatus(Filer* filer, BRISMStatus* status) noexcept {
  return wbr::facts::read_facts(filer, status, 0, [](const FilerSpecificData& d) { return int{d.nfsEnabled}; });
}

// The result is a deep copy that the caller releases with freeCIFSServerInfo, as
// getServiceOperatingStatus does.
CIFSServerInfo* getCIFSServerInfo(Filer* filer, BRISMStatus* status) noexcept {
  return wbr::facts::copy_fact<CIFSServerInfo>(
      filer, status, [](const FilerSpecificData& d) { return d.cifsServer; }, copyCIFSServerInfo);
}

WSIList* getLicensedServices(Filer* filer, BRISMStatus* status) noexcept {
  // The lambda only notes what went wrong, and the status is set after the read has returned. The
  // two flags keep an absent list apart from a failed copy, as both come back as null. If the
  // lambda does not run, neither flag is set and nothing is added to the status.
  bool missing = false, failed = false;
  WSIList* copy =
      wbr::facts::read_facts(filer, status, static_cast<WSIList*>(nullptr), [&](const FilerSpecificData& d) -> WSIList* {
        if (d.licensedServices == nullptr) {
          missing = true;
          return nullptr;
        }
        WSIList* c = WSIList_copy(d.licensedServices, copy_text, free_text);
        failed = c == nullptr;
        return c;
      });
  if (missing) setBRISMStatus(status, 0, "LicensedServices is NULL.");
  if (failed) setBRISMStatusMemory(status);
  return copy;
}

// Compares names ignoring case. A 0 stands both for an unlicensed service and for facts that could
// not be read, so callers that care must check the status too. The warning is posted for either
// case, unless what is null.
int isServiceLicensed(Filer* filer, const char* service, BRISMStatus* status, const char* what) noexcept {
  int licensed = wbr::facts::read_facts(filer, status, 0, [&](const FilerSpecificData& d) {
    if (service == nullptr) return 0;
    for (WSIListNode* n = WSIList_getFirst(d.licensedServices); n != nullptr; n = WSIList_getNext(n)) {
      const char* name = static_cast<const char*>(WSIList_getElement(n));
      if (name != nullptr && strcasecmp(name, service) == 0) return 1;
    }
    return 0;
  });
  if (licensed == 0 && what != nullptr) warn_unlicensed(filer, service, what);
  return licensed;
}

// Maps a service to a code: 1 for not licensed, 2 for running, 5 for stopped or for a licensed
// service with no reader here, and 0 when the state cannot be told. Only CIFS can also yield 3
// (starting) and 4 (stopping).
int getServiceOperatingStatus(Filer* filer, const char* service, BRISMStatus* status, const char* what) noexcept {
  if (filer == nullptr || service == nullptr) return 0;
  int licensed = isServiceLicensed(filer, service, status, what);
  // Has to come before the licence test: a failed read also gives licensed 0 and would otherwise
  // be reported as 1, not licensed.
  if (checkStatus(status)) return 0;
  if (licensed == 0) return 1;
  if (strcasecmp(service, "cifs") == 0) {
    CIFSServerInfo* cifs = getCIFSServerInfo(filer, status);
    const char* state = cifs != nullptr ? cifs->status : nullptr;
    // Stays 0 when there is no CIFS record, no status text, or a word outside the table.
    int code = 0;
    struct StateCode {
      const char* state;
      int code;
    };
    static constexpr StateCode kStates[] = {{"stopped", 5},  {"stopping", 4}, {"started", 2},
                                            {"starting", 3}, {"up", 2},       {"down", 5}};
    for (const StateCode& s : kStates)
      if (state != nullptr && strcasecmp(state, s.state) == 0) code = s.code;
    // Freed only after the loop, because state points into this record.
    freeCIFSServerInfo(cifs);
    return code;
  }
  int flag;
  if (strcasecmp(service, "nfs") == 0)
    flag = getNFSStatus(filer, status);
  else if (strcasecmp(service, "iscsi") == 0)
    flag = getISCSIStatus(filer, status);
  else if (strcasecmp(service, "fcp") == 0)
    flag = getFCPStatus(filer, status);
  else
    return 5;
  // The flag getters fall back to 0 on a failed read; without this check such a failure would be
  // reported as 5, stopped.
  if (checkStatus(status)) return 0;
  return flag != 0 ? 2 : 5;
}

}  // extern "C"
