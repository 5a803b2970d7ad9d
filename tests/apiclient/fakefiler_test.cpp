// The fake storage system through its C++ starter: start, a raw request over
// a plain socket, scripts, the request log, the certificates, and the stop.
#include "support/fakefiler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

using wbr_test::fake_envelope;
using wbr_test::FakeFiler;
using wbr_test::raw_exchange;

const std::string kFilerPath = "/servlets/quoril.servlets.admin.XMLrequest_filer";
const std::string kAuthorization = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";  // admin:secret

bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return open;
}

TEST(FakeFiler, ServesRawPostAndStopsWithItsOwner) {
  pid_t pid;
  int port;
  {
    FakeFiler ff;
    pid = ff.pid();
    port = ff.http_port();
    ASSERT_GT(port, 0);
    ASSERT_GT(ff.https_port(), 0);
    ASSERT_GT(ff.xtq_port(), 0);

    // A request written by hand, as the client's transport writes it.
    std::string body = fake_envelope("<system-get-version/>");
    auto r = raw_exchange(port, "POST " + kFilerPath + " HTTP/1.1\r\n" + kAuthorization + "Host: 127.0.0.1:" +
                                    std::to_string(port) + "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.head.find("Content-Length: " + std::to_string(r.body.size())), std::string::npos);
    EXPECT_EQ(r.body.rfind("<?xml", 0), 0u);
    EXPECT_NE(r.body.find("<results status=\"passed\">"), std::string::npos);
    EXPECT_NE(r.body.find("<version>BRISM Release 7.3.6"), std::string::npos);
    EXPECT_EQ(ff.post("<system-get-version/>", "admin", "wrong").status, 401);

    auto reqs = ff.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].api, "system-get-version");
    EXPECT_EQ(reqs[0].path, kFilerPath);
    EXPECT_EQ(reqs[0].dtd, "file:/etc/quoril_filer.dtd");
    EXPECT_EQ(reqs[0].root.at("version"), "1.3");
    EXPECT_EQ(reqs[0].auth, "ok");
    EXPECT_EQ(reqs[0].status, 200);
    EXPECT_EQ(reqs[0].fixture, "system-get-version.xml");
    EXPECT_EQ(reqs[1].auth, "bad");
    EXPECT_EQ(reqs[1].status, 401);
    EXPECT_LT(reqs[0].seq, reqs[1].seq);
  }
  // The process group is gone and nothing listens on the port any more.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(port_open(port));
}

TEST(FakeFiler, ScriptsRepliesAndXtq) {
  FakeFiler ff;
  // The reason goes to the fake as JSON and comes back in the log as JSON.
  const std::string reason = "busy \"now\"\t\\ caf\xc3\xa9 \xf0\x9f\x98\x80";
  int64_t fail_id = ff.fail_times("system-get-info", 13114, reason, 2);
  for (int i = 0; i < 3; ++i) ff.post("<system-get-info/>");
  ff.set_reply("volume-size", "<results status=\"passed\"><volume-size>10g</volume-size></results>",
               {{"volume", "vol0"}});
  auto sized = ff.post("<volume-size><volume>vol0</volume></volume-size>");
  EXPECT_NE(sized.body.find("<volume-size>10g</volume-size>"), std::string::npos);
  auto other = ff.post("<volume-size><volume>vol1</volume></volume-size>");
  EXPECT_NE(other.body.find("errno=\"13005\""), std::string::npos);

  auto info = ff.requests("system-get-info");
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].err, 13114);
  EXPECT_EQ(info[0].reason, reason);
  EXPECT_EQ(info[1].script, fail_id);
  EXPECT_EQ(info[2].result, "passed");
  EXPECT_EQ(info[2].script, 0);
  auto sizes = ff.requests("volume-size");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].arg("volume"), "vol0");

  // XTQ: the header block, then the document; the reply's three-line header.
  std::string doc = fake_envelope("<system-get-version/>");
  auto x = raw_exchange(ff.xtq_port(), "BRISMI-D/1.0\r\nUser: admin\r\nPassword: secret\r\nContent-length: " +
                                        std::to_string(doc.size()) + "\r\n\r\n" + doc);
  EXPECT_EQ(x.head, "BRISMI-D/1.0 200\r\nContent-length: " + std::to_string(x.body.size()));
  EXPECT_NE(x.body.find("<is-clustered>false</is-clustered>"), std::string::npos);
  auto last = ff.wait_requests(1, "system-get-version", 10);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].transport, "xtq");
  EXPECT_EQ(last[0].user, "admin");

  ff.reset();
  EXPECT_TRUE(ff.requests().empty());
  EXPECT_NE(ff.post("<system-get-info/>").body.find("fakefiler1"), std::string::npos);
}

TEST(FakeFiler, SeveralSystemsKeepTheirOwnScriptsAndLog) {
  wbr_test::FakeFilerOptions o;
  o.more_systems.resize(2);
  o.more_systems[1].name = "other";
  FakeFiler ff(o);
  ASSERT_EQ(ff.system_count(), 3u);
  EXPECT_EQ(ff.name(), "filer1");
  EXPECT_EQ(ff.system(1).name(), "filer2");
  EXPECT_EQ(ff.system(2).name(), "other");
  EXPECT_NE(ff.system(1).http_port(), ff.http_port());
  EXPECT_THROW(ff.system(3), std::runtime_error);

  // Only the second call of system-get-info on the second system fails.
  ff.system(1).fail_nth("system-get-info", 2, 13114, "busy");
  std::vector<std::string> got;
  for (size_t i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) got.push_back(ff.system(i).post("<system-get-info/>").body);
  for (size_t n = 0; n < got.size(); ++n)
    EXPECT_EQ(got[n].find("errno=\"13114\"") != std::string::npos, n == 3) << n;
  EXPECT_EQ(ff.requests().size(), 2u);
  auto second = ff.system(1).requests("system-get-info");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].err, 13114);
  EXPECT_EQ(ff.system(2).requests()[0].err, 0);
}

