// Internal calls of the library entry.
#pragma once

#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"

// Whether a debug callback is registered: lets the invocation skip
// formatting lines that nobody receives.
namespace wbr::core {
bool debug_callback_set() noexcept;
}

extern "C" {
// Shuts the API client down; 0. Called by wbembrismi_terminate.
int stopBRISMI(void) noexcept;
// 1: send the request again (13114 or 13001), 0: do not. Logs the failure.
int shouldRetry(VqServerInfo* connection, vq_elem* request, vq_elem* reply) noexcept;
}
