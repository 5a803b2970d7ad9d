// Invocation end to end against the fake storage system (a separate
// python3 process with its own HTTP, TLS and XML stacks) and against
// scripted loopback peers: the exact envelope bytes, the results element
// of every outcome, keep-alive, the debug styles and the XTQ path.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "invoke_util.h"
#include "support/fakefiler.h"
#include "support/script_peer.h"
#include "support/test_env.h"
#include "vq_elem_internal.h"
#include "vq_invoke_internal.h"
#include "wbembrismi/http.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"
#include "wbembrismi/vq_xml.h"

namespace {

using invoke_test::Elem;
using invoke_test::Handle;
using invoke_test::reason_of;
using wbr_test::FakeFiler;

::testing::Environment *const log_env = ::testing::AddGlobalTestEnvironment(new invoke_test::LogDirEnvironment);

// Golden request texts live in tests/data; WBR_UPDATE_GOLDEN=1 rewrites
// them from what the client sends now.
void expect_golden(const std::string &name, const std::string &actual) {
  // WBR_SOURCE_DIR is joined to the text around it, so the golden files are read from and written
  // to the source tree, whatever the working directory is. A call with the name invoke_pmx uses
  // tests/data/invoke_pmx.xml.
  std::string path = std::string(WBR_SOURCE_DIR) + "/tests/data/" + name + ".xml";
  const char *update = std::getenv("WBR_UPDATE_GOLDEN");
  // Only the exact value 1 selects rewriting; an empty value or "yes" still compares. In the
  // rewriting branch nothing is compared, so such a run says nothing about whether the bytes
  // changed; the difference in the data files has to be read afterwards.
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    wbr_test::write_file(path, actual);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // ASSERT_TRUE returns from this helper alone. The calling test records the failure and goes on
  // with its next statement, so callers must not rely on a golden file having been found.
  ASSERT_TRUE(in.good()) << path << " is missing (WBR_UPDATE_GOLDEN=1 writes it)";
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(actual, golden.str()) << name;
}

// One fake is started for the whole suite and shared through the static pointer, which saves
// starting a process per test. The tests therefore depend on SetUp to wipe scripts and logged
// requests; several of them count requests from zero and would fail on leftovers.
class Invoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_DFL);  // a write that raised it would end the test
    ff_ = new FakeFiler();
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    // The XMLDEBUG test sets this variable and may leave early through a failed assertion, before
    // its own unsetenv. Clearing it here keeps such a failure from adding debug output to later
    // tests in the same process.
    unsetenv("XMLDEBUG");
  }

  // The next "system-get-version" is answered by this script step.
  static void script(const std::string &step) {
    // The step is pasted in as JSON without quoting, so it must be a complete object. For
    // {"close": true} the fake receives {"api": "system-get-version", "steps": [{"close": true}]}.
    // A step with a syntax error would break the whole script, not just its own part.
    ff_->add_script(R"({"api": "system-get-version", "steps": [)" + step + "]}");
  }

  // The reason is compared as a prefix because some texts end in a number or a parser message that
  // can vary. A row ending in "(err=" pins the wording and leaves the number after it open.
  struct FaultRow {
    const char *step;
    int err;
    const char *reason;  // prefix of the reason
  };
  // Each row on a fresh fake: one scripted reply, one invocation, a failed
  // result with that number and reason, and no connection left behind.
  static void expect_faults(VqServerInfo *s, std::initializer_list<FaultRow> rows) {
    for (auto &row : rows) {
      // The reset comes before the script, as the other way round it would throw the new step
      // away. It also keeps an unused step of one row from answering the invocation of the next.
      ff_->reset();
      script(row.step);
      // A stale time-out from earlier work must not colour the reason.
      errno = ETIMEDOUT;
      Elem r = invoke_test::invoke_api(s, "system-get-version");
      ASSERT_TRUE(r) << row.step;
      EXPECT_EQ(vq_results_status(r.get()), 0) << row.step;
      EXPECT_EQ(vq_results_errno(r.get()), row.err) << row.step;
      // rfind with start position 0 can match at index 0 or not at all, so a result of 0 means
      // "starts with". A reason that holds the text further along gives npos and fails.
      EXPECT_EQ(reason_of(r.get()).rfind(row.reason, 0), 0u) << row.step << ": " << reason_of(r.get());
      // The handle is reused for the next row, so a socket left here would carry the broken
      // exchange into it. This also limits the helper to outcomes after which the client drops its
      // connection.
      EXPECT_EQ(s->sock, nullptr) << row.step;
    }
  }

  static FakeFiler *ff_;
};

FakeFiler *Invoke::ff_ = nullptr;

// ---- Envelope ----

TEST_F(Invoke, EnvelopeBytesPerServerTypeAsReceived) {
  // Path and DTD are separate columns because neither follows from the other: the agent and PMX
  // types share /apis/XMLrequest, and the filer and cluster types share the XMLrequest_filer
  // servlet, yet the four have different DTDs.
  struct {
    int type;
    const char *golden;
    const char *path;
    const char *dtd;
  } table[] = {
      {VQ_SERVER_TYPE_FILER, "invoke_filer", "/servlets/quoril.servlets.admin.XMLrequest_filer",
       "file:/etc/quoril_filer.dtd"},
      {VQ_SERVER_TYPE_GENERIC, "invoke_generic", "/servlets/quoril.servlets.admin.XMLrequest",
       "file:/etc/quoril.dtd"},
      {VQ_SERVER_TYPE_AGENT, "invoke_agent", "/apis/XMLrequest", "file:/etc/quoril_agent.dtd"},
      {VQ_SERVER_TYPE_PMX, "invoke_pmx", "/apis/XMLrequest", "file:/etc/quoril_pmx.dtd"},
      {VQ_SERVER_TYPE_CLUSTER, "invoke_cluster", "/servlets/quoril.servlets.admin.XMLrequest_filer",
       "file:/etc/quoril_cluster.dtd"},
  };
  for (auto &row : table) {
    // The fake outlives the rows, so its log is emptied before each one. Without this the second
    // row would find two requests and fail the count of one, and reqs[0] would still be the first
    // row's envelope.
    ff_->clear_log();
    Handle s = invoke_test::http_handle(*ff_);
    ASSERT_EQ(vq_server_set_server_type(s.get(), row.type), 1);
    Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
    ASSERT_TRUE(r);
    EXPECT_EQ(vq_results_status(r.get()), 1) << row.golden << ": " << reason_of(r.get());
    auto reqs = ff_->requests("system-get-version");
    ASSERT_EQ(reqs.size(), 1u) << row.golden;
    EXPECT_EQ(reqs[0].path, row.path);
    EXPECT_EQ(reqs[0].dtd, row.dtd);
    EXPECT_EQ(reqs[0].root["version"], "1.3");
    EXPECT_EQ(reqs[0].root["xmlns"], WBEMBRISMI_API_NAMESPACE);
    expect_golden(row.golden, reqs[0].body);
  }
}

