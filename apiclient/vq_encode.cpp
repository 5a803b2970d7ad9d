// XML encoding of element trees through an output callback, into a new
// string, a caller's growable buffer or a stdio stream.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_elem_internal.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/vq_elem.h"

namespace wbr::vq {

// Writes an element tree as XML text, sending it piece by piece to an output callback.
// vq_elem_encode_cb_common writes one element through a Sink on its stack and calls the given
// recursion function for each child, so the string forms can reserve room per element while the
// stream form simply recurses. The string forms collect the pieces in a StrOut, the stream form
// passes them to stdio. A callback returning 0 ends the encoding, and a negative indent selects
// compact output without line breaks.
bool IsCdataRun(const char *text) noexcept {
  static constexpr char kOpen[] = "<![CDATA[";
  static constexpr size_t kOpenLen = sizeof kOpen - 1;
  // Needed apart from the loop, which an empty text would skip and so count as a run.
  if (std::strncmp(text, kOpen, kOpenLen) != 0) return false;
  while (*text != '\0') {
    if (std::strncmp(text, kOpen, kOpenLen) != 0) return false;
    const char *close = std::strstr(text + kOpenLen, "]]>");
    if (close == nullptr) return false;
    // Continues right after the terminator, where only another section or the end may follow:
    // "<![CDATA[a]]><![CDATA[b]]>" passes, "<![CDATA[a]]>x" does not.
    text = close + 3;
  }
  return true;
}

}  // namespace wbr::vq

namespace {

// Collects small pieces and hands them to the output callback in larger
// ones; the first refusal sticks.
class Sink {
 public:
  Sink(vq_elem_output_fn out, void *context) noexcept : out_(out), context_(context) {}
  // A copy would hold the same pending bytes and could send them twice.
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  bool ok() const noexcept { return ok_; }

  void Put(const char *text, size_t n) noexcept {
    while (ok_ && n > 0) {
      // Flushes only when more text is waiting, so 500 bytes go out as 240 and 240 with 20 left
      // pending. A refused flush has already reset used_, so the copy below still fits and the
      // loop then ends.
      if (used_ == kSize) Flush();
      size_t take = n < kSize - used_ ? n : kSize - used_;
      std::memcpy(buf_ + used_, text, take);
      used_ += take;
      text += take;
      n -= take;
    }
  }
  void Put(const char *text) noexcept { Put(text, std::strlen(text)); }

  void Spaces(int n) noexcept {
    static constexpr char kSpaces[] = "                                                                ";
    // Zero or a negative count writes nothing; a deep indent goes out in several slices.
    while (n > 0) {
      int take = n < static_cast<int>(sizeof kSpaces - 1) ? n : static_cast<int>(sizeof kSpaces - 1);
      Put(kSpaces, static_cast<size_t>(take));
      n -= take;
    }
  }

  void Escaped(const char *text) noexcept {
    for (;;) {
      // Copies the stretch up to the next special character or the NUL in one go: "a<b" becomes
      // "a", "&lt;", "b".
      size_t run = std::strcspn(text, "\"&'<>");
      Put(text, run);
      text += run;
      switch (*text) {
        case '\0': return;
        case '"': Put("&quot;", 6); break;
        case '&': Put("&amp;", 5); break;
        case '\'': Put("&apos;", 6); break;
        case '<': Put("&lt;", 4); break;
        // Only '>' is left of the characters strcspn stops at.
        default: Put("&gt;", 4); break;
      }
      ++text;
    }
  }

  bool Flush() noexcept {
    if (ok_ && used_ > 0) {
      // The callback gets no length, hence the NUL and the extra byte in buf_. The piece lives in
      // this buffer, so a callback must copy what it keeps, and a piece may end in the middle of a
      // tag or an entity.
      buf_[used_] = '\0';
      used_ = 0;
      ok_ = out_(buf_, context_) != 0;
    }
    return ok_;
  }

