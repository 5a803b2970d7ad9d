// Raw request reader on arbitrary text: no crash, no leak, and a request it
// accepts encodes into XML that it accepts again, with the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_xml.h"

namespace {

// The tree's encoding, or NULL when the text is not accepted.
char *Reencode(const char *text, size_t size) {
  std::string copy(text, size);
  vq_xml_string_context *reader = vq_xml_string_context_new(copy.c_str());
  vq_xml_ctx *ctx = vq_xml_create();
  char *encoded = nullptr;
  if (reader != nullptr && ctx != nullptr) {
    ctx->keep_cdata = 1;
    vq_xml_read_and_parse(ctx, -1, vq_xml_string_reader, reader);
    if (ctx->error == nullptr && ctx->elemStack[0].elem != nullptr)
      encoded = vq_elem_encode(ctx->elemStack[0].elem, -1, "");
  }
  vq_xml_string_context_free(reader);
  vq_xml_release(ctx);
  return encoded;
}

// The text with adjacent CDATA sections joined: the XML library splits a
// long section where its input chunks end, and the reader keeps the pieces
// as sections of their own.
std::string Joined(const char *text) {
  static const std::string kSeam = "]]><![CDATA[";
  std::string s = text;
  for (size_t at; (at = s.find(kSeam)) != std::string::npos;) s.erase(at, kSeam.size());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *rounds[5] = {};
  rounds[0] = Reencode(reinterpret_cast<const char *>(data), size);
  if (rounds[0] == nullptr) return 0;
  // The encoder must write what the reader accepts.  Line ends in content
  // settle after one round (a carriage return written raw reads back as a
  // line feed), and the attribute table hands its entries out in an order
  // that alternates between rounds: from the second round on, every other
  // round gives the same text, up to where long CDATA sections are split.
  for (int i = 1; i < 4; ++i) {
    rounds[i] = Reencode(rounds[i - 1], std::strlen(rounds[i - 1]));
    if (rounds[i] == nullptr) std::abort();
  }
  if (Joined(rounds[1]) != Joined(rounds[3])) std::abort();
  for (char *r : rounds) vq_free(r);
  return 0;
}
