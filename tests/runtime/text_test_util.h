// Helpers shared by the tests of the text utilities: owners of results on
// the default pool, reading arrays of strings, and the log directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/syslog.h"

namespace text_test {

struct PoolFree {
  void operator()(void* p) const noexcept { pool_free(pool_default(), p); }
};
// Owns a text returned on the default pool.
using Text = std::unique_ptr<char, PoolFree>;

inline std::string str(const char* p) { return p ? std::string(p) : std::string("<NULL>"); }

struct ArrayDelete {
  void operator()(array* a) const noexcept { array_delete(a); }
};
using Array = std::unique_ptr<array, ArrayDelete>;

// The items of an array of texts (NULL items read as "<NULL>").
inline std::vector<std::string> items(array* a) {
  std::vector<std::string> v;
  for (int i = 0; i < array_size(a); ++i) v.push_back(str(static_cast<const char*>(array_get(a, i))));
  return v;
}

// Every log line of this process goes to a fresh directory; returns the
// application log's path. Call before anything logs.
inline std::string use_temp_log_dir() {
  static wbr_test::TempDir dir;
  static const std::string log = [] {
    std::string logdir = dir.path() + "/log/";
    std::filesystem::create_directories(logdir);
    setenv("QUORIL_DIR", dir.path().c_str(), 1);
    syslog_force_directory(logdir.c_str());
    syslog_echo_to_console(0);
    return logdir + "application.log";
  }();
  return log;
}

}  // namespace text_test
