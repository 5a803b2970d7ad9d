// The one adapter from an invocation's outcome to the core's status
// record. The API client folds a transport failure's errno and a TLS
// peer-check text into the failed results element it returns (errno
// attribute, reason), so the reply and its connection are all it needs.
#pragma once

#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"

namespace wbr::core {

struct ReplyFailure {
  int errnum;          // API error number; 0 without a reply
  const char* reason;  // borrowed from the reply; "Unknown" without one
  const char* host;    // borrowed from the connection; "<unknown host>" without one
};

ReplyFailure reply_failure(vq_elem* reply, VqServerInfo* connection) noexcept;

}  // namespace wbr::core
