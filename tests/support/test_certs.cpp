/*
 * Builds a set of TLS test certificates by running a shell script of openssl commands in a
 * temporary directory, and drives openssl s_server as a child process. The certificates are made
 * on first use and shared by later callers. A server object starts its child in the constructor
 * and takes the port from the child's output, which is drained into one growing buffer that waits
 * search from the start.
 */
#include "support/test_certs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support/test_env.h"

namespace wbr_test {

namespace {

// Builds every file with one shell script; "set -e" stops at the first
// failing openssl call, whose message then ends up in `error`.
const char kScript[] = R"SH(set -e
cd "$1"
ec="-newkey ec -pkeyopt ec_paramgen_curve:P-256"
openssl req -x509 $ec -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=wbr test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf() {  # name subject san-or-empty ca ca-key [key options]
  name=$1 subj=$2 san=$3 ca=$4 cakey=$5; shift 5
  openssl req -new $ec "$@" -keyout "$name.key" -out "$name.csr" -subj "$subj"
  if [ -n "$san" ]; then printf 'subjectAltName=%s\n' "$san" > "$name.ext"; else : > "$name.ext"; fi
  printf 'basicConstraints=CA:FALSE\n' >> "$name.ext"
  openssl x509 -req -in "$name.csr" -CA "$ca" -CAkey "$cakey" -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.pem"
}
leaf server /CN=localhost "IP:127.0.0.1,DNS:localhost" ca.pem ca.key -nodes
leaf wrong /CN=wrong.example "DNS:wrong.example" ca.pem ca.key -nodes
leaf upper /CN=LOCALHOST "" ca.pem ca.key -nodes
leaf addr /CN=127.0.0.1 "" ca.pem ca.key -nodes
leaf addrsan /CN=127.0.0.1 "IP:127.0.0.2" ca.pem ca.key -nodes
leaf client "/CN=wbr test client" "" ca.pem ca.key -passout "pass:$2"
openssl req -x509 $ec -nodes -keyout self.key -out self.pem -days 2 -subj /CN=localhost \
  -addext subjectAltName=IP:127.0.0.1,DNS:localhost
openssl req -x509 $ec -nodes -keyout other_ca.key -out other_ca.pem -days 2 -subj "/CN=other CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf other /CN=localhost "IP:127.0.0.1,DNS:localhost" other_ca.pem other_ca.key -nodes
cat other.pem other_ca.pem > other_chain.pem
mkdir cadir
cp ca.pem cadir/
openssl rehash cadir
)SH";

// Makes s one shell word. A quote inside ends the quoted part, adds an escaped quote and reopens
// it, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) {
    if (ch == '\'')
      q += "'\\''";
    else
      q += ch;
  }
  return q + "'";
}

TestCerts* generate() {
  // Lives for the whole process; the directory goes at exit.
  static TempDir tmp;
  auto* c = new TestCerts;
  c->dir = tmp.path();
  c->client_pass = "client key pass phrase";
  write_file(tmp.file("gen.sh"), kScript);
  int status = 0;
  // run_command captures standard output only; 2>&1 is what brings openssl's messages into out.
  std::string out = run_command("sh " + quote(tmp.file("gen.sh")) + " " + quote(c->dir) + " " +
                                    quote(c->client_pass) + " 2>&1",
                                &status);
  // The paths below are filled in even after a failure, so error must be checked before the files
  // are used.
  if (status != 0) c->error = "certificate generation failed: " + out;
  auto f = [&](const char* name) { return tmp.file(name); };
  c->ca_cert = f("ca.pem");
  c->ca_key = f("ca.key");
  c->ca_dir = f("cadir");
  c->server_cert = f("server.pem");
  c->server_key = f("server.key");
  c->wrong_cert = f("wrong.pem");
  c->wrong_key = f("wrong.key");
  c->upper_cert = f("upper.pem");
  c->upper_key = f("upper.key");
  c->addr_cert = f("addr.pem");
  c->addr_key = f("addr.key");
  c->addrsan_cert = f("addrsan.pem");
  c->addrsan_key = f("addrsan.key");
  c->self_cert = f("self.pem");
  c->self_key = f("self.key");
  c->other_ca_cert = f("other_ca.pem");
  c->other_chain = f("other_chain.pem");
  c->other_key = f("other.key");
  c->client_cert = f("client.pem");
  c->client_key = f("client.key");
  return c;
}

// Monotonic, so deadlines hold when the wall clock is changed. 12 s and 345678901 ns give 12345.
long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

const TestCerts& test_certs() {
  // Never deleted, so the reference stays valid until the process ends, even during static
  // destruction.
  static TestCerts* certs = generate();
  return *certs;
}

SServer::SServer(const std::vector<std::string>& args) {
  // Standard input is a socket so that writes to a server that has gone
  // fail with EPIPE instead of raising SIGPIPE in the test.
  int in[2], out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0"};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer into argv, which must stay unchanged until execvp has run.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so they survive execvp while the
    // original descriptors close.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execvp("openssl", cargv.data());
    _exit(127);
  }
  close(in[0]);
  // If the parent kept this write end, out_ would never report a hang-up once the server is gone.
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  if (pid_ < 0) return;
  // output() reads until nothing is left, which would block on an ordinary descriptor.
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  if (!wait_for("ACCEPT ")) return;
  size_t at = output_.find("ACCEPT ");
  size_t colon = output_.find(':', at);
  if (colon != std::string::npos) port_ = std::atoi(output_.c_str() + colon + 1);
}

SServer::~SServer() {
  kill_now();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

const std::string& SServer::output(int wait_ms) {
  long long end = now_ms() + wait_ms;
  for (;;) {
    char buf[4096];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
    // With wait_ms 0 the loop ends here after one drain. Otherwise it keeps collecting until the
    // deadline, even when data has already arrived.
    long long left = end - now_ms();
    if (left <= 0 || out_ < 0) break;
    struct pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    // A hang-up without readable data means that the writers are gone and the pipe is empty.
    if (p.revents & POLLHUP && !(p.revents & POLLIN)) break;
  }
  return output_;
}

bool SServer::wait_for(const std::string& text, int max_ms) {
  long long end = now_ms() + max_ms;
  while (output_.find(text) == std::string::npos) {
    long long left = end - now_ms();
    if (left <= 0) return false;
    // output() uses up its whole wait while the server runs, so short slices let a match be
    // noticed within about 50 ms. A max_ms of 120 gives roughly 50, 50 and 20.
    output(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

void SServer::send_stdin(const std::string& data) {
  size_t off = 0;
  while (in_ >= 0 && off < data.size()) {
    ssize_t n = send(in_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

void SServer::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

void SServer::kill_now() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int st;
  // Reaping frees the process id for reuse, so pid_ is cleared next; later calls to signal() and
  // kill_now() then do nothing.
  waitpid(pid_, &st, 0);
  pid_ = -1;
}

}  // namespace wbr_test
