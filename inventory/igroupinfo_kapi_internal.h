// Request steps shared by the initiator-group and share readers: owners of
// requests, replies, iterators and texts, and appends that free on failure.
#pragma once

#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/cmodeutils.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace wbr::inv::kapi {

using Elem = wbr::Owner<vq_elem, freeElement>;
using Iter = wbr::Owner<vq_iterator, releaseIterator>;
using Text = wbr::Owner<char, wsifree>;

// A request element of that name with one string child (when value is
// given); empty when either cannot be made.
inline Elem request_with(const char* api, const char* child, const char* value) noexcept {
  Elem request(createElement(api));
  if (request && value != nullptr && addStringElement(request.get(), child, value) == nullptr) request.reset();
  return request;
}

// The reply over the connection, sent with the retrying invocation.
inline Elem send(VqServerInfo* connection, vq_elem* request) noexcept {
  return Elem(invokeServerElement(connection, request));
}

inline bool passed(vq_elem* reply) noexcept { return checkResultStatus(reply) == 1; }

// Appends record to list; frees it and records "Insufficient memory" when
// the append fails.
template <class T, void (*Free)(T*)>
bool append_or_free(WSIList* list, T* record, BRISMStatus* status) noexcept {
  if (WSIList_append(list, record) != 0) return true;
  Free(record);
  setBRISMStatusMemory(status);
  return false;
}

// Posts the failed reply's text (with the storage system's address) as a
// debug message of source "wbembrismi".
inline void post_reply_debug(vq_elem* reply, VqServerInfo* connection) noexcept {
  Text text(getErrorWithIP(reply, connection));
  if (text) postDebugMessage("wbembrismi", text.get());
}

// A cluster-mode listing: the request, its optional query of one field,
// its desired attributes, and the texts of its own failures.
struct Listing {
  const char* api;
  const char* create_failed;  // the request cannot be made
  const char* record;         // record element of query and desired attributes
  const char* const* fields;  // desired attributes, ending with NULL
  const char* query_field;
  const char* query_value;    // NULL: no query
  const char* query_failed;   // the query field cannot be added
};

// The request of a listing; empty with the failure recorded.
Elem listing_request(const Listing& listing, BRISMStatus* status) noexcept;

// Pages through the listing, 1000 records a page, calling each(record)
// until it answers false. A failed page is recorded as "Filer return: ..."
// and ends the read.
template <class F>
void each_record(VqServerInfo* connection, const Listing& listing, BRISMStatus* status, F&& each) noexcept {
  Elem request = listing_request(listing, status);
  if (!request) return;
  wbr::Owner<CModeKAPIIter, freeCModeKAPIIter> it(newCModeKAPIIter(connection, request.get(), 1000, status));
  if (!it) return;
  while (vq_elem* record = getNextCModeKAPIIter(it.get(), status)) {
    if (!passed(it->lastReply)) {
      setErrorBRISMI(status, it->lastReply, connection);
      return;
    }
    if (!each(record)) return;
  }
}

}  // namespace wbr::inv::kapi
