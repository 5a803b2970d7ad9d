/* flexvol.h: creating a flexible volume in an aggregate.

   createFlexibleVolume opens a connection of its own from the Filer's
   settings (closed on every path) and sends "volume-create" with the
   aggregate, the size text of size bytes (volumeinfo.h), the volume name
   and the space-reserve text ("none", "file", "volume").  Once the
   storage system has created the volume, the cache entry is brought up to
   date (FilerCache_addVolume, devicecacher.h) and autosize is switched on
   ("volume-autosize-set"); their failures are logged as warnings and never
   reach the caller: the volume exists.  Otherwise the status holds the one
   failure: a request that could not be built (nothing is sent) or the
   storage system's refusal, "Filer return: REASON".  A status already
   failed on entry makes the call do nothing.  The cache update takes the
   cache lock: never call this while holding the system's entry. */
#ifndef WBEMBRISMI_FLEXVOL_H
#define WBEMBRISMI_FLEXVOL_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;

WBEMBRISMI_EXPORT void createFlexibleVolume(Filer *filer, const char *volumeName, uint64_t size,
                                            const char *aggregateName, const char *spaceReserve,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