TEST_F(Invoke, EnvelopeExtrasAreEncodedAndReadBackByThePeer) {
  // The last two arguments are the API version, read back below as 1.15. A two-digit minor number
  // shows that the version is written as two integers and not as a decimal fraction, which would
  // turn 15 into something else.
  Handle s = invoke_test::http_handle(*ff_, 20, 1, 15);
  // The four texts together hold the characters that XML treats specially in attributes: angle
  // brackets, ampersand, double quote and apostrophe. A missing escape would either break the
  // peer's parse or change the value that it reads back.
  const char *vserver = "vs<1>&\"x\"";
  const char *originator = "orig'inator";
  const char *app = "app & <name>";
  const char *intent = "read \"all\"";
  ASSERT_EQ(vq_server_set_vserver(s.get(), vserver), 1);
  ASSERT_EQ(vq_server_set_originator_id(s.get(), originator), 1);
  ASSERT_EQ(vq_server_set_caller_app_name(s.get(), app), 1);
  ASSERT_EQ(vq_server_set_caller_intent(s.get(), intent), 1);
  Elem request(vq_elem_new("volume-list-info"));
  vq_child_add_string(request.get(), "volume", "a<b&c");
  Elem r(vq_server_invoke_elem(s.get(), request.get()));
  ASSERT_TRUE(r);
  auto reqs = ff_->requests("volume-list-info");
  ASSERT_EQ(reqs.size(), 1u);
  // The peer's own XML parser reads back exactly the handle's texts.
  EXPECT_EQ(reqs[0].root["version"], "1.15");
  EXPECT_EQ(reqs[0].root["vunit"], vserver);
  EXPECT_EQ(reqs[0].root["originator_id"], originator);
  EXPECT_EQ(reqs[0].root["app-name"], app);
  EXPECT_EQ(reqs[0].root["api-intent"], intent);
  EXPECT_EQ(reqs[0].arg("volume"), "a<b&c");
  expect_golden("invoke_extras", reqs[0].body);

  // XTQ leaves out the vunit and the originator id, keeps the rest.
  ff_->clear_log();
  // This handle gets no vserver or originator id, so the two zero counts below show that the XTQ
  // envelope has no such attributes, while the application name set here must still arrive. The
  // same request element is sent again, which relies on the first call having handed it back
  // intact.
  Handle x = invoke_test::xtq_handle(*ff_);
  vq_server_set_caller_app_name(x.get(), app);
  vq_server_set_caller_intent(x.get(), intent);
  Elem rx(vq_server_invoke_elem(x.get(), request.get()));
  ASSERT_TRUE(rx);
  reqs = ff_->requests("volume-list-info");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].transport, "xtq");
  EXPECT_EQ(reqs[0].root.count("vunit"), 0u);
  EXPECT_EQ(reqs[0].root.count("originator_id"), 0u);
  EXPECT_EQ(reqs[0].root["app-name"], app);
  expect_golden("invoke_xtq", reqs[0].body);
}

TEST_F(Invoke, EnvelopeWithPrefixAndPrefixCut) {
  // No connection is made in this test. The handle just supplies the version and prefix to
  // build_request, which is called directly so that its text can be examined without a peer.
  Handle s(vq_server_open("127.0.0.1", 1, 3));
  Elem request(vq_elem_new("system-get-version"));
  vq_child_add_string(request.get(), "verbose", "true");
  ASSERT_EQ(vq_server_namespace(s.get(), "na"), 1);
  wbr::vq::Envelope env;
  char *text = nullptr;
  size_t length = 0;
  ASSERT_EQ(wbr::vq::build_request(s.get(), request.get(), true, &env, &text, &length), wbr::vq::EnvelopeStatus::ok);
  // The envelope is wrapped around the caller's request while the text is built. Unwrapping gives
  // the request back before it is wrapped a second time below and before its own holder frees it.
  // The text is a separate buffer that stays valid after this and is released with free.
  env.unwrap();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, std::strlen(text));
  expect_golden("invoke_prefix", text);
  free(text);

  // Prefix and colon together are cut to 31 characters.
  std::string long_prefix(40, 'p');
  ASSERT_EQ(vq_server_namespace(s.get(), long_prefix.c_str()), 1);
  ASSERT_EQ(wbr::vq::build_request(s.get(), request.get(), true, &env, &text, &length), wbr::vq::EnvelopeStatus::ok);
  env.unwrap();
  std::string t = text;
  free(text);
  // With 40 letters and a colon the prefix would be 41 characters. The first 31 are all letters,
  // so the colon is lost in the cut and the names run together: 31 times p followed directly by
  // quoril. The short prefix "na" is far below the limit.
  std::string cut(31, 'p');
  EXPECT_NE(t.find("<" + cut + "quoril " + cut + "version=\"1.3\""), std::string::npos) << t;
  EXPECT_NE(t.find("<" + cut + "system-get-version><" + cut + "verbose>true</" + cut + "verbose>"),
            std::string::npos)
      << t;
}

