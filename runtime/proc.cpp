// Child processes: run and wait, run with pipes, collect output lines, spawn
// detached; wait, reap, probe and kill.
//
// Between fork and exec a child only calls async-signal-safe functions: a
// host with other threads may hold the allocator's or the log's locks at the
// moment of the fork. A child that cannot run its program says so through a
// close-on-exec status pipe; the parent reads it (end of file means the exec
// succeeded) and does the logging.
#include "wbembrismi/proc.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "wbembrismi/array.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbr/debug.h"
#include "wbr/errno_saver.h"

namespace wbr_proc {
namespace {

constexpr size_t kReadChunk = 1024;

// What a child reports when it cannot run its program.
enum Stage : int { kStageExec = 1, kStageDevNull = 2 };
struct ChildReport {
  int stage;
  int error;
};

char* const* as_argv(const char* const* argv) { return const_cast<char* const*>(argv); }

const char* path_or_empty(const char* path) { return path != nullptr ? path : ""; }

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Moves a descriptor above 2 (close-on-exec), so that placing the pipe ends
// on 0, 1 and 2 in the child never overwrites another end. -1 on failure.
int lift(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  wbr::ErrnoSaver keep;
  close(fd);
  return moved;
}

// A close-on-exec pipe with both ends above 2; false (errno set, nothing
// left open) on failure.
bool make_pipe(int ends[2]) {
  ends[0] = ends[1] = -1;
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return false;
  ends[0] = lift(raw[0]);
  int saved = errno;
  ends[1] = lift(raw[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    if (ends[1] < 0) saved = errno;
    close_fd(ends[0]);
    close_fd(ends[1]);
    errno = saved;
    return false;
  }
  return true;
}

// In the child: async-signal-safe report of a failure, then exit without
// running the host's exit handlers.
[[noreturn]] void child_fail(int status_fd, int stage, int error) {
  ChildReport report{stage, error};
  if (status_fd >= 0) {
    ssize_t n;
    do n = write(status_fd, &report, sizeof report);
    while (n < 0 && errno == EINTR);
  }
  _exit(255);
}

// In the parent: closes the child's end of the status pipe and waits for the
// child's exec; true with the report when the child could not run its program.
// Forks with a close-on-exec status pipe through which a child reports a
// failure before exec (ends -1 when the pipe cannot be made: the child then
// just exits). A failed fork closes the pipe again, keeping errno.
pid_t fork_reporting(int status[2]) {
  if (!make_pipe(status)) status[0] = status[1] = -1;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close_fd(status[0]);
    close_fd(status[1]);
    errno = e;
  }
  return pid;
}

bool child_failed(int status[2], ChildReport* report) {
  close_fd(status[1]);
  bool failed = false;
  if (status[0] >= 0) {
    ssize_t n;
    do n = read(status[0], report, sizeof *report);
    while (n < 0 && errno == EINTR);
    failed = n == static_cast<ssize_t>(sizeof *report);
  }
  close_fd(status[0]);
  return failed;
}

void log_execvp_failure(const char* what, const char* program, pid_t pid) {
  qorl_log(LOG_ERR, "%s of %s failed in exec\n", what, program);
  qorl_log(LOG_DEBUG, "execvp(%s) failed in pid %lu; PATH is [%s]\n", program,
           static_cast<unsigned long>(pid), path_or_empty(getenv("PATH")));
}

// The environment with DISPLAY set to the empty value; the texts stay the
// environment's own. NULL when out of memory.
char** environment_without_display() {
  static char empty_display[] = "DISPLAY=";
  size_t n = 0;
  while (environ != nullptr && environ[n] != nullptr) ++n;
  char** env = static_cast<char**>(calloc(n + 2, sizeof(char*)));
  if (env == nullptr) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i)
    if (strncmp(environ[i], "DISPLAY=", 8) != 0) env[k++] = environ[i];
  env[k] = empty_display;
  return env;
}

// SIGPIPE held back in the calling thread while it writes to a child that
// may already have gone; a SIGPIPE raised meanwhile is taken back.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      struct timespec zero = {0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t set_, old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

// Bytes read from a child (may hold NULs), on the heap.
struct Bytes {
  char* data = nullptr;
  size_t len = 0, cap = 0;
  bool ok = true;
  ~Bytes() { free(data); }
  void append(const char* p, size_t n) {
    if (!ok || n == 0) return;
    if (len + n > cap) {
      size_t want = cap == 0 ? 4096 : cap;
      while (want < len + n) want *= 2;
      char* grown = static_cast<char*>(realloc(data, want));
      if (grown == nullptr) {
        ok = false;
        return;
      }
      data = grown;
      cap = want;
    }
    memcpy(data + len, p, n);
    len += n;
  }
};

// Reads once from fd into out; closes fd at its end or on an error.
void drain_once(int& fd, Bytes& out) {
  char chunk[kReadChunk];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n > 0) {
    out.append(chunk, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close_fd(fd);
  }
}

// Writes the input and reads both outputs together until all three pipes are
// done, so that neither side waits on a full pipe. A failed write (the child
// stopped reading) ends the input; the outputs are still read to their end.
void exchange(int in_fd, const char* input, int out_fd, int err_fd, Bytes& out, Bytes& err) {
  size_t total = input != nullptr ? strlen(input) : 0, done = 0;
  if (total == 0) close_fd(in_fd);
  SigpipeGuard guard;
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    struct pollfd fds[3];
    int* owners[3];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n] = {in_fd, POLLOUT, 0}, owners[n++] = &in_fd;
    if (out_fd >= 0) fds[n] = {out_fd, POLLIN, 0}, owners[n++] = &out_fd;
    if (err_fd >= 0) fds[n] = {err_fd, POLLIN, 0}, owners[n++] = &err_fd;
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &in_fd) {
        ssize_t w = write(in_fd, input + done, total - done);
        if (w > 0) done += static_cast<size_t>(w);
        if (w < 0 && errno != EINTR && errno != EAGAIN) {
          if (errno == EPIPE) guard.raised();
          qorl_log(LOG_ERR, "error while writing to pipe: %s", strerror(errno));
          close_fd(in_fd);
        } else if (done == total) {
          close_fd(in_fd);
        }
      } else {
        drain_once(*owners[i], owners[i] == &out_fd ? out : err);
      }
    }
  }
  close_fd(in_fd);
  close_fd(out_fd);
  close_fd(err_fd);
}

