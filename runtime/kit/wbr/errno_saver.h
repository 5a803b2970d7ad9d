// Keeps errno across a call that may change it (logging writes files):
// callers of the reporting paths read the errno of the failure itself.
#pragma once

#include <cerrno>

namespace wbr {

class ErrnoSaver {
 public:
  ErrnoSaver() noexcept : saved_(errno) {}
  ~ErrnoSaver() { errno = saved_; }
  ErrnoSaver(const ErrnoSaver&) = delete;
  ErrnoSaver& operator=(const ErrnoSaver&) = delete;
  int saved() const noexcept { return saved_; }
  // Replace the value put back (the failure found while the saver is alive).
  void set(int e) noexcept { saved_ = e; }

 private:
  int saved_;
};

}  // namespace wbr
