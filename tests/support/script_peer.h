// A scripted TCP peer on 127.0.0.1 for transport tests: it accepts one
// connection and runs the test's handler on it in a thread of its own.
// Every wait is bounded, so a test never hangs on a misbehaving client.
//
//   wbr_test::ScriptPeer peer([&](wbr_test::PeerConn& c) {
//     request = c.read_http_request();
//     c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
//   });
//   ... connect to 127.0.0.1:peer.port() ...
//   peer.join();   // before reading what the handler recorded
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace wbr_test {

// The accepted connection as seen by a handler.
class PeerConn {
 public:
  PeerConn(int fd, int release_fd) : fd_(fd), release_fd_(release_fd) {}

  // Reads up to n bytes, stopping early at end of stream or after
  // timeout_ms without data.
  std::string read_n(size_t n, int timeout_ms = 10000) {
    std::string out;
    char buf[4096];
    while (out.size() < n && wait_readable(timeout_ms)) {
      size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
      ssize_t r = ::recv(fd_, buf, want, 0);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }

  // Reads until the text ends with `end` (or the stream ends / times out).
  std::string read_until(const std::string& end, int timeout_ms = 10000) {
    std::string out;
    while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
      std::string c = read_n(1, timeout_ms);
      if (c.empty()) break;
      out += c;
    }
    return out;
  }

  // Reads one HTTP request: the header block and Content-Length bytes.
  std::string read_http_request(int timeout_ms = 10000) {
    std::string head = read_until("\r\n\r\n", timeout_ms);
    size_t length = 0;
    for (size_t pos = 0; pos < head.size();) {
      size_t eol = head.find("\r\n", pos);
      if (eol == std::string::npos) break;
      std::string line = head.substr(pos, eol - pos);
      if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) length = strtoul(line.c_str() + 15, nullptr, 10);
      pos = eol + 2;
    }
    return head + read_n(length, timeout_ms);
  }

  // Reads everything until the client closes (or timeout_ms of silence).
  std::string read_all(int timeout_ms = 10000) { return read_n(SIZE_MAX, timeout_ms); }

  void send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t w = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }

  // Waits (bounded) until the test calls ScriptPeer::release().
  void wait_released(int timeout_ms = 30000) {
    pollfd p{release_fd_, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
  }

  // Closes with a reset instead of an orderly end of stream.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd() const { return fd_; }

 private:
  bool wait_readable(int timeout_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }

  int fd_;
  int release_fd_;
};

class ScriptPeer {
 public:
  using Handler = std::function<void(PeerConn&)>;

  // Listens on 127.0.0.1 (a free port) and serves `connections`
  // connections one after another with the handler.
  explicit ScriptPeer(Handler handler, int connections = 1) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("bind/listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(release_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        PeerConn conn(fd, release_[0]);
        handler_(conn);
        conn.close();
        ++served_;
      }
    });
  }

  ~ScriptPeer() {
    release();
    join();
    ::close(listen_fd_);
    ::close(release_[0]);
  }

  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  int port() const { return port_; }
  int served() const { return served_.load(); }

  // Lets handlers waiting in wait_released() go on.
  void release() {
    if (release_[1] >= 0) {
      ::close(release_[1]);
      release_[1] = -1;
    }
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  int release_[2] = {-1, -1};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
inline int unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Captures what is written to a file descriptor (1 or 2) until finish().
class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd) {
    fflush(stdout);
    fflush(stderr);
    char path[] = "/tmp/wbr-capture-XXXXXX";
    tmp_ = ::mkstemp(path);
    ::unlink(path);
    saved_ = ::dup(fd_);
    ::dup2(tmp_, fd_);
  }
  ~CaptureFd() { finish(); }
  std::string finish() {
    if (saved_ < 0) return text_;
    fflush(stdout);
    fflush(stderr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    ::lseek(tmp_, 0, SEEK_SET);
    char buf[4096];
    ssize_t r;
    while ((r = ::read(tmp_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(r));
    ::close(tmp_);
    return text_;
  }

 private:
  int fd_;
  int tmp_ = -1;
  int saved_ = -1;
  std::string text_;
};

}  // namespace wbr_test
