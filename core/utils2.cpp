// Log callbacks and the small string functions.
#include <atomic>
#include <cstring>
#include <string_view>

#include "brismi_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"

namespace {

// Set once before the first request but read by every thread: atomics keep
// the unlocked design free of data races.
std::atomic<BRISMIMessageFunc> g_debug{nullptr};
std::atomic<BRISMIMessageFunc> g_warning{nullptr};

}  // namespace

bool wbr::core::debug_callback_set() noexcept { return g_debug.load(std::memory_order_acquire) != nullptr; }

extern "C" {

void setMessageFuncs(BRISMIMessageFunc debug, BRISMIMessageFunc warning) noexcept {
  g_debug.store(debug, std::memory_order_release);
  g_warning.store(warning, std::memory_order_release);
}

void postDebugMessage(const char* source, const char* text) noexcept {
  if (BRISMIMessageFunc f = g_debug.load(std::memory_order_acquire)) f(source, text);
}

void postWarningMessage(const char* source, const char* text) noexcept {
  if (BRISMIMessageFunc f = g_warning.load(std::memory_order_acquire)) f(source, text);
}

char* searchAndReplace(const char* text, const char* pattern, const char* replacement) noexcept {
  if (text == nullptr) return nullptr;
  if (pattern == nullptr || *pattern == '\0') return wsistrdup(text);
  std::string_view src(text), pat(pattern), rep(replacement != nullptr ? replacement : "");
  // Measure first, then build once: the result's size is known exactly.
  size_t hits = 0;
  for (size_t at = src.find(pat); at != std::string_view::npos; at = src.find(pat, at + pat.size())) ++hits;
  size_t len = src.size() - hits * pat.size();
  if (rep.size() != 0 && hits > (static_cast<size_t>(-1) - len - 1) / rep.size()) return nullptr;
  len += hits * rep.size();
  char* out = static_cast<char*>(wsicalloc(len + 1, 1));
  if (out == nullptr) return nullptr;
  char* w = out;
  size_t from = 0;
  for (size_t at = src.find(pat); at != std::string_view::npos; at = src.find(pat, from)) {
    std::memcpy(w, src.data() + from, at - from);
    w += at - from;
    std::memcpy(w, rep.data(), rep.size());
    w += rep.size();
    from = at + pat.size();
  }
  std::memcpy(w, src.data() + from, src.size() - from);
  return out;
}

}  // extern "C"
