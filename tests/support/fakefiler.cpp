/*
 * Runs a fake storage system as a Python child process and gives tests a C++ handle on it.
 * FakeFiler builds the command line, starts the child, reads one JSON line with the ports and
 * passes each FakeSystem its share. From then on the FakeSystem methods talk to the child over
 * loopback sockets: control requests set up scripts and settings or fetch the log, and post sends
 * an API call. Answers are parsed by the small JSON reader here, and log entries become
 * FakeRequest records. Failures in set-up and control traffic are thrown by fail as
 * std::runtime_error.
 */
#include "support/fakefiler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/test_env.h"

extern char** environ;

namespace wbr_test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("fakefiler: " + what);
}

// JSON's one-letter escapes.
struct Escape {
  char letter, value;
};
constexpr Escape kEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                               {'f', '\f'}, {'n', '\n'},   {'r', '\r'}, {'t', '\t'}};

// The member pointer picks the column to search: the reader looks up a letter to get its value,
// and json_quote looks up a value to get its letter. Null means that the table has no entry.
const Escape* find_escape(char c, char Escape::*field) {
  for (const auto& x : kEscapes)
    if (x.*field == c) return &x;
  return nullptr;
}

// A small JSON reader for the fake's answers: objects, arrays, strings,
// numbers, true, false, null. Each value remembers its source text.
class JsonReader {
 public:
  // Keeps a reference to the text, not a copy, so the text must outlive the reader.
  explicit JsonReader(const std::string& s) : s_(s) {}

  Json document() {
    Json v = value();
    ws();
    if (i_ != s_.size()) bad("trailing text");
    return v;
  }

 private:
  [[noreturn]] void bad(const char* why) {
    fail(std::string("bad JSON from the fake (") + why + ") at " + std::to_string(i_));
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Moves on only when the text continues with w. A mismatch leaves the position alone, which lets
  // value try true, false and null in turn.
  bool lit(const char* w) {
    size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  // Writes a code point as one to four bytes: the lead byte shows the length and each further byte
  // carries six bits. 0x20AC takes the three-byte branch and gives E2 82 AC.
  void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  unsigned hex4() {
    // Checked once before the loop, so its four reads stay inside the text.
    if (i_ + 4 > s_.size()) bad("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else bad("bad \\u escape");
    }
    return v;
  }
  std::string string() {
    // At the end of the text this index yields a null character, which std::string permits, so a
    // missing key ends in this error too.
    if (s_[i_] != '"') bad("expected a string");
    ++i_;
    std::string out;
    while (true) {
      if (i_ >= s_.size()) bad("unterminated string");
      char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) bad("unterminated escape");
      char e = s_[i_++];
      if (e == 'u') {
        unsigned cp = hex4();
        // Two escapes can form one code point above 0xFFFF. For D83D and DE00 the sum is 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, which then takes four bytes in UTF-8.
        if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
          i_ += 2;
          unsigned lo = hex4();
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        utf8(out, cp);
        continue;
      }
      const Escape* x = find_escape(e, &Escape::letter);
      if (!x) bad("unknown escape");
      out += x->value;
    }
  }
  // The items of an object or array after its opening character, separated
  // by commas, up to `close`.
  template <class Item>
  void list(char close, Item&& item) {
    // The caller has merely looked at the opening character, so it is skipped here.
    ++i_;
    ws();
    if (i_ < s_.size() && s_[i_] == close) {
      ++i_;
      return;
    }
    while (true) {
      item();
      ws();
      // Another item has to follow a comma. A closing character in that place reaches item, which
      // rejects it, so trailing commas are errors.
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == close) {
        ++i_;
        return;
      }
      bad("expected ',' or the end of a list");
    }
  }

