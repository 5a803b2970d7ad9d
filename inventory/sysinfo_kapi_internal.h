// Readers of a storage system's identity and release, used by the caching
// run; they send their requests on the Filer's own connection and take no
// lock.
#pragma once

#include <stdint.h>

#include "wbembrismi/sysinfo.h"

extern "C" {

// "system-get-info", or "vserver-get" for a cluster-mode Filer record.
// NULL on failure (7-mode); the cluster-mode reader returns its record
// also when the read failed (valid 0, no texts): tell failure by the status.
BRISMSysInfo *getBRISMSysInfoKAPI(Filer *filer, BRISMStatus *status) noexcept;
BRISMSysInfo *getBRISMSysInfoKAPICMode(Filer *filer, BRISMStatus *status) noexcept;
// "system-get-version": each output but isClustered may be NULL. The
// clustered output is set to 1 only for "true"; otherwise it is untouched.
void getSystemVersionKAPI(Filer *filer, char **versionText, int32_t *major, int32_t *minor,
                          int32_t *micro, int32_t *isClustered, BRISMStatus *status) noexcept;
// The three numbers of a release text ("8.2P3" gives 8, 2, 0); each
// output may be NULL, a NULL text writes nothing.
void getBRISMVersion(const char *text, int32_t *major, int32_t *minor, int32_t *micro) noexcept;
// The steps of getBRISMVersion; each returns where the next one begins.
const char *getMajorBRISMVersionHelper(const char *text, int32_t *major) noexcept;
const char *getMinorBRISMVersionHelper(const char *text, int32_t *number) noexcept;

}  // extern "C"
