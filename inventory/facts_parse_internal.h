// Reply parsers of the system-facts readers, apart from their requests so
// that tests can give them fixture replies; and the walk over the records
// of a cluster-mode list read.
#pragma once

#include <type_traits>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/services.h"

typedef struct Filer Filer;
typedef struct WSIList WSIList;

namespace wbr::facts {

// Licensed services of a passed "license-list-info" reply, or with features
// of a "feature-status-list-info" reply: a new list of names, NULL on failure.
WSIList* parseLicensedServices(vq_elem* reply, bool features, BRISMStatus* status) noexcept;
// A new CIFS server record from a "cifs-server-config" record.
CIFSServerInfo* cifsServerFromRecord(vq_elem* record, BRISMStatus* status) noexcept;

// The failover record of a "cf-status" reply, passed or failed.
CFStatus* parseCFStatus(vq_elem* reply, VqServerInfo* connection, BRISMStatus* status) noexcept;
// 1 when a passed "disk-list-info" reply lists a spare (or soon spare) disk.
int parseSpares(vq_elem* reply, BRISMStatus* status) noexcept;
// The RAID-group sizes of a passed "aggr-get-filer-info" reply into data.
void parseRAIDConfig(vq_elem* reply, FilerSpecificData* data, BRISMStatus* status) noexcept;

// The interfaces of a passed "net-ifconfig-get" reply appended to list;
// false on failure (the records appended stay in the list).
bool parseIPInfo7Mode(vq_elem* reply, Filer* filer, WSIList* list, BRISMStatus* status) noexcept;
// One "net-interface-info" record appended to list (none without a name).
bool addIPInfoCModeRecord(vq_elem* record, Filer* filer, WSIList* list, BRISMStatus* status) noexcept;

// Sends the cluster-mode list request `api` asking for `fields` (a NULL-
// terminated list) of `record`, `per_page` records a page, and hands each
// record to on_record(record) -> bool until it answers false or the status
// fails. A failed page is written with setErrorBRISMI. The records are
// borrowed for the call.
using RecordFn = bool (*)(void* context, vq_elem* record);
void each_cmode_record_fn(VqServerInfo* connection, const char* api, const char* record, const char* const* fields,
                          int per_page, BRISMStatus* status, RecordFn on_record, void* context) noexcept;

template <class F>
void each_cmode_record(VqServerInfo* connection, const char* api, const char* record, const char* const* fields,
                       int per_page, BRISMStatus* status, F&& on_record) noexcept {
  using Fn = std::remove_reference_t<F>;
  each_cmode_record_fn(
      connection, api, record, fields, per_page, status,
      [](void* c, vq_elem* r) -> bool { return (*static_cast<Fn*>(c))(r); }, &on_record);
}

// The first record only (one record a page); nothing when there is none.
template <class F>
void first_cmode_record(VqServerInfo* connection, const char* api, const char* record, const char* const* fields,
                        BRISMStatus* status, F&& on_record) noexcept {
  each_cmode_record(connection, api, record, fields, 1, status, [&](vq_elem* r) {
    on_record(r);
    return false;
  });
}

}  // namespace wbr::facts
