// Splitting, replacing and matching with POSIX extended regular expressions.
#include "wbembrismi/str_pattern.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "text_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"

namespace {

namespace mem = wbr::text;

// A compiled pattern, released when the operation ends. A pattern that
// failed to compile is logged and never used or released.
class Pattern {
 public:
  // Every pattern is an extended expression and ignores case. The constructor cannot return an
  // error, so ok() must be tested before exec.
  explicit Pattern(const char* pattern) noexcept {
    int rc = regcomp(&re_, pattern, REG_EXTENDED | REG_ICASE);
    if (rc != 0) {
      char msg[256];
      regerror(rc, &re_, msg, sizeof msg);
      qorl_log(3, "regcomp failed: %d: %s\n", rc, msg);
      return;
    }
    ok_ = true;
  }
  ~Pattern() {
    if (ok_) regfree(&re_);
  }
  // A copy would share the compiled expression, and both destructors would then free it.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool ok() const noexcept { return ok_; }
  int exec(const char* text, std::size_t n, regmatch_t* m, int flags) const noexcept {
    return regexec(&re_, text, n, m, flags);
  }

 private:
  regex_t re_;
  bool ok_ = false;
};

// Appends a copy of text[0..n) to a; false (the copy dropped) on failure.
bool append_copy(struct array* a, const char* text, std::size_t n) noexcept {
  char* piece = mem::copy(text, n);
  if (piece == nullptr) return false;
  if (array_append(a, piece) != 0) {
    mem::release(piece);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Cuts the text at each match; without a pattern, at runs of blanks and tabs. A positive limit
// caps the number of pieces and the last one keeps the rest: a,b,c cut at commas with limit 2
// gives a and b,c. Separators at either end add no empty piece, but adjacent ones do: a,,b gives
// a, an empty text and b. Any failure deletes the pieces made so far.
struct array* str_split(const char* text, const char* pattern, int limit) noexcept {
  if (text == nullptr) return nullptr;
  struct array* pieces = array_new(pool_default_free);
  if (pieces == nullptr) return nullptr;
  Pattern re(pattern != nullptr ? pattern : "([ \t]+)");
  if (!re.ok()) {
    array_delete(pieces);
    return nullptr;
  }
  const std::size_t len = std::strlen(text);
  regmatch_t m[1];
  std::size_t start = 0;  // start of the next piece
  std::size_t from = 0;   // where the next search begins (past an empty match)
  int rc = re.exec(text, 1, m, 0);
  bool ok = rc == 0 || rc == REG_NOMATCH;
  // A match at the very start is skipped, so ,a,b yields a and b only.
  if (rc == 0 && m[0].rm_so == 0) start = from = static_cast<std::size_t>(m[0].rm_eo);
  int made = 0;
  while (ok && rc == 0) {
    // Stops one piece early, as the rest is added after the loop. from passes len when an empty
    // match at the end was stepped over.
    if ((limit > 0 && made >= limit - 1) || from > len) break;
    // The search starts inside the text, so ^ must not match here.
    rc = re.exec(text + from, 1, m, REG_NOTBOL);
    if (rc != 0) {
      ok = rc == REG_NOMATCH;
      break;
    }
    std::size_t ms = from + static_cast<std::size_t>(m[0].rm_so);
    std::size_t me = from + static_cast<std::size_t>(m[0].rm_eo);
    // Without this step an empty match would be found at the same place forever. Cutting abc at x*
    // gives a, b and c.
    if (ms == me && ms == start) {
      // An empty match where the piece begins: look again one character on.
      from = ms + 1;
      continue;
    }
    ok = append_copy(pieces, text + start, ms - start);
    ++made;
    start = from = me;
  }
  if (ok && start < len) ok = append_copy(pieces, text + start, len - start);
  if (!ok) {
    array_delete(pieces);
    return nullptr;
  }
  return pieces;
}

// Replaces each match with the literal replacement; group references in it are not expanded. An
// empty match also inserts it, so ab with x* and a dash gives -a-b-.
char* str_replace(const char* text, const char* pattern, const char* replacement) noexcept {
  if (text == nullptr || pattern == nullptr || replacement == nullptr) return nullptr;
  Pattern re(pattern);
  if (!re.ok()) return nullptr;
  const std::size_t rlen = std::strlen(replacement);
  mem::Builder out;
  regmatch_t m[1];
  const char* p = text;
  while (out.ok()) {
    // Both flags are set on every search, so ^ and $ do not match even at the real ends of the
    // text.
    int rc = re.exec(p, 1, m, REG_NOTBOL | REG_NOTEOL);
    if (rc == REG_NOMATCH) {
      out.append(p, std::strlen(p));
      break;
    }
    if (rc != 0) return nullptr;
    out.append(p, static_cast<std::size_t>(m[0].rm_so));
    out.append(replacement, rlen);
    p += m[0].rm_eo;
    if (m[0].rm_eo == m[0].rm_so) {
      // An empty match: keep the next character and search after it.
      if (*p == '\0') break;
      out.append(*p++);
    }
  }
  return out.take();
}

// Returns a new copy of the first group if it took part in the match, else of the whole match:
// port=80 with port=([0-9]+) gives 80. Null stands for no match, a bad pattern or no memory alike.
char* str_match(const char* text, const char* pattern) noexcept {
  if (text == nullptr || pattern == nullptr) return nullptr;
  Pattern re(pattern);
  if (!re.ok()) return nullptr;
  regmatch_t matches[2];
  if (re.exec(text, 2, matches, 0) != 0) return nullptr;
  assert(-1 != matches[0].rm_so);
  assert(matches[0].rm_eo >= matches[0].rm_so);
  const regmatch_t& r = matches[1].rm_so != -1 ? matches[1] : matches[0];
  return mem::copy(text + r.rm_so, static_cast<std::size_t>(r.rm_eo - r.rm_so));
}

// Relies on str_match returning null for no match, so an empty match still counts as 1 while a
// failed copy counts as 0.
int str_matches(const char* text, const char* pattern) noexcept {
  char* m = str_match(text, pattern);
  if (m == nullptr) return 0;
  mem::release(m);
  return 1;
}

struct array* str_get_matches(const char* text, const char* pattern) noexcept {
  if (text == nullptr || pattern == nullptr || *pattern == '\0') return nullptr;
  struct array* result = array_new(pool_default_free);
  if (result == nullptr) return nullptr;
  Pattern re(pattern);
  if (!re.ok()) {
    array_delete(result);
    return nullptr;
  }
  regmatch_t m[20];
  int rc = re.exec(text, 20, m, 0);
  // An empty array says that nothing matched; null is kept for errors and unusable arguments.
  if (rc == REG_NOMATCH) return result;
  bool ok = rc == 0;
  // Item 0 is the whole match and the groups follow, up to 19 of them. The loop ends at the first
  // group that took no part in the match.
  for (int i = 0; ok && i < 20 && m[i].rm_so != -1; ++i)
    ok = append_copy(result, text + m[i].rm_so, static_cast<std::size_t>(m[i].rm_eo - m[i].rm_so));
  if (!ok) {
    array_delete(result);
    return nullptr;
  }
  return result;
}

// Tests the bytes from start to end without needing a NUL, as REG_STARTEND takes the bounds from
// range. With a match count of 0 no positions are written back.
int ca_regexec(const regex_t* re, const char* start, const char* end) noexcept {
  if (re == nullptr || start == nullptr || end == nullptr || end < start) return REG_NOMATCH;
  if (end - start > INT_MAX) return REG_ESPACE;  // beyond what regoff_t can hold
  regmatch_t range[1];
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(end - start);
  return regexec(re, start, 0, range, REG_STARTEND);
}

}  // extern "C"
