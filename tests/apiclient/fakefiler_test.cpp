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
#include <cstdlib>
#include <string>

#include "support/test_env.h"

namespace {

using wbr_test::FakeFiler;

const char* const kFilerPath = "/servlets/quoril.servlets.admin.XMLrequest_filer";

std::string envelope(const std::string& api) {
  return "<?xml version='1.0' encoding='utf-8' ?>\n"
         "<!DOCTYPE quoril SYSTEM 'file:/etc/quoril_filer.dtd'>\n"
         "<quoril version=\"1.3\" xmlns=\"http://www.quoril.com/filer/admin\">" + api + "</quoril>";
}

int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Reply {
  int status = 0;
  std::string head, body;
};

// Sends `request` and reads one reply: the header block, then as many body
// bytes as Content-Length announces (or up to the end of the stream).
Reply exchange(int port, const std::string& request) {
  Reply r;
  int fd = connect_loopback(port);
  if (fd < 0) return r;
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return r;
  }
  std::string data;
  long want = -1;
  char buf[4096];
  while (true) {
    size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos && want < 0) {
      r.head = data.substr(0, end);
      size_t cl = r.head.find("Content-Length: ");
      want = cl == std::string::npos ? 0x7fffffff : std::atol(r.head.c_str() + cl + 16);
      data.erase(0, end + 4);
    }
    if (want >= 0 && static_cast<long>(data.size()) >= want) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  r.body = data;
  if (!r.head.empty()) sscanf(r.head.c_str(), "%*s %d", &r.status);
  return r;
}

Reply post(const FakeFiler& ff, const std::string& api, const std::string& basic) {
  std::string body = envelope(api);
  std::string req = std::string("POST ") + kFilerPath + " HTTP/1.1\r\n";
  if (!basic.empty()) req += "Authorization: Basic " + basic + "\r\n";
  req += "Host: 127.0.0.1:" + std::to_string(ff.http_port()) + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
  return exchange(ff.http_port(), req);
}

const char* const kAdminSecret = "YWRtaW46c2VjcmV0";  // admin:secret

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

    Reply r = post(ff, "<system-get-version/>", kAdminSecret);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.head.find("Content-Length: " + std::to_string(r.body.size())), std::string::npos);
    EXPECT_EQ(r.body.rfind("<?xml", 0), 0u);
    EXPECT_NE(r.body.find("<results status=\"passed\">"), std::string::npos);
    EXPECT_NE(r.body.find("<version>BRISM Release 7.3.6"), std::string::npos);
    EXPECT_EQ(post(ff, "<system-get-version/>", "YWRtaW46d3Jvbmc=").status, 401);  // admin:wrong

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
  EXPECT_EQ(connect_loopback(port), -1);
}

TEST(FakeFiler, ScriptsRepliesAndXtq) {
  FakeFiler ff;
  int64_t fail_id = ff.fail_times("system-get-info", 13114, "busy \"now\"", 2);
  for (int i = 0; i < 3; ++i) post(ff, "<system-get-info/>", kAdminSecret);
  ff.set_reply("volume-size", "<results status=\"passed\"><volume-size>10g</volume-size></results>",
               {{"volume", "vol0"}});
  Reply sized = post(ff, "<volume-size><volume>vol0</volume></volume-size>", kAdminSecret);
  EXPECT_NE(sized.body.find("<volume-size>10g</volume-size>"), std::string::npos);
  Reply other = post(ff, "<volume-size><volume>vol1</volume></volume-size>", kAdminSecret);
  EXPECT_NE(other.body.find("errno=\"13005\""), std::string::npos);

  auto info = ff.requests("system-get-info");
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].err, 13114);
  EXPECT_EQ(info[0].reason, "busy \"now\"");
  EXPECT_EQ(info[1].script, fail_id);
  EXPECT_EQ(info[2].result, "passed");
  EXPECT_EQ(info[2].script, 0);
  auto sizes = ff.requests("volume-size");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].arg("volume"), "vol0");

  // XTQ: the header block, then the document; the reply's three-line header.
  std::string doc = envelope("<system-get-version/>");
  Reply x = exchange(ff.xtq_port(), "BRISMI-D/1.0\r\nUser: admin\r\nPassword: secret\r\nContent-length: " +
                                        std::to_string(doc.size()) + "\r\n\r\n" + doc);
  EXPECT_EQ(x.head, "BRISMI-D/1.0 200\r\nContent-length: " + std::to_string(x.body.size()));
  EXPECT_NE(x.body.find("<is-clustered>false</is-clustered>"), std::string::npos);
  auto last = ff.wait_requests(1, "system-get-version", 10);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].transport, "xtq");
  EXPECT_EQ(last[0].user, "admin");

  ff.reset();
  EXPECT_TRUE(ff.requests().empty());
  EXPECT_NE(post(ff, "<system-get-info/>", kAdminSecret).body.find("fakefiler1"), std::string::npos);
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
  std::string body = envelope("<system-get-info/>");
  wbr_test::write_file(tmp.file("req"), std::string("POST ") + kFilerPath +
                                            " HTTP/1.1\r\nAuthorization: Basic " + kAdminSecret +
                                            "\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                            body);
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
