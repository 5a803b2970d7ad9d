// The core's clock and its test-only replacement.
//
// Every wait of the core goes through waitSeconds and every "now" of the
// core (cache expiry, last-update times, poll deadlines) through clock_ms.
// The shipped library runs on the monotonic clock; a test may install a
// clock whose waits return at once (or after a scaled-down real pause),
// move a virtual time forward by the seconds asked, and record them. The
// shared library built for tests (wbembrismi_testseam) installs one at load
// from WBR_TEST_TIME_SCALE.
#pragma once

#include <cstdint>
#include <vector>

namespace wbr::core {

// Milliseconds on the core's clock: the monotonic clock, plus the virtual
// time a test clock has added.
int64_t clock_ms() noexcept;
inline int64_t clock_seconds() noexcept { return clock_ms() / 1000; }

namespace time_seam {

// Installs the test clock (or changes its scale) and empties its record.
// A wait of n seconds then pauses n * scale real seconds (scale 0: none)
// and adds the rest of the n seconds to the virtual time.
void install(double scale) noexcept;
// Back to real waits; the virtual time already added stays.
void uninstall() noexcept;
bool installed() noexcept;
// The seconds every waitSeconds call asked for, in order, since install.
std::vector<int> waits();
void clear_waits() noexcept;
// Moves the virtual time forward (a test clock must be installed).
void advance_ms(int64_t ms) noexcept;

}  // namespace time_seam
}  // namespace wbr::core
