// Internal calls of the library entry.
#pragma once

extern "C" {
// Shuts the API client down; 0. Called by wbembrismi_terminate.
int stopBRISMI(void) noexcept;
}
