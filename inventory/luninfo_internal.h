// Record helpers of the LUN module shared with its readers.
#pragma once

#include "wbembrismi/luninfo.h"

// Deep copy of every field (an absent text stays absent); NULL for NULL or
// when memory runs out.
LunInfo* copyLunInfo(const LunInfo* lun) noexcept;
