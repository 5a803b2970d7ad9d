// XML entity encoding and decoding of the five predefined entities.
#include "wbembrismi/xml_entity.h"

#include <cerrno>
#include <cstring>

#include "text_internal.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/str.h"
#include "wbembrismi/str_pattern.h"
#include "wbembrismi/syslog.h"

namespace {

// Turns special characters into XML entities and back. Encoding makes two passes over the text,
// one to measure and one to write, and both ask the same helper for a character's entity, where
// null means that it is copied as it is. Decoding instead runs one replacement after another over
// a private copy.
const char* replacement(char c, int lf) noexcept {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\n': return lf ? "&#xA;" : nullptr;
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

char* xml_encode_lf(const char* text, int lf) noexcept {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::size_t len = 0;
  for (const char* p = text; *p; ++p) {
    const char* r = replacement(*p, lf);
    // "a<b" measures 1 + 4 + 1 = 6 bytes; the terminator is added below. The writing pass must
    // make the same choices, or it would overrun the buffer.
    len = wbr::text::add(len, r ? std::strlen(r) : 1);
  }
  char* out = nullptr;
  std::size_t capacity = 0;
  if (str_ensure(&out, &capacity, wbr::text::add(len, 1)) == nullptr) return nullptr;
  char* o = out;
  for (const char* p = text; *p; ++p) {
    const char* r = replacement(*p, lf);
    if (r == nullptr) {
      *o++ = *p;
    } else {
      std::size_t n = std::strlen(r);
      std::memcpy(o, r, n);
      o += n;
    }
  }
  *o = '\0';
  return out;
}

char* xml_encode(const char* text) noexcept { return xml_encode_lf(text, 0); }

char* xml_decode(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  // "&amp;" goes last, so "&amp;lt;" comes back as "&lt;", not "<".
  static const char* const steps[][2] = {
      {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  char* cur = wbr::text::copy(text, std::strlen(text));
  for (const auto& step : steps) {
    if (cur == nullptr) break;
    char* next = str_replace(cur, step[0], step[1]);
    // The old text is released whether or not the replacement succeeded, so a failed step leaves
    // nothing behind.
    wbr::text::release(cur);
    cur = next;
  }
  if (cur == nullptr) qorl_log_no_memory("wr_api_xml_decode");
  return cur;
}

}  // extern "C"