// Appends the lines of the bytes to the array, each keeping its line feed.
bool append_lines(const Bytes& bytes, array* lines) {
  if (!bytes.ok) return false;
  size_t start = 0;
  while (start < bytes.len) {
    const void* lf = memchr(bytes.data + start, '\n', bytes.len - start);
    size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data) + 1
                               : bytes.len;
    char* line = static_cast<char*>(malloc(end - start + 1));
    if (line == nullptr) return false;
    memcpy(line, bytes.data + start, end - start);
    line[end - start] = '\0';
    if (array_append(lines, line) != 0) {
      free(line);
      return false;
    }
    start = end;
  }
  return true;
}

void free_argv(char** argv) {
  if (argv == nullptr) return;
  for (char** p = argv; *p != nullptr; ++p) free(*p);
  free(argv);
}

// Copies of the command and the arguments, NULL-terminated; NULL (reported)
// when out of memory.
char** build_argv(const char* command, int argc, const char* const* args) {
  if (argc < 0 || args == nullptr) argc = 0;
  char** argv = static_cast<char**>(calloc(static_cast<size_t>(argc) + 2, sizeof(char*)));
  if (argv == nullptr) {
    qorl_log_no_memory("proc_mysystem_exec args");
    return nullptr;
  }
  argv[0] = strdup(command);
  if (argv[0] == nullptr) {
    qorl_log_no_memory("proc_mysystem_exec argv0");
    free(argv);
    return nullptr;
  }
  for (int i = 0; i < argc; ++i) {
    argv[i + 1] = strdup(args[i] != nullptr ? args[i] : "");
    if (argv[i + 1] == nullptr) {
      qorl_log_no_memory("proc_mysystem_exec args");
      free_argv(argv);
      return nullptr;
    }
  }
  return argv;
}

void delete_lines(array** out_lines, array** err_lines) {
  if (*out_lines != nullptr) array_delete(*out_lines);
  if (*err_lines != nullptr) array_delete(*err_lines);
  *out_lines = *err_lines = nullptr;
}

}  // namespace
}  // namespace wbr_proc

using namespace wbr_proc;

extern "C" {

int proc_system(const char* const* argv) noexcept {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  int status[2];
  pid_t pid = fork_reporting(status);
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(argv[0], as_argv(argv));
    child_fail(status[1], kStageExec, errno);
  }
  ChildReport report;
  if (child_failed(status, &report)) log_execvp_failure("proc_system", argv[0], pid);
  int code = 0;
  return proc_wait(pid, &code) == 0 ? code : -1;
}

pid_t proc_pipe(const char* const* argv, int* in_fd, int* out_fd, int* err_fd,
                int ignored) noexcept {
  return proc_pipe_env(argv, nullptr, in_fd, out_fd, err_fd, ignored);
}

