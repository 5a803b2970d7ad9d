// Server handles: defaults, the setter rules, refusal texts on standard
// error, certificate options and the kept connection.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/script_peer.h"
#include "vq_server_internal.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/vq_server.h"

namespace {

using wbr_test::CaptureFd;

// Opens server handles, changes them through the setters and reads the outcome from the getters
// and straight from the VqServerInfo fields. Handle closes what it opened at the end of its scope,
// so tests can leave early. Many setters act on one another: transport type, style, port, host
// lookup, time-out and certificate options are checked in combination and in different orders.
// Refused calls are checked for the values they leave behind, and for errno or the text on
// standard error, which CaptureFd collects. The last test stores a live loopback connection in the
// handle to see which changes drop it.
struct Handle {
  explicit Handle(const char *host = "10.0.0.5", int major = 1, int minor = 3)
      : s(vq_server_open(host, major, minor)) {}
  ~Handle() {
    // A refused open leaves s null, and closing a null handle would set errno to EINVAL.
    if (s != nullptr) vq_server_close(s);
  }
  VqServerInfo *operator->() const { return s; }
  // Lets a Handle be passed directly to the C functions. Tests that expect a refused open look at
  // s.s.
  operator VqServerInfo *() const { return s; }
  VqServerInfo *s;
};

// Put into errno before calls that must leave it alone. Starting from 0 would not show a call that
// clears errno.
constexpr int kSentinel = 12345;

TEST(VqServer, OpenSetsTheDefaults) {
  const char host[] = "filer-1.example.com";
  Handle s(host, 1, 3);
  ASSERT_NE(s.s, nullptr);
  EXPECT_STREQ(s->host, host);
  EXPECT_NE(s->host, host);  // a private copy
  EXPECT_EQ(s->host_lookup, 1);
  EXPECT_EQ(s->major_version, 1);
  EXPECT_EQ(s->minor_version, 3);
  EXPECT_EQ(vq_server_get_style(s), VQ_STYLE_LOGIN_PASSWORD);
  EXPECT_EQ(vq_server_get_debugstyle(s), 0);
  EXPECT_EQ(s->admin_user, nullptr);
  EXPECT_EQ(s->password, nullptr);
  EXPECT_STREQ(s->url_format, "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest_filer");
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_HTTP);
  EXPECT_EQ(s->transport_options, nullptr);
  EXPECT_EQ(vq_server_get_port(s), 80);
  // An unset prefix is an empty string, while the other unset texts here are null.
  EXPECT_STREQ(s->ns_prefix, "");
  EXPECT_EQ(s->server_type, VQ_SERVER_TYPE_FILER);
  EXPECT_EQ(vq_server_get_timeout(s), 0);
  EXPECT_EQ(s->sock, nullptr);
  EXPECT_EQ(vq_server_get_vserver(s), nullptr);
  EXPECT_EQ(vq_server_get_raw_xml_output(s), nullptr);
  EXPECT_EQ(s->caller_app_name, nullptr);
  EXPECT_EQ(s->caller_intent, nullptr);
  EXPECT_EQ(vq_server_get_originator_id(s), nullptr);
  EXPECT_EQ(s->keep_alive, 0);
  EXPECT_EQ(s->last_use, 0u);
  EXPECT_EQ(s->cert, nullptr);
}

