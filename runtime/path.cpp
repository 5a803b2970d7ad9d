// Installation paths: the top directory, located once per process, and the
// table of directories below it.
//
// The texts are set at start-up and read without a lock afterwards; they
// are atomics so that the lazy build of the table by the first reader (the
// log may write before anyone called path_init) is no data race.
#define _FILE_OFFSET_BITS 64  // statvfs of large file systems on i386 too

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "path_internal.h"
#include "wbembrismi/path.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"

namespace wbr_path {
namespace {

const char* const kDirTexts[PATH_DIR_COUNT] = {
    "/",        "/bin/",    "/web/cgi-bin/",      "/conf/",  "/data/",          "/misc/",
    "/lib/",    "/libexec/", "/log/",             "/misc/",  "/plugins/webrelay/", "/sbin/",
    "/web/",    "/plugins/filer/", "/reports/",   "/dataExport/", "/java/bin/",  "/jetty/"};

std::atomic<bool> g_init_called{false};
std::atomic<char*> g_top{nullptr};
std::atomic<char*> g_dirs[PATH_DIR_COUNT];
// Entries that path_init replaced after a reader had built them: a log
// writer on another thread may still be using one, so they live until
// path_shutdown.  path_init rebuilds once, so one slot per entry will do.
std::atomic<char*> g_replaced[PATH_DIR_COUNT];

const char* top_or_root() {
  const char* top = g_top.load(std::memory_order_acquire);
  return top != nullptr ? top : "/";
}

char* join(const char* a, const char* b) {
  size_t la = strlen(a), lb = strlen(b);
  char* out = static_cast<char*>(malloc(la + lb + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, a, la);
  memcpy(out + la, b, lb + 1);
  return out;
}

// Replaces every entry with one built from the current top directory.
void rebuild_table() {
  const char* top = top_or_root();
  for (unsigned i = 0; i < PATH_DIR_COUNT; ++i) {
    char* text = join(top, kDirTexts[i]);
    if (text == nullptr) qorl_log_no_memory("path table entry");
    char* old = g_dirs[i].exchange(text, std::memory_order_acq_rel);
    if (old != nullptr) free(g_replaced[i].exchange(old, std::memory_order_acq_rel));
  }
}

// Fills the entries still missing; concurrent first readers each keep the
// entry that was stored first.
void fill_missing() {
  const char* top = top_or_root();
  for (unsigned i = 0; i < PATH_DIR_COUNT; ++i) {
    if (g_dirs[i].load(std::memory_order_acquire) != nullptr) continue;
    char* text = join(top, kDirTexts[i]);
    if (text == nullptr) {
      qorl_log_no_memory("path table entry");
      continue;
    }
    char* expected = nullptr;
    if (!g_dirs[i].compare_exchange_strong(expected, text, std::memory_order_acq_rel)) free(text);
  }
}

void shutdown_cleanup(void*) { path_shutdown(); }

std::string working_directory() {
  std::string cwd(256, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > 65536) return std::string();
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(strlen(cwd.c_str()));
  return cwd;
}

// The text before the first occurrence of MARK, "/" when that is empty.
bool before(const std::string& path, const char* mark, std::string& out) {
  size_t at = path.find(mark);
  if (at == std::string::npos) return false;
  out = at == 0 ? std::string("/") : path.substr(0, at);
  return true;
}

}  // namespace

void path_drop_table() {
  for (auto& entry : g_dirs) free(entry.exchange(nullptr, std::memory_order_acq_rel));
}

std::string path_deduce_top(const std::string& path) {
  std::string top;
  if (before(path, "/bin/", top) || before(path, "/sbin/", top) ||
      before(path, "/web/cgi-bin/", top))
    return top;
  // An installation's program three levels below a release tree.
  int slashes = 0;
  for (size_t i = 1; i < path.size(); ++i) slashes += path[i] == '/';
  if (slashes >= 3) {
    size_t at = path.size();
    for (int n = 0; n < 3; ++n) at = path.rfind('/', at - 1);
    std::string candidate = path.substr(0, at) + "/release/solaris";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/";
}

std::string path_find_self(const std::string& name) {
  const char* env = getenv("PATH");
  if (env == nullptr) return name;
  std::string dirs = std::string(env) + ":.";
  std::string cwd;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir == "." || dir == "..") {
      if (cwd.empty()) cwd = working_directory();
      if (dir == ".") {
        dir = cwd;
      } else {
        size_t last = cwd.rfind('/');
        dir = last == std::string::npos ? cwd : cwd.substr(0, last);
      }
    }
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

}  // namespace wbr_path

using namespace wbr_path;

extern "C" {

int path_init(const char* program) noexcept {
  if (g_init_called.exchange(true)) return 0;
  try {
    std::string top;
    bool found = true;
    if (const char* dir = getenv("QUORIL_DIR")) {
      top = dir;
    } else if (const char* script = getenv("SCRIPT_FILENAME")) {
      top = path_deduce_top(script);
    } else if (program != nullptr && program[0] == '/') {
      top = path_deduce_top(program);
    } else if (program != nullptr && strncmp(program, "./", 2) == 0) {
      top = path_deduce_top(working_directory() + (program + 1));
    } else if (program != nullptr) {
      top = path_deduce_top(path_find_self(program));
    } else {
      found = false;
    }
    if (found) {
      char* copy = strdup(top.c_str());
      if (copy == nullptr) throw std::bad_alloc();
      free(g_top.exchange(copy, std::memory_order_acq_rel));
    }
  } catch (const std::bad_alloc&) {
    qorl_log_no_memory("installation top directory");
  }
  rebuild_table();
  pool_add_cleanup_real(nullptr, shutdown_cleanup, &g_top, __FILE__, __LINE__);
  return 0;
}

const char* path_to(path_dir dir) noexcept {
  if (dir >= PATH_DIR_COUNT) return top_or_root();
  const char* text = g_dirs[dir].load(std::memory_order_acquire);
  if (text != nullptr) return text;
  fill_missing();
  return g_dirs[dir].load(std::memory_order_acquire);
}

const char* path_get_top_dir(void) noexcept { return top_or_root(); }

void path_shutdown(void) noexcept {
  free(g_top.exchange(nullptr, std::memory_order_acq_rel));
  for (auto& entry : g_dirs) free(entry.exchange(nullptr, std::memory_order_acq_rel));
  for (auto& entry : g_replaced) free(entry.exchange(nullptr, std::memory_order_acq_rel));
}

int path_df(const char* path, double* percent_free, double* bytes_free) noexcept {
  struct statvfs fs;
  int rc = statvfs(path, &fs);
  if (testpoint_hitn(rc, "path", "statfs", __FILE__, __LINE__) != 0) return 0;
  if (rc != 0) memset(&fs, 0, sizeof fs);  // the test point said to go on
  // Available blocks are counted in fragment units.
  double available = static_cast<double>(fs.f_bavail);
  double percent = 0.0;
  bool have_percent = fs.f_blocks != 0;
  if (have_percent) percent = available * 100.0 / static_cast<double>(fs.f_blocks);
  else if (percent_free != nullptr) percent = *percent_free;
  percent = testpoint_hitd(percent, "path", "percent-free", __FILE__, __LINE__);
  if (percent_free != nullptr) *percent_free = percent;
  double bytes = available * static_cast<double>(fs.f_frsize);
  bytes = testpoint_hitd(bytes, "path", "bytes-free", __FILE__, __LINE__);
  if (bytes_free != nullptr) *bytes_free = bytes;
  return 1;
}

int path_is_root(const char* path) noexcept { return path != nullptr && strcmp(path, "/") == 0; }

int path_is_absolute(const char* path) noexcept { return path != nullptr && path[0] == '/'; }

char* path_collaspe_slashes(char* path) noexcept {
  char* out = path;
  for (const char* in = path; *in != '\0'; ++in) {
    if (*in == '/' && out != path && out[-1] == '/') continue;
    *out++ = *in;
  }
  *out = '\0';
  return out;
}

char* path_collapse_all_slashes(char* path) noexcept {
  char* out = path;
  bool in_run = false;
  for (const char* in = path; *in != '\0'; ++in) {
    bool slash = *in == '/' || *in == '\\';
    if (slash && in_run) continue;
    in_run = slash;
    *out++ = *in;
  }
  *out = '\0';
  return out;
}

int path_change_slashes(char*, int separator) noexcept { return separator; }

}  // extern "C"
