// The fact steps of a caching run that follow the version and identity.
#pragma once

#include "wbembrismi/brism_status.h"
#include "wbembrismi/devicecontext.h"

// Steps 3 to 17 into facts, which holds what steps 1 and 2 read (version,
// the system's own cluster-mode answer, identity). Every step is optional:
// a failed step is cleared and its field left empty, so the status is good
// on return. Takes no lock.
void cacheFilerFactSteps(Filer* filer, VqServerInfo* connection, FilerSpecificData* facts,
                         BRISMStatus* status) noexcept;
