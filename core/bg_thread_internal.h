// The core's one pattern for background threads (monitor, caching threads,
// worker pools): threads nobody waits for one by one, counted while they
// run, so that the unload sequence can wait for them within a bound and
// leave their data unfreed when some are still running. A finished thread
// is joined by the next start() or wait_for_all(): its last instructions
// run in the library's code, which an unload must not remove under it.
//
//   if (bg::start(run_caching, job) != 0) free_job(job);   // fn never ran
//   ...
//   bg::begin_unload();                    // waitSeconds returns at once
//   if (!bg::wait_for_all(10000)) { leak what the threads may still touch }
#pragma once

#include <cstdint>

namespace wbr::core::bg {

using Fn = void (*)(void* arg);

// Runs fn(arg) on a new thread. 0, or the platform's error code when the
// thread could not be started (ENOMEM when its record could not be made);
// fn never runs then and arg stays the caller's. The count drops after fn
// returned; the thread is joined later.
int start(Fn fn, void* arg) noexcept;
// Threads started by start() that have not yet finished.
int running() noexcept;
// Waits, on the real monotonic clock, until no counted thread runs or
// bound_ms has passed, then joins the finished ones; true when none is
// left.
bool wait_for_all(int64_t bound_ms) noexcept;
// Marks the unload as begun and wakes every waitSeconds; from then on
// waitSeconds returns at once. Only the unload sequence calls it (tests in
// a child process). unloading() reads the flag.
void begin_unload() noexcept;
bool unloading() noexcept;

}  // namespace wbr::core::bg