TEST_F(Invoke, RequestComesBackUnchangedOrAsTheRoot) {
  Handle s = invoke_test::http_handle(*ff_);
  Elem request(vq_elem_new("system-get-version"));
  vq_child_add_string(request.get(), "flag", "1");
  std::string before = invoke_test::encode(request.get());
  Elem r(vq_server_invoke_elem(s.get(), request.get()));
  ASSERT_TRUE(r);
  EXPECT_EQ(invoke_test::encode(request.get()), before);
  // A sibling pointer left over from the envelope would make the request look like part of a
  // longer list, and adding it to another parent would then drag foreign elements along.
  EXPECT_EQ(request->next, nullptr);
  // Detached: it can be the child of another element now.
  Elem parent(vq_elem_new("p"));
  // The parent takes over the element, so the holder must let go of it. With get() in place of
  // release() both would free the same element at the end of the test.
  vq_child_add(parent.get(), request.release());

  // A request named "quoril" is sent as the root and keeps the attributes.
  Elem root(vq_elem_new("quoril"));
  vq_child_add(root.get(), vq_elem_new("system-get-version"));
  Elem r2(vq_server_invoke_elem(s.get(), root.get()));
  ASSERT_TRUE(r2);
  EXPECT_EQ(vq_results_status(r2.get()), 1) << reason_of(r2.get());
  // Unlike a normal request, which is compared byte for byte before and after, a root request is
  // changed by the call: version and xmlns are written onto the caller's own element and are still
  // there afterwards.
  EXPECT_STREQ(vq_attr_get(root.get(), "version"), "1.3");
  EXPECT_STREQ(vq_attr_get(root.get(), "xmlns"), WBEMBRISMI_API_NAMESPACE);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 2u);
  // The two requests differ in content, so just the part before the first "<quoril" is taken from
  // request 0. What follows is spelled out, which proves that the caller's root was not wrapped in
  // a second quoril element and that version comes before xmlns.
  EXPECT_EQ(reqs[1].body, reqs[0].body.substr(0, reqs[0].body.find("<quoril")) +
                              "<quoril version=\"1.3\" xmlns=\"" WBEMBRISMI_API_NAMESPACE
                              "\"><system-get-version/></quoril>");
}

// ---- Outcomes over HTTP ----

TEST_F(Invoke, PassedReplyGivesTheResultsWithItsData) {
  Handle s = invoke_test::http_handle(*ff_);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_STREQ(vq_elem_get_name(r.get()), "results");
  EXPECT_EQ(vq_results_status(r.get()), 1);
  EXPECT_STREQ(vq_child_get_string(r.get(), "version"), "BRISM Release 7.3.6: Thu Dec 27 00:00:00 PST 2012");
  // The last argument is the value to fall back on. It is 1 while the expected answer is 0, so a
  // reply without is-clustered fails here instead of passing by accident.
  EXPECT_EQ(vq_child_get_bool(r.get(), "is-clustered", 1), 0);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].auth, "ok");
  EXPECT_EQ(reqs[0].user, ff_->user());

  // The storage system's own failure passes through with its number.
  ff_->fail_times("system-get-version", 13114, "busy <now>", 1);
  // The scripted failure applies to one call, this one. Its reason contains angle brackets, so it
  // has to be escaped in the reply and decoded again by the client for the comparison below to
  // hold.
  r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  EXPECT_EQ(vq_results_errno(r.get()), 13114);
  EXPECT_EQ(reason_of(r.get()), "busy <now>");
}

TEST_F(Invoke, ReplyShapesGiveTheExtractionResults) {
  // Status, number and reason are read from whichever element comes back. When results has a
  // sibling, that is the quoril root; it has no status attribute, so the row expects 0, -1 and
  // "Unknown" although the inner results says passed. In the deep row quoril and results are the
  // first two of the 21 levels.
  struct {
    const char *name;
    const char *step;  // script step (JSON)
    int status;
    int err;
    const char *reason;  // prefix of the reason
    const char *element;
  } table[] = {
      {"second child beside results", R"({"body": "<quoril><results status=\"passed\"/><extra/></quoril>"})", 0, -1,
       "Unknown", "quoril"},
      {"empty body", R"({"raw": ""})", 0, 13011, "No quoril element in response", "results"},
      {"root not quoril", R"({"raw": "<other><results status=\"passed\"/></other>"})", 0, 13011,
       "No quoril element in response", "results"},
      {"no results", R"({"raw": "<quoril><status/></quoril>"})", 0, 13011, "No results element in response",
       "results"},
      {"21 levels deep",
       R"({"raw": "<quoril><results status=\"passed\"><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></results></quoril>"})",
       0, 13001, "Parsing error in results: XML is too deeply nested!", "results"},
      {"cut off mid-body", R"({"close_mid": true})", 0, 13001, "Parsing error in results: ", "results"},
      {"not XML", R"({"raw": "this is not xml"})", 0, 13001, "Parsing error in results: ", "results"},
  };
  // One handle serves the whole table, so each row also shows that an unusable reply in the row
  // before it left nothing behind in the handle.
  Handle s = invoke_test::http_handle(*ff_, 10);
  for (auto &row : table) {
    ff_->reset();
    script(row.step);
    Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
    ASSERT_TRUE(r) << row.name;
    EXPECT_STREQ(vq_elem_get_name(r.get()), row.element) << row.name;
    EXPECT_EQ(vq_results_status(r.get()), row.status) << row.name;
    EXPECT_EQ(vq_results_errno(r.get()), row.err) << row.name;
    EXPECT_EQ(reason_of(r.get()).rfind(row.reason, 0), 0u) << row.name << ": " << reason_of(r.get());
  }
}

