// The library-wide out-of-memory report.  A short report is built on the
// stack, so it allocates nothing when the heap has run out.
#include <syslog.h>

#include "wbembrismi/syslog.h"

namespace {
// Set while this thread reports: building the report's path may run out of
// memory too, and that report must not start another one without end.
// Initial-exec, so that the flag itself never needs the heap.
thread_local int t_reporting __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace

extern "C" void qorl_log_no_memory(const char* what) noexcept {
  if (t_reporting != 0) return;
  ++t_reporting;
  qorl_log(LOG_DEBUG, "Error: Unable to allocate memory for %s.", what != nullptr ? what : "(null)");
  --t_reporting;
}
