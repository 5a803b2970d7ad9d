// Building "perf-object-get-instances" requests.
#pragma once

#include "wbembrismi/spaceinfo.h"

typedef struct vq_elem vq_elem;
typedef struct Filer Filer;
typedef struct BRISMStatus BRISMStatus;

extern "C" {
// The request for object with the instance (NULL: every instance) and the
// counters (a list ending with NULL; NULL: every counter); NULL with
// "Insufficient memory" when it cannot be made. The Filer is not used.
vq_elem* preparePerfObjectGetInstances(Filer* filer, BRISMStatus* status, const char* instance,
                                       const char* const* counters, const char* object) noexcept;
}

namespace wbr::inv::space {
// The nine raw reserve counters, ending with NULL.
extern const char* const kRawReserveCounters[];
}  // namespace wbr::inv::space
