// The library-wide out-of-memory report.  Kept free of allocation: it is
// called exactly when the heap has run out.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "wbembrismi/syslog.h"

extern "C" void qorl_log_no_memory(const char* what) noexcept {
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) == nullptr) memset(&tm, 0, sizeof tm);
  const char* top = getenv("QUORIL_DIR");
  char path[256];
  snprintf(path, sizeof path, "%s/log/application.log", top ? top : "/");
  char line[512];
  int n = snprintf(line, sizeof line,
                   "%s %02d %02d:%02d:%02d [application:DEBUG]: [%d:0x%lx]: "
                   "Error: Unable to allocate memory for %s.\n",
                   months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                   static_cast<int>(getpid()), static_cast<unsigned long>(syscall(SYS_gettid)),
                   what ? what : "(null)");
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof line)) {
    n = sizeof line - 1;
    line[n - 1] = '\n';
  }
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t w = write(fd, line, static_cast<size_t>(n));
    (void)w;
    close(fd);
  }
  if (isatty(STDERR_FILENO)) {
    // The terminal gets the bare message.
    const char* msg = strstr(line, "Error: ");
    ssize_t w = write(STDERR_FILENO, msg, static_cast<size_t>(line + n - msg));
    (void)w;
  }
}
