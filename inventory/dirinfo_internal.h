// Record helpers of the local-file-system module shared with its readers.
#pragma once

#include "wbembrismi/dirinfo.h"

// A default entry: file system ID "fixtor" (fixtor non-zero) or
// "no-fixtor", a zero-filled volume whose only set field is isFixtor
// (1 or 0), every other text absent. NULL when memory runs out.
LocalFSInfo* createDefaultLocalFSInfo(int fixtor) noexcept;

// The default entries the fixtor selector asks for, appended to list.
void createDefaultLocalFSInfos(WSIList* list, const LocalFSInfoFilter* filter, BRISMStatus* status) noexcept;
// The cached walk of getLocalFSInfo (the local-FS-name and share words
// already applied to the filter by the caller, which must not hold the
// cache entry): a new list, or NULL with the failure in the status.
WSIList* getLocalFSInfoHelper(Filer* filer, BRISMStatus* status, const LocalFSInfoFilter* filter) noexcept;