 private:
  static constexpr size_t kSize = 240;
  vq_elem_output_fn out_;
  void *context_;
  size_t used_ = 0;
  bool ok_ = true;
  char buf_[kSize + 1];
};

// Growable string of the string forms: text, used length, capacity.
struct StrOut {
  char *buf;
  size_t used;
  size_t cap;
};

bool Grow(StrOut *s, size_t size) noexcept {
  auto *grown = static_cast<char *>(std::realloc(s->buf, size));
  if (grown == nullptr) return false;  // the old buffer stays the owner's
  // A first allocation starts as an empty string, so the buffer is terminated even before a piece
  // arrives.
  if (s->buf == nullptr) grown[0] = '\0';
  s->buf = grown;
  s->cap = size;
  return true;
}

int StringOutput(const char *piece, void *context) noexcept {
  auto *s = static_cast<StrOut *>(context);
  if (piece == nullptr) return 0;
  size_t n = std::strlen(piece);
  // Using >= keeps a byte for the NUL: with cap 10 and used 4, five more bytes fit and six make it
  // grow to 11.
  if (s->used + n >= s->cap && !Grow(s, s->used + n + 1)) {
    errno = ENOMEM;
    return 0;
  }
  std::memcpy(s->buf + s->used, piece, n + 1);
  s->used += n;
  return 1;
}

int StreamOutput(const char *piece, void *context) noexcept {
  FILE *f = static_cast<FILE *>(context);
  assert(0 != f);
  if (f != nullptr && piece != nullptr) std::fputs(piece, f);
  return 1;
}

// Recursion of the string forms: makes room for the element's likely size
// before writing it, so most pieces need no growth.
int PresizedEncode(vq_elem *elem, int indent, const char *prefix, vq_elem_output_fn out, void *context,
                   int escape) noexcept {
  auto *s = static_cast<StrOut *>(context);
  // An estimate only: attributes, escapes and children are left out, and StringOutput grows the
  // buffer for them. A compact <a>hi</a> needs 6 + 2 + 2 = 10 bytes, its nine characters and the
  // NUL. Neither elem nor prefix may be null here.
  size_t need = (indent > 0 ? static_cast<size_t>(indent) : 0) + s->used + 6 +
                (elem->content != nullptr ? std::strlen(elem->content) : 0) +
                2 * std::strlen(elem->name != nullptr ? elem->name : "") + 2 * std::strlen(prefix);
  if (s->cap < need && !Grow(s, need)) {
    errno = ENOMEM;
    return 0;
  }
  // Passing itself on gives the children the same sizing; context must therefore be a StrOut.
  return vq_elem_encode_cb_common(elem, indent, prefix, out, context, escape, PresizedEncode);
}

int EncodeToString(vq_elem *elem, int indent, const char *prefix, StrOut *s) noexcept {
  return PresizedEncode(elem, indent, prefix, StringOutput, s, 1);
}

char *EncodeNew(vq_elem *elem, int indent, const char *prefix) noexcept {
  StrOut s{nullptr, 0, 0};
  if (!EncodeToString(elem, indent, prefix, &s)) {
    std::free(s.buf);  // nothing partial is handed out
    return nullptr;
  }
  return s.buf;
}

}  // namespace

