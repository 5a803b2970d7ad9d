// The library-wide out-of-memory report.  A short report is built on the
// stack, so it allocates nothing when the heap has run out.
#include <syslog.h>

#include "wbembrismi/syslog.h"

extern "C" void qorl_log_no_memory(const char* what) noexcept {
  qorl_log(LOG_DEBUG, "Error: Unable to allocate memory for %s.", what != nullptr ? what : "(null)");
}
