// The HTTP and HTTPS transports end to end against the fake storage
// system: a request envelope posted to the servlet path as the invocation
// layer does it, its credentials checked by the fake, and the fake's
// scripted faults each giving the transport's result.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "support/fakefiler.h"
#include "wbembrismi/http.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/vq_server.h"

namespace {

using wbr_test::FakeFiler;

// Posts one fixed request envelope to a fake storage system and checks both ends: what the client
// got back and what the fake recorded. post() carries an exchange from open to close and returns
// its results in a Reply, which the tests then judge. One fake serves the whole suite and is reset
// before each test, and again before each scripted fault; the tests lean on this when they expect
// exactly one recorded request.
const char kEnvelope[] =
    "<?xml version='1.0' encoding='utf-8' ?>\n"
    "<!DOCTYPE quoril SYSTEM 'file:/etc/quoril_filer.dtd'>\n"
    "<quoril version=\"1.3\" xmlns=\"http://www.quoril.com/filer/admin\"><system-get-version/></quoril>";

// snprintf cuts a longer result at 255 characters instead of running past the buffer.
std::string filer_url(int port) {
  char url[256];
  snprintf(url, sizeof url, VQ_URL_FORMAT_FILER, "127.0.0.1", port);
  return url;
}

// The fake is held in a static pointer because it is made once for the suite and the static post()
// has to reach it without a fixture object.
class TransportFake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new FakeFiler(); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override { ff_->reset(); }

  struct Reply {
    // 0 means opened. After any other value post() returns at once, so status stays 0 and the body
    // stays empty.
    int open = -1;
    int status = 0;
    int saved_errno = 0;
    std::string content_length;  // "" when absent
    std::string body;
    std::string cert_error;
  };

  // Opens (as the invocation layer: the bracketed URL, TLS by type), posts
  // the envelope with the credentials and reads the body.
  static Reply post(const std::string &password, int type = SHTTPC_TYPE_PLAIN, cert_info *cert = nullptr,
                    int timeout = 10) {
    Reply r;
    int port = type == SHTTPC_TYPE_TLS ? ff_->https_port() : ff_->http_port();
    std::string url = filer_url(port);
    shttpc *conn = nullptr;
    http_auth auth{nullptr, nullptr};
    r.open = http_open_url_socket_reserved_ex_wt_wcert(url.c_str(), &conn, &auth, 0, type, timeout, cert);
    // Copied, so the Reply keeps the text after the caller has freed cert->error.
    if (cert != nullptr && cert->error != nullptr) r.cert_error = cert->error;
    if (r.open != 0) return r;
    auth.user = strdup(ff_->user().c_str());
    auth.password = strdup(password.c_str());
    stab *headers = nullptr;
    // The size less one leaves the terminator out of the body; the fake must record exactly the
    // envelope's text.
    r.status = http_post_request(conn, url.c_str(), &auth, kEnvelope, sizeof kEnvelope - 1, &headers);
    // Taken at once, because the calls below may change errno.
    r.saved_errno = errno;
    free(auth.user);
    free(auth.password);
    if (r.status == 200) {
      const char *cl = stab_get_def(headers, "Content-Length", nullptr);
      if (cl != nullptr) r.content_length = cl;
      // -1 stands for an unknown length: the loop below then reads until the connection ends or
      // fails. With a length of 300 it stops once 300 bytes are in, without asking for more. A
      // body cut short also ends the loop, so the result can be smaller than announced.
      long want = cl != nullptr ? strtol(cl, nullptr, 10) : -1;
      char buf[4096];
      while (want < 0 || static_cast<long>(r.body.size()) < want) {
        int n = shttpc_read(conn, buf, sizeof buf);
        if (n <= 0) break;
        r.body.append(buf, static_cast<size_t>(n));
      }
      stab_delete(headers);
    }
    http_close(conn);
    return r;
  }

  static FakeFiler *ff_;
};

FakeFiler *TransportFake::ff_ = nullptr;

