// Application log, custom logs and their rotation.
//
// Every write opens, appends and closes, so there is nothing to open first
// and a line is one write call on a descriptor opened for appending: lines
// of concurrent writers never mix within a line.  Settings are process-wide
// and meant to be made at start-up; they are atomics so reading them
// unlocked is no data race.
#define _FILE_OFFSET_BITS 64  // files and sizes beyond 2 GiB on i386 too

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "syslog_internal.h"
#include "wbembrismi/path.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"
#include "wbembrismi/xthread.h"

// Indexed by the syslog level, 0 to 7, and padded to five characters so that the columns of the
// log lines align.
extern "C" const char* const syslog_priorities[8] = {"EMERG", "ALERT", " CRIT", "ERROR",
                                                     " WARN", "NOTIC", " INFO", "DEBUG"};

namespace wbr_log {
namespace {

// A strdup copy owned here, or null while no identity has been set; syslog_ident_now then supplies
// the default.
std::atomic<char*> g_ident{nullptr};
std::atomic<char*> g_directory{nullptr};
// Set by the first store of each setting, so its clean-up is registered once however often the
// setting changes.
std::atomic<bool> g_ident_registered{false};
std::atomic<bool> g_directory_registered{false};
std::atomic<int> g_file_perm{0644};
// Cleared by qorl_vlog itself once it finds its stream is not a terminal.
std::atomic<int> g_echo{1};

// Clean-ups of the global pool: free whatever copy the setting holds then.
void free_ident(void*) { free(g_ident.exchange(nullptr)); }
// Takes the pointer out in one step, so the copy is freed once and later readers see null.
void free_directory(void*) { free(g_directory.exchange(nullptr)); }

// The number of rotated copies: the caller's, else the test point's, else 3.
int copies_or_default(int copies) {
  if (copies > 0) return copies;
  int tp = testpoint_hitn(0, "log-rotation", "log-copies", __FILE__, __LINE__);
  return tp > 0 ? tp : kDefaultCopies;
}

// Gives names such as app-0.log, where 0 is the newest copy. Nothing is put between directory and
// name, so the directory must end in a slash.
void copy_name(char* out, const char* directory, const char* name, int number,
               const char* extension) {
  snprintf(out, kPathBuffer, "%s%s-%d%s", directory, name, number, extension);
}

// O_NOFOLLOW makes the open fail if the last path component is a symbolic link. The mode given
// here is still cut by the umask, which is why the writers call fchmod afterwards.
int open_for_append(const char* path, int mode) {
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
              static_cast<mode_t>(mode & 07777));
}

// English month names whatever the locale: the report reads them back.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends one application-format line for MESSAGE (NULL: dropped) to the
// file NAME.log.
int app_write(const char* name, int level, const char* message) {
  if (name == nullptr) name = syslog_ident_now();
  int copies = copies_or_default(0);
  char fallback[kPathBuffer];
  const char* directory = syslog_directory_now(fallback);
  char path[kPathBuffer];
  // Rotation comes before the open, so the descriptor refers to the new file and not to the
  // renamed one. It also fills path.
  syslog_rotate(directory, name, ".log", kAppLimit, copies, path);
  int mode = g_file_perm.load(std::memory_order_relaxed);
  int fd = open_for_append(path, mode);
  if (fd < 0) return -1;
  if (message != nullptr) {
    char buffer[kLineBuffer];
    Formatted line;
    syslog_app_format(line, buffer, sizeof buffer, level, message);
    if (line.text != nullptr) {
      // The finished line goes out in a single write, which together with O_APPEND keeps
      // concurrent lines apart.
      ssize_t w = write(fd, line.text, static_cast<size_t>(line.length));
      (void)w;  // the log has no log of its own
    }
  }
  // Sets the permissions regardless of the umask, on existing files too. The result is that of
  // fchmod, so 0 does not prove that the line was written.
  int rc = fchmod(fd, static_cast<mode_t>(mode & 07777));
  close(fd);
  return rc;
}

bool ends_in_lf(const char* text, int length) { return length > 0 && text[length - 1] == '\n'; }

// Formats the message into BUFFER (or the heap, held by MESSAGE) and
// appends its application line.
int format_and_write(Formatted& message, char (&buffer)[kLineBuffer], const char* name, int level,
                     const char* format, va_list args) {
  syslog_format(message, buffer, kLineBuffer, format, args);
  return app_write(name, level, message.text);
}

}  // namespace

