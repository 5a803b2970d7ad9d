// Reply parser on arbitrary bytes, read in chunks whose size the first byte
// chooses: no crash, no leak, and a parse without message leaves a sound tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_elem_internal.h"
#include "vq_xml_internal.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_xml.h"

namespace {

struct Source {
  const uint8_t *data;
  size_t size;
  size_t step;
};

int Read(void *source, char *buffer, int size) {
  auto *s = static_cast<Source *>(source);
  size_t n = s->size < s->step ? s->size : s->step;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  std::memcpy(buffer, s->data, n);
  s->data += n;
  s->size -= n;
  return static_cast<int>(n);
}

int Depth(const vq_elem *e) {
  int deepest = 0;
  for (const vq_elem *c = e->children; c != nullptr; c = c->next) {
    int d = Depth(c);
    if (d > deepest) deepest = d;
  }
  return deepest + 1;
}

void Walk(vq_elem *e) {
  if (std::strcmp(vq_elem_get_name(e), "results") == 0) {
    vq_results_status(e);
    vq_results_errno(e);
    vq_results_reason(e);
  }
  for (vq_elem *c = e->children; c != nullptr; c = c->next) Walk(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Source source{data + 1, size - 1, static_cast<size_t>(data[0] % 64) * 37 + 1};
  xml_parse_ctx *ctx = xml_create();
  if (ctx == nullptr) return 0;
  wbr::vq::xml::ParseReply(ctx, -1, Read, &source);
  if (ctx->error != nullptr) {
    vq_elem_free(vq_parse_error(ctx));
  } else if (ctx->elemStack[0].elem != nullptr) {
    // A clean parse closed every element and kept within the stack.
    if (ctx->depth != -1 || Depth(ctx->elemStack[0].elem) > VQ_XML_STACK_SIZE) std::abort();
    Walk(ctx->elemStack[0].elem);
    vq_free(vq_elem_sprintf(ctx->elemStack[0].elem));
  }
  xml_release(ctx);
  return 0;
}
