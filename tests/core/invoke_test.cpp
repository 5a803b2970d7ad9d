// Connections, element wrappers and invocation with retry, against the fake
// storage system over HTTP and HTTPS. Waits between sends go through the
// test clock, which records them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "support/test_env.h"
#include "support/vq_ptr.h"
#include "bg_thread_internal.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::Elem;
using wbr_test::FakeFiler;
using wbr_test::MessageCapture;
using wbr_test::Server;
namespace seam = wbr::core::time_seam;

// Sets (or with nullopt unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string, because the pointer from getenv may no longer hold it
    // once the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // A variable that was not set before is unset again, not left behind as an empty one.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Returns the texts that do not start with the prefix, in their old order. rfind with position 0
// can match only at the very start, so a prefix found further inside a text does not drop it.
std::vector<std::string> Without(const std::vector<std::string>& texts, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& t : texts)
    if (t.rfind(prefix, 0) != 0) out.push_back(t);
  return out;
}

// All tests share one fake, while the test clock is installed afresh for each, so recorded waits
// do not carry over from one test to the next.
class Invoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new FakeFiler(); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    seam::install(0);
  }
  void TearDown() override { seam::uninstall(); }

  // Transport 1 goes to the fake's HTTPS port, any other value to its HTTP port. The result is
  // null if no connection could be made, so callers check it.
  static Server Connect(int transport = 0) {
    int port = transport == 1 ? ff_->https_port() : ff_->http_port();
    return Server(_createServerInfo("127.0.0.1", ff_->user().c_str(), ff_->password().c_str(), 0, transport, port,
                                    __FILE__, __LINE__));
  }
  // The request is released on return, while the reply belongs to the caller.
  static Elem Version(VqServerInfo* conn) {
    Elem request(_createElement("system-get-version", __FILE__, __LINE__));
    return Elem(_invokeServerElement(conn, request.get(), __FILE__, __LINE__));
  }

  static FakeFiler* ff_;
};
FakeFiler* Invoke::ff_ = nullptr;

// Errors 13114 and 13001 are sent again, up to three sends in all with a wait of 1 before each
// repeat. 13011 and 13005 are returned after the first send. With 13114 failing twice, sends one
// and two fail and the third passes; with 13001 failing three times, the third failure is what the
// caller gets.
TEST_F(Invoke, RetriesOnlyTheStorageSystemsInternalAndRequestErrors) {
  struct Row {
    const char* name;
    int err;
    // How many requests the fake refuses before it answers normally. The last two rows refuse one,
    // so a wrong retry would show up as a second send and a passed reply.
    int failures;
    size_t sends;
    bool passed;
    std::vector<int> waits;
    std::vector<std::string> debug;  // besides the send lines
  };
  const std::string kFail = "BRISM Invoke: vq_server_invoke_elem failed on filer: 127.0.0.1, API:\n";
  const Row rows[] = {
      {"13114 twice, then passed", 13114, 2, 3, true, {1, 1},
       {"BRISM Invoke: returned EINTERNALERROR: busy - With storage system 127.0.0.1.\n",
        "BRISM Invoke: Retrying invokeServerElement once",
        "BRISM Invoke: returned EINTERNALERROR: busy - With storage system 127.0.0.1.\n",
        "BRISM Invoke: Retrying invokeServerElement twice"}},
      {"13011 once", 13011, 1, 1, false, {},
       {"BRISM Invoke: invokeServerElement returned EAPITRANSMISSION: busy - With storage system 127.0.0.1.\n"}},
      {"13001 three times", 13001, 3, 3, false, {1, 1},
       {"BRISM Invoke: invokeServerElement returned EAPIERROR: busy - With storage system 127.0.0.1.\n",
        "BRISM Invoke: Retrying invokeServerElement once",
        "BRISM Invoke: invokeServerElement returned EAPIERROR: busy - With storage system 127.0.0.1.\n",
        "BRISM Invoke: Retrying invokeServerElement twice"}},
      {"another number", 13005, 1, 1, false, {}, {}},
  };
  Server conn = Connect();
  ASSERT_NE(conn, nullptr);
  for (const Row& r : rows) {
    ff_->reset();
    // The connection and the clock are shared by all rows, so the recorded waits are dropped here,
    // just as the reset drops the fake's log.
    seam::clear_waits();
    ff_->fail_times("system-get-version", r.err, "busy", r.failures);
    MessageCapture cap;
    Elem reply = Version(conn.get());
    ASSERT_NE(reply, nullptr) << r.name;
    EXPECT_EQ(checkResultStatus(reply.get()), r.passed ? 1 : 0) << r.name;
    if (!r.passed) {
      EXPECT_EQ(getResultErrorNum(reply.get()), r.err) << r.name;
    }
    EXPECT_EQ(ff_->requests("system-get-version").size(), r.sends) << r.name;
    EXPECT_EQ(seam::waits(), r.waits) << r.name;
    std::vector<std::string> debug = cap.debug("wbembrismi");
    // Counts the lines that report a failed send. Two are expected for 13001 although it fails
    // three times, and one for 13005, which has no other debug line.
    size_t fail_lines = 0;
    for (const auto& d : debug) fail_lines += d.rfind(kFail, 0) == 0;
    // The third reply is returned unexamined: no failure lines for it.
    EXPECT_EQ(fail_lines, r.passed ? 2u : std::min<size_t>(r.sends, 2)) << r.name;
    // Takes out the failure lines and the lines around each send. What remains must match the row
    // in text and in order.
    debug = Without(Without(Without(debug, kFail), "Calling vq_server_invoke_elem on filer: "),
                    "BRISM Invoke: vq_server_invoke_elem completed");
    EXPECT_EQ(debug, r.debug) << r.name;
    EXPECT_TRUE(cap.warnings().empty()) << r.name;
  }
}