// text points either into the caller's buffer or to a heap block, and only the latter is freed.
// The buffer must therefore outlive this object.
Formatted::~Formatted() {
  if (heap) free(text);
}

// Tries the caller's buffer first and goes to the heap only for longer messages. Each early return
// leaves out untouched, which callers see as a null text and treat as a dropped message.
void syslog_format(Formatted& out, char* buffer, int size, const char* format, va_list args) {
  if (format == nullptr) return;
  va_list ap;
  // The list may be read twice here, so each pass works on a copy and args itself stays unread.
  va_copy(ap, args);
  int n = vsnprintf(buffer, static_cast<size_t>(size), format, ap);
  va_end(ap);
  if (n < 0) return;  // no needed size to retry with: the message is dropped
  if (n < size) {
    out.text = buffer;
    out.length = n;
    return;
  }
  char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (text == nullptr) return;
  va_copy(ap, args);
  int m = vsnprintf(text, static_cast<size_t>(n) + 1, format, ap);
  va_end(ap);
  // The second pass can differ if an argument changed in the meantime; a longer result would have
  // been cut, so it is dropped.
  if (m < 0 || m > n) {
    free(text);
    return;
  }
  out.text = text;
  out.length = m;
  out.heap = true;
}

void syslog_app_format(Formatted& out, char* buffer, int size, int level, const char* message) {
  time_t now = time(nullptr);
  struct tm tm;
  // A failed conversion still gives a line, stamped Jan 00 00:00:00, so the message is not lost.
  if (localtime_r(&now, &tm) == nullptr) memset(&tm, 0, sizeof tm);
  char when[32];
  // The double remainder keeps the index within 0 to 11 for any value: -1 becomes 11.
  snprintf(when, sizeof when, "%s %02d %02d:%02d:%02d", kMonths[(tm.tm_mon % 12 + 12) % 12],
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  char prefix[64];
  snprintf(prefix, sizeof prefix, "[%d:0x%lx]: ", static_cast<int>(getpid()),
           static_cast<unsigned long>(xthread_id()));
  const char* ident = syslog_ident_now();
  // Callers may combine a facility with the level; the mask keeps the three priority bits and thus
  // a valid index.
  const char* priority = syslog_priorities[level & 7];
  size_t mlen = strlen(message);
  bool lf = !ends_in_lf(message, static_cast<int>(mlen));
  int n = snprintf(buffer, static_cast<size_t>(size), "%s [%s:%s]: %s%s", when, ident, priority,
                   prefix, message);
  if (n < 0) return;
  int need = n + (lf ? 1 : 0);
  char* text = buffer;
  // need leaves out the NUL, so equality is already too long. With size 16 and n = 15, the added
  // line feed makes need 16 and the line moves to a heap block of 17 bytes.
  if (need >= size) {
    text = static_cast<char*>(malloc(static_cast<size_t>(need) + 1));
    if (text == nullptr) return;
    if (snprintf(text, static_cast<size_t>(n) + 1, "%s [%s:%s]: %s%s", when, ident, priority,
                 prefix, message) != n) {
      free(text);
      return;
    }
    // From here on the destructor of out frees the block.
    out.heap = true;
  }
  // snprintf ended the text at n. The line feed takes that place and the NUL moves on by one, for
  // which need has made room.
  if (lf) {
    text[n] = '\n';
    text[n + 1] = '\0';
  }
  out.text = text;
  out.length = need;
}

void syslog_filename(char* out, const char* directory, const char* name, const char* extension) {
  snprintf(out, kPathBuffer, "%s%s%s", directory, name, extension);
}

// Fills path in every case, rotation or not, and callers open that path next. With 3 copies,
// number 2 is deleted, 1 becomes 2, 0 becomes 1 and the log itself becomes 0.
void syslog_rotate(const char* directory, const char* name, const char* extension,
                   long long limit, int copies, char* path) {
  syslog_filename(path, directory, name, extension);
  struct stat st;
  // A log that does not exist yet makes stat fail and needs no rotation. Reaching the limit
  // exactly already rotates.
  if (stat(path, &st) != 0 || static_cast<long long>(st.st_size) < limit) return;
  char from[kPathBuffer];
  char to[kPathBuffer];
  // Failures of single deletes and renames are ignored: a missing copy is
  // simply not moved.
  for (int i = copies - 1; i >= 1; --i) {
    // Runs from the oldest copy down, so each name has been vacated before the next newer copy
    // moves into it.
    copy_name(to, directory, name, i, extension);
    unlink(to);
    copy_name(from, directory, name, i - 1, extension);
    rename(from, to);
  }
  copy_name(to, directory, name, 0, extension);
  unlink(to);
  rename(path, to);
}

// A forced directory wins over the configured path, and that over the log directory below the top
// directory. The result may point into fallback, so the caller's array must live as long as the
// pointer is used.
const char* syslog_directory_now(char (&fallback)[kPathBuffer]) {
  const char* forced = g_directory.load(std::memory_order_acquire);
  if (forced != nullptr) return forced;
  const char* dir = path_to(PATH_DIR_LOG);
  if (dir != nullptr) return dir;
  snprintf(fallback, kPathBuffer, "%s/log/", path_get_top_dir());
  return fallback;
}

const char* syslog_ident_now() {
  const char* ident = g_ident.load(std::memory_order_acquire);
  return ident != nullptr ? ident : "application";
}

}  // namespace wbr_log

