// Files replaced whole: readers and a crash see the old file or the new
// one, never a part.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include "wbr/status.h"

namespace wbr {

// A file written whole or not at all: the text goes to a temporary file in
// the target's directory (created O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC with
// the given mode); commit() flushes, fsyncs, renames it over the target and
// fsyncs the directory. Destroying an uncommitted AtomicFile removes the
// temporary file and leaves the target as it was.
//
// Test points ("atomic-file", "written") and ("atomic-file", "renamed") are
// hit after the data is on disk and after the rename.
class AtomicFile {
 public:
  AtomicFile() noexcept = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Status open(const char* path, mode_t mode) noexcept;  // kIo with sys_errno on failure
  FILE* file() noexcept;                               // valid after a successful open
  Status commit() noexcept;                            // kIo with sys_errno on failure

 private:
  void discard() noexcept;
  char* target_ = nullptr;
  char* temp_ = nullptr;
  FILE* file_ = nullptr;
};

}  // namespace wbr