TEST_F(TransportFake, HttpPostIsAcceptedAndAnswered) {
  Reply r = post(ff_->password());
  ASSERT_EQ(r.open, 0);
  EXPECT_EQ(r.status, 200);
  // Equal sizes show that the body was neither cut short nor followed by extra bytes.
  EXPECT_EQ(r.content_length, std::to_string(r.body.size()));
  EXPECT_NE(r.body.find("<results status=\"passed\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("BRISM Release 7.3.6"), std::string::npos) << r.body;
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].transport, "http");
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/servlets/quoril.servlets.admin.XMLrequest_filer");
  EXPECT_EQ(reqs[0].dtd, "file:/etc/quoril_filer.dtd");
  EXPECT_EQ(reqs[0].auth, "ok");
  EXPECT_EQ(reqs[0].user, ff_->user());
  EXPECT_EQ(reqs[0].body, kEnvelope);
}

// The refusal is an ordinary reply: the open succeeds, the status comes through as 401 and post()
// reads no body for it.
TEST_F(TransportFake, WrongPasswordIs401) {
  Reply r = post("not-the-password");
  EXPECT_EQ(r.status, 401);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].auth, "bad");
}

TEST_F(TransportFake, HttpsWithVerifiedPeer) {
  cert_info cert{};
  cert.verify_server_cert = 1;
  cert.verify_hostname = 1;
  cert.host = "127.0.0.1";
  // ca_file is a plain pointer into this string, so the string has to live until post() has
  // returned.
  std::string ca = FakeFiler::ca_file();
  cert.ca_file = ca.data();
  Reply r = post(ff_->password(), SHTTPC_TYPE_TLS, &cert);
  ASSERT_EQ(r.open, 0) << r.cert_error;
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<results status=\"passed\""), std::string::npos);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].transport, "https");
  EXPECT_EQ(reqs[0].auth, "ok");

  // A CA that did not sign the fake's certificate: the open fails, with the
  // TLS layer's text for the caller, and leaves no connection.
  cert_info untrusted{};
  untrusted.verify_server_cert = 1;
  untrusted.verify_hostname = 1;
  untrusted.host = "127.0.0.1";
  std::string other = FakeFiler::cert_file("selfsigned");
  untrusted.ca_file = other.data();
  r = post(ff_->password(), SHTTPC_TYPE_TLS, &untrusted);
  EXPECT_LT(r.open, 0);
  EXPECT_FALSE(r.cert_error.empty());
  free(untrusted.error);
}

TEST_F(TransportFake, ScriptedFaultsGiveTheTransportResult) {
  // Each row holds one script step and what the client must report for it. A status of 500 need
  // not come from the peer: the rows where the fake closes or stays silent expect it too, and
  // ETIMEDOUT marks the silent one. A reply that breaks off in the body still counts as 200, since
  // its status had already arrived.
  struct {
    const char *name;
    const char *step;
    int status;
    int saved_errno;  // 0: not checked
    bool has_length;
  } table[] = {
      {"http 500", R"({"http_status": 500})", 500, 0, true},
      {"http 503", R"({"http_status": 503})", 503, 0, true},
      {"closed without reply", R"({"close": true})", 500, 0, false},
      {"silent until the time-out", R"({"silence": true})", 500, ETIMEDOUT, false},
      {"garbage reply", R"({"garbage": true})", 0, 0, false},
      {"no Content-Length", R"({"no_content_length": true})", 200, 0, false},
      {"closed mid-body", R"({"close_mid": true})", 200, 0, true},
  };
  for (auto &row : table) {
    ff_->reset();
    // The first row's script reads {"api": "system-get-version", "steps": [{"http_status": 500}]}.
    ff_->add_script(std::string(R"({"api": "system-get-version", "steps": [)") + row.step + "]}");
    // A time-out of 2 instead of the default 10 keeps the silent row short.
    Reply r = post(ff_->password(), SHTTPC_TYPE_PLAIN, nullptr, 2);
    ASSERT_EQ(r.open, 0) << row.name;
    EXPECT_EQ(r.status, row.status) << row.name;
    if (row.saved_errno != 0) {
      EXPECT_EQ(r.saved_errno, row.saved_errno) << row.name;
    }
    // post() looks at the headers only for a 200, so has_length is compared only in those rows.
    if (r.status == 200) {
      EXPECT_EQ(!r.content_length.empty(), row.has_length) << row.name;
    }
  }
}

}  // namespace
