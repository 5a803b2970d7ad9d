// The records a correct cache holds for the fake storage system's model,
// computed from the model's dump by the readers' rules, and their check
// against the records the providers' readers return (as the CIM-server
// stand-in prints them, host_session.h).
//
// A record is compared as flat fields: texts and numbers as their text,
// an absent text "(null)", a list of texts or codes joined by ",", a list
// of records its length under its name and each record's fields under
// "name[i].field" (an empty list of either kind reads ""), a held
// record's fields under "name.field".
//
//   auto all = host.read_all();
//   wbr_test::expect_records(all["sys7 volumes"], wbr_test::model7::volumes(dump),
//                            wbr_test::key_field("name"), "volume");
#pragma once

#include <functional>
#include <map>
#include <string>

#include "support/fakefiler.h"
#include "support/host_session.h"

namespace wbr_test {

using Fields = std::map<std::string, std::string>;
// Expected records by their key.
using Expected = std::map<std::string, Fields>;

// A record (a JSON object) as flat fields.
Fields flatten(const Json& record);

// The records hold exactly the expected keys (key(record) of each), each
// with every expected field; normalize, when given, is applied to each
// record's fields first. Failures name the kind and the record.
using KeyOf = std::function<std::string(const Json&)>;
void expect_records(const Records& records, const Expected& expected, const KeyOf& key, const std::string& kind,
                    const std::function<Fields(Fields)>& normalize = nullptr);
// The key of a record: one of its fields.
KeyOf key_field(const std::string& field);

// A 7-mode model's records, by the readers' rules.
namespace model7 {
Expected disks(const Json& dump);
Expected raid_groups(const Json& dump);  // by name
Expected plexes(const Json& dump);       // by name
Expected aggregates(const Json& dump);
Expected volumes(const Json& dump);
Expected luns(const Json& dump);
Expected igroups(const Json& dump);  // mapped LUNs sorted by path
Expected shares(const Json& dump);
Expected local_file_systems(const Json& dump);
Expected snapshots(const Json& dump);  // keyed "VOLUME/NAME"
// The system facts of the run: the identity (reached on port), the IP
// interfaces, the FC ports (named by the system id the host registered),
// the iSCSI portals.
Expected sysinfo(const Json& dump, int port);                       // by system id
Expected interfaces(const Json& dump);                              // by name
Expected fc_ports(const Json& dump, const std::string& systemId);   // by name
Expected portals(const Json& dump);                                 // by interface name
Fields cifs(const Json& dump);
Fields failover(const Json& dump);
std::string licenses(const Json& dump);  // the names, joined by ","
}  // namespace model7

// A cluster-mode model's records, by the readers' rules, from a fake that
// answers only the attributes asked for (key "desired" "honour"). Take the
// dump after the run: the run switches quotas on, and the volumes'
// available sizes follow the quotas that are on.
namespace modelC {
Expected volumes(const Json& dump);  // the vserver's root volume is never cached
Expected snapshots(const Json& dump);  // keyed "VOLUME/NAME"
Expected local_file_systems(const Json& dump);
Expected shares(const Json& dump);
Expected quotas(const Json& dump);  // by target
Expected luns(const Json& dump);
Expected igroups(const Json& dump);  // mapped LUNs sorted by path
Expected interfaces(const Json& dump);
Expected fc_ports(const Json& dump, const std::string& systemId);
Expected portals(const Json& dump);
std::string licenses(const Json& dump);
Expected sysinfo(const Json& dump, int port);  // by system id (the vserver's uuid)
Fields cifs(const Json& dump);  // with the fake's fixed answers beside the server's name
Fields failover();
}  // namespace modelC

// A LUN taken away: the model's reply to `api` without the `element`
// entries naming that path (for the fake to give instead), and the dump
// without the LUN and its mappings.
std::string reply_without_lun(FakeFiler& ff, const std::string& api, const std::string& element,
                              const std::string& path);
Json without_lun(Json dump, const std::string& path);

// Sorts a flattened list of records (name[i].field) by one of their
// fields, for lists whose order the storage system does not fix.
Fields sort_list(const Fields& fields, const std::string& list, const std::string& by);

}  // namespace wbr_test
