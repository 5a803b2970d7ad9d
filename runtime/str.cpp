// String utilities: formatting, buffers, concatenation, small edits,
// quoting, code-set conversion and time formatting.
#include "wbembrismi/str.h"

#include <iconv.h>
#include <langinfo.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "str_internal.h"
#include "text_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"

namespace wbr {

// Measures with strnlen, which reads at most n bytes, so text needs no NUL when it holds at least
// n bytes. A null text gives null with errno EINVAL. The block comes from malloc, not from the
// pool, so it has to go back through free.
char* str_ndup(const char* text, std::size_t n) noexcept {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::size_t len = strnlen(text, n);
  // A length of SIZE_MAX would make len + 1 wrap to 0 and the memcpy run past a tiny block.
  if (len == static_cast<std::size_t>(-1)) {
    errno = ENOMEM;
    return nullptr;
  }
  auto* p = static_cast<char*>(std::malloc(len + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

namespace text {

// The pool takes int sizes; anything larger cannot be a default-pool block.
void* alloc(std::size_t n) noexcept {
  if (n > INT_MAX) return nullptr;
  return pool_alloc(pool_default(), static_cast<int>(n), "str.c", __LINE__);
}

// Same limit as alloc: the request is refused before the size is narrowed for the pool.
void* zalloc(std::size_t n) noexcept {
  if (n > INT_MAX) return nullptr;
  return pool_zalloc(pool_default(), static_cast<unsigned>(n), "str.c", __LINE__);
}

// A size above INT_MAX is refused before the block is touched, so the block still belongs to the
// caller, who has to release it.
void* resize(void* block, std::size_t n) noexcept {
  if (n > INT_MAX) return nullptr;
  return pool_realloc(pool_default(), block, static_cast<int>(n), "str.c", __LINE__);
}

void release(void* block) noexcept { pool_free(pool_default(), block); }

// Copies exactly n bytes and adds the NUL itself, so s may be a slice from the middle of a longer
// text.
char* copy(const char* s, std::size_t n) noexcept {
  auto* p = static_cast<char*>(alloc(add(n, 1)));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

// Makes room for n characters plus a NUL, which is why n has to be strictly below the capacity. A
// failure clears ok_ for good: later calls return false at once, so callers can append freely and
// test only the end result.
bool Builder::reserve(std::size_t n) noexcept {
  if (!ok_) return false;
  if (n < cap_) return true;
  std::size_t cap = cap_ ? cap_ : 16;
  // Doubles until n fits with its NUL. From an empty builder, n = 16 gives 32 and n = 40 goes 16,
  // 32, 64.
  while (cap <= n) {
    // Doubling beyond half of SIZE_MAX would wrap to a small capacity, and the loop might never
    // end.
    if (cap > static_cast<std::size_t>(-1) / 2) {
      ok_ = false;
      return false;
    }
    cap *= 2;
  }
  void* p = resize(buf_, cap);
  if (p == nullptr) {
    ok_ = false;
    return false;
  }
  buf_ = static_cast<char*>(p);
  cap_ = cap;
  return true;
}

// Text that cannot be stored is dropped silently; the cleared ok_ later makes take return null.
// The buffer is terminated again after each append, in the spare byte that reserve keeps.
void Builder::append(const char* s, std::size_t n) noexcept {
  if (!reserve(add(len_, n))) return;
  std::memcpy(buf_ + len_, s, n);
  len_ += n;
  buf_[len_] = '\0';
}

char* Builder::take() noexcept {
  // Reserving even for length 0 gives an unused builder a real block, so empty output comes back
  // as an empty string and null means failure only.
  if (!reserve(len_)) return nullptr;
  buf_[len_] = '\0';
  char* p = buf_;
  // The block now belongs to the caller. Forgetting it here leaves the builder empty and keeps it
  // from touching that block again.
  buf_ = nullptr;
  len_ = cap_ = 0;
  return p;
}

}  // namespace text
}  // namespace wbr

namespace {

using wbr::text::add;
namespace mem = wbr::text;

// Clears pointer and capacity together, so the pair never describes a block that has been
// released.
void reset(char** buffer, std::size_t* capacity) noexcept {
  mem::release(*buffer);
  *buffer = nullptr;
  *capacity = 0;
}

// Formats at the offset, doubling the buffer until the text fits. Returns
// the formatted length, or -1 after freeing and resetting the pair.
long long format_at(char** buffer, std::size_t* capacity, std::size_t offset, const char* format,
                    va_list ap) noexcept {
  if (buffer == nullptr || capacity == nullptr) return -1;
  if (format == nullptr) {
    reset(buffer, capacity);
    return -1;
  }
  // At least 4097 bytes are present after this call. On failure str_ensure has already reset the
  // pair, so there is nothing more to free.
  if (str_ensure(buffer, capacity, 4096) == nullptr) return -1;
  for (;;) {
    // Leaves one byte unused, and is 0 when the offset lies at or past the end. With capacity
    // 4097, offset 0 gives 4096; offset 5000 gives 0, so vsnprintf only measures, and after
    // doubling to 8194 the space is 3193.
    std::size_t space = *capacity > add(offset, 1) ? *capacity - offset - 1 : 0;
    va_list aq;
    // vsnprintf uses up the list it is given, and a later round has to read the same arguments
    // again.
    va_copy(aq, ap);
    int r = std::vsnprintf(space ? *buffer + offset : nullptr, space, format, aq);
    va_end(aq);
    // A formatter error is not a size problem: growing would never end.
    if (r < 0) {
      reset(buffer, capacity);
      return -1;
    }
    // The comparison is strict because vsnprintf needs a byte for the NUL. An empty result with no
    // space (0 < 0) also goes on to grow, so the terminator does get written.
    if (static_cast<std::size_t>(r) < space) return r;
    void* grown = nullptr;
    // A capacity above half of SIZE_MAX cannot be doubled without wrapping; it is treated like
    // running out of memory.
    if (*capacity <= static_cast<std::size_t>(-1) / 2) grown = mem::resize(*buffer, *capacity * 2);
    if (grown == nullptr) {
      qorl_log_no_memory("str_vappend realloc");
      reset(buffer, capacity);
      return -1;
    }
    *buffer = static_cast<char*>(grown);
    *capacity *= 2;
  }
}

// One character replaced by a text wherever it occurs. The text itself
// (flag 0) when it does not occur.
char* transform(const char* text, char c, const char* replacement, int* changed) noexcept {
  // Callers that do not want the flag pass null; the local stands in so the rest can write through
  // the pointer without a test.
  int dummy;
  if (changed == nullptr) changed = &dummy;
  *changed = 0;
  if (text == nullptr) return nullptr;
  std::size_t count = 0, len = 0;
  for (const char* p = text; *p; ++p, ++len)
    if (*p == c) ++count;
  // No copy is made here, so the result may be released only when the flag is 1. Releasing it
  // otherwise would free the caller's own text.
  if (count == 0) return const_cast<char*>(text);
  std::size_t rlen = std::strlen(replacement);
  // Rejects a result whose size would not fit in size_t, before the product below is formed.
  if (rlen > 1 && count > (static_cast<std::size_t>(-1) - len - 1) / (rlen - 1)) return nullptr;
  // Each hit swaps one byte for rlen bytes. For a 3-byte text with one hit and a 5-byte
  // replacement this is 3 + 1 * 4 + 1 = 8, the NUL included.
  auto* out = static_cast<char*>(mem::alloc(len + count * (rlen - 1) + 1));
  if (out == nullptr) return nullptr;
  char* o = out;
  for (const char* p = text; *p; ++p) {
    if (*p == c) {
      std::memcpy(o, replacement, rlen);
      o += rlen;
    } else {
      *o++ = *p;
    }
  }
  *o = '\0';
  *changed = 1;
  return out;
}

// Converts in two rounds, first the text and then the closing shift sequence, doubling the output
// whenever iconv reports it full. The result is a new block in each successful case, unlike
// transform, so the caller always releases it. Invalid or incomplete input gives null, not a
// partial text.
char* convert(const char* from, const char* to, const char* text) noexcept {
  if (from == nullptr || to == nullptr || text == nullptr) return nullptr;
  std::size_t in_sz = std::strlen(text);
  // Equal names skip iconv altogether, so the text is copied without being checked for validity in
  // that code set.
  if (std::strcmp(from, to) == 0) return mem::copy(text, in_sz);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  // Only a first guess, about half the input plus 16. An input of 10 bytes gets 20; one of 100
  // bytes gets 64 and, if it is ASCII going to UTF-8, grows once to 128.
  std::size_t cap = ((in_sz / 2) & ~static_cast<std::size_t>(3)) + 16;
  auto* out = static_cast<char*>(mem::zalloc(cap));
  char* in = const_cast<char*>(text);
  std::size_t used = 0;
  // A failed allocation skips the loop but still passes through iconv_close below, so the
  // descriptor is not leaked.
  bool failed = out == nullptr;
  // The second round flushes the shift state of stateful code sets.
  for (int round = 0; !failed && round < 2;) {
    // Computed anew each time, since resize may have moved the block.
    char* o = out + used;
    // One byte is held back for the NUL written at the end.
    std::size_t left = cap - 1 - used;
    // iconv advances in and in_sz itself, so after a full buffer the same round resumes where it
    // stopped instead of starting over. Null input asks it to write the sequence back to the
    // initial state.
    std::size_t r = round == 0 ? iconv(cd, &in, &in_sz, &o, &left) : iconv(cd, nullptr, nullptr, &o, &left);
    used = static_cast<std::size_t>(o - out);
    if (r != static_cast<std::size_t>(-1)) {
      ++round;
      continue;
    }
    // Only a full output buffer is worth another try.
    void* grown = errno == E2BIG && cap <= static_cast<std::size_t>(-1) / 2 ? mem::resize(out, cap * 2) : nullptr;
    // Any error other than E2BIG ends here too, because grown is then null. out still points to
    // the old block, which is released below.
    if (grown == nullptr) {
      failed = true;
      break;
    }
    out = static_cast<char*>(grown);
    cap *= 2;
  }
  iconv_close(cd);
  if (failed) {
    mem::release(out);
    return nullptr;
  }
  // iconv reports success in the first round only when it has consumed the whole input.
  assert(0 == in_sz);
  out[used] = '\0';
  return out;
}

char* format_time(const char* format, int64_t seconds, bool utc) noexcept {
  if (format == nullptr) return nullptr;
  auto t = static_cast<time_t>(seconds);
  // Where time_t is narrower than 64 bits the cast can lose bits; such a time is refused instead
  // of being formatted as another date.
  if (static_cast<int64_t>(t) != seconds) return nullptr;
  struct tm tm;
  // Both functions return null when the year does not fit in struct tm.
  if ((utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr) return nullptr;
  char* buf = nullptr;
  std::size_t cap = 0;
  if (str_ensure(&buf, &cap, 16) == nullptr) return nullptr;
  // An empty format can only give an empty text, so the fresh buffer, which str_ensure took from
  // zalloc, is returned as it is.
  if (*format == '\0') return buf;
  // strftime gives 0 both for "too small" and for an empty result; past a
  // generous size the result is taken to be empty.
  std::size_t flen = std::strlen(format);
  // Formats under 256 bytes may grow to 64 KiB; longer ones get 256 bytes for each format byte
  // plus one, so 300 bytes give 301 * 256 = 77056.
  std::size_t bound = flen < 256 ? 65536 : add(flen, 1) * 256;
  for (;;) {
    if (std::strftime(buf, cap, format, &tm) > 0) return buf;
    // Reached for example by %p in a locale without AM/PM texts: the buffer has grown 17, 35, 71
    // and so on up to 73727, and the empty result is accepted.
    if (cap >= bound) {
      buf[0] = '\0';
      return buf;
    }
    // Adds one byte for the NUL, so 17 becomes 35. On failure str_ensure has released the buffer.
    if (str_ensure(&buf, &cap, cap * 2) == nullptr) return nullptr;
  }
}

}  // namespace

extern "C" {

// Makes the buffer hold n characters plus a NUL, and keeps it unchanged when it is already large
// enough. A null buffer is allocated whatever the capacity says. On failure the old text is
// released and the pair reset, so callers must not go on using a saved pointer.
char* str_ensure(char** buffer, size_t* capacity, size_t n) noexcept {
  if (buffer == nullptr || capacity == nullptr) return nullptr;
  if (*buffer != nullptr && *capacity > n) return *buffer;
  // With n at SIZE_MAX, n + 1 would wrap to 0, so the request is turned into an ordinary failure.
  void* p = n == static_cast<size_t>(-1) ? nullptr
            : *buffer == nullptr        ? mem::zalloc(n + 1)
                                        : mem::resize(*buffer, n + 1);
  if (p == nullptr) {
    // Never keep a capacity for a text that is gone.
    reset(buffer, capacity);
    return nullptr;
  }
  *buffer = static_cast<char*>(p);
  *capacity = n + 1;
  return *buffer;
}

// Finds the end with strlen on each call, so the buffer must be null or hold a terminated text.
// The block may move: use the returned pointer or *buffer, not an older one. When formatting fails
// the text gathered so far is released as well.
char* str_vappend(char** buffer, size_t* capacity, const char* format, va_list ap) noexcept {
  if (buffer == nullptr || capacity == nullptr) return nullptr;
  std::size_t len = *buffer ? std::strlen(*buffer) : 0;
  if (format_at(buffer, capacity, len, format, ap) < 0) return nullptr;
  return *buffer;
}

char* str_append(char** buffer, size_t* capacity, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  char* r = str_vappend(buffer, capacity, format, ap);
  va_end(ap);
  return r;
}

// Returns the offset of the new end, to be passed to the next call, which spares the strlen of
// str_vappend: offset 5 and three formatted characters give 8. A failure gives 0, but so does
// empty text at offset 0; after a failure *buffer is null.
size_t str_vappend_len(char** buffer, size_t* capacity, size_t offset, const char* format,
                       va_list ap) noexcept {
  long long r = format_at(buffer, capacity, offset, format, ap);
  return r < 0 ? 0 : offset + static_cast<size_t>(r);
}

size_t str_append_len(char** buffer, size_t* capacity, size_t offset, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  size_t r = str_vappend_len(buffer, capacity, offset, format, ap);
  va_end(ap);
  return r;
}

// Starts from an empty pair, so str_vappend allocates the block from the default pool. The caller
// owns it and must release it there, not with free.
char* str_vsprintf(const char* format, va_list ap) noexcept {
  char* buffer = nullptr;
  size_t capacity = 0;
  return str_vappend(&buffer, &capacity, format, ap);
}

char* str_sprintf(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  char* r = str_vsprintf(format, ap);
  va_end(ap);
  return r;
}

// With a null array this is str_sprintf and the caller owns the text. Otherwise the array receives
// the same pointer that is returned.
char* str_asprintf(struct array* a, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  char* r = str_vsprintf(format, ap);
  va_end(ap);
  // A text the array could not take is nobody's: drop it.
  if (r != nullptr && a != nullptr && array_append(a, r) != 0) {
    mem::release(r);
    return nullptr;
  }
  return r;
}

char* str_psprintf(struct pool* p, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  char* r = str_vsprintf(format, ap);
  va_end(ap);
  // The text lives in the default pool; p only gets a clean-up that frees it. With a pool given,
  // the caller must therefore not release the text too.
  if (r != nullptr && p != nullptr) pool_add_cleanup_real(p, pool_default_free, r, "str.c", __LINE__);
  return r;
}

// Takes an array of texts ended by a null pointer. A null array or an empty one gives a new empty
// string.
char* str_vcat(const char* const* texts) noexcept {
  std::size_t cap = 16, len = 0;
  auto* buf = static_cast<char*>(mem::alloc(cap));
  if (buf == nullptr) return nullptr;
  buf[0] = '\0';
  for (; texts != nullptr && *texts != nullptr; ++texts) {
    std::size_t n = std::strlen(*texts);
    // Equality also grows, to keep a byte for the NUL: length 10 plus 6 at capacity 16 goes to 32.
    while (add(len, n) >= cap) {
      void* grown = cap <= static_cast<std::size_t>(-1) / 2 ? mem::resize(buf, cap * 2) : nullptr;
      if (grown == nullptr) {
        mem::release(buf);
        return nullptr;
      }
      buf = static_cast<char*>(grown);
      cap *= 2;
    }
    // The extra byte copies the NUL, so buf is terminated after each text and can be returned at
    // any point.
    std::memcpy(buf + len, *texts, n + 1);
    len += n;
  }
  return buf;
}

// Walks the arguments twice, first to add up the lengths and then to copy, so it allocates just
// once. The list must end with a null char pointer, or va_arg reads past it. A null first argument
// gives an empty string.
char* str_cat(const char* first, ...) noexcept {
  std::size_t total = 0;
  va_list ap;
  va_start(ap, first);
  for (const char* s = first; s != nullptr; s = va_arg(ap, const char*)) total = add(total, std::strlen(s));
  va_end(ap);
  auto* out = static_cast<char*>(mem::alloc(add(total, 1)));
  if (out == nullptr) return nullptr;
  char* o = out;
  // The first pass has used up the list, so it is started again from the same argument.
  va_start(ap, first);
  for (const char* s = first; s != nullptr; s = va_arg(ap, const char*)) {
    std::size_t n = std::strlen(s);
    std::memcpy(o, s, n);
    o += n;
  }
  va_end(ap);
  *o = '\0';
  return out;
}

// Measures and then copies, so both loops must treat items alike and the array must not change in
// between. A null item adds no text but keeps its separator: a, null, b joined with a comma gives
// a,,b. An empty array gives an empty string.
char* str_join(struct array* array, const char* separator) noexcept {
  assert(0 != array);
  assert(0 != separator);
  int count = array_size(array);
  std::size_t seplen = std::strlen(separator), total = 0;
  for (int i = 0; i < count; ++i) {
    auto* item = static_cast<const char*>(array_get(array, i));
    if (item != nullptr) total = add(total, std::strlen(item));
    if (i > 0) total = add(total, seplen);
  }
  auto* out = static_cast<char*>(mem::alloc(add(total, 1)));
  if (out == nullptr) return nullptr;
  char* o = out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      std::memcpy(o, separator, seplen);
      o += seplen;
    }
    auto* item = static_cast<const char*>(array_get(array, i));
    if (item == nullptr) continue;
    std::size_t n = std::strlen(item);
    std::memcpy(o, item, n);
    o += n;
  }
  *o = '\0';
  return out;
}

// An empty prefix matches any text, but null on either side never matches.
int strprefix(const char* text, const char* prefix) noexcept {
  if (text == nullptr || prefix == nullptr) return 0;
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int strcaseprefix(const char* text, const char* prefix) noexcept {
  if (text == nullptr || prefix == nullptr) return 0;
  // Needs no length test: at the end of text the NUL differs from the next prefix character, and
  // the loop returns before reading on.
  for (; *prefix; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return 0;
  }
  return 1;
}

int strsuffix(const char* text, const char* suffix) noexcept {
  if (text == nullptr || suffix == nullptr) return 0;
  std::size_t lt = std::strlen(text), ls = std::strlen(suffix);
  // The length test must come first, or text + lt - ls would point before the start of the text.
  return lt >= ls && std::strcmp(text + lt - ls, suffix) == 0;
}

int strcasesuffix(const char* text, const char* suffix) noexcept {
  if (text == nullptr || suffix == nullptr) return 0;
  std::size_t lt = std::strlen(text), ls = std::strlen(suffix);
  return lt >= ls && strcasecmp(text + lt - ls, suffix) == 0;
}

// c is narrowed to char before comparing. Counting the NUL gives 0, since the loop ends there.
int str_count(const char* text, int c) noexcept {
  if (text == nullptr) return 0;
  int n = 0;
  for (; *text; ++text)
    if (*text == static_cast<char>(c)) ++n;
  return n;
}

}  // extern "C"

namespace {
char* map_case(const char* text, int (*fn)(int)) noexcept {
  if (text == nullptr) return nullptr;
  std::size_t n = std::strlen(text);
  char* out = mem::copy(text, n);
  if (out == nullptr) return nullptr;
  // tolower and toupper are undefined for negative values other than EOF, hence the cast for bytes
  // above 127. Each byte is mapped by itself under the current locale, so the length stays the
  // same.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(fn(static_cast<unsigned char>(out[i])));
  return out;
}
}  // namespace

extern "C" {

char* str_tolower(const char* text) noexcept { return map_case(text, ::tolower); }
char* str_toupper(const char* text) noexcept { return map_case(text, ::toupper); }

// Returns the character it cut off, or 0 when there was none to cut.
char str_chop(char* text) noexcept {
  if (text == nullptr || *text == '\0') return 0;
  std::size_t n = std::strlen(text);
  char c = text[n - 1];
  text[n - 1] = '\0';
  return c;
}

// Removes any run of trailing CR and LF, not just one line end, and returns how many: a text
// ending in CR LF LF gives 3.
int str_chomp(char* text) noexcept {
  if (text == nullptr) return 0;
  std::size_t n = std::strlen(text);
  int removed = 0;
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) {
    text[--n] = '\0';
    ++removed;
  }
  return removed;
}

// Compacts in place; the write position never passes the read position, so no unread character is
// overwritten.
char* str_strip_carriage_returns(char* text) noexcept {
  if (text == nullptr) return nullptr;
  char* o = text;
  for (const char* p = text; *p; ++p)
    if (*p != '\r') *o++ = *p;
  *o = '\0';
  return text;
}

// Returns a pointer into the same block, past any leading blanks. If text was allocated, keep the
// original pointer for releasing it.
char* str_trim(char* text) noexcept {
  if (text == nullptr || *text == '\0') return text;
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  // Taken after the leading blanks are skipped, so for a text of blanks only, end equals text and
  // the second loop stops at once.
  char* end = text + std::strlen(text);
  while (end > text && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  *end = '\0';
  return text;
}

// The dots count towards n: abcdefgh with n = 5 gives ab... as result. A text that fits is copied
// whole, and so is any text when n is below 3, where the dots have no room. The result is always a
// new block.
char* str_truncate(const char* text, size_t n) noexcept {
  if (text == nullptr) return nullptr;
  std::size_t len = std::strlen(text);
  if (len <= n || n < 3) return mem::copy(text, len);
  char* out = mem::copy(text, n);
  if (out != nullptr) std::memcpy(out + n - 3, "...", 3);
  return out;
}

// Cuts without rounding: 3.14159 with n = 2 gives 3.14. Whatever follows the first point counts as
// decimals. As in transform, an unchanged text comes back as the same pointer, so release the
// result only when the flag is 1.
char* str_trim_decimals(const char* text, size_t n, int* changed) noexcept {
  int dummy;
  if (changed == nullptr) changed = &dummy;
  *changed = 0;
  if (text == nullptr) return nullptr;
  const char* dot = std::strchr(text, '.');
  if (dot == nullptr || std::strlen(dot + 1) <= n) return const_cast<char*>(text);
  char* out = mem::copy(text, static_cast<std::size_t>(dot - text) + 1 + n);
  if (out != nullptr) *changed = 1;
  return out;
}

// Closes the single-quoted string, adds a double-quoted apostrophe and opens it again. The caller
// still has to put the single quotes around the whole result.
char* str_quote_sh(const char* text, int* changed) noexcept {
  return transform(text, '\'', "'\"'\"'", changed);
}

char* str_quote_xls(const char* text, int* changed) noexcept { return transform(text, '\t', " ", changed); }

char* str_quote_xml(const char* text, int* changed) noexcept { return transform(text, '<', "&lt;", changed); }

char* str_quote_perl(const char* text, int* changed) noexcept {
  int dummy;
  if (changed == nullptr) changed = &dummy;
  *changed = 0;
  if (text == nullptr) return nullptr;
  int first = 0, second = 0;
  // Backslashes go first. The other way round, the backslash that is put before each apostrophe
  // would itself be doubled.
  char* escaped = transform(text, '\\', "\\\\", &first);
  if (escaped == nullptr) {
    qorl_log_no_memory("escape single quotes");
    return nullptr;
  }
  char* out = transform(escaped, '\'', "\\'", &second);
  // escaped is a block of its own only when first is set. It is released unless the second step
  // returned that same pointer as the result.
  if (first && (out == nullptr || second)) mem::release(escaped);
  if (out == nullptr) return nullptr;
  *changed = first || second;
  return out;
}

char* str_quote_csv(const char* text, int* changed) noexcept {
  int dummy;
  if (changed == nullptr) changed = &dummy;
  *changed = 0;
  if (text == nullptr) return nullptr;
  int doubled = 0;
  char* d = transform(text, '"', "\"\"", &doubled);
  if (d == nullptr) return nullptr;
  // A bare carriage return ends an unquoted record for CSV readers too.
  if (!doubled && std::strpbrk(d, ",\n\r") == nullptr) return d;
  std::size_t n = std::strlen(d);
  // Three more bytes: two enclosing quotes and the NUL. The text a"b is doubled to 4 characters
  // and takes 7 bytes.
  auto* out = static_cast<char*>(mem::alloc(add(n, 3)));
  if (out == nullptr) {
    qorl_log_no_memory("str_quote_csv: escaped string");
  } else {
    out[0] = '"';
    std::memcpy(out + 1, d, n);
    out[n + 1] = '"';
    out[n + 2] = '\0';
    *changed = 1;
  }
  // Without doubling, d is the caller's text and must not be released.
  if (doubled) mem::release(d);
  return out;
}

char* str_codeset_to_utf8(const char* codeset, const char* text) noexcept {
  return convert(codeset, "UTF-8", text);
}

char* str_utf8_to_codeset(const char* codeset, const char* text) noexcept {
  return convert("UTF-8", codeset, text);
}

// nl_langinfo reports the code set of the current locale, so the result depends on an earlier
// setlocale; without one it is that of the C locale.
char* str_local_to_utf8(const char* text) noexcept { return convert(nl_langinfo(CODESET), "UTF-8", text); }

char* str_utf8_to_local(const char* text) noexcept { return convert("UTF-8", nl_langinfo(CODESET), text); }

// Uses the local time zone, whereas str_ftime_utc formats the same count of seconds as UTC.
char* str_ftime(const char* format, int64_t seconds) noexcept { return format_time(format, seconds, false); }

char* str_ftime_utc(const char* format, int64_t seconds) noexcept { return format_time(format, seconds, true); }

}  // extern "C"