TEST_F(Invoke, HttpStatusFailures) {
  // Wrong credentials: 401 from the peer.
  Handle s = invoke_test::http_handle(*ff_, 10);
  vq_server_set_admin_user(s.get(), ff_->user().c_str(), "wrong");
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_errno(r.get()), 13002);
  EXPECT_EQ(reason_of(r.get()), "HTTP POST - Authorization failed");
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  // The request did reach the peer, which judged the credentials and logged them as bad. That
  // tells a real 401 apart from a client that gave up before sending.
  EXPECT_EQ(reqs[0].auth, "bad");

  // A new handle is needed because the old one still holds the wrong password, and the peer's 401
  // could then hide the scripted faults.
  s = invoke_test::http_handle(*ff_, 10);
  expect_faults(s.get(), {
                             {R"({"http_status": 500})", 13011, "HTTP POST - Unable to send the API request(err="},
                             {R"({"http_status": 503})", 13011, "HTTP POST - Service unavailable"},
                             {R"({"http_status": 407})", 13002, "HTTP POST - Proxy authentication required"},
                             {R"({"http_status": 302})", 13011, "HTTP POST - failed, status code = 302"},
                             {R"({"close": true})", 13011, "HTTP POST - Unable to send the API request(err="},
                             {R"({"garbage": true})", 13011, "HTTP POST - "},
                         });
}

TEST_F(Invoke, RefusedConnectionAndUnknownHost) {
  Handle s = invoke_test::loopback_handle(wbr_test::unused_port());
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  // Over HTTP a connect failure keeps the system's own error number, here ECONNREFUSED, and the
  // reason repeats it as 111, its value on Linux. The XTQ path differs: it reports 13055 and puts
  // the system number in the text.
  EXPECT_EQ(vq_results_errno(r.get()), ECONNREFUSED);
  EXPECT_EQ(reason_of(r.get()), "Can't connect to host (err=111).");

  // A name that cannot resolve: the resolver's code, negated.
  Handle n(vq_server_open("no-such-host.invalid", 1, 3));
  r = invoke_test::invoke_api(n.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  // The resolver's EAI codes are negative in glibc. Negating them gives a positive number, so the
  // result cannot be mistaken for the -1 that stands for a missing errno. The exact code depends
  // on the machine's resolver and is left open.
  EXPECT_GT(vq_results_errno(r.get()), 0);
  EXPECT_EQ(reason_of(r.get()).rfind("Can't connect to host (err=", 0), 0u) << reason_of(r.get());
}

TEST_F(Invoke, HostsEquivalenceTextOnlyForAReservedPort) {
  // Style 2 binds a port below 1024 first: root gets one, anyone else the
  // hosts-equivalence text.
  Handle s = invoke_test::http_handle(*ff_);
  vq_server_set_style(s.get(), VQ_STYLE_HOSTSEQUIV);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  if (geteuid() == 0) {
    EXPECT_EQ(vq_results_status(r.get()), 1) << reason_of(r.get());
  } else {
    // The number is EPERM, which is 1 on Linux and is what bind gives an ordinary user for a
    // reserved port. The outcome depends on who runs the test, so both branches have to stay.
    EXPECT_EQ(vq_results_errno(r.get()), 1);
    EXPECT_EQ(reason_of(r.get()), "No permission to use 'hostsequiv' authentication, must be root.");
  }

  // A TLS failure can carry the same code: it is never reported so.
  Handle t(vq_server_open("127.0.0.1", 1, 3));
  // The handle speaks TLS to the fake's plain HTTP port, so the handshake cannot succeed. This
  // gives a TLS-level failure without a second server.
  vq_server_set_transport(t.get(), VQ_TRANSPORT_TYPE_HTTPS, nullptr, ff_->http_port());
  vq_server_set_timeout(t.get(), 10);
  r = invoke_test::invoke_api(t.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  EXPECT_GT(vq_results_errno(r.get()), 0);
  EXPECT_EQ(reason_of(r.get()).find("hostsequiv"), std::string::npos) << reason_of(r.get());
}

TEST_F(Invoke, SilentPeerEndsAtTheDeadline) {
  // Silent before any reply: the status line times out.
  script(R"({"silence": true})");
  Handle s = invoke_test::http_handle(*ff_, 1);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  // The place of the time-out decides the number. Waiting for the status line gives 13011 with the
  // HTTP POST text, while waiting for the body, further down, gives 60 with another text. The 60
  // is not Linux's ETIMEDOUT, which is 110.
  EXPECT_EQ(vq_results_errno(r.get()), 13011);
  EXPECT_EQ(reason_of(r.get()), "HTTP POST - Timed out");

  // The reply reader times out: headers came and the body never does, or
  // the document is whole but shorter than announced (the parse succeeded,
  // the time-out must still be reported).
  for (std::string reply : {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n"
                            "<quoril><results status=\"passed\"/></quoril>"}) {
    // The peer must keep the connection open after its short reply. If it returned at once, the
    // client would see the end of the stream and report a cut-off document instead of a time-out.
    // In the second reply 43 bytes arrive out of 500 announced.
    wbr_test::ScriptPeer peer([&](wbr_test::PeerConn &c) {
      c.read_until("</quoril>");
      c.send(reply);
      c.wait_released();
    });
    Handle p = invoke_test::loopback_handle(peer.port(), 1);
    r = invoke_test::invoke_api(p.get(), "system-get-version");
    ASSERT_TRUE(r);
    EXPECT_EQ(vq_results_errno(r.get()), 60);
    EXPECT_EQ(reason_of(r.get()), "Timeout. Could not read API response.");
    // The script thread is still blocked in wait_released. It is let go after the checks, when the
    // client's deadline has already passed.
    peer.release();
  }
}

TEST_F(Invoke, StaleTimeoutErrnoDoesNotFailAGoodReply) {
  Handle s = invoke_test::http_handle(*ff_);
  // errno is per thread, and successful calls need not clear it. A reader that looked at errno
  // after a good parse would take this old value for its own time-out and turn a passed reply into
  // a failure.
  errno = ETIMEDOUT;
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 1) << reason_of(r.get());
}

TEST_F(Invoke, PeerThatClosesBeforeReadingRaisesNoSigpipe) {
  // A large request to a peer that resets at once: the write fails, the
  // process gets no signal.
  wbr_test::ScriptPeer peer([](wbr_test::PeerConn &c) { c.reset(); });
  Handle p = invoke_test::loopback_handle(peer.port(), 5);
  Elem request(vq_elem_new("file-write-file"));
  // 4 << 20 is 4,194,304 bytes, which gives the client a long write in which to meet the reset.
  // The suite has put SIGPIPE back to its default action, so a write that raised the signal would
  // end the test program instead of failing an assertion.
  vq_child_add_string(request.get(), "data", std::string(4 << 20, 'x').c_str());
  Elem r(vq_server_invoke_elem(p.get(), request.get()));
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  // Whether the reset or the broken pipe is seen first depends on timing.
  int e = vq_results_errno(r.get());
  // A reset noticed on the socket gives ECONNRESET and a write after it gives EPIPE; either may
  // also be reported as the general 13011. Narrowing this to one value would make the test depend
  // on scheduling.
  EXPECT_TRUE(e == 13011 || e == ECONNRESET || e == EPIPE) << e;
}

// ---- HTTPS ----

TEST_F(Invoke, HttpsVerifiesThePeer) {
  Handle s = invoke_test::https_handle(*ff_);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 1) << reason_of(r.get());
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].transport, "https");
  EXPECT_EQ(reqs[0].auth, "ok");

  // A CA that did not sign the peer's certificate.
  Handle u = invoke_test::https_handle(*ff_, FakeFiler::cert_file("selfsigned"));
  r = invoke_test::invoke_api(u.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  EXPECT_GT(vq_results_errno(r.get()), 0);
  // The connection itself was made; it was the certificate check that failed. The reason has to
  // carry the verification text, since the generic connect message would send a user looking for a
  // network fault.
  EXPECT_EQ(reason_of(r.get()).find("Can't connect"), std::string::npos) << reason_of(r.get());
  EXPECT_EQ(u->cert->error, nullptr);  // moved into the reason
  EXPECT_EQ(ff_->requests("system-get-version").size(), 1u);  // nothing sent
}

