// Layout of an element, shared by the element, encoder, results and
// parser sources of the API client (callers outside see it as opaque).
#pragma once

#include <cstdint>

#include "wbembrismi/stab.h"
#include "wbembrismi/vq_elem.h"

struct vq_elem {
  char *name;          // owned unless const_name is 1
  stab *attributes;    // case-insensitive table, made on the first attribute
  char *content;       // NULL: no content (differs from "")
  vq_elem *children;   // first child
  vq_elem *last;       // last child, so that appending is constant time
  vq_elem *next;       // next sibling within the parent
  uint32_t const_name; // 1 when the name is the caller's text
  char *reason_text;   // "reason" decoded once by vq_results_reason; reset when "reason" is set
};

namespace wbr::vq {

// Number conversion of the typed getters: strtol rules in base 10 (white
// space, one sign, digits up to the first other character), the magnitude
// saturating at 2^64 - 1.
struct Decimal {
  bool negative = false;
  bool overflow = false;  // magnitude above 2^64 - 1
  uint64_t magnitude = 0;
};
Decimal ParseDecimal(const char *text) noexcept;
int32_t ToInt32(const Decimal &d) noexcept;
uint32_t ToUint32(const Decimal &d) noexcept;
int64_t ToInt64(const Decimal &d) noexcept;
uint64_t ToUint64(const Decimal &d) noexcept;

// True when text is one or more complete CDATA sections and nothing else:
// only such content may go out unescaped.
bool IsCdataRun(const char *text) noexcept;

}  // namespace wbr::vq