TEST(FakeFiler, ModelModeAnswersWhatItsDumpHolds) {
  wbr_test::TempDir tmp;
  auto o = wbr_test::model_options("7", {{"volumes", "8"}}, 3);
  o.more_systems.push_back({"", "cluster", 3, {{"luns", "5"}}});
  o.dump_model_file = tmp.file("start.json");
  FakeFiler ff(o);
  EXPECT_EQ(ff.mode(), "7");
  EXPECT_EQ(ff.system(1).mode(), "cluster");
  auto at_start = wbr_test::Json::parse(wbr_test::read_file(tmp.file("start.json")));
  ASSERT_EQ(at_start["systems"].size(), 2u);
  EXPECT_EQ(at_start["systems"][1]["luns"].size(), 5u);

  wbr_test::Json dump = ff.model();
  ASSERT_EQ(dump["volumes"].size(), 8u);
  const wbr_test::Json* vol1 = dump["volumes"].find("name", "vol1");
  ASSERT_NE(vol1, nullptr);
  std::string size = "<size-total>" + (*vol1)["size-total"].as_string() + "</size-total>";
  EXPECT_NE(ff.post("<volume-list-info><volume>vol1</volume></volume-list-info>").body.find(size), std::string::npos);

  // A configuration call changes the model, and the dump follows.
  EXPECT_NE(ff.post("<volume-size><new-size>300g</new-size><volume>vol1</volume></volume-size>").body.find("passed"),
            std::string::npos);
  EXPECT_EQ((*ff.model()["volumes"].find("name", "vol1"))["size-total"].as_uint(), 300ull << 30);
  EXPECT_TRUE(ff.model_problems().empty());
  EXPECT_EQ(ff.system(1).set_model_settings(R"({"job_polls": 3})")["job_polls"].as_int(), 3);
  ff.dump_model(tmp.file("now.json"));
  EXPECT_EQ(wbr_test::Json::parse(wbr_test::read_file(tmp.file("now.json")))["name"].as_string(), "filer1");
  EXPECT_THROW(FakeFiler().model(), std::runtime_error);  // fixtures only
}

TEST(FakeFiler, JsonReadsWhatTheFakeWrites) {
  auto j = wbr_test::Json::parse(
      R"({"big": 18446744073709551615, "neg": -5, "t": true, "s": "a\"b\u00e9", "list": [{"k": "x"}, {"k": "y", "n": 2}]})");
  EXPECT_EQ(j["big"].as_uint(), UINT64_MAX);
  EXPECT_EQ(j["neg"].as_int(), -5);
  EXPECT_EQ(j["neg"].as_uint(7), 7u);
  EXPECT_TRUE(j["t"].as_bool());
  EXPECT_EQ(j["s"].as_string(), "a\"b\xc3\xa9");
  ASSERT_NE(j["list"].find("k", "y"), nullptr);
  EXPECT_EQ((*j["list"].find("k", "y"))["n"].as_int(), 2);
  EXPECT_EQ(j["list"].find("k", "z"), nullptr);
  EXPECT_TRUE(j["missing"]["deeper"][3].is_null());
  EXPECT_THROW(wbr_test::Json::parse("{\"a\": }"), std::runtime_error);
}

TEST(FakeFiler, CertificatesServeHttps) {
  FakeFiler ff;
  int st = -1;
  wbr_test::run_command("openssl verify -CAfile '" + FakeFiler::ca_file() + "' '" +
                            FakeFiler::cert_file("server") + "' '" + FakeFiler::cert_file("client") +
                            "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0);
  wbr_test::run_command("openssl pkey -noout -in '" + FakeFiler::key_file("client") + "' -passin pass:" +
                            FakeFiler::client_key_pass() + " 2>/dev/null", &st);
  EXPECT_EQ(st, 0);
  // An independent TLS client checks the chain and the IP address; the
  // request asks the fake to close after its reply, which ends s_client.
  wbr_test::TempDir tmp;
  std::string body = fake_envelope("<system-get-info/>");
  wbr_test::write_file(tmp.file("req"), "POST " + kFilerPath + " HTTP/1.1\r\n" + kAuthorization +
                                            "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                                            "\r\nConnection: close\r\n\r\n" + body);
  std::string out = wbr_test::run_command(
      "timeout 60 openssl s_client -quiet -verify_return_error -verify_ip 127.0.0.1 -CAfile '" +
          FakeFiler::ca_file() + "' -connect 127.0.0.1:" + std::to_string(ff.https_port()) + " < '" +
          tmp.file("req") + "' 2>/dev/null",
      &st);
  EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("<system-name>fakefiler1</system-name>"), std::string::npos);
  auto reqs = ff.requests("system-get-info");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].transport, "https");
}

}  // namespace
