// Internal pieces of the invocation, shared with its tests.
#ifndef WBEMBRISMI_APICLIENT_VQ_INVOKE_INTERNAL_H
#define WBEMBRISMI_APICLIENT_VQ_INVOKE_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"

namespace wbr::vq {

// Clock of the keep-alive window (VqServerInfo.last_use): monotonic
// milliseconds, never 0 (0 means "no connection kept").
uint64_t now_ms() noexcept;

// The request wrapped in its envelope root for one exchange; unwrap()
// gives the caller's request back as it came (detached, the made root
// freed).  A request named "quoril" is the root itself.
struct Envelope {
  vq_elem *request = nullptr;
  vq_elem *root = nullptr;
  bool made_root = false;
  void unwrap() noexcept;
};

enum class EnvelopeStatus { ok, encode_failed, no_buffer };

// Wraps the request, sets the envelope attributes (the vunit and
// originator id only when http is true) and writes the request text: the
// declaration, the DOCTYPE line of the handle's server type and the
// compact encoding with the handle's prefix.  On ok *text (malloc, NUL
// terminated) and *length are set; on failure *text is NULL.  The
// envelope is left wrapped in every case: the caller unwraps it.
EnvelopeStatus build_request(VqServerInfo *s, vq_elem *request, bool http, Envelope *env, char **text,
                             size_t *length) noexcept;

}  // namespace wbr::vq

#endif
