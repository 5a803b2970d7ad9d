// Text helpers shared by every layer: default-pool blocks sized with
// size_t (the pool takes int sizes), and a growable text with a sticky error.
#pragma once

#include <cstddef>

namespace wbr::text {

// Default-pool blocks; NULL when out of memory or the size does not fit.
void* alloc(std::size_t n) noexcept;
void* zalloc(std::size_t n) noexcept;
void* resize(void* block, std::size_t n) noexcept;
void release(void* block) noexcept;
char* copy(const char* s, std::size_t n) noexcept;  // n bytes plus a NUL

// a + b, or SIZE_MAX when it overflows (no block that large can be made).
inline std::size_t add(std::size_t a, std::size_t b) noexcept {
  return a > static_cast<std::size_t>(-1) - b ? static_cast<std::size_t>(-1) : a + b;
}

// Growable text on the default pool, doubling from 16 bytes. The first
// failed growth is kept; later appends do nothing and take() gives NULL.
class Builder {
 public:
  Builder() noexcept = default;
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder() { release(buf_); }

  void append(const char* s, std::size_t n) noexcept;
  void append(char c) noexcept { append(&c, 1); }
  bool ok() const noexcept { return ok_; }
  // The NUL-terminated text (an empty text when nothing was appended);
  // NULL after a failure. The caller owns it.
  char* take() noexcept;

 private:
  bool reserve(std::size_t n) noexcept;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
  bool ok_ = true;
};

}  // namespace wbr::text