TEST_F(Invoke, HttpsRefusesWrongNameAndSelfSigned) {
  for (const char *cert : {"wrongname", "selfsigned"}) {
    wbr_test::FakeFilerOptions o;
    o.server_cert = cert;
    // The certificate is chosen when the fake starts, so the shared one cannot be used. A separate
    // fake is started for each certificate and goes away at the end of the loop body.
    FakeFiler other(o);
    Handle s = invoke_test::https_handle(other);
    Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
    ASSERT_TRUE(r) << cert;
    EXPECT_EQ(vq_results_status(r.get()), 0) << cert;
    EXPECT_GT(vq_results_errno(r.get()), 0) << cert;
    std::string reason = reason_of(r.get());
    // The TLS layer's own text, not the generic connect failure.
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find("Can't connect"), std::string::npos) << cert << ": " << reason;
    EXPECT_TRUE(other.requests("system-get-version").empty()) << cert;

    // Without verification the same peer is accepted.
    vq_server_set_server_cert_verification(s.get(), 0);
    // The handle that was just refused is used again, so this also shows that a failed
    // verification does not block later calls once checking is turned off.
    r = invoke_test::invoke_api(s.get(), "system-get-version");
    ASSERT_TRUE(r);
    EXPECT_EQ(vq_results_status(r.get()), 1) << cert << ": " << reason_of(r.get());
  }
}

TEST_F(Invoke, HttpsWithClientCertificate) {
  wbr_test::FakeFilerOptions o;
  o.verify_client = "require";
  FakeFiler other(o);
  Handle s = invoke_test::https_handle(other);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  // The handle trusts the right CA, so the missing client certificate is what makes this call
  // fail. The later count of one logged request confirms that this attempt never got as far as a
  // request.
  EXPECT_EQ(vq_results_status(r.get()), 0);  // no certificate shown

  vq_server_set_style(s.get(), VQ_STYLE_CERTIFICATE);
  ASSERT_EQ(vq_server_set_client_cert_and_key(s.get(), FakeFiler::cert_file("client").c_str(),
                                              FakeFiler::key_file("client").c_str(), FakeFiler::client_key_pass()),
            1);
  vq_server_set_ca_certs(s.get(), FakeFiler::ca_file().c_str());
  r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 1) << reason_of(r.get());
  auto reqs = other.requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].peer_cert.empty());
}

// ---- Keep-alive ----

class KeepAlive : public Invoke {
 protected:
  Handle pmx() {
    Handle s = invoke_test::http_handle(*ff_);
    vq_server_set_server_type(s.get(), VQ_SERVER_TYPE_PMX);
    // ASSERT macros need a function that returns void, and this one returns the handle, so a
    // failure here is recorded and the test carries on.
    EXPECT_EQ(vq_server_set_keep_alive(s.get(), 1), 1);
    return s;
  }
  // Gives the connection number of each logged request in the order received. Equal neighbours
  // mean that the connection was reused, different ones that a new one was opened.
  std::vector<int64_t> conns() {
    std::vector<int64_t> ids;
    for (auto &q : ff_->requests("system-get-version")) ids.push_back(q.conn);
    return ids;
  }
};