pid_t proc_pipe_env(const char* const* argv, const stab* env, int* in_fd, int* out_fd,
                    int* err_fd, int ignored) noexcept {
  return proc_pipe_env_with_security(argv, env, in_fd, out_fd, err_fd, ignored, ignored, ignored,
                                     nullptr);
}

pid_t proc_pipe_env_with_security(const char* const* argv, const stab* env, int* in_fd,
                                  int* out_fd, int* err_fd, int, int, int, int* err) noexcept {
  if (err != nullptr) *err = 0;
  if (argv == nullptr || argv[0] == nullptr) {
    if (err != nullptr) *err = EINVAL;
    return 0;
  }
  static const char* const kNames[3] = {"stdin", "stdout", "stderr"};
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  auto close_all = [&pipes] {
    for (auto& p : pipes) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  for (int i = 0; i < 3; ++i) {
    if (!make_pipe(pipes[i])) {
      int e = errno;
      qorl_log(LOG_ERR, "proc_pipe create %s failed: %s", kNames[i], strerror(e));
      if (err != nullptr) *err = e;
      close_all();
      return 0;
    }
  }
  int& child_in = pipes[0][0];
  int& child_out = pipes[1][1];
  int& child_err = pipes[2][1];
  int status[2];
  char** envp = env != nullptr ? proc_stab_to_env(env) : nullptr;
  pid_t pid = fork_reporting(status);
  if (pid < 0) {
    int e = errno;
    if (err != nullptr) *err = e;
    qorl_log(LOG_ERR, "proc_pipe fork failed: %s", strerror(e));
    close_all();
    proc_free_env(envp);
    return 0;
  }
  if (pid == 0) {
    // Every end is above 2 and close-on-exec; dup2 clears that flag on the
    // copies placed on 0, 1 and 2.
    if (dup2(child_in, 0) < 0 || dup2(child_out, 1) < 0 || dup2(child_err, 2) < 0)
      child_fail(status[1], kStageExec, errno);
    if (envp != nullptr)
      execve(argv[0], as_argv(argv), envp);
    else
      execvp(argv[0], as_argv(argv));
    child_fail(status[1], kStageExec, errno);
  }
  close_fd(child_in);
  close_fd(child_out);
  ChildReport report;
  if (child_failed(status, &report)) {
    const char* why = strerror(report.error);
    const char* path = env != nullptr ? stab_get(env, "PATH") : getenv("PATH");
    qorl_log(LOG_ERR, "proc_pipe exec %s failed: %s", argv[0], why);
    qorl_log(LOG_DEBUG, "proc_pipe child %s, pid %lu, PATH [%s]", argv[0],
             static_cast<unsigned long>(pid), path_or_empty(path));
    // The child's standard error tells its reader too; the text stays within
    // one pipe buffer, so this write cannot block.
    char text[1024];
    int n = snprintf(text, sizeof text, "Execution of '%s' failed.\nReason: %s.", argv[0], why);
    if (n > 0) {
      size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
      ssize_t w;
      do w = write(child_err, text, len);
      while (w < 0 && errno == EINTR);
    }
  }
  close_fd(child_err);
  proc_free_env(envp);

  int* outs[3] = {in_fd, out_fd, err_fd};
  int* parent_end[3] = {&pipes[0][1], &pipes[1][0], &pipes[2][0]};
  for (int i = 0; i < 3; ++i) {
    if (outs[i] != nullptr) {
      *outs[i] = *parent_end[i];
      *parent_end[i] = -1;
    } else {
      close_fd(*parent_end[i]);
    }
  }
  return pid;
}

array* proc_mysystem(const char* command, int argc, const char* const* args, int* status) noexcept {
  return proc_mysystem_pipe(command, argc, args, nullptr, status);
}

array* proc_mysystem_pipe(const char* command, int argc, const char* const* args, const char* input,
                          int* status) noexcept {
  array* out_lines = nullptr;
  array* err_lines = nullptr;
  int rc = proc_mysystem_exec(command, argc, args, input, &out_lines, &err_lines);
  if (err_lines != nullptr) array_delete(err_lines);
  if (status != nullptr) *status = rc;
  return out_lines;
}

int proc_mysystem_exec(const char* command, int argc, const char* const* args, const char* input,
                       array** out_lines, array** err_lines) noexcept {
  if (command == nullptr || out_lines == nullptr || err_lines == nullptr) return -1;
  char** argv = build_argv(command, argc, args);
  if (argv == nullptr) return -1;
  if (*out_lines == nullptr) *out_lines = array_new(free);
  if (*err_lines == nullptr) *err_lines = array_new(free);
  if (*out_lines == nullptr || *err_lines == nullptr) {
    qorl_log_no_memory("proc_mysystem result");
    delete_lines(out_lines, err_lines);
    free_argv(argv);
    return -1;
  }
  int result = -1;
  int in_fd = -1, out_fd = -1, err_fd = -1;
  pid_t pid = proc_pipe(argv, &in_fd, &out_fd, &err_fd, 0);
  if (pid > 0) {
    Bytes out, err;
    exchange(in_fd, input, out_fd, err_fd, out, err);
    if (!append_lines(out, *out_lines) || !append_lines(err, *err_lines)) {
      qorl_log_no_memory("proc_mysystem line");
      delete_lines(out_lines, err_lines);
    }
    int code = 0;
    if (proc_wait(pid, &code) == 0) result = code;
  }
  free_argv(argv);
  return result;
}

pid_t proc_spawn(const char* const* argv) noexcept { return proc_spawn2(argv, 1, 0); }

pid_t proc_spawn2(const char* const* argv, int detach_input, int) noexcept {
  if (argv == nullptr || argv[0] == nullptr) return 0;
  // Prepared before the fork: the child must not allocate.
  char** env = environment_without_display();
  int status[2];
  pid_t pid = fork_reporting(status);
  if (pid < 0) {
    free(env);
    return 0;
  }
  if (pid == 0) {
    setpgid(0, 0);
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      ioctl(tty, TIOCNOTTY);
      close(tty);
    }
    if (env != nullptr) environ = env;
    if (detach_input) {
      int in = open("/dev/null", O_RDONLY);
      if (in < 0) child_fail(status[1], kStageDevNull, errno);
      if (in != 0) {
        dup2(in, 0);
        if (in > 2) close(in);
      }
    }
    int out = open("/dev/null", O_WRONLY);
    if (out < 0) child_fail(status[1], kStageDevNull, errno);
    if (out != 1) dup2(out, 1);
    if (out != 2) dup2(out, 2);
    if (out > 2) close(out);
    execvp(argv[0], as_argv(argv));
    child_fail(status[1], kStageExec, errno);
  }
  free(env);
  ChildReport report;
  if (child_failed(status, &report)) {
    if (report.stage == kStageDevNull)
      qorl_log(LOG_ERR, "Failed to open /dev/null\n");
    else
      log_execvp_failure("proc_spawn", argv[0], pid);
  }
  return pid;
}

