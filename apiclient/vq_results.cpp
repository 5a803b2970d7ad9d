// Results elements, the client's error numbers and failure reason texts.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_elem_internal.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/xml_entity.h"

namespace {

// Builds and reads the results elements that carry the outcome of a call, and turns transport
// codes into reason texts and API error numbers. Outcome, error number and reason are stored as
// string attributes, the reason in XML-encoded form, so the element can be written out as it
// stands. The makers and setters go through the same two attribute helpers, while the readers look
// the stored text up again and decode only the reason. On a failed exchange the caller renders a
// code with the text function, maps it to an API number and passes both into a new failed element.
constexpr char kCantDecode[] = "Can't decode error message.";

// The longest int, -2147483648, takes 11 characters and a NUL, so 16 bytes hold any value.
int SetNumber(vq_elem *elem, const char *name, int value) noexcept {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return vq_attr_set(elem, name, text);
}

// Stores the reason XML-encoded; 1 also when the reason cannot be encoded
// (it is left out then), 0 when the attribute cannot be stored.
int SetReason(vq_elem *elem, const char *reason, int lf) noexcept {
  char *encoded = xml_encode_lf(reason, lf);
  if (encoded == nullptr) return 1;
  int ok = vq_attr_set(elem, "reason", encoded);
  std::free(encoded);
  return ok;
}

// Turns an existing element into a failed one in place. A null reason leaves an earlier reason
// attribute as it was, and a negative number is stored too, unlike in vq_results_new.
void SetFailed(vq_elem *results, int api_errno, const char *reason, int lf) noexcept {
  if (results == nullptr) {
    errno = EINVAL;
    return;
  }
  // Detaching moves the head of the list on, so the loop reads the head afresh each time and ends
  // when none is left.
  while (results->children != nullptr) {
    vq_elem *c = results->children;
    vq_child_detach(results, c);
    vq_elem_free(c);
  }
  vq_attr_set(results, "status", VQ_RESULTS_FAILED);
  SetNumber(results, "errno", api_errno);
  if (reason != nullptr) SetReason(results, reason, lf);
}

// Gives the text as stored, still encoded, or null when absent. It reads elem unchecked, so
// callers rule out null first.
const char *StoredAttr(const vq_elem *elem, const char *name) noexcept {
  return stab_get_def(elem->attributes, name, nullptr);
}

// Code 500 has no entry because vq_error_string builds its text from errno. Null makes that
// function print the bare number.
const char *TransportText(int code) noexcept {
  switch (code) {
    case 204: return "No content";
    case 301: return "Moved permanently";
    case 400: return "Bad request";
    case 401: return "Authorization failed";
    case 402: return "Payment required";
    case 403: return "Forbidden";
    case 404: return "URL not found";
    case 405: return "Method not allowed";
    case 406: return "Not acceptable";
    case 407: return "Proxy authentication required";
    case 408: return "Request timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length required";
    case 412: return "Precondition failed";
    case 413: return "Request entity too large";
    case 414: return "Request-URI too long";
    case 415: return "Unsupported media type";
    case 501: return "Not implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service unavailable";
    case 504: return "Gateway timeout";
    case 505: return "HTTP version not supported";
    case 551: return "Call succeeded, but can't allocate debugging parsing bypass buffer";
    case 552: return "Call succeeded, but can't allocate reply XML buffer";
    case 553: return "Can't allocate request XML buffer";
    case 554: return "Can't connect to host";
    case 555: return "Can't connect using 'hostequiv' (no permission, must be root)";
    case 556: return "Can't decode the embedded 'Content-length' value from the reply";
    case 557: return "Can't decode the embedded status/outcome value from the reply";
    case 558: return "Can't encode request";
    case 559: return "Can't read reply header (line 1)";
    case 560: return "Can't read reply header (line 2)";
    case 561: return "Can't read reply header (line 3)";
    case 562: return "Can't write request headers";
    case 563: return "Can't write request payload";
    case 564: return "Call succeeded, but reply was consumed by debugging code";
    case 565: return "Server unexpectedly dropped the connection for this request";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

// A negative api_errno leaves the attribute out, which vq_results_errno later reports as -1.
vq_elem *vq_results_new(const char *status, const char *reason, int api_errno) noexcept {
  if (status == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  vq_elem *results = vq_elem_new_const_name("results");
  if (results == nullptr) return nullptr;
  bool ok = vq_attr_set(results, "status", status) && (reason == nullptr || SetReason(results, reason, 0)) &&
            (api_errno < 0 || SetNumber(results, "errno", api_errno));
  // The chain stops at the first attribute that cannot be stored, and the half-built element is
  // freed, so callers get a complete one or null.
  if (!ok) {
    vq_elem_free(results);
    errno = ENOMEM;
    return nullptr;
  }
  return results;
}

void vq_results_set_failed(vq_elem *results, int api_errno, const char *reason) noexcept {
  SetFailed(results, api_errno, reason, 0);
}

void vq_results_set_failed_encode_lf(vq_elem *results, int api_errno, const char *reason) noexcept {
  SetFailed(results, api_errno, reason, 1);
}

// A missing status counts as not passed.
int vq_results_status(const vq_elem *results) noexcept {
  if (results == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const char *status = StoredAttr(results, "status");
  return status != nullptr && std::strcmp(status, VQ_RESULTS_PASSED) == 0;
}

// Returns -1 for an element without the attribute, but 0 with errno EINVAL for a null element.
int vq_results_errno(const vq_elem *results) noexcept {
  if (results == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const char *number = StoredAttr(results, "errno");
  if (number == nullptr) return -1;
  return wbr::vq::ToInt32(wbr::vq::ParseDecimal(number));
}

// The caller must not free the result: it is either a literal or the text kept in the element.
const char *vq_results_reason(vq_elem *results) noexcept {
  if (results == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (vq_results_status(results)) return nullptr;
  const char *stored = StoredAttr(results, "reason");
  if (stored == nullptr || *stored == '\0') return "Unknown";
  // Decoded once and kept beside the encoded attribute, so a reason that
  // holds entity text reads the same on every call and the element still
  // encodes to well-formed XML.
  if (results->reason_text == nullptr) {
    results->reason_text = xml_decode(stored);
    // The fallback is copied so that the field never holds the literal. If the copy fails too,
    // nothing is kept and the next call decodes again.
    if (results->reason_text == nullptr) results->reason_text = strdup(kCantDecode);
    if (results->reason_text == nullptr) return kCantDecode;
  }
  return results->reason_text;
}

// Codes without a case, such as 404 or 556, become the general transmission error.
int vq_transport_errcode_to_api_errcode(int code) noexcept {
  switch (code) {
    case 401:
    case 407: return VQ_EAPIAUTH;
    case 551:
    case 552:
    case 553: return VQ_EAPIXTQNOMEM;
    case 554:
    case 555: return VQ_EAPIXTQCONNECT;
    case 559:
    case 560:
    case 561:
    case 564: return VQ_EAPIXTQREPLY;
    default: return EAPITRANSMISSION;
  }
}

// Returns what snprintf returns: the full length, even if the buffer was too small. For example,
// code 554 with transport 2 and detail 111 gives "XTQ - Can't connect to host (111)".
int vq_error_string(int code, int transport, int detail, char *buffer, size_t size) noexcept {
  const int saved = errno;  // code 500 reports the caller's error number
  const char *prefix = transport == 2 ? "XTQ" : transport == 3 ? "XTQ-S" : "HTTP POST";
  // Declared outside the branch that fills it because text may point here until the final
  // formatting.
  char send_failed[64];
  const char *text = TransportText(code);
  if (code == 500) {
    if (saved == ETIMEDOUT) {
      text = "Timed out";
    } else {
      std::snprintf(send_failed, sizeof send_failed, "Unable to send the API request(err=%d).", saved);
      text = send_failed;
    }
  }
  // With size 0 snprintf writes nothing, so a null buffer just measures the text.
  if (buffer == nullptr) size = 0;
  int n;
  // An unknown code drops the detail: 418 with transport 0 reads "HTTP POST - failed, status code
  // = 418".
  if (text == nullptr) {
    n = std::snprintf(buffer, size, "%s - failed, status code = %d", prefix, code);
  } else if (detail != 0) {
    n = std::snprintf(buffer, size, "%s - %s (%d)", prefix, text, detail);
  } else {
    n = std::snprintf(buffer, size, "%s - %s", prefix, text);
  }
  // Formatting may change errno, so the caller gets its own value back.
  errno = saved;
  return n;
}

}  // extern "C"
