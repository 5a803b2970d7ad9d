// Owners: std::unique_ptr with the library's own free calls, so a
// half-built object is freed on every early return. Owners never cross the
// C interface: release() hands the object to the caller.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace wbr {

// Calls a free function given as a template argument: Owner<vq_elem, vq_elem_free>.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p != nullptr) Free(p);
  }
};

template <class T, auto Free>
using Owner = std::unique_ptr<T, FreeWith<Free>>;

// A malloc block (texts and records handed to C callers).
struct FreeMalloc {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeMalloc>;
using CText = MallocPtr<char>;

// Runs f() and turns std::bad_alloc into the caller's out-of-memory result.
// Every exported function whose body may allocate through the standard
// library wraps that body in it, so no exception crosses the C interface.
template <class R, class F>
R no_throw(R on_no_memory, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    return on_no_memory;
  }
}
template <class F>
bool no_throw_void(F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Runs a callable when the scope ends, unless dismissed.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) f_();
  }
  void dismiss() noexcept { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace wbr