  // Chooses the kind by the first character and recurses through list for nested objects and
  // arrays. Text that fits no other kind is tried as a number.
  Json value() {
    ws();
    if (i_ >= s_.size()) bad("unexpected end");
    // Taken after the white space, so the text stored at the end is the exact source of this
    // value.
    size_t start = i_;
    Json v;
    char c = s_[i_];
    if (c == '{') {
      v.kind = Json::Object;
      list('}', [&] {
        ws();
        std::string key = string();
        ws();
        if (i_ >= s_.size() || s_[i_] != ':') bad("expected ':'");
        ++i_;
        Json member = value();
        v.members.emplace_back(std::move(key), std::move(member));
      });
    } else if (c == '[') {
      v.kind = Json::Array;
      list(']', [&] { v.items.push_back(value()); });
    } else if (c == '"') {
      v.kind = Json::String;
      v.str = string();
    } else if (lit("true")) {
      v.kind = Json::Bool;
      v.b = true;
    } else if (lit("false")) {
      v.kind = Json::Bool;
    } else if (lit("null")) {
      v.kind = Json::Null;
    } else {
      v.kind = Json::Number;
      // strtod serves to find where the number ends, and its result is dropped. The digits are
      // kept as text, so as_int and as_uint can later read 64-bit values without the rounding of a
      // double.
      const char* p = s_.c_str() + i_;
      char* end = nullptr;
      (void)std::strtod(p, &end);
      if (end == p) bad("unexpected character");
      i_ += static_cast<size_t>(end - p);
      v.str = s_.substr(start, i_ - start);
    }
    v.text = s_.substr(start, i_ - start);
    return v;
  }

  const std::string& s_;
  size_t i_ = 0;
};

std::string url_encode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum must not get a negative value and the shift below has to give an
  // index from 0 to 15. A space becomes %20.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A missing key and a value of another kind both give an empty string, so callers need no check of
// their own.
std::string get_str(const Json& e, const std::string& key) {
  const Json* v = e.get(key);
  return v && v->kind == Json::String ? v->str : std::string();
}

int64_t get_int(const Json& e, const std::string& key, int64_t dflt = 0) {
  const Json* v = e.get(key);
  return v && v->kind == Json::Number ? v->as_int(dflt) : dflt;
}

// Turns one log entry into a flat record. Fields are optional, so the same code serves entries of
// different events and transports.
FakeRequest to_request(const Json& e) {
  FakeRequest r;
  r.json = e.text;
  r.seq = get_int(e, "seq");
  // The reader keeps numbers as text, so the fraction is converted here.
  if (const Json* t = e.get("time"); t && t->kind == Json::Number) r.time = std::strtod(t->str.c_str(), nullptr);
  r.event = get_str(e, "event");
  r.transport = get_str(e, "transport");
  r.conn = get_int(e, "conn");
  r.conn_request = get_int(e, "conn_request");
  r.method = get_str(e, "method");
  r.path = get_str(e, "path");
  r.dtd = get_str(e, "dtd");
  r.api = get_str(e, "api");
  for (const char* key : {"root", "args"}) {
    const Json* m = e.get(key);
    if (!m) continue;
    auto& out = std::strcmp(key, "root") == 0 ? r.root : r.args;
    // Takes the str field, which the reader fills for strings and numbers.
    for (const auto& kv : m->members) out[kv.first] = kv.second.str;
  }
  if (const Json* h = e.get("headers")) {
    for (const auto& item : h->items) {
      if (item.kind == Json::Array && item.items.size() == 2) {
        r.headers.emplace_back(item.items[0].str, item.items[1].str);
      } else if (item.kind == Json::String) {  // XTQ: "Name: value"
        // Without a separator find gives npos, so the whole string becomes the name and the value
        // stays empty. "A: b" gives the name A and the value b.
        auto colon = item.str.find(": ");
        r.headers.emplace_back(item.str.substr(0, colon),
                               colon == std::string::npos ? "" : item.str.substr(colon + 2));
      }
    }
  }
  r.user = get_str(e, "user");
  r.auth = get_str(e, "auth");
  r.peer_cert = get_str(e, "peer_cert");
  r.status = static_cast<int>(get_int(e, "status"));
  r.result = get_str(e, "result");
  r.err = get_int(e, "errno");
  r.reason = get_str(e, "reason");
  r.next_tag = get_str(e, "next_tag");
  r.fixture = get_str(e, "fixture");
  // The default of -1 tells an entry without a record count from one with 0 records.
  r.records = get_int(e, "records", -1);
  r.script = get_int(e, "script");
  if (const Json* f = e.get("faults"))
    for (const auto& item : f->items) r.faults.push_back(item.str);
  r.body = get_str(e, "body");
  r.error = get_str(e, "error");
  return r;
}

std::string base64(const std::string& in) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // Three bytes form a 24-bit group that is written as four 6-bit digits. Missing bytes count as
    // 0 and show as '=': "ab" gives "YWI=".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

