// Record helpers of the local-file-system module shared with its readers.
#pragma once

#include "wbembrismi/dirinfo.h"

// A default entry: file system ID "fixtor" (fixtor non-zero) or
// "no-fixtor", a zero-filled volume whose only set field is isFixtor
// (1 or 0), every other text absent. NULL when memory runs out.
LocalFSInfo* createDefaultLocalFSInfo(int fixtor) noexcept;
