// Element trees: elements, attributes, children and typed children.
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "vq_elem_internal.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbr/errno_saver.h"

namespace wbr::vq {

// Builds, searches and frees trees of named elements whose values are held as text. A parent links
// its children in a singly linked list and frees them along with itself. The typed add functions
// turn a value into text and pass it to AddText, which makes the child, fills it and only then
// links it with vq_child_add. The numeric getters go the other way: ChildText finds the text,
// ParseDecimal reads sign and magnitude, and a conversion function fits them to the wanted type.
// Failed allocations set errno to ENOMEM.
Decimal ParseDecimal(const char *text) noexcept {
  Decimal d;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (std::isspace(*p)) ++p;
  if (*p == '+' || *p == '-') d.negative = (*p++ == '-');
  for (; *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = *p - '0';
    // Tested before multiplying, so the product cannot wrap. At magnitude 1844674407370955161 a
    // next digit 5 gives that same number as the limit and is accepted, making 2^64 - 1; a digit 6
    // lowers the limit by one and overflows. Once saturated, further digits land here again, so
    // the value stays put.
    if (d.magnitude > (UINT64_MAX - digit) / 10) {
      d.overflow = true;
      d.magnitude = UINT64_MAX;
    } else if (!d.overflow) {
      d.magnitude = d.magnitude * 10 + digit;
    }
  }
  return d;
}

int64_t ToInt64(const Decimal &d) noexcept {
  if (d.negative) {
    // The negative range reaches one further than the positive: magnitude 2^63 is exactly
    // INT64_MIN, and only a larger one is clamped. The negation below is done unsigned because
    // 2^63 has no positive int64_t form.
    if (d.overflow || d.magnitude > uint64_t{1} << 63) return INT64_MIN;
    return static_cast<int64_t>(0 - d.magnitude);
  }
  if (d.overflow || d.magnitude > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(d.magnitude);
}

int32_t ToInt32(const Decimal &d) noexcept {
  // Clamping from the 64-bit result makes "3000000000" give 2147483647 instead of a truncated
  // negative number.
  int64_t v = ToInt64(d);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint64_t ToUint64(const Decimal &d) noexcept {
  if (d.overflow) return UINT64_MAX;
  // A minus sign wraps modulo 2^64, as in strtoull: "-1" gives 18446744073709551615.
  return d.negative ? 0 - d.magnitude : d.magnitude;
}

uint32_t ToUint32(const Decimal &d) noexcept {
  // As strtoul with a 32-bit long: the magnitude saturates first, then a
  // minus sign negates modulo 2^32.
  if (d.overflow || d.magnitude > UINT32_MAX) return UINT32_MAX;
  uint32_t m = static_cast<uint32_t>(d.magnitude);
  // "-1" gives 4294967295 and "-4294967295" gives 1; the limit above applies to the magnitude
  // before the sign.
  return d.negative ? 0u - m : m;
}

}  // namespace wbr::vq

namespace {

vq_elem *NewElem(const char *name, bool borrow) noexcept {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  auto *e = static_cast<vq_elem *>(std::calloc(1, sizeof(vq_elem)));
  if (e == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // A borrowed name is kept as the caller's pointer, so that text must outlive the element. The
  // flag stops vq_elem_free from freeing it.
  if (borrow) {
    e->name = const_cast<char *>(name);
    e->const_name = 1;
  } else if ((e->name = strdup(name)) == nullptr) {
    std::free(e);
    errno = ENOMEM;
    return nullptr;
  }
  return e;
}

// Adds a child holding text; a child that cannot be completed is freed
// before anything is appended.
vq_elem *AddText(vq_elem *parent, const char *name, bool borrow, const char *text) noexcept {
  if (parent == nullptr || name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  vq_elem *child = NewElem(name, borrow);
  if (child == nullptr) return nullptr;
  // A null text is first noticed here, with EINVAL, when the child already exists and has to be
  // freed. The saver keeps that cleanup from disturbing the errno of the real failure.
  if (!vq_elem_set_content(child, text)) {
    wbr::ErrnoSaver keep;
    vq_elem_free(child);
    return nullptr;
  }
  // This cannot refuse: both pointers are non-null, and a fresh child has no next sibling.
  return vq_child_add(parent, child);
}

template <typename... Args>
vq_elem *AddFormatted(vq_elem *parent, const char *name, bool borrow, const char *format, Args... args) noexcept {
  // Wide enough for the integer formats passed in: "-9223372036854775808" is 20 characters plus
  // the NUL.
  char text[32];
  std::snprintf(text, sizeof text, format, args...);
  return AddText(parent, name, borrow, text);
}

// The named child's content for a getter: NULL with *found false when there
// is no child (EINVAL for missing arguments).
const char *ChildText(const vq_elem *elem, const char *name, bool *found) noexcept {
  *found = false;
  if (elem == nullptr || name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const vq_elem *child = vq_elem_child(elem, name);
  if (child == nullptr) return nullptr;
  *found = true;
  // Content that was never set reads as "", so callers can tell a child without content from an
  // absent one.
  return child->content != nullptr ? child->content : "";
}

// A numeric getter: the named child's content converted, else the default.
template <typename T>
T GetNumber(const vq_elem *elem, const char *name, T def, T (*convert)(const wbr::vq::Decimal &) noexcept) noexcept {
  bool found;
  const char *text = ChildText(elem, name, &found);
  // The default stands in for an absent child or null arguments only. A child that is empty or
  // holds "abc" converts to 0.
  return found ? convert(wbr::vq::ParseDecimal(text)) : def;
}

}  // namespace

extern "C" {

vq_elem *vq_elem_new(const char *name) noexcept { return NewElem(name, false); }

vq_elem *vq_elem_new_const_name(const char *name) noexcept { return NewElem(name, true); }

// Frees the whole subtree, recursing one call deep per level. It does not unlink elem from a
// parent: a child still in a list must go through vq_child_detach first, or the parent is left
// with a dangling pointer.
void vq_elem_free(vq_elem *elem) noexcept {
  if (elem == nullptr) return;
  for (vq_elem *c = elem->children; c != nullptr;) {
    vq_elem *next = c->next;  // read before the child goes
    vq_elem_free(c);
    c = next;
  }
  if (!elem->const_name) std::free(elem->name);
  if (elem->attributes != nullptr) stab_delete(elem->attributes);
  std::free(elem->content);
  std::free(elem->reason_text);
  std::free(elem);
}

const char *vq_elem_get_name(const vq_elem *elem) noexcept {
  if (elem == nullptr) return nullptr;
  return elem->name != nullptr ? elem->name : "";
}

// Unset and empty content look the same here. The text belongs to the element and is gone after
// the next vq_elem_set_content or vq_elem_free.
const char *vq_elem_get_content(const vq_elem *elem) noexcept {
  if (elem == nullptr) return nullptr;
  return elem->content != nullptr ? elem->content : "";
}

int vq_elem_set_content(vq_elem *elem, const char *text) noexcept {
  if (elem == nullptr || text == nullptr) {
    errno = EINVAL;
    return 0;
  }
  // Copying before the old content is freed lets text point into that content, and leaves the
  // element unchanged when memory runs out.
  char *copy = strdup(text);
  if (copy == nullptr) {
    errno = ENOMEM;
    return 0;
  }
  std::free(elem->content);
  elem->content = copy;
  return 1;
}

int vq_elem_has_children(const vq_elem *elem) noexcept {
  if (elem == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return elem->children != nullptr;
}

int vq_attr_set(vq_elem *elem, const char *name, const char *value) noexcept {
  if (elem == nullptr || name == nullptr || value == nullptr) {
    errno = EINVAL;
    return 0;
  }
  // Remembers whether this call made the table, so that a failed add removes only a table it
  // created itself.
  bool made = false;
  if (elem->attributes == nullptr) {
    if ((elem->attributes = stab_new(nullptr)) == nullptr) {
      errno = ENOMEM;
      return 0;
    }
    made = true;
  }
  // Has to be asked before the add; afterwards a failed new entry could not be told from one that
  // was there already.
  const bool present = stab_get_def(elem->attributes, name, nullptr) != nullptr;
  // Case is ignored as in the table, where "Reason" and "reason" are the same entry; otherwise the
  // decoded text could go stale.
  if (strcasecmp(name, "reason") == 0) {
    std::free(elem->reason_text);  // a new reason is read afresh
    elem->reason_text = nullptr;
  }
  if (stab_add(elem->attributes, name, value) != 0) {
    // The table keeps an entry whose value could not be copied as empty:
    // a new one goes again, so no empty attribute is written out.
    if (!present) stab_remove(elem->attributes, name);
    if (made && stab_size(elem->attributes) == 0) {
      // Leave the element as it was: without an attribute table.
      stab_delete(elem->attributes);
      elem->attributes = nullptr;
    }
    errno = ENOMEM;
    return 0;
  }
  return 1;
}

const char *vq_attr_get(const vq_elem *elem, const char *name) noexcept {
  if (elem == nullptr || name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (elem->attributes == nullptr) return nullptr;
  return stab_get(elem->attributes, name);
}

// On success t owns c and frees it with the tree. On a null result the caller still owns c.
vq_elem *vq_child_add(vq_elem *t, vq_elem *c) noexcept {
  if (t == nullptr || c == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Stops a build with asserts enabled; under NDEBUG the test below refuses the child with EINVAL
  // instead.
  assert(c->next == ((void *)0));
  if (c->next != nullptr || c == t) {  // a linked child would corrupt two lists
    errno = EINVAL;
    return nullptr;
  }
  // children and last are either both null or both set, so last alone tells whether the list is
  // empty.
  if (t->last == nullptr) {
    assert(t->children == ((void *)0));
    t->children = c;
  } else {
    t->last->next = c;
  }
  t->last = c;
  return c;
}

// Hands the child back to the caller, who must free it or add it elsewhere. A child that is not in
// the list changes nothing.
void vq_child_detach(vq_elem *parent, vq_elem *child) noexcept {
  if (parent == nullptr || child == nullptr) {
    errno = EINVAL;
    return;
  }
  vq_elem *prev = nullptr;
  for (vq_elem *c = parent->children; c != nullptr; prev = c, c = c->next) {
    if (c != child) continue;
    if (prev == nullptr) {
      parent->children = c->next;
    } else {
      prev->next = c->next;
    }
    // Removing the only child sets last to null, matching children; removing the tail of a, b
    // makes a the last.
    if (parent->last == c) parent->last = prev;
    // Without this vq_child_add would refuse the detached child, and it would still point into its
    // old list.
    c->next = nullptr;
    return;
  }
}

// Looks at direct children only and compares case, unlike attribute names. With duplicates the
// first one added wins, and finding none leaves errno alone.
vq_elem *vq_elem_child(const vq_elem *elem, const char *name) noexcept {
  if (elem == nullptr || name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (vq_elem *c = elem->children; c != nullptr; c = c->next) {
    if (c->name != nullptr && std::strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

vq_iterator vq_child_iterator(const vq_elem *elem) noexcept {
  vq_iterator it;
  // A null element yields an iterator that is already at its end.
  it.next = elem != nullptr ? elem->children : nullptr;
  return it;
}

vq_elem *vq_iterator_next(vq_iterator *i) noexcept {
  assert(i!=((void *)0));
  if (i == nullptr) return nullptr;
  vq_elem *e = i->next;
  // Moves on before the element is handed out, so the caller may detach or free the one it got,
  // but not the one after it. At the end, further calls keep returning null.
  if (e != nullptr) i->next = e->next;
  return e;
}

vq_elem *vq_child_add_string(vq_elem *parent, const char *name, const char *text) noexcept {
  return AddText(parent, name, false, text);
}
// The const form borrows name, as the other const forms do; text is still copied.
vq_elem *vq_child_const_add_string(vq_elem *parent, const char *name, const char *text) noexcept {
  return AddText(parent, name, true, text);
}
// Any non-zero flag is stored as "true"; vq_child_get_bool reads both words back as 1 and 0.
vq_elem *vq_child_add_bool(vq_elem *parent, const char *name, int flag) noexcept {
  return AddText(parent, name, false, flag ? "true" : "false");
}
vq_elem *vq_child_const_add_bool(vq_elem *parent, const char *name, int flag) noexcept {
  return AddText(parent, name, true, flag ? "true" : "false");
}
vq_elem *vq_child_add_int(vq_elem *parent, const char *name, int value) noexcept {
  return AddFormatted(parent, name, false, "%d", value);
}
vq_elem *vq_child_const_add_int(vq_elem *parent, const char *name, int value) noexcept {
  return AddFormatted(parent, name, true, "%d", value);
}
vq_elem *vq_child_add_uint32(vq_elem *parent, const char *name, uint32_t value) noexcept {
  return AddFormatted(parent, name, false, "%u", static_cast<unsigned>(value));
}
vq_elem *vq_child_const_add_uint32(vq_elem *parent, const char *name, uint32_t value) noexcept {
  return AddFormatted(parent, name, true, "%u", static_cast<unsigned>(value));
}
vq_elem *vq_child_add_int64(vq_elem *parent, const char *name, int64_t value) noexcept {
  // The cast matches the format on platforms where int64_t is long as well as where it is long
  // long.
  return AddFormatted(parent, name, false, "%lld", static_cast<long long>(value));
}
vq_elem *vq_child_const_add_int64(vq_elem *parent, const char *name, int64_t value) noexcept {
  return AddFormatted(parent, name, true, "%lld", static_cast<long long>(value));
}
vq_elem *vq_child_add_uint64(vq_elem *parent, const char *name, uint64_t value) noexcept {
  return AddFormatted(parent, name, false, "%llu", static_cast<unsigned long long>(value));
}
vq_elem *vq_child_const_add_uint64(vq_elem *parent, const char *name, uint64_t value) noexcept {
  return AddFormatted(parent, name, true, "%llu", static_cast<unsigned long long>(value));
}

// Null means no such child, "" a child without text. The pointer is the element's own and must not
// be freed.
const char *vq_child_get_string(const vq_elem *elem, const char *name) noexcept {
  bool found;
  return ChildText(elem, name, &found);
}

int vq_child_get_int(const vq_elem *elem, const char *name, int def) noexcept {
  return GetNumber(elem, name, def, wbr::vq::ToInt32);
}

uint32_t vq_child_get_uint32(const vq_elem *elem, const char *name, uint32_t def) noexcept {
  return GetNumber(elem, name, def, wbr::vq::ToUint32);
}

int64_t vq_child_get_int64(const vq_elem *elem, const char *name, int64_t def) noexcept {
  return GetNumber(elem, name, def, wbr::vq::ToInt64);
}

uint64_t vq_child_get_uint64(const vq_elem *elem, const char *name, uint64_t def) noexcept {
  return GetNumber(elem, name, def, wbr::vq::ToUint64);
}

int vq_child_get_bool(const vq_elem *elem, const char *name, int def) noexcept {
  bool found;
  const char *text = ChildText(elem, name, &found);
  if (!found) return def;
  // Only these words mean false, in any case. Other text counts as true, including an empty child
  // and "f", which vq_validate_bool takes as false.
  for (const char *word : {"0", "no", "off", "false"}) {
    if (strcasecmp(text, word) == 0) return 0;
  }
  return 1;
}

// Strict, unlike vq_child_get_bool: unknown text gives -1 with errno untouched, while a null text
// gives -1 with EINVAL.
int vq_validate_bool(const char *text) noexcept {
  if (text == nullptr) {
    errno = EINVAL;
    return -1;
  }
  for (const char *word : {"true", "1", "t"}) {
    if (strcasecmp(text, word) == 0) return 1;
  }
  for (const char *word : {"false", "0", "f"}) {
    if (strcasecmp(text, word) == 0) return 0;
  }
  return -1;
}

// Releases malloc blocks that the API hands out, such as the text from vq_elem_encode; null is
// allowed.
void vq_free(void *block) noexcept { std::free(block); }

}  // extern "C"
