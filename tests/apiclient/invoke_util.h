// Shared pieces of the invocation tests: owned results, handles pointed at
// the fake storage system, and a temporary log directory for the process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fakefiler.h"
#include "support/test_env.h"
#include "support/vq_ptr.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"

namespace invoke_test {

using wbr_test::Elem;

struct HandleClose {
  void operator()(VqServerInfo *s) const { vq_server_close(s); }
};
using Handle = std::unique_ptr<VqServerInfo, HandleClose>;

// Whatever the transports log goes to a directory of the test's own.
class LogDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<wbr_test::TempDir>();
    syslog_force_directory((dir_->path() + "/").c_str());
  }

 private:
  std::unique_ptr<wbr_test::TempDir> dir_;
};

// The compact text of a tree.
inline std::string encode(vq_elem *e) {
  char *text = vq_elem_encode(e, -1, "");
  std::string out = text != nullptr ? text : "";
  vq_free(text);
  return out;
}

inline std::string reason_of(vq_elem *results) {
  const char *r = vq_results_reason(results);
  return r != nullptr ? r : "";
}

// A plain HTTP handle for 127.0.0.1:port without credentials.
inline Handle loopback_handle(int port, int timeout = 0) {
  Handle s(vq_server_open("127.0.0.1", 1, 3));
  vq_server_set_port(s.get(), port);
  vq_server_set_timeout(s.get(), timeout);
  return s;
}

// A handle for the fake's plain HTTP port, with its credentials and a
// time-out of `timeout` seconds.
inline Handle http_handle(const wbr_test::FakeFiler &ff, int timeout = 20, int major = 1, int minor = 3) {
  Handle s(vq_server_open("127.0.0.1", major, minor));
  vq_server_set_admin_user(s.get(), ff.user().c_str(), ff.password().c_str());
  vq_server_set_port(s.get(), ff.http_port());
  vq_server_set_timeout(s.get(), timeout);
  return s;
}

// A handle for the fake's HTTPS port that verifies the peer against the
// test CA (host check on).  HTTPS is chosen before the time-out, which
// the handle requires.
inline Handle https_handle(const wbr_test::FakeFiler &ff, const std::string &ca = wbr_test::FakeFiler::ca_file(),
                           int timeout = 20) {
  Handle s(vq_server_open("127.0.0.1", 1, 3));
  vq_server_set_admin_user(s.get(), ff.user().c_str(), ff.password().c_str());
  vq_server_set_transport(s.get(), VQ_TRANSPORT_TYPE_HTTPS, nullptr, ff.https_port());
  vq_server_set_server_cert_verification(s.get(), 1);
  vq_server_set_ca_certs(s.get(), ca.c_str());
  vq_server_set_timeout(s.get(), timeout);
  return s;
}

// A handle for the fake's XTQ port.
inline Handle xtq_handle(const wbr_test::FakeFiler &ff, int timeout = 20) {
  Handle s(vq_server_open("127.0.0.1", 1, 3));
  vq_server_set_admin_user(s.get(), ff.user().c_str(), ff.password().c_str());
  vq_server_set_transport_type(s.get(), VQ_TRANSPORT_TYPE_XTQ, nullptr);
  vq_server_set_port(s.get(), ff.xtq_port());
  vq_server_set_timeout(s.get(), timeout);
  return s;
}

inline Elem invoke_api(VqServerInfo *s, const char *api) {
  Elem request(vq_elem_new(api));
  return Elem(vq_server_invoke_elem(s, request.get()));
}

}  // namespace invoke_test
