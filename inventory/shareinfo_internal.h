// Record helpers of the share module shared with its readers.
#pragma once

#include <cstdint>

#include "wbembrismi/shareinfo.h"

// The access right an access word names (ignoring case), or -1 for any
// other word and for NULL.
int32_t mapAceStringToEnum(const char* word) noexcept;