TEST_F(KeepAlive, ReusedWithinTheWindowAndRenewedAfter) {
  Handle s = pmx();
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_EQ(vq_results_status(r.get()), 1) << reason_of(r.get());
  // An open socket after a finished call is the sign of keep-alive. The steps below move last_use
  // back by hand, in milliseconds, so that 10 or 30 seconds of idle time pass without the test
  // sleeping.
  ASSERT_NE(s->sock, nullptr);
  // 10 s later: still the same connection, and its window restarts.
  s->last_use -= 10000;
  r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_EQ(vq_results_status(r.get()), 1);
  uint64_t used = s->last_use;
  // The second call must stamp the handle again. If it had kept the old value, used would lie
  // about 10,000 ms in the past and adding 1,000 would not reach the present time.
  EXPECT_GE(used + 1000, wbr::vq::now_ms());
  // 30 s after the last use: a new connection.
  s->last_use -= 30000;
  // At 30 seconds the window has run out, so the client must open a new connection by itself; the
  // call still passes and the caller notices nothing.
  r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_EQ(vq_results_status(r.get()), 1);
  auto ids = conns();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);

  // Without keep-alive every invocation has its own connection.
  Handle plain = invoke_test::http_handle(*ff_);
  ff_->clear_log();
  invoke_test::invoke_api(plain.get(), "system-get-version");
  invoke_test::invoke_api(plain.get(), "system-get-version");
  EXPECT_EQ(plain->sock, nullptr);
  ids = conns();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(KeepAlive, NoReuseAfterAFailedExchange) {
  for (const char *step : {R"({"http_status": 401})", R"({"http_status": 500})", R"({"close_mid": true})",
                           R"({"raw": "<quoril><results status=\"passed\"><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></results></quoril>"})"}) {
    ff_->reset();
    Handle s = pmx();
    Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
    // The first call has to succeed before the fault is scripted: it opens the connection that the
    // failing call then reuses. Scripting earlier would spend the fault on the first call, and no
    // reuse would be tested.
    ASSERT_EQ(vq_results_status(r.get()), 1);
    script(step);
    r = invoke_test::invoke_api(s.get(), "system-get-version");
    EXPECT_EQ(vq_results_status(r.get()), 0) << step;
    EXPECT_EQ(s->sock, nullptr) << step;
    // Socket and time stamp are cleared together. The next call then opens a fresh connection, so
    // the numbers come out as A, A, B: unread bytes of the bad reply can never be taken for the
    // start of the next one.
    EXPECT_EQ(s->last_use, 0u) << step;
    r = invoke_test::invoke_api(s.get(), "system-get-version");
    EXPECT_EQ(vq_results_status(r.get()), 1) << step << ": " << reason_of(r.get());
    auto ids = conns();
    ASSERT_EQ(ids.size(), 3u) << step;
    EXPECT_EQ(ids[0], ids[1]) << step;
    EXPECT_NE(ids[1], ids[2]) << step;
  }
}

// ---- Debug styles and XMLDEBUG ----

TEST_F(Invoke, DebugStyleOnePrintsAndKeepsTheRawReply) {
  Handle s = invoke_test::http_handle(*ff_);
  vq_server_set_debugstyle(s.get(), 1);
  wbr_test::CaptureFd out(1);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  // The capture ends before any assertion runs, so that the test framework's own messages go to
  // the real output and do not mix with the text under test.
  std::string printed = out.finish();
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_errno(r.get()), 13001);
  EXPECT_EQ(reason_of(r.get()), "debugging bypassed xml parsing");
  const char *raw = vq_server_get_raw_xml_output(s.get());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(raw).rfind("<?xml", 0), 0u) << raw;
  EXPECT_NE(std::string(raw).find("BRISM Release 7.3.6"), std::string::npos);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  // The whole output is compared, which ties three things together: the request as the peer
  // received it, the raw reply kept in the handle and the fixed labels between them.
  EXPECT_EQ(printed, "INPUT:\n" + reqs[0].body + "\n\nOUTPUT:\n" + raw + "\n");

  // Another style reads and drops the reply (and ends at its length,
  // although the peer keeps the connection open).
  Handle d = invoke_test::http_handle(*ff_);
  vq_server_set_debugstyle(d.get(), 2);
  wbr_test::CaptureFd out2(1);
  r = invoke_test::invoke_api(d.get(), "system-get-version");
  // Style 2 prints the OUTPUT label with nothing under it and no INPUT part, yet the call fails
  // with the same reason as style 1. Callers cannot tell the two apart by the result, only by the
  // missing raw text.
  EXPECT_EQ(out2.finish(), "\nOUTPUT:\n\n");
  EXPECT_EQ(reason_of(r.get()), "debugging bypassed xml parsing");
  EXPECT_EQ(vq_server_get_raw_xml_output(d.get()), nullptr);
}

TEST_F(Invoke, XmlDebugEchoesRequestAndReply) {
  Handle s = invoke_test::http_handle(*ff_);
  setenv("XMLDEBUG", "1", 1);
  wbr_test::CaptureFd err(2);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  std::string printed = err.finish();
  // The invocation copies the environment setting into this process-wide switch, which the XML
  // reader's echo depends on. It is looked up again on every call, as the second half of the test
  // shows by going back to 0.
  EXPECT_EQ(vq_xml_debug, 1);
  ASSERT_EQ(vq_results_status(r.get()), 1);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  char url[256];
  snprintf(url, sizeof url, VQ_URL_FORMAT_FILER, "127.0.0.1", ff_->http_port());
  std::string head = std::string("VQ_SERVER_INVOKE_ELEM:\nURL=::") + url + "::\nXML=::" + reqs[0].body + "::\n\n";
  // The start is compared exactly, from the URL through the request to the opening marker of the
  // reply. The reply itself is not repeated here; the search below just checks that its end is
  // followed directly by the closing marker.
  EXPECT_EQ(printed.rfind(head + "::XML DEBUG BEGIN::\n<?xml", 0), 0u) << printed;
  EXPECT_NE(printed.find("</quoril>::XML DEBUG END::\n"), std::string::npos) << printed;

  // Empty means off, and the next invocation resets the switch.
  setenv("XMLDEBUG", "", 1);
  wbr_test::CaptureFd err2(2);
  r = invoke_test::invoke_api(s.get(), "system-get-version");
  EXPECT_EQ(err2.finish(), "");
  EXPECT_EQ(vq_xml_debug, 0);
  unsetenv("XMLDEBUG");
}

