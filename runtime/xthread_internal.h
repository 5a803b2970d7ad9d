// Thread-wrapper pieces shared inside the runtime library (not exported).
#pragma once

#include <stdint.h>
#include <time.h>

#include "wbembrismi/xthread.h"

namespace wbr {

// The one-time set-up of the mutex attribute sets: 1 when it succeeded (and
// xthread_atexit has not run since), else 0.
int xthread_init() noexcept;

// Sets up a normal mutex embedded in a larger record (the pools' locks,
// which cannot come from the pool module itself). 0 on success.
int xthread_mutex_setup(xthread_mutex_s* mutex) noexcept;

// Absolute deadline timeout_ms after now, nanoseconds carried into seconds.
timespec xthread_deadline(timespec now, uint32_t timeout_ms) noexcept;

}  // namespace wbr
