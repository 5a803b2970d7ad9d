// Starts the fake storage system (tests/fakefiler/fakefiler.py) for a test:
// a separate python3 process that serves the XML management API over HTTP,
// HTTPS and XTQ on 127.0.0.1, scripted through its control port. See
// tests/fakefiler/README.md for the fixtures, scripts and the request log.
//
//   wbr_test::FakeFiler ff;                       // waits for its ports
//   ff.fail_times("system-get-version", 13114, "busy", 2);
//   ... point a server handle at 127.0.0.1:ff.http_port(), user ff.user() ...
//   auto reqs = ff.requests("system-get-version");
//
// One process can serve several storage systems (more_systems), each on
// ports of its own with its own scripts and log: ff.system(1). FakeFiler
// itself is the first one.
//
// In model mode a system answers from a generated model of a whole 7-mode
// or cluster-mode storage system, and model() hands its dump (JSON, the
// objects with the reply element names as fields) for comparing records:
//
//   wbr_test::FakeFiler ff(wbr_test::model_options("cluster", {{"volumes", "100"}}));
//   wbr_test::Json dump = ff.model();
//   const wbr_test::Json* v = dump["volumes"].find("name", "vol1");
//
// The destructor kills the fake's process group. Failures to start or to
// reach the control port throw std::runtime_error (a test failure in gtest).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wbr_test {

// One storage system of the fake's process.
struct FakeSystemOptions {
  std::string name;  // "" gives filer1, filer2, ... by position
  std::string mode;  // "" fixtures only; "7" or "cluster": answers from a model
  uint64_t seed = 1;
  // Scale and behaviour keys of the model ("volumes" -> "10000"); the
  // README lists them. Values hold no ',' or '='.
  std::map<std::string, std::string> keys;
};

struct FakeFilerOptions {
  // Basic (HTTP) and XTQ credentials the fake accepts; an empty user turns
  // the check off.
  std::string user = "admin";
  std::string password = "secret";
  // Fixture directories searched first, in order; then the fake's own
  // tests/fakefiler/fixtures unless default_fixtures is false. In model
  // mode these come before the model and the fake's own are not used.
  std::vector<std::string> fixture_dirs;
  bool default_fixtures = true;
  // Keep HTTP connections open between requests (HTTP/1.1 persistence).
  bool keep_alive = true;
  // Client certificates on the HTTPS port: "" (not asked), "optional" or
  // "require"; verified against the test CA.
  std::string verify_client;
  // Server certificate of the HTTPS port, by name in the certificate
  // directory ("server", "wrongname", "selfsigned") or as a path.
  std::string server_cert = "server";
  // JSON scenario (config and scripts) loaded at start-up, or "".
  std::string scenario_file;
  // Also write the request log as JSON lines to this file, or "".
  std::string log_file;
  // Storage systems served besides the first one.
  std::vector<FakeSystemOptions> more_systems;
  FakeSystemOptions system;  // the first one
  // Write the model as JSON here at start-up (the first system's; with
  // several systems {"systems": [...]}), or "".
  std::string dump_model_file;
  std::vector<std::string> extra_args;
};

// Options of a fake in model mode, its first system of the given mode.
FakeFilerOptions model_options(const std::string& mode, const std::map<std::string, std::string>& keys = {},
                               uint64_t seed = 1);

// One entry of the fake's request log (event "request" for an API request;
// "bad-request", "tls-error" and "connect-fault" for the others).
struct FakeRequest {
  int64_t seq = 0;           // order in which the fake decided the replies
  double time = 0;           // wall clock, seconds
  std::string event;
  std::string transport;     // "http", "https", "xtq"
  int64_t conn = 0;          // connection id (same id: same connection)
  int64_t conn_request = 0;  // index of the request on its connection
  std::string method, path;  // HTTP only
  std::string dtd;           // system id of the request's DOCTYPE
  std::string api;           // name of the API element
  std::map<std::string, std::string> root;  // attributes of the envelope root
  std::map<std::string, std::string> args;  // leaf children: name -> text
  std::vector<std::pair<std::string, std::string>> headers;  // Authorization masked
  std::string user, auth;    // auth: "ok", "bad", "none" (not checked)
  std::string peer_cert;     // CN of the client certificate, if one was shown
  int status = 0;            // HTTP or XTQ status sent (0: none sent)
  std::string result;        // "passed" / "failed" of the results sent
  int64_t err = 0;           // errno of a failed results
  std::string reason, next_tag, fixture;
  int64_t records = -1;      // records in a paged reply, -1 when not paged
  int64_t script = 0;        // id of the script whose step answered, 0 none
  std::vector<std::string> faults;
  std::string body;          // the request body as received
  std::string error;         // why a request was refused
  std::string json;          // the whole entry
  std::string arg(const std::string& name) const {
    auto it = args.find(name);
    return it == args.end() ? std::string() : it->second;
  }
};