extern "C" {

int vq_elem_encode_cb_common(vq_elem *elem, int indent, const char *prefix, vq_elem_output_fn out,
                             void *context, int escape, vq_elem_encode_fn recursion) noexcept {
  if (elem == nullptr || out == nullptr || recursion == nullptr) {
    errno = EINVAL;
    return 0;
  }
  if (prefix == nullptr) prefix = "";
  const bool compact = indent < 0;
  const char *name = elem->name != nullptr ? elem->name : "";
  // Each element has its own Sink, so its pending text must be flushed before another element
  // writes and before returning.
  Sink sink(out, context);

  if (!compact) sink.Spaces(indent);
  sink.Put("<");
  sink.Put(prefix);
  sink.Put(name);
  if (elem->attributes != nullptr) {
    hash_iter it;
    for (const char *key = stab_first(elem->attributes, &it); key != nullptr;
         key = stab_next(elem->attributes, &it)) {
      sink.Put(" ");
      sink.Put(prefix);
      sink.Put(key);
      sink.Put("=\"");
      sink.Put(stab_get(elem->attributes, key));  // verbatim: values are stored encoded
      sink.Put("\"");
    }
  }
  // Unset content gives <a/>, while an empty string gives <a></a>.
  if (elem->content == nullptr && elem->children == nullptr) {
    sink.Put(compact ? "/>" : "/>\n");
    return sink.Flush() ? 1 : 0;
  }
  sink.Put(">");
  if (elem->content != nullptr) {
    if (escape && !wbr::vq::IsCdataRun(elem->content)) {
      sink.Escaped(elem->content);
    } else {
      sink.Put(elem->content);
    }
  }
  // Line breaks inside an element are added only when it has no text of its own, since they would
  // become part of that text.
  const bool own_lines = elem->children != nullptr && elem->content == nullptr && !compact;
  if (own_lines) sink.Put("\n");
  if (elem->children != nullptr) {
    // The children write to the same callback through their own sinks; without this flush their
    // text would come before the opening tag.
    if (!sink.Flush()) return 0;
    for (vq_elem *c = elem->children; c != nullptr; c = c->next) {
      // Each level indents by 8 more, and compact stays -1 all the way down. A failure returns at
      // once, and text already sent stays with the receiver.
      if (!recursion(c, compact ? -1 : indent + 8, prefix, out, context, escape)) return 0;
    }
  }
  if (own_lines) sink.Spaces(indent);
  sink.Put("</");
  sink.Put(prefix);
  sink.Put(name);
  sink.Put(compact ? ">" : ">\n");
  return sink.Flush() ? 1 : 0;
}

int vq_elem_encode_cb(vq_elem *elem, int indent, const char *prefix, vq_elem_output_fn out, void *context,
                      int escape) noexcept {
  return vq_elem_encode_cb_common(elem, indent, prefix, out, context, escape, vq_elem_encode_cb);
}

char *vq_elem_encode(vq_elem *elem, int indent, const char *prefix) noexcept {
  // A null prefix is refused here because PresizedEncode measures it before
  // vq_elem_encode_cb_common could replace it with "".
  if (elem == nullptr || prefix == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return EncodeNew(elem, indent, prefix);
}

char *vq_elem_sprintf(vq_elem *elem) noexcept {
  if (elem == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // The result ends in a newline, as indent 0 is not compact; the caller frees it with vq_free.
  return EncodeNew(elem, 0, "");
}

int vq_elem_sprintf_compact(char **buffer, size_t *used, vq_elem *elem) noexcept {
  // Text is appended to *buffer, which must come from malloc since it may be reallocated. A null
  // buffer with *used 0 starts a new one.
  if (buffer == nullptr || used == nullptr || elem == nullptr || (*buffer == nullptr && *used != 0)) {
    errno = EINVAL;
    return 0;
  }
  // The caller's capacity is unknown: its text of *used bytes and the NUL.
  StrOut s{*buffer, *used, *buffer != nullptr ? *used + 1 : 0};
  int ok = EncodeToString(elem, -1, "", &s);
  *buffer = s.buf;
  *used = s.used;
  // Buffer and length are handed back on failure too, because realloc may have moved the block;
  // the text can then end in a partial element.
  return ok;
}

int vq_elem_printf_pretty(FILE *stream, vq_elem *elem) noexcept {
  if (stream == nullptr || elem == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return vq_elem_encode_cb(elem, 0, "", StreamOutput, stream, 1);
}

int vq_elem_printf_stdout(vq_elem *elem) noexcept { return vq_elem_printf_pretty(stdout, elem); }

}  // extern "C"
