// The walk over the records of a cluster-mode list read.
#include "facts_internal.h"
#include "facts_parse_internal.h"
#include "wbembrismi/cmodeutils.h"

namespace wbr::facts {

// Reads a cluster-mode list page by page and hands each record to on_record with the caller's
// context until the records end, the callback answers false or the status turns bad. A false
// answer ends the walk without setting an error.
void each_cmode_record_fn(VqServerInfo* connection, const char* api, const char* record, const char* const* fields,
                          int per_page, BRISMStatus* status, RecordFn on_record, void* context) noexcept {
  Elem request(createCModeGetIterElement(api, nullptr, 0, status));
  if (!request) return;
  addDesiredAttributes(request.get(), record, fields, status);
  if (checkStatus(status)) return;
  wbr::Owner<CModeKAPIIter, freeCModeKAPIIter> iter(newCModeKAPIIter(connection, request.get(), per_page, status));
  if (!iter) return;
  while (vq_elem* element = getNextCModeKAPIIter(iter.get(), status)) {
    // A failed reply also yields an element; it goes into the error and must not reach on_record.
    if (checkResultStatus(iter->lastReply) != 1) {
      setErrorBRISMI(status, element, connection);
      return;
    }
    if (!on_record(context, element) || checkStatus(status)) return;
  }
}

}  // namespace wbr::facts
