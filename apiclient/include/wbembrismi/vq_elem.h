/* Element trees of requests and replies, their XML encoding and
   encrypted string children.

   A vq_elem is a named XML element with attributes, text content and an
   ordered list of children.  An element owns its name (unless made with
   vq_elem_new_const_name, which borrows it: the caller's text must outlive
   the element), its attributes, its content and its children;
   vq_elem_free frees all of them.  A child belongs to at most one parent.

   Element names compare exactly (case matters).  Attribute names compare
   ignoring ASCII case; an attribute keeps the spelling it was first set
   with while its value is replaced.  Attribute values are written out
   verbatim by the encoder: a caller that needs markup characters in a
   value stores it XML-encoded.

   Errors: calls that fail return 0 or NULL with errno EINVAL for a bad or
   missing argument and ENOMEM when memory runs out, unless a comment says
   otherwise ("no errno" means errno is left alone).  Texts returned by
   getters are borrowed from the element and stay valid until it changes
   or is freed.  Texts the encoder and the decryption hand out come from
   malloc and are released with vq_free (vq.h).

   A tree is used by one thread at a time; nothing locks its links. */
#ifndef WBEMBRISMI_VQ_ELEM_H
#define WBEMBRISMI_VQ_ELEM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vq_elem vq_elem;

/* A child iterator, returned by value and copied freely; no destructor.
   Detaching or freeing the child it hands out next invalidates it;
   detaching the child just handed out does not. */
typedef struct vq_iterator {
  vq_elem *next; /* the next child to hand out; NULL at the end */
} vq_iterator;

/* ---- Elements, names, content, attributes ---- */

/* New childless element with a copy of the name.  NULL + EINVAL without a
   name, NULL + ENOMEM. */
WBEMBRISMI_EXPORT vq_elem *vq_elem_new(const char *name) WBEMBRISMI_NOEXCEPT;
/* The same, borrowing the name (it must outlive the element). */
WBEMBRISMI_EXPORT vq_elem *vq_elem_new_const_name(const char *name) WBEMBRISMI_NOEXCEPT;
/* Frees the element, its attributes, content and whole subtree.  Does not
   unlink it from a parent: detach it first.  NULL is ignored. */
WBEMBRISMI_EXPORT void vq_elem_free(vq_elem *elem) WBEMBRISMI_NOEXCEPT;