TEST(VqServer, HostsThatWouldBreakTheUrlOrHeaderAreRefused) {
  for (const char *bad : {"a/b", "u@h", "10.0.0.9]:8080/x", "[::1]", "h h", "h\tx", "h\r\nX-Evil: 1", "h\n"}) {
    errno = 0;
    EXPECT_EQ(vq_server_open(bad, 1, 3), nullptr) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  errno = 0;
  EXPECT_EQ(vq_server_open(nullptr, 1, 3), nullptr);
  EXPECT_EQ(errno, EINVAL);
  for (const char *good : {"::1", "fe80::1", "10.0.0.5", "filer-1.example.com"}) {
    Handle s(good);
    EXPECT_NE(s.s, nullptr) << good;
  }
}

TEST(VqServer, NullHandleIsRefusedEverywhere) {
  errno = 0;
  EXPECT_EQ(vq_server_close(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  vq_server_set_style(nullptr, 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  vq_server_set_debugstyle(nullptr, 0);
  EXPECT_EQ(errno, EINVAL);
  // The calls run while this array is being built, and the loop below compares only their results,
  // all 0. For the getters that 0 may also be a valid value, such as a time-out that is not set.
  struct {
    const char *name;
    int result;
  } cases[] = {
      {"timeout", vq_server_get_timeout(nullptr)},
      {"port", vq_server_get_port(nullptr)},
      {"set port", vq_server_set_port(nullptr, 80)},
      {"set timeout", vq_server_set_timeout(nullptr, 1)},
      {"host lookup", vq_server_get_host_lookup(nullptr)},
      {"set host lookup", vq_server_set_host_lookup(nullptr, 1)},
      {"server type", vq_server_set_server_type(nullptr, 0)},
      {"transport", vq_server_set_transport_type(nullptr, 0, nullptr)},
      {"admin", vq_server_set_admin_user(nullptr, "u", "p")},
      {"app name", vq_server_set_caller_app_name(nullptr, "a")},
      {"verification", vq_server_is_server_cert_verification_enabled(nullptr)},
  };
  for (auto &c : cases) EXPECT_EQ(c.result, 0) << c.name;
  errno = 0;
  EXPECT_EQ(vq_server_get_raw_xml_output(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // These two getters return null for a null handle without touching errno, unlike the raw XML
  // getter above.
  errno = kSentinel;
  EXPECT_EQ(vq_server_get_vserver(nullptr), nullptr);
  EXPECT_EQ(vq_server_get_originator_id(nullptr), nullptr);
  EXPECT_EQ(errno, kSentinel);
}

#ifndef NDEBUG
TEST(VqServerDeathTest, GettersAssertAHandle) {
  // The pattern is a regular expression, hence the escaped parentheses and star. It matches the
  // asserted expression as printed, with the null pointer spelled ((void *)0). With NDEBUG defined
  // assert does nothing, so the test is left out.
  EXPECT_DEATH(vq_server_get_style(nullptr), "s != \\(\\(void \\*\\)0\\)");
  EXPECT_DEATH(vq_server_get_debugstyle(nullptr), "s != \\(\\(void \\*\\)0\\)");
  EXPECT_DEATH(vq_server_get_transport_type(nullptr), "s != \\(\\(void \\*\\)0\\)");
}
#endif

TEST(VqServer, HttpsIsRefusedWhileATimeoutIsSet) {
  {
    // The order matters: HTTPS first and the time-out second is accepted and both are kept. The
    // other order, below, is refused, because the conflict is checked when the type is set.
    Handle s;
    EXPECT_EQ(vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTPS, nullptr), 1);
    EXPECT_EQ(vq_server_set_timeout(s, 60), 1);
    EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_HTTPS);
    EXPECT_EQ(vq_server_get_timeout(s), 60);
  }
  Handle s;
  EXPECT_EQ(vq_server_set_timeout(s, 60), 1);
  errno = 0;
  EXPECT_EQ(vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTPS, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_HTTP);
  // The time-out blocks only the change to HTTPS; setting plain HTTP still works.
  EXPECT_EQ(vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTP, nullptr), 1);
  errno = 0;
  // The refused -1 must not replace the 60 set earlier.
  EXPECT_EQ(vq_server_set_timeout(s, -1), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vq_server_get_timeout(s), 60);
}

TEST(VqServer, XtqTransportSetsPortStyleAndLookup) {
  for (int type : {VQ_TRANSPORT_TYPE_XTQ, VQ_TRANSPORT_TYPE_XTQ_S}) {
    Handle s;
    errno = kSentinel;
    EXPECT_EQ(vq_server_set_host_lookup(s, 1), 0);  // style 0: refused quietly
    EXPECT_EQ(errno, kSentinel);
    EXPECT_EQ(vq_server_get_host_lookup(s), 1);
    // Choosing an XTQ type also sets the port to 0, changes the style and clears host lookup,
    // which was 1 from open. Only then does the lookup setter work, so a caller who wants lookup
    // must set it after the type.
    ASSERT_EQ(vq_server_set_transport_type(s, type, nullptr), 1);
    EXPECT_EQ(vq_server_get_port(s), 0);
    EXPECT_EQ(vq_server_get_style(s), VQ_STYLE_XTQ);
    EXPECT_EQ(vq_server_get_host_lookup(s), 0);
    EXPECT_EQ(vq_server_get_transport_type(s), type);
    EXPECT_EQ(vq_server_set_host_lookup(s, 1), 1);
    EXPECT_EQ(vq_server_get_host_lookup(s), 1);
  }
  Handle s;
  // The link works in the other direction too: choosing the XTQ style selects the XTQ transport
  // and port 0.
  vq_server_set_style(s, VQ_STYLE_XTQ);
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_XTQ);
  EXPECT_EQ(vq_server_get_port(s), 0);
  errno = 0;
  EXPECT_EQ(vq_server_set_transport_type(s, 4, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_XTQ);
}

TEST(VqServer, TransportOptionsAreCopied) {
  Handle s;
  int32_t words[2] = {7, -9};
  ASSERT_EQ(vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTP, words), 1);
  ASSERT_NE(s->transport_options, nullptr);
  // Exactly two words are read from the caller's array and kept in separate storage, so the array
  // need not outlive the call.
  EXPECT_NE(s->transport_options, words);
  EXPECT_EQ(s->transport_options[0], 7);
  EXPECT_EQ(s->transport_options[1], -9);
  // A null pointer drops the earlier copy even though the type does not change.
  ASSERT_EQ(vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTP, nullptr), 1);
  EXPECT_EQ(s->transport_options, nullptr);
}

TEST(VqServer, SetTransportNeedsHttpTypeAndPort) {
  Handle s;
  struct {
    // Types 2 and 3 are refused here even with a valid port, although the type setter alone
    // accepts them. The other rows have a port outside 1 to 65535 or an unknown type. In each case
    // both the port and the type must stay as they were.
    int type, port;
  } refused[] = {{2, 8080}, {3, 8080}, {0, 0}, {1, 65536}, {-1, 80}};
  for (auto &c : refused) {
    errno = 0;
    EXPECT_EQ(vq_server_set_transport(s, c.type, nullptr, c.port), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(vq_server_get_port(s), 80);
    EXPECT_EQ(vq_server_get_transport_type(s), 0);
  }
  EXPECT_EQ(vq_server_set_transport(s, VQ_TRANSPORT_TYPE_HTTPS, nullptr, 8443), 1);
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_HTTPS);
  EXPECT_EQ(vq_server_get_port(s), 8443);
  // The type step can fail too: HTTPS with a time-out.
  Handle t;
  vq_server_set_timeout(t, 5);
  // Port 8443 is valid, so only the type step fails. The port must still be 80 afterwards, so it
  // may not be stored before the type has been accepted.
  EXPECT_EQ(vq_server_set_transport(t, VQ_TRANSPORT_TYPE_HTTPS, nullptr, 8443), 0);
  EXPECT_EQ(vq_server_get_port(t), 80);
  for (int port : {0, -5, 65536}) {
    errno = 0;
    EXPECT_EQ(vq_server_set_port(t, port), 0);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(vq_server_set_port(t, 65535), 1);
  EXPECT_EQ(vq_server_get_port(t), 65535);
}

TEST(VqServer, ServerTypeSelectsUrlFormatAndDtd) {
  // Types 0 and 4 share a URL, as do 2 and 3; only the DTD tells them apart.
  struct {
    int type;
    const char *url, *dtd;
  } table[] = {
      {0, "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest_filer", "file:/etc/quoril_filer.dtd"},
      {1, "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest", "file:/etc/quoril.dtd"},
      {2, "http://[%s]:%d/apis/XMLrequest", "file:/etc/quoril_agent.dtd"},
      {3, "http://[%s]:%d/apis/XMLrequest", "file:/etc/quoril_pmx.dtd"},
      {4, "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest_filer", "file:/etc/quoril_cluster.dtd"},
  };
  Handle s;
  for (auto &row : table) {
    ASSERT_EQ(vq_server_set_server_type(s, row.type), 1);
    EXPECT_EQ(s->server_type, row.type);
    EXPECT_STREQ(s->url_format, row.url);
    EXPECT_STREQ(wbr::vq::server_dtd(row.type), row.dtd);
  }
  errno = 0;
  // The handle still has type 4 from the last row, and a refused type must change neither the
  // number nor the URL format.
  EXPECT_EQ(vq_server_set_server_type(s, 7), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(s->server_type, 4);
  EXPECT_STREQ(s->url_format, table[4].url);
  EXPECT_EQ(wbr::vq::server_dtd(5), nullptr);
}

TEST(VqServer, AdminUserKeepsCopiesAndEmptyMeansNone) {
  Handle s;
  ASSERT_EQ(vq_server_set_admin_user(s, "root", "secret"), 1);
  EXPECT_STREQ(s->admin_user, "root");
  EXPECT_STREQ(s->password, "secret");
  // Empty strings clear the credentials to null, so an empty user name is never stored as such.
  ASSERT_EQ(vq_server_set_admin_user(s, "", ""), 1);
  EXPECT_EQ(s->admin_user, nullptr);
  EXPECT_EQ(s->password, nullptr);
  vq_server_set_admin_user(s, "root", "secret");
  errno = 0;
  // A null password refuses the whole call: the new user name is not stored without one.
  EXPECT_EQ(vq_server_set_admin_user(s, "other", nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_STREQ(s->admin_user, "root");
  EXPECT_EQ(vq_server_namespace(s, "na"), 1);
  EXPECT_STREQ(s->ns_prefix, "na");
  // Here an empty string stays an empty string, unlike the credentials above. Null is refused.
  EXPECT_EQ(vq_server_namespace(s, ""), 1);
  EXPECT_STREQ(s->ns_prefix, "");
  errno = 0;
  EXPECT_EQ(vq_server_namespace(s, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqServer, VunitAndVserverNeedTheirApiVersion) {
  struct {
    int major, minor;
    // Versions compare by major and then minor number, not as text or decimals: 1.15 is above 1.7,
    // and 2.0 allows both although its minor number is 0.
    bool vunit, vserver;
  } table[] = {{1, 3, false, false}, {1, 7, true, false}, {1, 15, true, true}, {2, 0, true, true}};
  for (auto &row : table) {
    Handle s("10.0.0.5", row.major, row.minor);
    CaptureFd err(2);
    errno = kSentinel;
    int vunit = vq_server_set_vunit(s, "vu1");
    int vserver = vq_server_set_vserver(s, "vs1");
    // Copied before finish() and the checks, which may change errno themselves. A version that is
    // too low is reported only on standard error, and errno keeps the sentinel.
    int saved = errno;
    std::string text = err.finish();
    EXPECT_EQ(saved, kSentinel);
    EXPECT_EQ(vunit, row.vunit ? 1 : 0);
    EXPECT_EQ(vserver, row.vserver ? 1 : 0);
    std::string expected;
    if (!row.vunit) expected += "Error: BRISMI version must be at least 1.7 to send API to a vunit\n";
    if (!row.vserver) expected += "Error: BRISMI version must be at least 1.15 to send API to a vserver\n";
    EXPECT_EQ(text, expected) << row.major << "." << row.minor;
    // Both setters write the same slot, so the last accepted call wins. With 1.7 the vserver call
    // is refused and "vu1" stays; with 1.15 "vs1" replaces it.
    const char *want = row.vserver ? "vs1" : row.vunit ? "vu1" : nullptr;
    if (want == nullptr)
      EXPECT_EQ(vq_server_get_vserver(s), nullptr);
    else
      EXPECT_STREQ(vq_server_get_vserver(s), want);
  }
  // Version 2.0 passes the version check, so the null name is the only cause of the refusal.
  Handle s("10.0.0.5", 2, 0);
  errno = 0;
  EXPECT_EQ(vq_server_set_vunit(s, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqServer, EnvelopeExtras) {
  Handle s;
  EXPECT_EQ(vq_server_set_originator_id(s, "orig"), 1);
  EXPECT_STREQ(vq_server_get_originator_id(s), "orig");
  errno = 0;
  EXPECT_EQ(vq_server_set_originator_id(s, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vq_server_set_caller_app_name(s, "app"), 1);
  EXPECT_STREQ(s->caller_app_name, "app");
  errno = 0;
  EXPECT_EQ(vq_server_set_caller_app_name(s, nullptr), 0);
  // A null application name or intent gives ENOMEM, where a null originator id or raw XML text
  // gives EINVAL. Code that looks at errno must allow for both.
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_STREQ(s->caller_app_name, "app");  // nothing changed
  EXPECT_EQ(vq_server_set_caller_intent(s, "why"), 1);
  EXPECT_STREQ(s->caller_intent, "why");
  errno = 0;
  EXPECT_EQ(vq_server_set_caller_intent(s, nullptr), 0);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(vq_server_set_raw_xml_output(s, "<x/>"), 1);
  EXPECT_STREQ(vq_server_get_raw_xml_output(s), "<x/>");
  errno = 0;
  EXPECT_EQ(vq_server_set_raw_xml_output(s, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  vq_server_set_debugstyle(s, 9);
  EXPECT_EQ(vq_server_get_debugstyle(s), 9);
}

TEST(VqServer, KeepAliveOnlyForPmxServers) {
  // The server type is checked even when the flag is 0, so switching keep-alive off on a filer
  // handle is refused as well. The row with flag 2 has the right server type, which leaves the
  // flag as the only cause.
  struct {
    int server_type, flag, result;
    const char *message;
  } table[] = {
      {0, 1, 0, "keep alive option can only be enabled for PMX server type\n"},
      {0, 0, 0, "keep alive option can only be enabled for PMX server type\n"},
      {3, 2, 0, "Invalid flag for keep alive enable\n"},
      {3, 1, 1, ""},
  };
  for (auto &row : table) {
    Handle s;
    vq_server_set_server_type(s, row.server_type);
    CaptureFd err(2);
    errno = 0;
    EXPECT_EQ(vq_server_set_keep_alive(s, row.flag), row.result);
    int saved = errno;
    EXPECT_EQ(err.finish(), row.message);
    if (row.result == 0) {
      EXPECT_EQ(saved, EINVAL);
    }
    EXPECT_EQ(vq_server_get_keep_alive(s), row.result == 1 ? row.flag : 0);
  }
  CaptureFd err(2);
  errno = 0;
  EXPECT_EQ(vq_server_set_keep_alive(nullptr, 1), 0);
  EXPECT_EQ(vq_server_get_keep_alive(nullptr), 0);
  int saved = errno;
  // The getter writes the message as well, hence two lines for one setter call and one getter
  // call.
  EXPECT_EQ(err.finish(), "server context cannot be NULL\nserver context cannot be NULL\n");
  EXPECT_EQ(saved, EINVAL);
}

TEST(VqServer, CertificateStyleMakesOptionsAndOtherStylesReleaseThem) {
  Handle s;
  vq_server_set_style(s, VQ_STYLE_CERTIFICATE);
  EXPECT_EQ(vq_server_get_style(s), VQ_STYLE_CERTIFICATE);
  // The style also switches the transport to HTTPS; the handle was opened with plain HTTP.
  EXPECT_EQ(vq_server_get_transport_type(s), VQ_TRANSPORT_TYPE_HTTPS);
  ASSERT_NE(s->cert, nullptr);
  EXPECT_EQ(s->cert->use_client_cert, 1);
  EXPECT_EQ(s->cert->verify_server_cert, 1);
  EXPECT_EQ(s->cert->verify_hostname, 1);
  // This compares addresses: the options borrow the handle's host string and do not copy it. They
  // must not free it or be used after the handle has let it go.
  EXPECT_EQ(s->cert->host, s->host);
  EXPECT_EQ(s->cert->cert_file, nullptr);
  vq_server_set_style(s, VQ_STYLE_LOGIN_PASSWORD);
  EXPECT_EQ(s->cert, nullptr);
  EXPECT_EQ(vq_server_get_style(s), VQ_STYLE_LOGIN_PASSWORD);
  // Unknown styles are stored as they are.
  vq_server_set_style(s, -4);
  EXPECT_EQ(vq_server_get_style(s), -4);
  // Switching to plain HTTP releases the options.
  vq_server_set_style(s, VQ_STYLE_CERTIFICATE);
  ASSERT_NE(s->cert, nullptr);
  // The options go with the HTTPS transport, so any pointer to them taken earlier is stale after
  // this call.
  vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTP, nullptr);
  EXPECT_EQ(s->cert, nullptr);
}

TEST(VqServer, ClientCertificateDefaultsKeyFileAndPassPhrase) {
  Handle s;
  // Without a key file the certificate file serves for both, since a PEM file can hold the
  // certificate and its key. A missing pass phrase becomes an empty string, not null. The options
  // are made on demand, although the style is still login and password.
  ASSERT_EQ(vq_server_set_client_cert_and_key(s, "/c.pem", nullptr, nullptr), 1);
  ASSERT_NE(s->cert, nullptr);
  EXPECT_STREQ(s->cert->cert_file, "/c.pem");
  EXPECT_STREQ(s->cert->key_file, "/c.pem");
  EXPECT_STREQ(s->cert->key_passwd, "");
  EXPECT_EQ(s->cert->use_client_cert, 0);  // only style 4 presents it
  ASSERT_EQ(vq_server_set_client_cert_and_key(s, "/d.pem", "/d.key", "pw"), 1);
  EXPECT_STREQ(s->cert->key_file, "/d.key");
  EXPECT_STREQ(s->cert->key_passwd, "pw");
  errno = 0;
  EXPECT_EQ(vq_server_set_client_cert_and_key(s, nullptr, "/k", "p"), 0);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(vq_server_set_ca_certs(s, "/ca.pem"), 1);
  EXPECT_STREQ(s->cert->ca_file, "/ca.pem");
  EXPECT_EQ(s->cert->ca_dir, nullptr);
  errno = 0;
  EXPECT_EQ(vq_server_set_ca_certs(s, nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqServer, VerificationSetters) {
  Handle s;
  // Disabling without options makes none.
  EXPECT_EQ(vq_server_set_server_cert_verification(s, 0), 1);
  EXPECT_EQ(s->cert, nullptr);
  // The flag is checked before the transport: the handle uses HTTP in both rows, yet flag 2 gets
  // the flag message. The handle is shared by the rows because a refusal changes nothing.
  struct {
    int flag;
    const char *message;
  } refusals[] = {
      {2, "Invalid flag for server cert verification enable\n"},
      {1, "Server certificate verification can only be enabled or disabled for HTTPS transport type.\n"},
  };
  for (auto &r : refusals) {
    CaptureFd err(2);
    errno = 0;
    EXPECT_EQ(vq_server_set_server_cert_verification(s, r.flag), 0);
    int saved = errno;
    EXPECT_EQ(err.finish(), r.message);
    EXPECT_EQ(saved, EINVAL);
  }
  {
    CaptureFd err(2);
    // Flag 1 is refused because certificate verification is off. Flag 5 gets the other message in
    // the same state, so here too the flag is checked first.
    EXPECT_EQ(vq_server_set_hostname_verification(s, 1), 0);
    EXPECT_EQ(vq_server_set_hostname_verification(s, 5), 0);
    EXPECT_EQ(err.finish(),
              "Server certificate verification is not enabled\n"
              "Invalid flag specified for server cert verification enable\n");
  }
  vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTPS, nullptr);
  // Enabling certificate verification turns on hostname verification as well. The latter can then
  // be switched off alone, as the next steps show, and this leaves certificate verification on.
  ASSERT_EQ(vq_server_set_server_cert_verification(s, 1), 1);
  EXPECT_EQ(vq_server_is_server_cert_verification_enabled(s), 1);
  EXPECT_EQ(vq_server_is_hostname_verification_enabled(s), 1);
  EXPECT_EQ(vq_server_set_hostname_verification(s, 0), 1);
  EXPECT_EQ(vq_server_is_hostname_verification_enabled(s), 0);
  EXPECT_EQ(vq_server_is_server_cert_verification_enabled(s), 1);
  ASSERT_EQ(vq_server_set_server_cert_verification(s, 0), 1);
  EXPECT_EQ(vq_server_is_server_cert_verification_enabled(s), 0);
  EXPECT_EQ(vq_server_is_hostname_verification_enabled(s), 0);
}

// A real connection kept in the handle, as keep-alive leaves it.
shttpc *connected(wbr_test::ScriptPeer &peer) {
  shttpc *c = shttpc_new(SHTTPC_TYPE_PLAIN, 5000);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Socket addresses hold the port and the address in network byte order, hence htons here and
  // htonl above.
  a.sin_port = htons(static_cast<uint16_t>(peer.port()));
  EXPECT_EQ(shttpc_connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // The caller takes over the connection. The test below stores it in a handle, which then has to
  // delete it.
  return c;
}

TEST(VqServer, KeptConnectionIsDeletedWhenItCanNoLongerServe) {
  wbr_test::ScriptPeer peer([](wbr_test::PeerConn &c) { c.read_all(); }, 6);
  struct Step {
    const char *name;
    void (*change)(VqServerInfo *);
    // The first two steps set values the handle already has, port 80 and type 0, so the connection
    // can still serve and must stay. The others change the port or transport or end keep-alive,
    // and each must delete it.
    bool deleted;
  } steps[] = {
      {"same port", [](VqServerInfo *s) { vq_server_set_port(s, 80); }, false},
      {"same transport", [](VqServerInfo *s) { vq_server_set_transport_type(s, 0, nullptr); }, false},
      {"other port", [](VqServerInfo *s) { vq_server_set_port(s, 81); }, true},
      {"other transport", [](VqServerInfo *s) { vq_server_set_transport_type(s, 1, nullptr); }, true},
      {"xtq", [](VqServerInfo *s) { vq_server_set_transport_type(s, 2, nullptr); }, true},
      {"keep-alive off", [](VqServerInfo *s) { vq_server_set_keep_alive(s, 0); }, true},
  };
  for (auto &step : steps) {
    Handle s;
    // The server type must come first, because keep-alive is refused for other types. Each step
    // gets a new handle, so no change carries over to the next one.
    vq_server_set_server_type(s, VQ_SERVER_TYPE_PMX);
    ASSERT_EQ(vq_server_set_keep_alive(s, 1), 1);
    s->sock = connected(peer);
    // Any value other than 0 would do: it shows whether the time is cleared together with the
    // connection. The two must change together, so both are checked against the same flag.
    s->last_use = 1234;
    step.change(s);
    EXPECT_EQ(s->sock == nullptr, step.deleted) << step.name;
    EXPECT_EQ(s->last_use == 0, step.deleted) << step.name;
    // Whatever is still kept is deleted by close (leak-checked builds).
  }
  peer.release();
}

}  // namespace
