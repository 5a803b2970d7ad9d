/* Process-wide ISAAC pseudo-random generator, seeded once from the time of
 * day on first use. Not for key material: the TLS set-up only adds its
 * output to the TLS library's own seed. Safe to call from any thread. */
#ifndef WBEMBRISMI_QUORIL_RAND_H
#define WBEMBRISMI_QUORIL_RAND_H

#include <stddef.h>
#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills buf with the next len bytes; returns the new byte cursor (0..1023). */
WBEMBRISMI_EXPORT int quoril_rand_bytes(void *buf, int len) WBEMBRISMI_NOEXCEPT;
/* Stirs len bytes into the state; the next draw starts a fresh pass.
 * Returns len. */
WBEMBRISMI_EXPORT int quoril_rand_add(const void *buf, int len) WBEMBRISMI_NOEXCEPT;
/* The next 4 bytes as an unsigned 32-bit number. */
WBEMBRISMI_EXPORT uint32_t quoril_rand_getu(void) WBEMBRISMI_NOEXCEPT;
/* The next 8 bytes as an unsigned 64-bit number; the first four are the low word. */
WBEMBRISMI_EXPORT uint64_t quoril_rand_getlu(void) WBEMBRISMI_NOEXCEPT;
/* A double in [0, 1) from the next 8 bytes (top 53 bits). */
WBEMBRISMI_EXPORT double quoril_rand_getd(void) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
