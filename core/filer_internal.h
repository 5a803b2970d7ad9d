// Internal calls of the Filer record and the filer-list file.
#pragma once

#include <stdio.h>

#include "wbembrismi/filer.h"

extern "C" {

// New record from the texts of a filer-list line: com type and filer type
// "1" (ignoring case) give HTTPS and cluster mode; port and device type are
// decimal ints, 0 when not a number. NULL with "Insufficient memory".
Filer* createFiler(BRISMStatus* status, const char* systemId, const char* host, const char* user,
                   const char* password, const char* port, const char* deviceType, const char* comType,
                   const char* filerType) noexcept;
// New record from an unscrambled line, or NULL with the first field that
// could not be decoded in the status.
Filer* getStringAsFiler(BRISMStatus* status, const char* line) noexcept;

}  // extern "C"

namespace wbr::core {

// Records are read into buffers of this size, terminating zero included.
constexpr int kFilerRecordMax = 1024;

enum class RecordRead { kRecord, kEnd, kFailed };
// readFilerFromDisk, telling a record from the clean end.
RecordRead read_filer_record(BRISMStatus* status, FILE* file, char* buffer, int size) noexcept;

}  // namespace wbr::core
