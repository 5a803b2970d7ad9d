// Test certificates made with the openssl command, and `openssl s_server`
// on 127.0.0.1 as an independent TLS peer.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace wbr_test {

// One set of PEM files, generated once per process in a temporary
// directory (removed at exit). Keys are P-256 EC keys; certificates are
// valid for two days.
struct TestCerts {
  std::string dir;
  std::string ca_cert, ca_key;          // the trusted test CA
  std::string ca_dir;                   // hashed directory holding ca_cert
  std::string server_cert, server_key;  // CN=localhost, SAN IP:127.0.0.1 and DNS:localhost
  std::string wrong_cert, wrong_key;    // CN=wrong.example, SAN DNS:wrong.example
  std::string upper_cert, upper_key;    // CN=LOCALHOST, no subjectAltName
  std::string addr_cert, addr_key;      // CN=127.0.0.1, no subjectAltName
  std::string addrsan_cert, addrsan_key;  // CN=127.0.0.1, SAN IP:127.0.0.2
  std::string self_cert, self_key;      // self-signed, names as server_cert
  std::string other_ca_cert;            // an untrusted root
  std::string other_chain;              // other CA's leaf (CN=localhost) followed by that root
  std::string other_key;                // key of the other CA's leaf
  std::string client_cert, client_key;  // client certificate from the test CA
  std::string client_pass;              // pass phrase of the encrypted client_key
  std::string error;                    // why generation failed; empty when it worked
};

// The process's test certificates (generated on the first call).
const TestCerts& test_certs();

// `openssl s_server -accept 127.0.0.1:0` with the given further arguments;
// the chosen port is read from its "ACCEPT" line. Its standard input is a
// pipe (s_server sends what is written there), its standard output and
// error go to a pipe read by output(). Killed and reaped on destruction.
class SServer {
 public:
  explicit SServer(const std::vector<std::string>& args);
  ~SServer();
  SServer(const SServer&) = delete;
  SServer& operator=(const SServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // What s_server printed so far (waits up to wait_ms for more to arrive).
  const std::string& output(int wait_ms = 0);
  // Waits (bounded) until the output holds `text`.
  bool wait_for(const std::string& text, int max_ms = 10000);
  void send_stdin(const std::string& data);
  void signal(int sig);
  // Kills the server at once (SIGKILL) and reaps it.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int port_ = 0;
  std::string output_;
};

}  // namespace wbr_test
