// Owners of the API client's trees for tests: an element freed with its
// children when the owner goes.
#pragma once
#include <memory>

#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"

namespace wbr_test {
struct ElemDeleter {
  void operator()(vq_elem *e) const { vq_elem_free(e); }
};
using Elem = std::unique_ptr<vq_elem, ElemDeleter>;
struct ServerDeleter {
  void operator()(VqServerInfo *s) const { vq_server_close(s); }
};
using Server = std::unique_ptr<VqServerInfo, ServerDeleter>;
}  // namespace wbr_test