int connect_loopback(int port) {
  // Close-on-exec keeps the socket out of children that are spawned while it is open. The caller
  // owns the returned descriptor and closes it.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& data) {
  for (size_t off = 0; off < data.size();) {
    // send may take just a part, so the loop goes on from off. MSG_NOSIGNAL turns a closed peer
    // into an error return; without it SIGPIPE could end the test process.
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads into `data` until done(data) or the end of the stream; false on a
// time-out or a read error.
template <class Done>
bool read_until(int fd, std::string& data, Clock::time_point end, Done done) {
  char buf[65536];
  while (!done(data)) {
    // Worked out anew on each pass, so interrupted or empty polls do not stretch the total wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // The end of the stream counts as success even when done is not satisfied; the caller judges
    // what has arrived.
    if (got == 0) return true;
    data.append(buf, static_cast<size_t>(got));
  }
  return true;
}

// KEY=VALUE pairs joined by commas, as the fake's --scale and --system take them.
std::string join_keys(const std::map<std::string, std::string>& keys) {
  std::string out;
  for (const auto& kv : keys) {
    // The format has no escape for its separators, so a key or value that holds one would be split
    // in the wrong place by the receiver.
    if (kv.first.find_first_of(",=") != std::string::npos || kv.second.find_first_of(",=") != std::string::npos)
      fail("model key or value holds ',' or '=': " + kv.first);
    // The pairs a=1 and b=2 give "a=1,b=2", in the key order of the map.
    out += (out.empty() ? "" : ",") + kv.first + "=" + kv.second;
  }
  return out;
}

std::string fake_dir() { return std::string(WBR_SOURCE_DIR) + "/tests/fakefiler"; }

// Runs argv with stdin and stdout on the given descriptors (-1: inherited)
// in a process group of its own; returns its pid.
pid_t spawn(const std::vector<std::string>& args, int in_fd, int out_fd) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call. posix_spawn wants non-const
  // pointers and a null at the end.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // The copies made by dup2 lose the close-on-exec flag and stay open in the child, while the pipe
  // ends opened with O_CLOEXEC close there.
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  // The child starts with no signal blocked and with default handling for these three, whatever
  // this process has set. Otherwise it might inherit a state in which the SIGTERM from stop has no
  // effect.
  sigset_t none, dflt;
  sigemptyset(&none);
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGTERM);
  sigaddset(&dflt, SIGINT);
  sigaddset(&dflt, SIGHUP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  // Group 0 asks for a new group whose id is the child's pid, so stop can reach the child and its
  // descendants through the negative pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error code and does not promise to set errno, hence strerror(rc).
  if (rc != 0) fail("cannot run " + args[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits up to `seconds` for pid; true when it was reaped.
bool reap(pid_t pid, double seconds, int* status) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    pid_t r = waitpid(pid, status, WNOHANG);
    // An error other than EINTR, such as no such child, also ends the wait, since there is nothing
    // left to wait for.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    // Tested after waitpid, so the child is looked at least once even with a time of 0.
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The certificate directory of this process, removed at exit.
struct CertDir {
  std::string path;
  std::unique_ptr<TempDir> dir;
  CertDir() {
    dir = std::make_unique<TempDir>();
    path = dir->path() + "/certs";
    pid_t pid = spawn({WBR_PYTHON, "-B", fake_dir() + "/certs.py", path}, -1, -1);
    int st = 0;
    // A script that runs too long is killed and then reaped, so that it does not stay behind as a
    // zombie when fail throws.
    if (!reap(pid, 120, &st)) {
      kill(pid, SIGKILL);
      reap(pid, 10, &st);
      fail("making the test certificates took too long");
    }
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) fail("making the test certificates failed");
  }
};

}  // namespace

std::string json_quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    // The table lists '/' because the reader must accept it escaped, but JSON does not require
    // that when writing, so it is left as it is.
    const Escape* x = c == '/' ? nullptr : find_escape(static_cast<char>(c), &Escape::value);
    if (x) {
      out += '\\';
      out += x->letter;
    } else if (c < 0x20) {
      // Other control characters take the six-character form, byte 1 as 0001 after the prefix;
      // with the terminator that makes 7 of the 8 bytes. Bytes from 0x20 up, UTF-8 included, pass
      // unchanged in the branch below.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Json Json::parse(const std::string& text) { return JsonReader(text).document(); }

// Searches in source order, so the first of two equal keys wins. A value that is no object has no
// members and gives null.
const Json* Json::get(const std::string& key) const {
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

const Json& Json::operator[](const std::string& key) const {
  // One shared empty value stands in for a missing key, so lookups can be chained without checks.
  // It is static because a reference to it is returned.
  static const Json null;
  const Json* v = get(key);
  return v ? *v : null;
}

const Json& Json::operator[](size_t i) const {
  static const Json null;
  return kind == Array && i < items.size() ? items[i] : null;
}

std::string Json::as_string() const {
  if (kind == String || kind == Number) return str;
  if (kind == Bool) return b ? "true" : "false";
  return std::string();
}

int64_t Json::as_int(int64_t dflt) const {
  if (kind != Number && kind != String) return dflt;
  // Cleared first, because strtoll reports an overflow through errno. Overflow and text without
  // leading digits give dflt, while text after the digits is ignored: 1.5 gives 1.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(str.c_str(), &end, 10);
  return end == str.c_str() || errno != 0 ? dflt : static_cast<int64_t>(v);
}

uint64_t Json::as_uint(uint64_t dflt) const {
  // strtoull accepts a minus sign and wraps the value round, so "-1" is turned away here before it
  // can become a huge number.
  if ((kind != Number && kind != String) || str.empty() || str[0] == '-') return dflt;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(str.c_str(), &end, 10);
  return end == str.c_str() || errno != 0 ? dflt : static_cast<uint64_t>(v);
}

bool Json::as_bool(bool dflt) const {
  if (kind == Bool) return b;
  if (kind == String && (str == "true" || str == "false")) return str == "true";
  return dflt;
}

const Json* Json::find(const std::string& key, const std::string& value) const {
  // Compared as text, so a search for "7" finds both the number 7 and the string "7". The first
  // match wins.
  for (const auto& item : items)
    if (item[key].as_string() == value) return &item;
  return nullptr;
}

const std::string& FakeFiler::cert_dir() {
  static std::once_flag once;
  static std::unique_ptr<CertDir> dir;
  // The certificates are made on first use and shared by all fakes of the process. Other threads
  // wait here until they are ready, and if CertDir throws, the next call tries again.
  std::call_once(once, [] { dir = std::make_unique<CertDir>(); });
  return dir->path;
}

std::string FakeFiler::cert_file(const std::string& name) { return cert_dir() + "/" + name + ".pem"; }
std::string FakeFiler::key_file(const std::string& name) { return cert_dir() + "/" + name + ".key"; }

FakeFiler::FakeFiler(const FakeFilerOptions& options) : options_(options) {
  // These must exist before start, which looks them up by index to hand out the ports. The object
  // itself is system 0.
  for (size_t i = 0; i < options_.more_systems.size(); ++i) more_.push_back(FakeSystem());
  try {
    start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child and the pipe ends have
    // to be released here.
    stop();
    throw;
  }
}

FakeFiler::~FakeFiler() { stop(); }

void FakeFiler::start() {
  std::vector<std::string> args = {WBR_PYTHON, "-B", fake_dir() + "/fakefiler.py",
                                   "--certs", cert_dir(), "--stdin-watch",
                                   "--parent-pid", std::to_string(getpid())};
  if (options_.user.empty()) {
    args.push_back("--no-auth");
  } else {
    args.insert(args.end(), {"--user", options_.user, "--password", options_.password});
  }
  for (const auto& d : options_.fixture_dirs) args.insert(args.end(), {"--fixtures", d});
  if (!options_.default_fixtures) args.push_back("--no-default-fixtures");
  if (!options_.keep_alive) args.push_back("--no-keep-alive");
  if (!options_.verify_client.empty()) args.insert(args.end(), {"--verify-client", options_.verify_client});
  if (!options_.server_cert.empty()) args.insert(args.end(), {"--cert", options_.server_cert});
  if (!options_.scenario_file.empty()) args.insert(args.end(), {"--scenario", options_.scenario_file});
  if (!options_.log_file.empty()) args.insert(args.end(), {"--log", options_.log_file});
  const FakeSystemOptions& first = options_.system;
  if (!first.name.empty()) args.insert(args.end(), {"--name", first.name});
  // The seed and the keys of the first system are passed only together with a mode.
  if (!first.mode.empty()) {
    args.insert(args.end(), {"--mode", first.mode, "--seed", std::to_string(first.seed)});
    if (!first.keys.empty()) args.insert(args.end(), {"--scale", join_keys(first.keys)});
  }
  for (const auto& sys : options_.more_systems) {
    // A further system is described by one argument, so its name, mode and seed join the other
    // keys in a copy of the map. The first system has separate options for them.
    std::map<std::string, std::string> keys = sys.keys;
    if (!sys.name.empty()) keys["name"] = sys.name;
    if (!sys.mode.empty()) {
      keys["mode"] = sys.mode;
      keys["seed"] = std::to_string(sys.seed);
    }
    args.insert(args.end(), {"--system", join_keys(keys)});
  }
  if (!options_.dump_model_file.empty()) args.insert(args.end(), {"--dump-model", options_.dump_model_file});
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());

  int in[2], out[2];
  // Close-on-exec matters for the write end of the child's input: a copy held by any other child
  // would keep that input open after stop has closed it here.
  if (pipe2(in, O_CLOEXEC) != 0) fail("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    fail("pipe failed");
  }
  // Stored before the spawn, so that stop closes both if anything below throws.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  try {
    pid_ = spawn(args, in[0], out[1]);
  } catch (...) {
    close(in[0]);
    close(out[1]);
    throw;
  }
  // The child has copies of its own. With out[1] still open here, the read below would not see the
  // end of the stream if the child died.
  close(in[0]);
  close(out[1]);

  // The fake writes one JSON line with its ports when it is ready.
  std::string line;
  auto end = Clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) fail("no ports reported within 60 s");
    pollfd p{stdout_fd_, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[512];
    ssize_t got = read(stdout_fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 bytes means that the child closed its output before a full line had come.
    if (got <= 0) fail("the fake ended before reporting its ports (see its standard error)");
    line.append(buf, static_cast<size_t>(got));
  }
  Json ready = Json::parse(line.substr(0, line.find('\n')));
  const Json& systems = ready["systems"];
  // Checked before the loop, so each reported entry has a matching FakeSystem.
  if (systems.size() != system_count()) fail("unexpected systems: " + line);
  for (size_t i = 0; i < systems.size(); ++i) {
    FakeSystem& s = system(i);
    s.user_ = options_.user;
    s.password_ = options_.password;
    s.set_ports(systems[i]);
  }
}

void FakeSystem::set_ports(const Json& ports) {
  name_ = ports["name"].as_string();
  mode_ = ports["mode"].as_string();
  http_port_ = static_cast<int>(ports["http"].as_int());
  https_port_ = static_cast<int>(ports["https"].as_int());
  xtq_port_ = static_cast<int>(ports["xtq"].as_int());
  control_port_ = static_cast<int>(ports["control"].as_int());
  // The HTTPS port is left out of the check, so a report without one is accepted.
  if (http_port_ <= 0 || xtq_port_ <= 0 || control_port_ <= 0) fail("incomplete ports: " + ports.text);
}

FakeSystem& FakeFiler::system(size_t i) {
  // Index 0 is this object, which is a FakeSystem itself; 1 stands for more_[0], and i equal to
  // more_.size() is the last valid index.
  if (i == 0) return *this;
  if (i > more_.size()) fail("no storage system " + std::to_string(i));
  return more_[i - 1];
}

// Closes the child's input, ends the child and then closes its output. Each step tests its member
// and resets it to -1, so the function can run after a start that got only part of the way, and
// more than once.
void FakeFiler::stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    int st = 0;
    // The negative pid addresses the whole process group made by spawn. A group that outlasts 10 s
    // gets SIGKILL, and the second reap collects the child.
    kill(-pid_, SIGTERM);
    if (!reap(pid_, 10, &st)) {
      kill(-pid_, SIGKILL);
      reap(pid_, 10, &st);
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

std::string FakeSystem::control(const std::string& method, const std::string& path,
                               const std::string& body) {
  int fd = connect_loopback(control_port_);
  if (fd < 0) fail("cannot reach the control port");
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // The answer ends with the connection; a log wait takes at most 120 s.
  std::string resp;
  // The done test is false throughout, so the read runs to the end of the stream, which the
  // Connection: close header asks for.
  bool ok = send_all(fd, req) &&
            read_until(fd, resp, Clock::now() + std::chrono::seconds(180), [](const std::string&) { return false; });
  close(fd);
  if (!ok) fail("no control answer to " + method + " " + path);
  // Stays 0 when the status line cannot be read, which then counts as a failure below.
  int status = 0;
  std::sscanf(resp.c_str(), "HTTP/%*s %d", &status);
  size_t hdr_end = resp.find("\r\n\r\n");
  std::string answer = hdr_end == std::string::npos ? std::string() : resp.substr(hdr_end + 4);
  if (status != 200) fail(method + " " + path + ": " + std::to_string(status) + " " + answer);
  return answer;
}

// The text is inserted as it stands, so the caller must supply well-formed XML with its special
// characters escaped.
std::string fake_envelope(const std::string& api_xml) {
  return "<?xml version='1.0' encoding='utf-8' ?>\n<!DOCTYPE quoril SYSTEM 'file:/etc/quoril_filer.dtd'>\n"
         "<quoril version=\"1.3\" xmlns=\"http://www.quoril.com/filer/admin\">" + api_xml + "</quoril>";
}

// Sends the raw bytes and collects one reply. Connection errors and time-outs are not thrown: the
// reply comes back without a body or a parsed status, though head may be filled if the header
// block had arrived.
RawReply raw_exchange(int port, const std::string& request, int timeout_s) {
  RawReply r;
  int fd = connect_loopback(port);
  if (fd < 0) return r;
  std::string data;
  // npos marks that the header block has not been examined yet; done replaces it once and then
  // just compares lengths.
  size_t want = std::string::npos;
  // Done once the header block is in and, after it, the announced length.
  auto done = [&](const std::string& d) {
    size_t end = d.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    if (want == std::string::npos) {
      r.head = d.substr(0, end);
      std::string lower = r.head;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The leading newline keeps a longer header name with the same ending from matching.
      // Lowering does not move any character, so cl is valid in r.head too.
      size_t cl = lower.find("\ncontent-length:");
      // 16 is the length of the newline plus "content-length:", and strtoul skips the space that
      // follows. Without the header, want becomes npos - 1, a size no reply reaches, so reading
      // goes on until the stream ends.
      want = cl == std::string::npos ? std::string::npos - 1 : std::strtoul(r.head.c_str() + cl + 16, nullptr, 10);
    }
    // The 4 is the blank-line separator: with end = 100, a size of 114 and want = 10, the body is
    // complete.
    return d.size() - end - 4 >= want;
  };
  bool ok = send_all(fd, request) &&
            read_until(fd, data, Clock::now() + std::chrono::seconds(timeout_s), done);
  close(fd);
  if (!ok) return r;
  done(data);
  // Without a header block the whole reply is the body (garbage, say).
  size_t end = data.find("\r\n\r\n");
  r.body = end == std::string::npos ? data : data.substr(end + 4);
  if (!r.head.empty()) std::sscanf(r.head.c_str(), "%*s %d", &r.status);
  return r;
}

RawReply FakeSystem::post(const std::string& api_xml, const std::string& user, const std::string& password) const {
  std::string body = fake_envelope(api_xml);
  std::string req = "POST /servlets/quoril.servlets.admin.XMLrequest_filer HTTP/1.1\r\n";
  // An empty user leaves the header out, which gives a request without credentials.
  if (!user.empty()) req += "Authorization: Basic " + base64(user + ":" + password) + "\r\n";
  // The request does not ask for the connection to be closed, so raw_exchange depends on the
  // announced length to know where the reply ends.
  req += "Host: 127.0.0.1:" + std::to_string(http_port_) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
  return raw_exchange(http_port_, req);
}

int64_t FakeSystem::add_script(const std::string& script_json) {
  Json r = Json::parse(control("POST", "/scripts", script_json));
  const Json* ids = r.get("ids");
  if (!ids || ids->items.empty()) fail("no script id returned");
  // When the text adds several scripts, this is the id of the first one in the answer.
  return ids->items[0].as_int();
}

int64_t FakeSystem::set_reply(const std::string& api, const std::string& xml,
                             const std::map<std::string, std::string>& match) {
  std::string m;
  // Builds the members of the match object. Both sides are quoted, so names and values may hold
  // quotes or backslashes.
  for (const auto& kv : match) m += (m.empty() ? "" : ",") + json_quote(kv.first) + ":" + json_quote(kv.second);
  return add_script("{\"api\":" + json_quote(api) + ",\"match\":{" + m + "},\"steps\":[{\"body\":" +
                    json_quote(xml) + "}],\"hold\":true,\"prepend\":true}");
}

int64_t FakeSystem::fail_nth(const std::string& api, int n, int64_t err, const std::string& reason,
                             const std::map<std::string, std::string>& match) {
  if (n < 1) fail("fail_nth counts from 1");
  std::string m;
  for (const auto& kv : match) m += (m.empty() ? "" : ",") + json_quote(kv.first) + ":" + json_quote(kv.second);
  // A step with a repeat count of n - 1 goes before the error step: n = 3 gives repeat 2 and then
  // the error. For n = 1 that step is left out, which avoids a repeat of 0.
  std::string steps = n > 1 ? "{\"repeat\":" + std::to_string(n - 1) + "}," : "";
  return add_script("{\"api\":" + json_quote(api) + ",\"match\":{" + m + "},\"steps\":[" + steps +
                    "{\"errno\":" + std::to_string(err) + ",\"reason\":" + json_quote(reason) +
                    "}],\"prepend\":true}");
}

int64_t FakeSystem::fail_times(const std::string& api, int64_t err, const std::string& reason, int times) {
  // One error step with a repeat count covers all the failures, so the text does not grow with
  // times.
  return add_script("{\"api\":" + json_quote(api) + ",\"steps\":[{\"errno\":" + std::to_string(err) +
                    ",\"reason\":" + json_quote(reason) + ",\"repeat\":" + std::to_string(times) +
                    "}],\"prepend\":true}");
}

Json FakeSystem::model() { return Json::parse(control("GET", "/model")); }

void FakeSystem::dump_model(const std::string& file) {
  control("POST", "/model/dump", "{\"file\":" + json_quote(file) + "}");
}

std::vector<std::string> FakeSystem::model_problems() {
  Json answer = Json::parse(control("GET", "/model/check"));
  std::vector<std::string> out;
  // An answer without a problems member reads as the shared empty value, so the result is then an
  // empty list.
  for (const auto& p : answer["problems"].items) out.push_back(p.str);
  return out;
}

Json FakeSystem::set_model_settings(const std::string& settings_json) {
  // The member belongs to a temporary, and returning by value copies it before that temporary goes
  // away.
  return Json::parse(control("POST", "/model/settings", settings_json))["settings"];
}

FakeFilerOptions model_options(const std::string& mode, const std::map<std::string, std::string>& keys,
                               uint64_t seed) {
  FakeFilerOptions o;
  o.system.mode = mode;
  o.system.keys = keys;
  o.system.seed = seed;
  return o;
}

void FakeSystem::clear_scripts() { control("POST", "/scripts/clear"); }
void FakeSystem::configure(const std::string& config_json) { control("POST", "/config", config_json); }
void FakeSystem::reset() { control("POST", "/reset"); }
void FakeSystem::clear_log() { control("POST", "/log/clear"); }
std::string FakeSystem::scripts_json() { return control("GET", "/scripts"); }

std::vector<FakeRequest> FakeSystem::log_query(const std::string& query) {
  // The query goes into the request line as it is, so callers have to encode its values first.
  Json r = Json::parse(control("GET", "/log?" + query));
  std::vector<FakeRequest> out;
  if (const Json* entries = r.get("entries"))
    for (const auto& e : entries->items) out.push_back(to_request(e));
  return out;
}

std::vector<FakeRequest> FakeSystem::log(int64_t since, const std::string& api) {
  return log_query("since=" + std::to_string(since) + (api.empty() ? "" : "&api=" + url_encode(api)));
}

std::vector<FakeRequest> FakeSystem::requests(const std::string& api, int64_t since) {
  // The log holds other events besides requests, and those are dropped on this side. The records
  // can be moved because the vector from log is a temporary of this loop.
  std::vector<FakeRequest> out;
  for (auto& e : log(since, api))
    if (e.event == "request") out.push_back(std::move(e));
  return out;
}

std::vector<FakeRequest> FakeSystem::wait_requests(size_t count, const std::string& api, double timeout_s,
                                                  int64_t since) {
  // The child does the waiting while the control connection stays open, so timeout_s must stay
  // below the 180 s that control allows for an answer. Entries are not filtered by event, and the
  // size is not compared with count here, so the caller has to check it.
  return log_query("since=" + std::to_string(since) + "&min=" + std::to_string(count) +
                   "&timeout=" + std::to_string(timeout_s) + (api.empty() ? "" : "&api=" + url_encode(api)));
}

}  // namespace wbr_test
