// Status record: set, clear, and the texts of failed replies.
#include <cstdio>
#include <cstring>

#include "status_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"

namespace wbr::core {

// Starts from fallback texts and replaces each only with a non-NULL result, so reason and host can
// go straight into a %s. Both pointers are uncopied; use them while reply and connection still
// exist.
ReplyFailure reply_failure(vq_elem* reply, VqServerInfo* connection) noexcept {
  ReplyFailure f{0, "Unknown", "<unknown host>"};
  if (reply != nullptr) {
    f.errnum = getResultErrorNum(reply);
    // A passed reply has no reason: it reads as unknown too.
    if (const char* r = getResultErrorString(reply); r != nullptr) f.reason = r;
  }
  if (const char* h = getIPFromVqServerInfo(connection); h != nullptr) f.host = h;
  return f;
}

}  // namespace wbr::core

extern "C" {

// Frees the old message, so the record must be initialised before its first clear or set.
void clearBRISMStatus(BRISMStatus* status) noexcept {
  if (status == nullptr) return;
  status->ok = 1;
  wsifree(status->message);
  status->message = nullptr;
}

// The record owns its own copy of message. If that copy fails, ok is still stored, but message
// stays NULL and nothing is logged.
void _setBRISMStatus(BRISMStatus* status, uint16_t ok, const char* message, const char* function,
                     const char* file, unsigned int line) noexcept {
  if (status == nullptr) return;
  // Copy before freeing: the caller may pass the record's own message.
  char* copy = message != nullptr ? wsistrdup(message) : nullptr;
  clearBRISMStatus(status);
  // Must follow the clear, which resets ok to 1.
  status->ok = ok;
  status->message = copy;
  logFormattedWarningMessage(function, file, line, "BRISMStatus", copy);
}

void _setBRISMStatusMemory(BRISMStatus* status, const char* function, const char* file,
                           unsigned int line) noexcept {
  _setBRISMStatus(status, 0, "Insufficient memory", function, file, line);
}

// Returns 1 for failure, the reverse of ok; a NULL status counts as failed.
int checkStatus(const BRISMStatus* status) noexcept {
  return status == nullptr || status->ok == 0 ? 1 : 0;
}

void logFormattedWarningMessage(const char* function, const char* file, unsigned int line,
                                const char* source, const char* text) noexcept {
  if (function == nullptr || file == nullptr || source == nullptr || text == nullptr) return;
  char buf[4096];
  // Longer text is cut to 4095 characters plus the terminator.
  std::snprintf(buf, sizeof buf, "At %s:%u in %s(): %s", file, line, function, text);
  postWarningMessage(source, buf);
}

// The caller frees the result with wsifree. With both arguments NULL, errnum stays 0 and the last
// branch gives "Unknown - With storage system <unknown host>."
char* getErrorWithIP(vq_elem* reply, VqServerInfo* connection) noexcept {
  wbr::core::ReplyFailure f = wbr::core::reply_failure(reply, connection);
  char buf[512];
  if (f.errnum == 5) {
    std::snprintf(buf, sizeof buf, "%s %s %s.", f.reason,
                  "If connecting via SSL, make sure SSL is enabled on storage system", f.host);
  } else if (f.errnum == 13002) {
    std::snprintf(buf, sizeof buf, "%s with storage system %s.", f.reason, f.host);
  } else {
    std::snprintf(buf, sizeof buf, "%s - With storage system %s.", f.reason, f.host);
  }
  return wsistrdup(buf);
}

void setErrorBRISMI(BRISMStatus* status, vq_elem* reply, VqServerInfo* connection) noexcept {
  char* text = getErrorWithIP(reply, connection);
  char* replaced = searchAndReplace(text, "quoril", "BRISM");
  wsifree(text);
  char buf[511];
  if (replaced != nullptr) {
    // The prefix takes 14 of the 510 usable characters, leaving 496 for the reply's text.
    std::snprintf(buf, sizeof buf, "Filer return: %s", replaced);
  } else {
    std::snprintf(buf, sizeof buf, "Filer return: <No error message returned>");
  }
  // buf may live on the stack because the record stores a copy.
  _setBRISMStatus(status, 0, buf, "setErrorBRISMI", __FILE__, __LINE__);
  wsifree(replaced);
}

}  // extern "C"
