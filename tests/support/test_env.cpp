/*
 * Implements the helpers that give tests scratch directories, whole-file access, child processes,
 * output capture and a port without a listener. Capturing a descriptor builds on the scratch
 * directory and file reading, while the process helpers reduce a wait status to one int.
 */
#include "support/test_env.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wbr_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wbr-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl then holds the real path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened yields an empty string, just like an empty file.
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

int in_child(const std::function<void()>& fn) {
  // Text still buffered at the fork would otherwise be printed by both processes.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    bool failed = ::testing::Test::HasFailure();
    fflush(nullptr);
    // _exit skips static destructors, so the child doesn't delete temporary directories that the
    // parent still uses.
    _exit(failed ? 1 : 0);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) < 0) return -1;
  // SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return WEXITSTATUS(st);
}

std::string capture_fd(int fd, const std::function<void()>& fn) {
  TempDir dir;
  std::fflush(nullptr);
  int saved = dup(fd);
  int file = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(file, fd);
  close(file);
  fn();
  // Buffered output must reach the file before fd is switched back.
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  return read_file(dir.file("out"));
}

std::string run_command(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // A shell ended by a signal has no exit code and reports -1.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace wbr_test