// A JSON value as the fake answers it. Numbers keep their text, so 64-bit
// values read back exactly. Lookups that miss give a Null value.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  std::string str;  // String: the text; Number: the number as written
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  std::string text;  // the value's source text

  static Json parse(const std::string& text);  // throws std::runtime_error
  const Json* get(const std::string& key) const;
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t i) const;
  size_t size() const { return kind == Array ? items.size() : members.size(); }
  bool is_null() const { return kind == Null; }
  // String or Number text, "true"/"false", "" for the rest.
  std::string as_string() const;
  int64_t as_int(int64_t dflt = 0) const;
  uint64_t as_uint(uint64_t dflt = 0) const;
  bool as_bool(bool dflt = false) const;
  // In an array of objects: the first whose member `key` reads `value`.
  const Json* find(const std::string& key, const std::string& value) const;
};

// A JSON string literal of s (quotes included), for composing scripts.
std::string json_quote(const std::string& s);

// The request document of one API element, as the client sends it over HTTP
// to a filer (filer DTD, version 1.3, the API namespace).
std::string fake_envelope(const std::string& api_xml);

// One exchange over a plain socket to 127.0.0.1:port: sends `request` as it
// is, reads the header block, then the Content-Length bytes (to the end of
// the stream without one). status 0: no reply.
struct RawReply {
  int status = 0;
  std::string head, body;
};
RawReply raw_exchange(int port, const std::string& request, int timeout_s = 30);

// One storage system of a running fake: its ports and its control calls.
class FakeSystem {
 public:
  const std::string& name() const { return name_; }
  const std::string& mode() const { return mode_; }  // "", "7" or "cluster"
  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  int xtq_port() const { return xtq_port_; }
  int control_port() const { return control_port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

  // POSTs fake_envelope(api_xml) to the filer path of the HTTP port with
  // Basic authorization of `user` and `password` (none when user is empty).
  RawReply post(const std::string& api_xml, const std::string& user, const std::string& password) const;
  RawReply post(const std::string& api_xml) const { return post(api_xml, user(), password()); }

  // Control calls. add_script takes one script object in JSON (see the
  // README) and returns its id.
  int64_t add_script(const std::string& script_json);
  // Answers api (with children matching `match`, "" for any) with the given
  // results (or quoril) XML from now on.
  int64_t set_reply(const std::string& api, const std::string& xml,
                    const std::map<std::string, std::string>& match = {});
  // The next `times` calls of api fail with err and reason; later calls
  // get their normal reply.
  int64_t fail_times(const std::string& api, int64_t err, const std::string& reason,
                     int times = 1);
  // Only the n-th call (1-based, from now on) of api whose children match
  // `match` fails with err and reason.
  int64_t fail_nth(const std::string& api, int n, int64_t err, const std::string& reason,
                   const std::map<std::string, std::string>& match = {});
  void clear_scripts();
  void configure(const std::string& config_json);  // POST /config
  void reset();                                    // scripts, state, log, config
  void clear_log();
  std::string scripts_json();

  // The request log (all events) after `since` (a seq), optionally only one
  // API's entries; requests() keeps the API requests only. wait_requests
  // waits (bounded by timeout_s) until at least `count` log entries (of that
  // API when given) follow `since`, and returns them; fewer when the time
  // ran out.
  std::vector<FakeRequest> log(int64_t since = 0, const std::string& api = "");
  std::vector<FakeRequest> requests(const std::string& api = "", int64_t since = 0);
  std::vector<FakeRequest> wait_requests(size_t count, const std::string& api = "",
                                         double timeout_s = 30, int64_t since = 0);

  // The model (model mode only): its dump as it stands now; the same
  // written to a file; what does not hold of it (empty when whole); its
  // behaviour settings changed ({"job_state": "failure"}), all of them
  // returned.
  Json model();
  void dump_model(const std::string& file);
  std::vector<std::string> model_problems();
  Json set_model_settings(const std::string& settings_json);

  // One raw control exchange: returns the response body; throws unless 200.
  std::string control(const std::string& method, const std::string& path,
                      const std::string& body = "");

 protected:
  FakeSystem() = default;
  void set_ports(const Json& ports);
  std::vector<FakeRequest> log_query(const std::string& query);

  std::string name_, mode_, user_, password_;
  int http_port_ = 0, https_port_ = 0, xtq_port_ = 0, control_port_ = 0;

  friend class FakeFiler;
};

// The fake's process, and its first storage system.
class FakeFiler : public FakeSystem {
 public:
  explicit FakeFiler(const FakeFilerOptions& options = FakeFilerOptions());
  ~FakeFiler();
  FakeFiler(const FakeFiler&) = delete;
  FakeFiler& operator=(const FakeFiler&) = delete;

  pid_t pid() const { return pid_; }
  // Every storage system of the process; system(0) is this object.
  size_t system_count() const { return 1 + more_.size(); }
  FakeSystem& system(size_t i);

  // Test certificates, made once per test process with openssl: ca, server
  // (127.0.0.1 and localhost), wrongname, selfsigned, client (encrypted key).
  static const std::string& cert_dir();
  static std::string cert_file(const std::string& name);  // NAME.pem
  static std::string key_file(const std::string& name);   // NAME.key
  static std::string ca_file() { return cert_file("ca"); }
  static const char* client_key_pass() { return "fakefiler-pass"; }

 private:
  void start();
  void stop();

  FakeFilerOptions options_;
  std::vector<FakeSystem> more_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
};

}  // namespace wbr_test
