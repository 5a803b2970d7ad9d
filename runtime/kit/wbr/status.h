// One internal result type for every layer. Internal functions return a
// Status (or fill one) and never log it; the exported boundary converts it
// once into the C result its contract names (0/1/2/3 codes, errno, a
// results element, a BRISMStatus record), and the layer that turns the
// failure into an outcome reports it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace wbr {

enum class Code : uint8_t {
  kOk = 0,
  kInvalid,    // bad argument or input
  kNotFound,
  kNoMemory,
  kTimeout,
  kIo,         // a system call failed: see sys_errno()
  kRefused,    // the peer refused or failed the request: see api_errno()
  kFailed,     // anything else
};

class Status {
 public:
  Status() noexcept = default;
  Status(Code code, const char* text = nullptr, int sys_errno = 0, int api_errno = 0) noexcept
      : code_(code), sys_errno_(sys_errno), api_errno_(api_errno) {
    set_text(text);
  }
  Status(const Status& o) noexcept : Status(o.code_, o.text_, o.sys_errno_, o.api_errno_) {}
  Status(Status&& o) noexcept
      : code_(o.code_), sys_errno_(o.sys_errno_), api_errno_(o.api_errno_), text_(o.text_) {
    o.text_ = nullptr;
    o.code_ = Code::kOk;
  }
  Status& operator=(Status o) noexcept {
    std::swap(code_, o.code_);
    std::swap(sys_errno_, o.sys_errno_);
    std::swap(api_errno_, o.api_errno_);
    std::swap(text_, o.text_);
    return *this;
  }
  ~Status() { std::free(text_); }

  static Status Ok() noexcept { return Status(); }
  static Status NoMemory() noexcept { return Status(Code::kNoMemory); }
  static Status Invalid(const char* text = nullptr) noexcept { return Status(Code::kInvalid, text); }

  bool ok() const noexcept { return code_ == Code::kOk; }
  explicit operator bool() const noexcept { return ok(); }
  Code code() const noexcept { return code_; }
  int sys_errno() const noexcept { return sys_errno_; }
  int api_errno() const noexcept { return api_errno_; }
  // The failure text, or NULL. When the copy of a text could not be made the
  // status still carries its code; a kNoMemory status may have no text.
  const char* text() const noexcept { return text_; }

 private:
  void set_text(const char* t) noexcept {
    if (t == nullptr) return;
    std::size_t n = std::strlen(t) + 1;
    text_ = static_cast<char*>(std::malloc(n));
    if (text_ != nullptr) std::memcpy(text_, t, n);
  }
  Code code_ = Code::kOk;
  int sys_errno_ = 0;
  int api_errno_ = 0;
  char* text_ = nullptr;
};

}  // namespace wbr
