// Small helpers shared by the tests: temporary directories, file reading,
// running a function in a fresh child process.
#pragma once
#include <functional>
#include <string>

namespace wbr_test {

// A directory under $TMPDIR (or /tmp) removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

// Runs fn in a forked child; returns its exit status (0 when fn returns
// normally and no gtest assertion failed in it, 1 otherwise, 128+N on signal N).
int in_child(const std::function<void()>& fn);

// Runs fn with file descriptor fd (1 or 2) redirected into a file; returns
// what was written.
std::string capture_fd(int fd, const std::function<void()>& fn);

// Output of a shell command (stdout), and its exit status through *status.
std::string run_command(const std::string& cmd, int* status = nullptr);

// A port on 127.0.0.1 that refuses connections (bound, then closed).
int closed_port();

}  // namespace wbr_test