// ---- XTQ ----

TEST_F(Invoke, XtqRoundTripAndFailures) {
  Handle s = invoke_test::xtq_handle(*ff_);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 1) << reason_of(r.get());
  // XTQ leaves no socket in the handle even after a success, so the keep-alive rules for HTTP have
  // no counterpart here.
  EXPECT_EQ(s->sock, nullptr);
  auto reqs = ff_->requests("system-get-version");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].transport, "xtq");
  EXPECT_EQ(reqs[0].user, ff_->user());
  EXPECT_EQ(reqs[0].auth, "ok");

  vq_server_set_admin_user(s.get(), ff_->user().c_str(), "wrong");
  r = invoke_test::invoke_api(s.get(), "system-get-version");
  EXPECT_EQ(vq_results_errno(r.get()), 13002);
  EXPECT_EQ(reason_of(r.get()), "XTQ - Authorization failed");
  EXPECT_EQ(s->sock, nullptr);

  // The right password has to be put back first, because the handle is shared with the step above
  // and a 13002 would otherwise cover the scripted faults.
  vq_server_set_admin_user(s.get(), ff_->user().c_str(), ff_->password().c_str());
  expect_faults(s.get(), {
                             {R"({"close": true})", 13057, "XTQ - Can't read reply header (line 1)"},
                             {R"({"close_mid": true})", 13001, "Parsing error in results: "},
                             {R"({"raw": "<quoril/>"})", 13011, "No results element in response"},
                             {R"({"http_status": 500})", 13011, "XTQ - Unable to send the API request(err="},
                         });

  // Nothing listens: 554 with the system's error number as detail.
  Handle x(vq_server_open("127.0.0.1", 1, 3));
  vq_server_set_style(x.get(), VQ_STYLE_XTQ);
  vq_server_set_port(x.get(), wbr_test::unused_port());
  r = invoke_test::invoke_api(x.get(), "system-get-version");
  EXPECT_EQ(vq_results_errno(r.get()), 13055);
  // The result's number is the API's 13055, while the system's ECONNREFUSED is given in brackets.
  // Code that wants to know why the connection failed has to read the text.
  EXPECT_EQ(reason_of(r.get()), "XTQ - Can't connect to host (111)");

  // A host name with the lookup off cannot be used.
  Handle n(vq_server_open("localhost", 1, 3));
  vq_server_set_style(n.get(), VQ_STYLE_XTQ);
  vq_server_set_port(n.get(), ff_->xtq_port());
  r = invoke_test::invoke_api(n.get(), "system-get-version");
  EXPECT_EQ(vq_results_errno(r.get()), 13055);
  // The 2 is ENOENT on Linux. The port is one where the fake does listen, so the failure comes
  // from the name alone and not from a refused connection.
  EXPECT_EQ(reason_of(r.get()), "XTQ - Can't connect to host (2)");

  // A reply status of 0 is no status: the call still fails with a results
  // element, never NULL.
  wbr_test::ScriptPeer peer([](wbr_test::PeerConn &c) {
    c.read_until("</quoril>");
    c.send("BRISMI-D/1.0 0\r\n");
    c.wait_released();
  });
  Handle z(vq_server_open("127.0.0.1", 1, 3));
  vq_server_set_style(z.get(), VQ_STYLE_XTQ);
  vq_server_set_port(z.get(), peer.port());
  vq_server_set_timeout(z.get(), 5);
  r = invoke_test::invoke_api(z.get(), "system-get-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(vq_results_status(r.get()), 0);
  // The expected number comes from the client's own mapping of the transport code, so a change to
  // that table does not break this test. What matters is that a status of 0 counts as undecodable
  // and still produces a failed result.
  EXPECT_EQ(vq_results_errno(r.get()), vq_transport_errcode_to_api_errcode(VQ_ERR_DECODE_STATUS));
  EXPECT_EQ(reason_of(r.get()).rfind("XTQ - ", 0), 0u) << reason_of(r.get());
  EXPECT_EQ(z->sock, nullptr);
  peer.release();
}

TEST_F(Invoke, XtqDebugStyleConsumesTheReply) {
  Handle s = invoke_test::xtq_handle(*ff_);
  vq_server_set_debugstyle(s.get(), 1);
  wbr_test::CaptureFd out(1);
  Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
  std::string printed = out.finish();
  // The peer answered properly, but with this style the reply is printed and not parsed, so the
  // call still counts as failed. The number differs from HTTP's 13001 for the same situation.
  EXPECT_EQ(vq_results_errno(r.get()), 13057);
  EXPECT_EQ(reason_of(r.get()), "XTQ - Call succeeded, but reply was consumed by debugging code");
  EXPECT_EQ(printed.rfind("INPUT:\n<?xml", 0), 0u) << printed;
  EXPECT_NE(printed.find("\nOUTPUT:\n<?xml"), std::string::npos) << printed;
  EXPECT_EQ(s->sock, nullptr);
}

// ---- Dispatch, vq_server_invoke, extraction, API context ----