int proc_wait(pid_t pid, int* code) noexcept {
  int status = 0;
  pid_t r;
  do r = waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0 || !WIFEXITED(status)) return -1;
  if (code != nullptr) *code = WEXITSTATUS(status);
  return 0;
}

int proc_cleanup(pid_t pid) noexcept {
  int status = 0;
  pid_t r;
  do r = waitpid(pid, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r > 0) return 1;
  return r == 0 ? 2 : 0;
}

int proc_isrunning(pid_t pid) noexcept {
  if (pid <= 0) return 0;
  return getpgid(pid) >= 0 || errno == EPERM;
}

int proc_kill(pid_t pid) noexcept {
  if (wbr::DebugOn("proc"))
    qorl_applog("run", LOG_DEBUG, "proc_kill: pid=%lu", static_cast<unsigned long>(pid));
  // 0 and negative ids would signal whole process groups, the host's own
  // among them.
  if (pid > 0 && kill(pid, SIGTERM) == 0) return 1;
  qorl_log(LOG_DEBUG, "Unable to kill process %ld", static_cast<long>(pid));
  return 0;
}

pid_t proc_getpid(void) noexcept { return getpid(); }

char** proc_stab_to_env(const stab* table) noexcept {
  int n = stab_size(table);
  char** env = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  if (env == nullptr) {
    qorl_log_no_memory("sub-process environment space");
    return nullptr;
  }
  int k = 0;
  hash_iter it;
  for (const char* key = stab_first(table, &it); key != nullptr && k < n;
       key = stab_next(table, &it)) {
    const char* value = stab_get(table, key);
    if (value == nullptr) value = "";
    size_t kl = strlen(key), vl = strlen(value);
    char* entry = static_cast<char*>(malloc(kl + vl + 2));
    if (entry == nullptr) {
      qorl_log_no_memory("environment variable");
      continue;
    }
    memcpy(entry, key, kl);
    entry[kl] = '=';
    memcpy(entry + kl + 1, value, vl + 1);
    env[k++] = entry;
  }
  return env;
}

void proc_free_env(char** env) noexcept {
  if (env == nullptr) return;
  for (char** p = env; *p != nullptr; ++p) free(*p);
  free(env);
}

}  // extern "C"
