// Internals of flexible-volume creation.
#pragma once

#include "wbembrismi/brism_status.h"

extern "C" {
// Sends "volume-autosize-set" for the volume on the connection; a refusal
// is the reply's reason with the host (no "Filer return: " prefix).
void setVolumeAutogrow(VqServerInfo* connection, const char* volumeName, int enabled, BRISMStatus* status) noexcept;
}
