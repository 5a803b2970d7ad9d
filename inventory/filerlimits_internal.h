// Record helpers of the limits module shared with its readers.
#pragma once

#include <cstdint>

#include "wbembrismi/filerlimits.h"

// A Battery record with its two fixed texts and the given status; NULL when
// memory runs out.
Battery* newBattery(uint16_t status) noexcept;