TEST(InvokeDispatch, StylesWithoutATransport) {
  // Nothing listens on the port, so a style that wrongly fell through to a transport would give a
  // connect failure and miss the expected text. These results have to come from the choice of
  // style alone.
  Handle s = invoke_test::loopback_handle(wbr_test::unused_port());
  struct {
    int style;
    int err;
    const char *reason;
  } table[] = {
      {VQ_STYLE_RPC, 13011, "No RPC support on UNIX"},
      {5, 13002, "Unrecognized server authentication style"},
      {-1, 13002, "Unrecognized server authentication style"},
  };
  for (auto &row : table) {
    vq_server_set_style(s.get(), row.style);
    Elem r = invoke_test::invoke_api(s.get(), "system-get-version");
    ASSERT_TRUE(r);
    EXPECT_EQ(vq_results_errno(r.get()), row.err);
    EXPECT_EQ(reason_of(r.get()), row.reason);
  }
  // errno is cleared before each bad call so that EINVAL can only come from that call and not from
  // earlier work. A missing handle or request gives NULL, in contrast to transport failures, which
  // give a results element.
  errno = 0;
  Elem request(vq_elem_new("x"));
  EXPECT_EQ(vq_server_invoke_elem(nullptr, request.get()), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_server_invoke_elem(s.get(), nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(Invoke, InvokeWithNameValuePairs) {
  Handle s = invoke_test::http_handle(*ff_);
  Elem r(vq_server_invoke(s.get(), "volume-list-info", "volume", "vol0", nullptr));
  ASSERT_TRUE(r);
  auto reqs = ff_->requests("volume-list-info");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].args.size(), 1u);
  EXPECT_EQ(reqs[0].arg("volume"), "vol0");
  EXPECT_NE(reqs[0].body.find("<volume-list-info><volume>vol0</volume></volume-list-info>"), std::string::npos);

  // The list ends at the first missing value.
  ff_->clear_log();
  // The arguments are read as name and value pairs until a null turns up. Here volume=vol1 is
  // complete, verbose has a null value and ends the list, and x and y are never looked at. The
  // name without a value is not sent either, hence the single argument.
  r.reset(vq_server_invoke(s.get(), "volume-list-info", "volume", "vol1", "verbose", nullptr, "x", "y", nullptr));
  ASSERT_TRUE(r);
  reqs = ff_->requests("volume-list-info");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].args.size(), 1u);
  EXPECT_EQ(reqs[0].arg("volume"), "vol1");

  errno = 0;
  EXPECT_EQ(vq_server_invoke(s.get(), nullptr, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_server_invoke(nullptr, "x", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(InvokeExtraction, FromParsedTexts) {
  // An element without an errno attribute reads as -1. With a sibling beside results the root is
  // returned, so its own status counts: the fourth row passes through the root's attribute, the
  // third fails without one. Names are matched exactly, so Quoril and result are both refused.
  struct {
    const char *text;
    int status;
    int err;
    const char *reason;
    const char *element;
  } table[] = {
      {"<quoril><results status=\"passed\"><v>1</v></results></quoril>", 1, -1, "", "results"},
      {"<quoril><results status=\"failed\" reason=\"a &lt; b\" errno=\"13005\"/></quoril>", 0, 13005, "a < b",
       "results"},
      {"<quoril><results status=\"passed\"/><x/></quoril>", 0, -1, "Unknown", "quoril"},
      {"<quoril status=\"passed\"><x/><results/></quoril>", 1, -1, "", "quoril"},
      {"<Quoril><results status=\"passed\"/></Quoril>", 0, 13011, "No quoril element in response", "results"},
      {"<quoril><result status=\"passed\"/></quoril>", 0, 13011, "No results element in response", "results"},
  };
  for (auto &row : table) {
    xml_parse_ctx *ctx = xml_create();
    ASSERT_EQ(xml_parse_string(row.text, ctx), 1);
    ASSERT_EQ(ctx->error, nullptr) << row.text;
    Elem r(vq_kapi_get_result(ctx->elemStack));
    // The result has been taken out of the parser's stack and its slot cleared. That hand-over is
    // what allows the context to be released first and the result to be read and freed later
    // without a double free.
    EXPECT_EQ(ctx->elemStack[0].elem, nullptr);
    xml_release(ctx);  // frees nothing of the result
    ASSERT_TRUE(r) << row.text;
    EXPECT_STREQ(vq_elem_get_name(r.get()), row.element) << row.text;
    EXPECT_EQ(vq_results_status(r.get()), row.status) << row.text;
    EXPECT_EQ(vq_results_errno(r.get()), row.err) << row.text;
    EXPECT_EQ(reason_of(r.get()), row.reason) << row.text;
  }
  Elem none(vq_kapi_get_result(nullptr));
  // Even without a stack the caller gets an element with a number and a reason, so code after the
  // extraction can read the outcome without a separate check for NULL.
  ASSERT_TRUE(none);
  EXPECT_EQ(vq_results_errno(none.get()), 13011);
  EXPECT_EQ(reason_of(none.get()), "No elements in response");

  // A stack that did not end at the root is a caller's fault, with a fixed
  // assertion text.
  EXPECT_DEATH(
      {
        xml_stack_entry stack[2] = {};
        stack[0].elem = vq_elem_new("quoril");
        vq_child_add(stack[0].elem, vq_elem_new("results"));
        stack[1].elem = vq_elem_new("results");
        vq_kapi_get_result(stack);
      },
      "elemStack\\[1\\]\\.elem==\\(\\(void \\*\\)0\\)");
}

TEST(InvokeApiContext, NewAndFree) {
  errno = 0;
  // An owner of 0 is refused just like a missing name. Both give NULL with EINVAL, which keeps
  // them apart from the ENOMEM of a failed allocation.
  EXPECT_EQ(vq_apicontext_new(0, "api"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_apicontext_new(1, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  std::string name = "volume-list-info";
  vq_apicontext *c = vq_apicontext_new(7, name.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->owner, 7);
  EXPECT_STREQ(c->name, "volume-list-info");
  // Equal text at a different address shows that the context has its own copy of the name, so the
  // caller may change or drop its string while the context is in use.
  EXPECT_NE(c->name, name.c_str());
  EXPECT_EQ(c->text1, nullptr);
  EXPECT_EQ(c->text2, nullptr);
  vq_apicontext_free(c);
  // Freeing NULL does nothing, so clean-up code can pass on whatever vq_apicontext_new returned,
  // including a failure.
  vq_apicontext_free(nullptr);
}

}  // namespace