using namespace wbr_log;

extern "C" {

// A null name writes to the log named after the current identity. The result is -1 when the file
// cannot be opened, else that of fchmod.
int qorl_vapplog(const char* name, int level, const char* format, va_list args) noexcept {
  char buffer[kLineBuffer];
  Formatted message;
  return format_and_write(message, buffer, name, level, format, args);
}

int qorl_applog(const char* name, int level, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int rc = qorl_vapplog(name, level, format, ap);
  va_end(ap);
  return rc;
}

// Writes the application log first and then echoes the bare message, without time or identity, to
// the console.
int qorl_vlog(int level, const char* format, va_list args) noexcept {
  char buffer[kLineBuffer];
  Formatted message;
  int rc = format_and_write(message, buffer, nullptr, level, format, args);
  if (g_echo.load(std::memory_order_relaxed) == 0) return rc;
  int low = level & 7;
  // NOTICE and INFO go to standard output; all others, DEBUG included, go to standard error.
  FILE* stream = (low == LOG_NOTICE || low == LOG_INFO) ? stdout : stderr;
  // The first echo that meets a redirected stream switches echoing off for the whole process, for
  // both streams, until syslog_echo_to_console turns it on again.
  if (!isatty(fileno(stream))) {
    g_echo.store(0, std::memory_order_relaxed);
    return 0;
  }
  if (message.text != nullptr) {
    fwrite(message.text, 1, static_cast<size_t>(message.length), stream);
    if (!ends_in_lf(message.text, message.length)) fputc('\n', stream);
  }
  // Once a message has been echoed, the caller gets the result of the flush and not that of the
  // file write.
  return fflush(stream);
}

int qorl_log(int level, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int rc = qorl_vlog(level, format, ap);
  va_end(ap);
  return rc;
}

int qorl_vsyslog(int level, const char* format, va_list args) noexcept {
  char buffer[kLineBuffer];
  Formatted message;
  int rc = format_and_write(message, buffer, nullptr, level, format, args);
  // Debug messages stay in the file. The text is passed as an argument to %s because a percent
  // sign in it would otherwise be read as a conversion.
  if ((level & 7) != LOG_DEBUG && message.text != nullptr) syslog(level, "%s", message.text);
  return rc;
}

int qorl_syslog(int level, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int rc = qorl_vsyslog(level, format, ap);
  va_end(ap);
  return rc;
}

int qorl_dbglog(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int rc = qorl_vapplog(nullptr, LOG_DEBUG, format, ap);
  va_end(ap);
  return rc;
}

// Writes the message as it is, without time, identity or priority. A null name does nothing and
// returns 0, and a size or copy count of 0 or less selects the defaults.
int qorl_vcustomlog_perm(const char* name, int max_bytes, int copies, int mode, const char* format,
                         va_list args) noexcept {
  if (name == nullptr) return 0;
  copies = copies_or_default(copies);
  long long limit = max_bytes > 0 ? max_bytes : kCustomLimit;
  char fallback[kPathBuffer];
  const char* directory = syslog_directory_now(fallback);
  char path[kPathBuffer];
  syslog_rotate(directory, name, ".log", limit, copies, path);
  int fd = open_for_append(path, mode);
  if (fd < 0) return -1;
  char buffer[kLineBuffer];
  Formatted message;
  syslog_format(message, buffer, sizeof buffer, format, args);
  if (message.text != nullptr) {
    char lf[] = "\n";
    // Message and line feed go out in one writev, so another writer cannot get between them. The
    // second part is left out when the message already ends its line.
    struct iovec parts[2] = {{message.text, static_cast<size_t>(message.length)}, {lf, 1}};
    int count = ends_in_lf(message.text, message.length) ? 1 : 2;
    ssize_t w = writev(fd, parts, count);
    (void)w;
  }
  int rc = fchmod(fd, static_cast<mode_t>(mode & 07777));
  close(fd);
  return rc;
}

int qorl_vcustomlog(const char* name, int max_bytes, int copies, const char* format,
                    va_list args) noexcept {
  return qorl_vcustomlog_perm(name, max_bytes, copies, g_file_perm.load(std::memory_order_relaxed),
                              format, args);
}

int qorl_customlog(const char* name, int max_bytes, int copies, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int rc = qorl_vcustomlog(name, max_bytes, copies, format, ap);
  va_end(ap);
  return rc;
}

// A new identity is copied before use, since the caller's string may not last. A null identity, or
// one that differs only in case, keeps the current copy and just reopens syslog with the new
// option and facility.
void qorl_openlog(const char* ident, int option, int facility) noexcept {
  char* current = g_ident.load(std::memory_order_acquire);
  if (ident != nullptr && (current == nullptr || strcasecmp(current, ident) != 0)) {
    char* copy = strdup(ident);
    if (copy == nullptr) {
      qorl_log_no_memory("log identity");
    } else {
      g_ident.store(copy, std::memory_order_release);
      // The clean-up frees whatever g_ident holds when it runs, so later identities need no
      // registration of their own.
      if (!g_ident_registered.exchange(true))
        pool_add_cleanup_real(nullptr, free_ident, &g_ident, __FILE__, __LINE__);
      syslog_assign_messages(copy);
      // openlog keeps the pointer: hand it the library's copy, and free the
      // old one only once syslog no longer refers to it.
      openlog(copy, option, facility);
      free(current);
      return;
    }
  }
  syslog_assign_messages(ident);
  openlog(g_ident.load(std::memory_order_acquire), option, facility);
}

void qorl_closelog(void) noexcept { closelog(); }

// Null removes the override and brings back the usual directory. The text must end in a slash, as
// file names are appended directly. If the copy fails the previous directory stays in force.
void syslog_force_directory(const char* directory) noexcept {
  char* copy = directory != nullptr ? strdup(directory) : nullptr;
  if (directory != nullptr && copy == nullptr) {
    qorl_log_no_memory("log directory");
    return;
  }
  // The old copy is freed at once, so a pointer obtained earlier from syslog_directory_now must no
  // longer be in use.
  free(g_directory.exchange(copy, std::memory_order_acq_rel));
  if (copy != nullptr && !g_directory_registered.exchange(true))
    pool_add_cleanup_real(nullptr, free_directory, &g_directory, __FILE__, __LINE__);
}

// Stored as given; the writers mask it to the permission bits when they open a file.
int syslog_set_file_permissions(int mode) noexcept {
  g_file_perm.store(mode, std::memory_order_relaxed);
  return mode;
}

int syslog_echo_to_console(int flag) noexcept {
  g_echo.store(flag, std::memory_order_relaxed);
  return flag;
}

// Does not mask the level, unlike the log writers: a value with facility bits is out of range and
// reads as DEBUG.
const char* syslog_priority_to_string(int level) noexcept {
  return level >= 0 && level <= 7 ? syslog_priorities[level] : syslog_priorities[LOG_DEBUG];
}

int syslog_string_to_priority(const char* name) noexcept {
  if (name == nullptr) return LOG_DEBUG;
  for (int level = 7; level >= 0; --level)
    if (strcasecmp(name, syslog_priorities[level]) == 0) return level;
  return LOG_DEBUG;
}

int syslog_assign_messages(const char*) noexcept { return 1; }

}  // extern "C"
