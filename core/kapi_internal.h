// Bulk fetch: the internal parts.
#pragma once

#include "wbembrismi/kapi.h"

extern "C" {
// The continue callback of the per-object fetches: 1 whatever it is given.
int continueAlwaysFn(BRISMStatus* status) noexcept;
}
