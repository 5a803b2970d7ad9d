// Log callbacks and the small string, number and file-name functions.
#include <glob.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "wbembrismi/brism_status.h"
#include "wbr/owner.h"

#include "brismi_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"

namespace {

// Set once before the first request but read by every thread: atomics keep
// the unlocked design free of data races.
std::atomic<BRISMIMessageFunc> g_debug{nullptr};
std::atomic<BRISMIMessageFunc> g_warning{nullptr};

}  // namespace

// Lets post_element skip turning an element into text when nobody listens.
bool wbr::core::debug_callback_set() noexcept { return g_debug.load(std::memory_order_acquire) != nullptr; }

extern "C" {

// Null switches a callback off. The two stores are separate, so another thread may briefly see the
// new debug function with the old warning function.
void setMessageFuncs(BRISMIMessageFunc debug, BRISMIMessageFunc warning) noexcept {
  g_debug.store(debug, std::memory_order_release);
  g_warning.store(warning, std::memory_order_release);
}

void postDebugMessage(const char* source, const char* text) noexcept {
  // The pointer is loaded once and then both tested and called. Loading it twice could find it
  // null at the call if setMessageFuncs ran in between.
  if (BRISMIMessageFunc f = g_debug.load(std::memory_order_acquire)) f(source, text);
}

void postWarningMessage(const char* source, const char* text) noexcept {
  if (BRISMIMessageFunc f = g_warning.load(std::memory_order_acquire)) f(source, text);
}

// Replaces matches from left to right without overlap and does not search the inserted text again:
// aaa with aa replaced by b gives ba. The caller frees the result with wsifree.
char* searchAndReplace(const char* text, const char* pattern, const char* replacement) noexcept {
  if (text == nullptr) return nullptr;
  // An empty pattern matches everywhere without moving forward, so the loops below would not end.
  if (pattern == nullptr || *pattern == '\0') return wsistrdup(text);
  std::string_view src(text), pat(pattern), rep(replacement != nullptr ? replacement : "");
  // Measure first, then build once: the result's size is known exactly.
  size_t hits = 0;
  for (size_t at = src.find(pat); at != std::string_view::npos; at = src.find(pat, at + pat.size())) ++hits;
  size_t len = src.size() - hits * pat.size();
  // Tests by division whether the grown length plus its final zero still fits size_t, because the
  // product itself could wrap.
  if (rep.size() != 0 && hits > (static_cast<size_t>(-1) - len - 1) / rep.size()) return nullptr;
  len += hits * rep.size();
  char* out = static_cast<char*>(wsicalloc(len + 1, 1));
  if (out == nullptr) return nullptr;
  char* w = out;
  size_t from = 0;
  // Must find the same matches as the counting loop, since the buffer has exactly the size
  // measured there.
  for (size_t at = src.find(pat); at != std::string_view::npos; at = src.find(pat, from)) {
    std::memcpy(w, src.data() + from, at - from);
    w += at - from;
    std::memcpy(w, rep.data(), rep.size());
    w += rep.size();
    from = at + pat.size();
  }
  // Copies what follows the last match, or the whole text if there was none. The final zero comes
  // from wsicalloc.
  std::memcpy(w, src.data() + from, src.size() - from);
  return out;
}

// Returns the full length of the source, so a result not below size means the copy was cut: volume
// into 4 bytes leaves vol and returns 6.
size_t strlcpy_safe(char* destination, const char* source, int size) noexcept {
  if (destination == nullptr || source == nullptr || size < 1) return 0;
  size_t len = std::strlen(source);
  size_t n = len < static_cast<size_t>(size) - 1 ? len : static_cast<size_t>(size) - 1;
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return len;
}

size_t strlcat_safe(char* destination, const char* source, int size) noexcept {
  if (destination == nullptr || source == nullptr || size <= 0) return 0;
  auto room = static_cast<size_t>(size);
  // strnlen: an unterminated destination is never read past its size.
  size_t d = strnlen(destination, room), s = std::strlen(source);
  // A destination that is full or has no terminator within size is left as it is. Otherwise the
  // text is cut to fit: BRISM plus :ab1 in 8 bytes has room for 8 - 5 - 1 = 2 characters, giving
  // BRISM:a and the result 9.
  if (d + 1 < room) {
    size_t n = d + s < room ? s : room - d - 1;
    std::memcpy(destination + d, source, n);
    destination[d + n] = '\0';
  }
  return d + s;
}

// A null part counts as empty, so a null result means lack of memory. The caller frees the text
// with wsifree.
char* newDelimitedStringCat(const char* first, const char* second, const char* third) noexcept {
  std::string_view a(first ? first : ""), b(second ? second : ""), c(third ? third : "");
  auto* text = static_cast<char*>(wsicalloc(a.size() + b.size() + c.size() + 1, 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, a.data(), a.size());
  std::memcpy(text + a.size(), b.data(), b.size());
  std::memcpy(text + a.size() + b.size(), c.data(), c.size());
  return text;
}

char* prependText(const char* first, const char* second) noexcept {
  return newDelimitedStringCat(first, second, nullptr);
}

// Works in place and may return a pointer past the start of the buffer, so the original pointer is
// the one to free.
char* trimWhitespace(char* text) noexcept {
  if (text == nullptr) return nullptr;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // Text of white space alone ends here; going on would put end before the start of the string.
  if (*text == '\0') return text;
  char* end = text + std::strlen(text) - 1;
  while (end > text && std::isspace(static_cast<unsigned char>(*end))) --end;
  end[1] = '\0';
  return text;
}

char* makeAbsolutePath(const char* volume, const char* path) noexcept {
  if (volume == nullptr) return nullptr;
  wbr::CText head(newDelimitedStringCat("/vol/", volume, nullptr));
  if (!head || path == nullptr) return head.release();
  // One leading slash is dropped because the join adds its own: vol1 with /etc/rc gives
  // /vol/vol1/etc/rc.
  if (*path == '/') ++path;
  return newDelimitedStringCat(head.get(), "/", path);
}

// Zero can be a real result as well as a failure, so the status has to tell them apart. Text after
// the digits is ignored: "12 KB" with multiplier 1024 gives 12288.
uint64_t strToUINT64Safe(const char* text, uint64_t multiplier, BRISMStatus* status) noexcept {
  if (status != nullptr && status->ok == 0) return 0;
  const char* kFailed = " Failed to format string to UINT64";
  if (text == nullptr) {
    setBRISMStatus(status, 0, kFailed);
    return 0;
  }
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // A negative count reads as none; strtoull would wrap it.
  if (*p == '-') return 0;
  if (*p == '+') ++p;
  // After the optional plus a digit must follow. This also stops "+-5", whose minus strtoull would
  // accept.
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    setBRISMStatus(status, 0, kFailed);
    return 0;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  unsigned long long v = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE) {
    setBRISMStatus(status, 0, kFailed);
    return 0;
  }
  return static_cast<uint64_t>(v) * multiplier;
}

// An empty list means nothing matched; null means no pattern or no memory. The caller owns the
// list and its copied paths.
WSIList* getMatchingFiles(const char* pattern) noexcept {
  if (pattern == nullptr || *pattern == '\0') return nullptr;
  auto out_of_memory = [] {
    postWarningMessage("wbembrismi", "Insufficient memory: get matching files");
    return nullptr;
  };
  auto free_texts = [](WSIList* l) { WSIList_free(l, wsifree); };
  // Frees the list together with the copies gathered so far on every early return.
  std::unique_ptr<WSIList, decltype(free_texts)> list(WSIList_new(), free_texts);
  if (!list) return out_of_memory();
  glob_t found{};
  int rc = glob(pattern, 0, nullptr, &found);
  // Placed right after glob so that each return below releases its results; the paths are
  // therefore copied, not borrowed.
  wbr::ScopeExit release([&] { globfree(&found); });
  if (rc == GLOB_NOSPACE) return out_of_memory();
  if (rc != 0) return list.release();  // no match, or an unreadable directory
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    const char* path = found.gl_pathv[i];
    if (std::strcmp(path, ".") == 0 || std::strcmp(path, "..") == 0) continue;
    char* copy = wsistrdup(path);
    if (copy == nullptr || WSIList_append(list.get(), copy) != 1) {
      wsifree(copy);
      return out_of_memory();
    }
  }
  return list.release();
}

WSIList* getMatchingFilesInDir(const char* directory, const char* pattern) noexcept {
  if (directory == nullptr || *directory == '\0') return nullptr;
  char full[512];
  // Directory, slash and pattern may have 511 characters together. A null pattern becomes *, which
  // by glob's rules leaves out names that begin with a dot.
  int n = std::snprintf(full, sizeof full, "%s/%s", directory, pattern != nullptr ? pattern : "*");
  // A cut pattern would glob something else.
  if (n < 0 || static_cast<size_t>(n) >= sizeof full) return nullptr;
  return getMatchingFiles(full);
}

}  // extern "C"