/* The name; NULL for NULL (no errno). */
WBEMBRISMI_EXPORT const char *vq_elem_get_name(const vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* The content, "" when there is none; NULL for NULL (no errno). */
WBEMBRISMI_EXPORT const char *vq_elem_get_content(const vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* 1: the content becomes a copy of the text.  0 + EINVAL for a missing
   argument, 0 + ENOMEM when the copy fails (the old content is kept).
   No content and the empty content differ: "<b/>" versus "<b></b>". */
WBEMBRISMI_EXPORT int vq_elem_set_content(vq_elem *elem, const char *text) WBEMBRISMI_NOEXCEPT;
/* 1 when the element has a child, else 0; 0 + EINVAL for NULL. */
WBEMBRISMI_EXPORT int vq_elem_has_children(const vq_elem *elem) WBEMBRISMI_NOEXCEPT;

/* 1: sets or replaces the attribute.  0 + EINVAL for a missing argument,
   0 + ENOMEM when the attribute cannot be stored. */
WBEMBRISMI_EXPORT int vq_attr_set(vq_elem *elem, const char *name, const char *value) WBEMBRISMI_NOEXCEPT;
/* The attribute's value; "" when the element has attributes but not this
   one; NULL (no errno) when it never had an attribute.  NULL + EINVAL for
   a missing argument. */
WBEMBRISMI_EXPORT const char *vq_attr_get(const vq_elem *elem, const char *name) WBEMBRISMI_NOEXCEPT;

/* ---- Children ---- */

/* Appends the child after the parent's last child (constant time) and
   returns it; the parent owns it now.  NULL + EINVAL for a missing
   argument.  Precondition (asserted): the child is not linked. */
WBEMBRISMI_EXPORT vq_elem *vq_child_add(vq_elem *parent, vq_elem *child) WBEMBRISMI_NOEXCEPT;
/* When the child is one of the parent's children it is unlinked and
   belongs to the caller again; otherwise nothing changes.  EINVAL for a
   missing argument. */
WBEMBRISMI_EXPORT void vq_child_detach(vq_elem *parent, vq_elem *child) WBEMBRISMI_NOEXCEPT;
/* The first direct child named exactly name; NULL when none (no errno);
   NULL + EINVAL for a missing argument. */
WBEMBRISMI_EXPORT vq_elem *vq_elem_child(const vq_elem *elem, const char *name) WBEMBRISMI_NOEXCEPT;
/* An iterator before the first child; an empty one for NULL. */
WBEMBRISMI_EXPORT vq_iterator vq_child_iterator(const vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* The next child, advancing the iterator; NULL at the end.  The iterator
   pointer is required (asserted). */
WBEMBRISMI_EXPORT vq_elem *vq_iterator_next(vq_iterator *iterator) WBEMBRISMI_NOEXCEPT;

/* ---- Typed children ----
   Each adder makes a child named name whose content is the value's text,
   appends it and returns it.  NULL + EINVAL for a missing parent or name
   (or text), NULL + ENOMEM when the child cannot be made; nothing is
   appended then.  The const variants borrow the name. */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_string(vq_elem *parent, const char *name, const char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *vq_child_const_add_string(vq_elem *parent, const char *name, const char *text) WBEMBRISMI_NOEXCEPT;
/* "true" for non-zero, "false" for zero. */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_bool(vq_elem *parent, const char *name, int flag) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *vq_child_const_add_bool(vq_elem *parent, const char *name, int flag) WBEMBRISMI_NOEXCEPT;
/* "%d" */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_int(vq_elem *parent, const char *name, int value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *vq_child_const_add_int(vq_elem *parent, const char *name, int value) WBEMBRISMI_NOEXCEPT;
/* "%u" */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_uint32(vq_elem *parent, const char *name, uint32_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *vq_child_const_add_uint32(vq_elem *parent, const char *name, uint32_t value) WBEMBRISMI_NOEXCEPT;
/* "%lld" */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_int64(vq_elem *parent, const char *name, int64_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *vq_child_const_add_int64(vq_elem *parent, const char *name, int64_t value) WBEMBRISMI_NOEXCEPT;
/* "%llu" */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_uint64(vq_elem *parent, const char *name, uint64_t value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *vq_child_const_add_uint64(vq_elem *parent, const char *name, uint64_t value) WBEMBRISMI_NOEXCEPT;

/* Getters read the first direct child named name.  Without such a child
   they return the default (the string getter NULL), no errno; for a
   missing element or name the default with EINVAL.
   Numbers convert like strtol in base 10: leading white space and one sign,
   digits up to the first other character, 0 for a text without digits,
   saturation at the type's limits, and a minus sign before an unsigned
   value negates it modulo 2^32 or 2^64. */
/* The child's content ("" when it has none), borrowed. */
WBEMBRISMI_EXPORT const char *vq_child_get_string(const vq_elem *elem, const char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_child_get_int(const vq_elem *elem, const char *name, int def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint32_t vq_child_get_uint32(const vq_elem *elem, const char *name, uint32_t def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int64_t vq_child_get_int64(const vq_elem *elem, const char *name, int64_t def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT uint64_t vq_child_get_uint64(const vq_elem *elem, const char *name, uint64_t def) WBEMBRISMI_NOEXCEPT;
/* 0 when the content equals, ignoring case, "0", "no", "off" or "false";
   1 for any other content, the empty one included. */
WBEMBRISMI_EXPORT int vq_child_get_bool(const vq_elem *elem, const char *name, int def) WBEMBRISMI_NOEXCEPT;

/* 1 for "true", "1", "t"; 0 for "false", "0", "f" (ignoring case); -1 for
   anything else; -1 + EINVAL for NULL.  Other word lists than
   vq_child_get_bool: "f" is false here, "no" and "off" are unknown. */
WBEMBRISMI_EXPORT int vq_validate_bool(const char *text) WBEMBRISMI_NOEXCEPT;

/* ---- XML encoding ----
   Indent n >= 0 writes the indented form (n spaces before the element's
   opening tag, children at n + 8, one element per line); a negative
   indent writes the compact form (no white space between tags).  The
   prefix is written before every element and attribute name.  With the
   escape flag set, content is written with the five predefined entities;
   content made only of complete CDATA sections is written unchanged. */

/* Output callback: receives each piece of text and the caller's context;
   returns non-zero to go on, 0 to stop (the encoding then fails). */
typedef int (*vq_elem_output_fn)(const char *piece, void *context);
/* Encodes one element's children: called with the child, the child's
   indent and the other arguments unchanged; 1 ok, 0 failed. */
typedef int (*vq_elem_encode_fn)(vq_elem *elem, int indent, const char *prefix, vq_elem_output_fn out,
                                 void *context, int escape);

/* New text of the tree (released with vq_free).  NULL + EINVAL without
   element or prefix; NULL when the encoding fails (nothing partial). */
WBEMBRISMI_EXPORT char *vq_elem_encode(vq_elem *elem, int indent, const char *prefix) WBEMBRISMI_NOEXCEPT;
/* Indented at 0, no prefix, into a new text (released with vq_free).
   NULL + EINVAL for NULL; NULL on failure. */
WBEMBRISMI_EXPORT char *vq_elem_sprintf(vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* Compact, no prefix, appended at *used to the caller's malloc'd buffer
   *buffer (NULL to start one), which is grown as needed and stays
   NUL-terminated.  1 with *buffer and *used updated.  0 + EINVAL for a
   missing argument; 0 on failure, the buffer still the caller's and *used
   at the end of the last complete piece. */
WBEMBRISMI_EXPORT int vq_elem_sprintf_compact(char **buffer, size_t *used, vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* Indented at 0, no prefix, onto the stream.  1; 0 + EINVAL for a missing
   argument. */
WBEMBRISMI_EXPORT int vq_elem_printf_pretty(FILE *stream, vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* The same onto standard output. */
WBEMBRISMI_EXPORT int vq_elem_printf_stdout(vq_elem *elem) WBEMBRISMI_NOEXCEPT;
/* The general form with the caller's callback (a NULL prefix is "").
   1; 0 + EINVAL for a missing element or callback; 0 when a callback
   stops. */
WBEMBRISMI_EXPORT int vq_elem_encode_cb(vq_elem *elem, int indent, const char *prefix, vq_elem_output_fn out,
                                        void *context, int escape) WBEMBRISMI_NOEXCEPT;
/* One element, its children encoded by recursion.  1; 0 when a callback
   or the recursion fails (0 + EINVAL for a missing argument). */
WBEMBRISMI_EXPORT int vq_elem_encode_cb_common(vq_elem *elem, int indent, const char *prefix, vq_elem_output_fn out,
                                               void *context, int escape,
                                               vq_elem_encode_fn recursion) WBEMBRISMI_NOEXCEPT;

/* ---- Encrypted string children ----
   Values stored as the lower-case hex form of their RC4 encryption under a
   16-character key.  Every value is encrypted from the start of the key
   stream: this hides a value from casual reading, it does not protect it;
   send such requests only over verified TLS.
   A NULL key selects vq_default_key, which the host provides (the library
   carries no built-in value); while it does not hold 16 characters, calls
   that need it fail with EINVAL.  A key given explicitly must have 16
   characters (asserted "keyleng==16"; EINVAL when assertions are off). */

/* The process-wide default key: 16 characters and a NUL; empty at load. */
WBEMBRISMI_EXPORT extern char vq_default_key[17];
/* "0123456789abcdef" */
WBEMBRISMI_EXPORT extern const char vq_hexchars[17];

/* New child named name (a copy) holding the encrypted text, appended to
   the parent.  NULL + EINVAL for a missing parent, name or text or no
   usable key; NULL + ENOMEM. */
WBEMBRISMI_EXPORT vq_elem *vq_child_add_string_encrypted(vq_elem *parent, const char *name, const char *text,
                                                         const char *key) WBEMBRISMI_NOEXCEPT;
/* New text (released with vq_free): the named child's content decoded from
   hex (either case; a trailing odd digit is ignored) and decrypted.  NULL
   + EINVAL for a missing element or name or no usable key, or a digit that
   is not hexadecimal; NULL (no errno) when there is no such child; NULL +
   ENOMEM. */
WBEMBRISMI_EXPORT char *vq_child_get_string_encrypted(const vq_elem *elem, const char *name,
                                                      const char *key) WBEMBRISMI_NOEXCEPT;
/* Writes length bytes of input combined with the RC4 key stream of the
   key to output (encryption and decryption are the same; input and output
   may be the same buffer).  1 done; 0 + EINVAL for a missing buffer or no
   usable key (output untouched). */
WBEMBRISMI_EXPORT int vq_encrypt_basic(const char *key, const unsigned char *input, unsigned char *output,
                                       size_t length) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
