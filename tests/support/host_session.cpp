#include "support/host_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

namespace wbr_test {

namespace {

// A single-quoted shell word cannot hold a quote, so the word is closed, an escaped quote added
// and the word reopened: a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Monotonic seconds, so setting the wall clock cannot stretch or cut a deadline.
double now_s() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

// Text that does not start with '[', empty text included, leaves ok false and is kept in what.
Records parse_records(const std::string& text) {
  Records r;
  if (!text.empty() && text[0] == '[') {
    r.items = Json::parse(text);
    r.ok = true;
  } else {
    r.what = text;
  }
  return r;
}

std::string host_filer(const std::string& id, int port, char mode) {
  return id + ",127.0.0.1," + std::to_string(port) + "," + mode;
}

HostSession::HostSession(const HostOptions& options) : options_(options) {
  // The serial keeps the shared-memory names of sessions in one process apart; the pid and the
  // random number do so between processes.
  static std::atomic<int> serial{0};
  const std::string shm = "/wbr-session-" + std::to_string(getpid()) + "-" +
                          std::to_string(std::random_device{}()) + "-" + std::to_string(++serial);
  std::ostringstream cmd;
  cmd << "exec env QUORIL_DIR=" << quote(home_.path()) << " WBR_TEST_TIME_SCALE=" << options.scale
      << " WBR_TEST_SHM_NAME=" << shm << " " << options.env << " " << quote(options.cimhost) << " --lib "
      << quote(options.library) << " --home " << quote(home_.path()) << " --shm " << shm
      << " --ready-timeout " << options.ready_timeout << " --unload-timeout " << options.unload_timeout
      << " --commands";
  for (const auto& f : options.filers) cmd << " --filer " << quote(f);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execl("/bin/sh", "sh", "-c", cmd.str().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With out[1] still open here, the end of the child's output would never show.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  std::string line;
  // If the output ends or a line takes too long, ready_ stays false and nothing is thrown.
  while (read_line(&line, options.ready_timeout + 30)) {
    if (line.rfind("ready: ", 0) == 0) {
      ready_ = line.find("timeout") == std::string::npos;
      break;
    }
  }
}

HostSession::~HostSession() {
  if (pid_ > 0) finish();
}

bool HostSession::read_line(std::string* line, double timeout_s) {
  const double until = now_s() + timeout_s;
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      output_ += *line + "\n";
      return true;
    }
    const double left = until - now_s();
    if (from_ < 0 || left <= 0) return false;
    pollfd p{from_, POLLIN, 0};
    // The added millisecond keeps a remainder such as 0.0004 s from becoming a zero wait that
    // spins; time-outs and errors go back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[65536];
    ssize_t n = ::read(from_, buf, sizeof buf);
    if (n <= 0) {
      close(from_);
      from_ = -1;
      if (pending_.empty()) return false;
      // An unfinished last line gets a line feed, so the next pass returns it.
      pending_ += "\n";
      continue;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::vector<std::string> HostSession::command(const std::string& line) {
  std::vector<std::string> lines;
  const std::string text = line + "\n";
  if (to_ < 0 || ::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("the stand-in does not take commands:\n" + output_);
  std::string got;
  while (read_line(&got, options_.ready_timeout + 60)) {
    if (got == "done") return lines;
    lines.push_back(got);
  }
  throw std::runtime_error("the stand-in did not answer " + line + ":\n" + output_);
}

std::string HostSession::configure(const std::string& line) {
  std::string answer;
  for (const std::string& l : command(line)) answer += l.rfind("configured: ", 0) == 0 ? l.substr(12) : l;
  return answer;
}

std::map<std::string, Records> HostSession::read_all() {
  std::map<std::string, Records> all;
  for (const std::string& l : command("read")) {
    if (l.rfind("records: ", 0) != 0) continue;
    // "records: ID KIND [NAME] REST": a name is present for raid and plex.
    std::istringstream in(l.substr(9));
    std::string id, kind, name;
    in >> id >> kind;
    std::string key = id + " " + kind;
    if (kind == "raid" || kind == "plex") {
      in >> name;
      key += " " + name;
    }
    std::string rest;
    // Skipping the blanks puts a list's '[' first, where parse_records() looks for it.
    std::getline(in >> std::ws, rest);
    all[key] = parse_records(rest);
  }
  return all;
}

Records HostSession::read(const std::string& id, const std::string& kind, const std::string& name) {
  const std::string prefix = "records: " + id + " " + kind + " " + (name.empty() ? "" : name + " ");
  for (const std::string& l : command("read " + id + " " + kind + (name.empty() ? "" : " " + name)))
    if (l.rfind(prefix, 0) == 0) return parse_records(l.substr(prefix.size()));
  return Records();
}

bool HostSession::wait(int count, const std::string& text) {
  for (const std::string& l : command("wait " + std::to_string(count) + " " + text))
    if (l == "seen: " + text) return true;
  return false;
}

std::string HostSession::update(const std::string& id, const std::string& call, const std::string& a,
                                const std::string& b) {
  const std::string prefix = "updated: " + call + " ";
  for (const std::string& l : command("update " + id + " " + call + (a.empty() ? "" : " " + a) +
                                      (b.empty() ? "" : " " + b)))
    if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
  return "no answer";
}

bool HostSession::settle(const std::string& id) {
  for (const std::string& l : command("settle " + id))
    if (l == "settled: " + id) return true;
  return false;
}

bool HostSession::cached(int count, const std::string& id) {
  // A wait that ran out of time gives false without asking settle().
  return wait(count, "Successfully cached the Storage System : 127.0.0.1") && settle(id);
}

int HostSession::count(const std::string& text) {
  const std::string prefix = "count: ";
  for (const std::string& l : command("count " + text))
    if (l.rfind(prefix, 0) == 0) return std::atoi(l.c_str() + prefix.size());
  return -1;
}

bool HostSession::cached_after_now(const std::string& id) {
  // A run already under way may have read the system before the change.
  const int started = count("Caching the Storage System : 127.0.0.1");
  return started >= 0 && cached(started + 1, id);
}

std::vector<Records> HostSession::loop(const std::string& id, const std::string& kind, int times) {
  std::vector<Records> reads;
  const std::string prefix = "records: " + id + " " + kind + " ";
  for (const std::string& l : command("loop " + id + " " + kind + " " + std::to_string(times)))
    if (l.rfind(prefix, 0) == 0) reads.push_back(parse_records(l.substr(prefix.size())));
  return reads;
}

std::vector<Records> HostSession::read_while(int count, const std::string& id, const std::string& kind,
                                             const std::string& text) {
  std::vector<Records> reads;
  const std::string prefix = "records: " + id + " " + kind + " ";
  for (const std::string& l : command("readwhile " + std::to_string(count) + " " + id + " " + kind + " " + text))
    if (l.rfind(prefix, 0) == 0) reads.push_back(parse_records(l.substr(prefix.size())));
  return reads;
}

int HostSession::finish() {
  // A later call gives the status kept by the first.
  if (pid_ <= 0) return status_;
  if (to_ >= 0) {
    (void)!::write(to_, "quit\n", 5);
    close(to_);
    to_ = -1;
  }
  std::string line;
  while (read_line(&line, options_.unload_timeout + 60))
    if (line.rfind("log: ", 0) == 0) logs_.push_back(line.substr(5));
  int st = 0;
  // from_ is still open only if the reading timed out before the output ended; the kill keeps
  // waitpid from blocking.
  if (from_ >= 0) kill(pid_, SIGKILL);  // it did not end within its bounds
  waitpid(pid_, &st, 0);
  if (from_ >= 0) close(from_);
  from_ = -1;
  pid_ = -1;
  // A death by signal reads as in a shell: SIGKILL (9) gives 137.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

}  // namespace wbr_test