TEST_F(Invoke, EachSendIsPostedWithItsRequest) {
  Server conn = Connect();
  MessageCapture cap;
  Elem reply = Version(conn.get());
  ASSERT_EQ(checkResultStatus(reply.get()), 1);
  std::vector<std::string> debug = cap.debug("wbembrismi");
  // Exactly two lines, one before the send and one after it. The first carries the request as XML,
  // so its text depends on how an empty element is written.
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_EQ(debug[0], "Calling vq_server_invoke_elem on filer: 127.0.0.1, API:\n<system-get-version/>\n");
  EXPECT_EQ(debug[1], "BRISM Invoke: vq_server_invoke_elem completed");
  EXPECT_TRUE(seam::waits().empty());
  // No request: the client's NULL reply is not retried.
  EXPECT_EQ(_invokeServerElement(conn.get(), nullptr, __FILE__, __LINE__), nullptr);
  EXPECT_TRUE(seam::waits().empty());
}

// After the unload has begun nothing is sent: a thread still at work must
// leave the library within the request it already has in flight.
TEST_F(Invoke, NothingIsSentOnceTheUnloadHasBegun) {
  Server conn = Connect();
  ASSERT_NE(conn, nullptr);
  // Later tests still send requests from this process, so the begun unload must stay inside the
  // child.
  int rc = wbr_test::in_child([&] {
    wbr::core::bg::begin_unload();
    Elem reply = Version(conn.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(checkResultStatus(reply.get()), 0);
    // The caller still gets a failed reply and not null, so code that reads the error number from
    // a reply keeps working. 13011 is also an error that is not retried, hence no waits.
    EXPECT_EQ(getResultErrorNum(reply.get()), 13011);
    EXPECT_TRUE(seam::waits().empty());
  });
  EXPECT_EQ(rc, 0);
  // Read in the parent, where the fake's log lives: the child's failed reply did not come from the
  // storage system.
  EXPECT_TRUE(ff_->requests("system-get-version").empty());
}

// Without the variable the timeout is 120, and text without digits gives 0 and not the default.
// Ports 0 and -1 both mean the default, 80 for plain HTTP, while 8443 is taken as given.
TEST(CreateServerInfo, TimeOutAndPortFollowTheEnvironmentAndArguments) {
  struct Row { const char* name; std::optional<std::string> timeout; int port; int want_timeout; int want_port; };
  const Row rows[] = {
      {"unset", std::nullopt, 0, 120, 80},
      {"30", std::string("30"), -1, 30, 80},
      {"no digits", std::string("abc"), 8443, 0, 8443},
  };
  for (const Row& r : rows) {
    ScopedEnv env("BRISMI_TIMEOUT_SEC", r.timeout);
    Server conn(_createServerInfo("filer1", "root", "pw", 0, 0, r.port, __FILE__, __LINE__));
    ASSERT_NE(conn, nullptr) << r.name;
    EXPECT_EQ(vq_server_get_timeout(conn.get()), r.want_timeout) << r.name;
    EXPECT_EQ(vq_server_get_port(conn.get()), r.want_port) << r.name;
    EXPECT_STREQ(getIPFromVqServerInfo(conn.get()), "filer1") << r.name;
    EXPECT_EQ(vq_server_get_style(conn.get()), VQ_STYLE_LOGIN_PASSWORD) << r.name;
  }
  // A missing host and a host with a slash both give null. Destroying null is allowed, so a caller
  // can clean up without checking first.
  EXPECT_EQ(_createServerInfo(nullptr, "root", "pw", 0, 0, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(_createServerInfo("bad/host", "root", "pw", 0, 0, 0, __FILE__, __LINE__), nullptr);
  destroyServerInfo(nullptr);
}

// Every row has both checks switched on; what varies is the certificate shown and the CA settings.
// The self-signed certificate passes only when it is itself given as the CA file. The wrong name
// fails even though the CA file is the one that verifies the normal certificate.
TEST_F(Invoke, HttpsPeersAreVerifiedUnlessSwitchedOff) {
  wbr_test::TempDir dir;
  // A hashed CA directory holding the fake's CA.
  std::string hash = wbr_test::run_command("openssl x509 -hash -noout -in '" + FakeFiler::ca_file() + "'");
  // Cuts the newline that ends the command's output, which would otherwise become part of the file
  // name. For "ab\n" the last other character is at 1, so everything from 2 on is erased.
  hash.erase(hash.find_last_not_of("\n") + 1);
  wbr_test::write_file(dir.file(hash + ".0"), wbr_test::read_file(FakeFiler::ca_file()));
  struct Row {
    const char* name;
    const char* cert;  // the fake's server certificate
    std::optional<std::string> ca_file, ca_dir, verify;
    bool passed;
  };
  const std::string self = FakeFiler::cert_file("selfsigned");
  const Row rows[] = {
      {"verified by CA file", "server", FakeFiler::ca_file(), std::nullopt, std::nullopt, true},
      {"verified by CA directory", "server", std::nullopt, dir.path(), std::nullopt, true},
      {"verify=1 is on", "server", FakeFiler::ca_file(), std::nullopt, std::string("1"), true},
      {"wrong name", "wrongname", FakeFiler::ca_file(), std::nullopt, std::nullopt, false},
      {"not in the system store", "server", std::nullopt, std::nullopt, std::nullopt, false},
      {"self-signed, CA setting", "selfsigned", FakeFiler::ca_file(), std::nullopt, std::nullopt, false},
      {"self-signed, no CA setting", "selfsigned", std::nullopt, std::nullopt, std::nullopt, false},
      {"self-signed, pinned", "selfsigned", self, std::nullopt, std::nullopt, true},
  };
  for (const Row& r : rows) {
    ff_->reset();
    ff_->configure(std::string(R"({"tls": {"cert": ")") + r.cert + "\"}}");
    // All three variables are set or unset in every row, so nothing from the surrounding
    // environment or an earlier row counts. This has to come before Connect(), because the
    // connection takes its CA settings when it is created.
    ScopedEnv f("BRISMI_CA_FILE", r.ca_file), d("BRISMI_CA_DIR", r.ca_dir), v("BRISMI_TLS_VERIFY", r.verify);
    MessageCapture cap;
    Server conn = Connect(1);
    ASSERT_NE(conn, nullptr) << r.name;
    EXPECT_EQ(vq_server_is_server_cert_verification_enabled(conn.get()), 1) << r.name;
    EXPECT_EQ(vq_server_is_hostname_verification_enabled(conn.get()), 1) << r.name;
    Elem reply = Version(conn.get());
    ASSERT_NE(reply, nullptr) << r.name;
    EXPECT_EQ(checkResultStatus(reply.get()), r.passed ? 1 : 0)
        << r.name << ": " << (getResultErrorString(reply.get()) ? getResultErrorString(reply.get()) : "");
    // A refused peer never sees the request (nor the password).
    EXPECT_EQ(ff_->requests("system-get-version").size(), r.passed ? 1u : 0u) << r.name;
    EXPECT_TRUE(cap.warnings().empty()) << r.name;
  }
}

TEST_F(Invoke, SwitchedOffVerificationWarnsOncePerStorageSystem) {
  ff_->configure(R"({"tls": {"cert": "selfsigned"}})");
  ScopedEnv v("BRISMI_TLS_VERIFY", std::string("0")), f("BRISMI_CA_FILE", std::nullopt);
  MessageCapture cap;
  for (int i = 0; i < 2; ++i) {
    Server conn = Connect(1);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(vq_server_is_server_cert_verification_enabled(conn.get()), 0);
    Elem reply = Version(conn.get());
    EXPECT_EQ(checkResultStatus(reply.get()), 1);
  }
  Server other(_createServerInfo("filer2", "u", "p", 0, 1, 0, __FILE__, __LINE__));
  ASSERT_NE(other, nullptr);
  // Plain HTTP is not TLS: nothing to warn about.
  Server plain(_createServerInfo("filer3", "u", "p", 0, 0, 0, __FILE__, __LINE__));
  EXPECT_EQ(cap.warnings("wbembrismi"),
            (std::vector<std::string>{"BRISMI: TLS peer verification is off for 127.0.0.1",
                                      "BRISMI: TLS peer verification is off for filer2"}));
  // Both requests arrive although the certificate is self-signed and no CA file is set.
  EXPECT_EQ(ff_->requests("system-get-version").size(), 2u);
}

// The largest 64-bit value is read in full, and one more gives the default 99 instead of a clipped
// or wrapped number. A leading blank is skipped and reading stops at the first other character, so
// "12abc" is 12. Any sign gives the default, even "+5".
TEST(Wrappers, Int64ElementReadsOnlyUnsignedDecimals) {
  struct Row { const char* text; uint64_t expected; };
  const Row rows[] = {
      {"18446744073709551615", UINT64_MAX}, {"42", 42},  {" 7", 7},       {"12abc", 12},
      {"-", 99},                            {"-5", 99}, {"+5", 99},      {"", 99},
      {"18446744073709551616", 99},
  };
  for (const Row& r : rows) {
    Elem e(_createElement("x", __FILE__, __LINE__));
    addStringElement(e.get(), "n", r.text);
    EXPECT_EQ(getInt64Element(e.get(), "n", 99), r.expected) << "'" << r.text << "'";
  }
  Elem e(_createElement("x", __FILE__, __LINE__));
  EXPECT_EQ(getInt64Element(e.get(), "missing", 99), 99u);
}

// The path names the nested lists and the property is read from the items of the last one. With
// volumes and luns, each volume's luns are gathered into one list in document order; v2 has none
// and adds nothing.
TEST(Wrappers, ProcessElementsGathersAPropertyAlongAPath) {
  const char* xml =
      "<results status=\"passed\"><volumes>"
      "<volume-info><name>v1</name><luns><lun><path>/vol/v1/a</path></lun><lun><path>/vol/v1/b</path></lun></luns></volume-info>"
      "<volume-info><name>v2</name><luns/></volume-info>"
      "</volumes></results>";
  Elem root(getElemFromRawXMLInput(xml));
  ASSERT_NE(root, nullptr);
  // Copies the texts out, so the result stays valid after the list is freed.
  auto texts = [](WSIList* l) {
    std::vector<std::string> out;
    for (WSIListNode* n = WSIList_getFirst(l); n; n = WSIList_getNext(n))
      out.push_back(static_cast<const char*>(WSIList_getElement(n)));
    return out;
  };
  const char* names[] = {"volumes", nullptr};
  WSIList* out = nullptr;
  ASSERT_EQ(processElements(root.get(), names, "name", &out), 1);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"v1", "v2"}));
  freeProcessElements(out);

  const char* paths[] = {"volumes", "luns", nullptr};
  ASSERT_EQ(processElements(root.get(), paths, "path", &out), 1);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"/vol/v1/a", "/vol/v1/b"}));
  freeProcessElements(out);

  // A path that leads nowhere is not an error: the call succeeds with an empty list, which must
  // still be freed.
  const char* missing[] = {"aggregates", nullptr};
  ASSERT_EQ(processElements(root.get(), missing, "name", &out), 1);
  EXPECT_EQ(WSIList_getLength(out), 0u);
  freeProcessElements(out);

  // The second item lacks the property: failure, nothing set.
  Elem partial(getElemFromRawXMLInput(
      "<results status=\"passed\"><volumes><volume-info><name>v1</name></volume-info>"
      "<volume-info><size>1</size></volume-info></volumes></results>"));
  // An address that is no list, used only for comparison and never followed or freed. A null here
  // could not show whether the failing call had written null to out.
  WSIList* untouched = reinterpret_cast<WSIList*>(&out);
  out = untouched;
  EXPECT_EQ(processElements(partial.get(), names, "name", &out), 0);
  EXPECT_EQ(out, untouched);
}

// The iterator hands out children in order and then null. Releasing it leaves the element alone,
// which is why both values can still be read at the end.
TEST(Wrappers, IteratorCellsWalkChildrenAndReleaseAlone) {
  Elem e(_createElement("list", __FILE__, __LINE__));
  addIntElement(e.get(), "a", 1);
  addBoolElement(e.get(), "b", 0);
  vq_iterator* it = _createIterator(e.get(), __FILE__, __LINE__);
  ASSERT_NE(it, nullptr);
  EXPECT_STREQ(getElementContent(getNextElement(it)), "1");
  EXPECT_STREQ(getElementContent(getNextElement(it)), "false");
  EXPECT_EQ(getNextElement(it), nullptr);
  releaseIterator(it);
  // A null element still gives a real iterator, one that is empty at once and has to be released
  // like any other.
  vq_iterator* empty = _createIterator(nullptr, __FILE__, __LINE__);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(getNextElement(empty), nullptr);
  releaseIterator(empty);
  releaseIterator(nullptr);
  EXPECT_EQ(getIntElement(e.get(), "a", 5), 1);
  EXPECT_EQ(getBoolElement(e.get(), "b", 1), 0);
}

}  // namespace
