// Requests of the cluster-mode listings of initiator groups, mappings,
// shares and access entries.
#include "igroupinfo_kapi_internal.h"

namespace wbr::inv::kapi {

// Builds the request that each_record pages through: the api element, an optional one-field query,
// then the desired attributes. It does nothing if the status has already failed, and an empty
// result tells the caller to stop.
Elem listing_request(const Listing& listing, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return Elem();
  Elem request(createElement(listing.api));
  if (!request) {
    setBRISMStatus(status, 0, listing.create_failed);
    return Elem();
  }
  if (listing.query_value != nullptr) {
    vq_elem* body = addAndReturnQueryBody(request.get(), listing.record, status);
    if (body == nullptr) return Elem();
    if (addStringElement(body, listing.query_field, listing.query_value) == nullptr) {
      setBRISMStatus(status, 0, listing.query_failed);
      return Elem();
    }
  }
  addDesiredAttributes(request.get(), listing.record, listing.fields, status);
  // The call above gives its outcome only through the status.
  if (checkStatus(status)) return Elem();
  return request;
}

}  // namespace wbr::inv::kapi
