// TEMPORARY stubs.
#include "tmp_pending_internal.h"
// Returns 0 for any arguments and leaves the status as it was.
extern "C" int FilerCache_modifyVolume(Filer*, const char*, BRISMStatus*) noexcept { return 0; }
extern "C" int FilerCache_addVolume(Filer*, const char*, BRISMStatus*) noexcept { return 0; }
