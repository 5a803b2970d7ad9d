// The shared object's load-time start and unload-time stop; only the
// shared object compiles this file.
#include "lifecycle_internal.h"

extern "C" {

__attribute__((constructor)) static void start_wbembrismi(void) { wbr_lifecycle::load(); }

__attribute__((destructor)) static void stop_wbembrismi(void) { wbr_lifecycle::unload(); }

}  // extern "C"
