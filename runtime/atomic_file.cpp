// Whole-file replacement through a temporary file and rename.
#include "wbr/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "wbembrismi/testpoint.h"
#include "wbr/errno_saver.h"

namespace wbr {
namespace {

std::atomic<unsigned> g_serial{0};

Status io_failure(int e) noexcept { return Status(Code::kIo, nullptr, e); }

char* copy_of(const char* s, size_t extra) noexcept {
  size_t n = strlen(s);
  char* out = static_cast<char*>(malloc(n + extra + 1));
  if (out != nullptr) memcpy(out, s, n + 1);
  return out;
}

// The directory that holds PATH, opened for fsync.
int open_parent(const char* path) noexcept {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (slash == path) return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char* dir = copy_of(path, 0);
  if (dir == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  dir[slash - path] = '\0';
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ErrnoSaver keep;
  free(dir);
  return fd;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  ErrnoSaver keep;
  if (file_ != nullptr) fclose(file_);
  file_ = nullptr;
  if (temp_ != nullptr) unlink(temp_);
  free(temp_);
  free(target_);
  temp_ = target_ = nullptr;
}

Status AtomicFile::open(const char* path, mode_t mode) noexcept {
  discard();
  if (path == nullptr || *path == '\0') return io_failure(EINVAL);
  constexpr size_t kSuffix = 16;  // ".tmp" and up to 8 hex digits
  target_ = copy_of(path, 0);
  temp_ = copy_of(path, kSuffix);
  if (target_ == nullptr || temp_ == nullptr) {
    discard();
    return io_failure(ENOMEM);
  }
  size_t len = strlen(path);
  int fd = -1;
  // A name nobody else uses: O_EXCL refuses one that is there (or a link).
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned tag = (static_cast<unsigned>(getpid()) * 2654435761u) ^
                   static_cast<unsigned>(ts.tv_nsec) ^ (g_serial.fetch_add(1) * 40503u);
    snprintf(temp_ + len, kSuffix + 1, ".tmp%08x", tag);
    fd = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    free(temp_);
    temp_ = nullptr;
    discard();
    return io_failure(e);
  }
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    int e = errno;
    close(fd);
    discard();
    return io_failure(e);
  }
  return Status::Ok();
}

FILE* AtomicFile::file() noexcept { return file_; }

Status AtomicFile::commit() noexcept {
  if (file_ == nullptr || temp_ == nullptr) return io_failure(EBADF);
  // Every step is checked: a full disk must not pass for a saved file.
  if (fflush(file_) != 0 || ferror(file_) != 0 || fsync(fileno(file_)) != 0) {
    int e = errno != 0 ? errno : EIO;
    discard();
    return io_failure(e);
  }
  FILE* f = file_;
  file_ = nullptr;
  if (fclose(f) != 0) {
    int e = errno;
    discard();
    return io_failure(e);
  }
  TESTPOINT_HITN(0, "atomic-file", "written");
  if (rename(temp_, target_) != 0) {
    int e = errno;
    discard();
    return io_failure(e);
  }
  free(temp_);
  temp_ = nullptr;
  TESTPOINT_HITN(0, "atomic-file", "renamed");
  // The rename itself must reach the disk, or a crash may bring the old
  // file back.
  int dir = open_parent(target_);
  int e = 0;
  if (dir < 0 || fsync(dir) != 0) e = errno;
  if (dir >= 0) close(dir);
  discard();
  return e == 0 ? Status::Ok() : io_failure(e);
}

}  // namespace wbr
