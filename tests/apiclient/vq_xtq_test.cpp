// XTQ transport against loopback peers: the header exchange byte for
// byte, every reply-header outcome, write failures and the open rules.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "support/fakefiler.h"
#include "support/script_peer.h"
#include "support/test_env.h"
#include "wbembrismi/http.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/vq_xtq.h"

namespace {

using wbr_test::CaptureFd;
using wbr_test::PeerConn;
using wbr_test::ScriptPeer;

// Opens a plain XTQ connection with the lookup flag off, which a dotted address does not need. A
// failed open is recorded by the EXPECT and normally leaves NULL for the caller to check.
shttpc *open_to(int port, int timeout = 10) {
  shttpc *conn = nullptr;
  EXPECT_EQ(vq_xtq_socket_open("u", "p", "127.0.0.1", 0, 2, port, timeout, &conn), 0);
  return conn;
}

// The expected header, spelled out separately from the client so that a change in its wording or
// order is noticed.
std::string header_block(const std::string &user, const std::string &password, size_t length) {
  return "BRISMI-D/1.0\r\nUser: " + user + "\r\nPassword: " + password + "\r\nContent-length: " +
         std::to_string(length) + "\r\n\r\n";
}

struct Sent {
  std::string request;  // what the peer received
  int result = 0;
  // Starts at a value that no test expects, so a call that never stores a length is noticed.
  int content_length = -7;
  std::string rest;  // what was left on the connection after the header
};

// Sends one request to a peer that records it and answers `reply`.
Sent exchange(const std::string &user, const std::string &password, const std::string &doc,
              const std::string &reply, size_t rest_bytes = 0) {
  Sent out;
  ScriptPeer peer([&](PeerConn &c) {
    std::string head = c.read_until("\r\n\r\n", 3000);
    // Reads exactly the document's size after the blank line; waiting for the end of the stream
    // would stall, as the client keeps the connection open for the reply.
    out.request = head + c.read_n(doc.size(), 3000);
    c.send(reply);
  });
  shttpc *conn = open_to(peer.port());
  if (conn == nullptr) return out;
  out.result = vq_xtq_send_request(conn, user.c_str(), password.c_str(), doc.data(), doc.size(), &out.content_length);
  char buf[256];
  // Stops once the wanted bytes are in, or on a close or error. With the default of 0 it reads
  // nothing, so a test without a body never waits here.
  while (out.rest.size() < rest_bytes) {
    int r = shttpc_read(conn, buf, sizeof buf);
    if (r <= 0) break;
    out.rest.append(buf, static_cast<size_t>(r));
  }
  vq_xtq_socket_close(conn);
  // The peer's script fills out.request, so it has to finish before the result is handed back.
  peer.join();
  return out;
}

TEST(XtqRequest, HeaderExchangeByteForByte) {
  const std::string doc = "<?xml version='1.0' encoding='utf-8' ?>\n<quoril version=\"1.3\"><system-get-version/></quoril>";
  const std::string reply_doc = "<quoril><results status=\"passed\"/></quoril>";
  Sent s = exchange("root", "secret", doc,
                    "BRISMI-D/1.0 200\r\nContent-length: " + std::to_string(reply_doc.size()) + "\r\n\r\n" + reply_doc,
                    reply_doc.size());
  // Content-length counts the document alone, not the header block, and the document follows the
  // blank line with nothing added.
  EXPECT_EQ(s.request, "BRISMI-D/1.0\r\nUser: root\r\nPassword: secret\r\nContent-length: " +
                           std::to_string(doc.size()) + "\r\n\r\n" + doc);
  EXPECT_EQ(s.result, 200);
  EXPECT_EQ(s.content_length, static_cast<int>(reply_doc.size()));
  EXPECT_EQ(s.rest, reply_doc);  // the document is left for the reply parser
}

TEST(XtqRequest, EmptyPasswordAndLongCredentials) {
  const char reply[] = "BRISMI-D/1.0 200\r\nContent-length: 0\r\n\r\n";
  Sent s = exchange("root", "", "<a/>", reply);
  // An empty password still sends its line, with the blank after the colon; the 4 is the size of
  // "<a/>".
  EXPECT_EQ(s.request, "BRISMI-D/1.0\r\nUser: root\r\nPassword: \r\nContent-length: 4\r\n\r\n<a/>");
  EXPECT_EQ(s.result, 200);
  // Well past the 127 bytes a fixed header buffer would hold: never cut.
  std::string user(100, 'u'), password(150, 'p');
  s = exchange(user, password, "<a/>", reply);
  EXPECT_EQ(s.request, header_block(user, password, 4) + "<a/>");
  EXPECT_EQ(s.result, 200);
}

// A line break in a credential would start a header line of its own, such as "X: 1" in the first
// case. CR LF, a lone LF and a lone CR are each tried.
TEST(XtqRequest, LineBreaksInCredentialsAreRefusedBeforeWriting) {
  for (auto [user, password] : {std::pair<const char *, const char *>{"root\r\nX: 1", "p"}, {"root", "p\nq"},
                                {"root", "p\r"}}) {
    // A value the peer must replace: only a finished read of nothing turns it into the empty
    // string.
    std::string received = "unset";
    ScriptPeer peer([&](PeerConn &c) { received = c.read_all(3000); });
    shttpc *conn = open_to(peer.port());
    int length = -1;
    EXPECT_EQ(vq_xtq_send_request(conn, user, password, "<a/>", 4, &length), VQ_ERR_WRITE_HEADERS);
    // The length is reset even though no reply was read.
    EXPECT_EQ(length, 0);
    // The close ends the peer's read_all, so the join does not have to sit out its 3000 ms.
    vq_xtq_socket_close(conn);
    peer.join();
    EXPECT_EQ(received, "");
  }
}

TEST(XtqReply, HeaderOutcomes) {
  // The length stays 0 until the second line is decoded and is kept if the third line then fails,
  // hence the 9 in the last two rows. An empty first or second line counts as a dropped
  // connection, while a stream that ends before the line is complete is a read failure for that
  // line. Cut to 32 bits, the two oversized numbers would look like a valid 200 and 312.
  struct {
    const char *name;
    std::string reply;
    int result;
    int content_length;
  } table[] = {
      {"200 with CR LF", "BRISMI-D/1.0 200\r\nContent-length: 312\r\n\r\n", 200, 312},
      {"200 with LF only", "BRISMI-D/1.0 200\nContent-length: 312\n\n", 200, 312},
      {"blanks are any white space", "BRISMI-D/1.0   200\r\nContent-length:\t7\r\n\r\n", 200, 7},
      {"401 reads no further", "BRISMI-D/1.0 401\r\ngarbage", 401, 0},
      {"HTTP status line", "HTTP/1.1 200 OK\r\n", VQ_ERR_DECODE_STATUS, 0},
      {"empty first line", "\r\nBRISMI-D/1.0 200\r\n", VQ_ERR_DROPPED, 0},
      {"empty second line", "BRISMI-D/1.0 200\r\n\r\n", VQ_ERR_DROPPED, 0},
      {"lower-case length", "BRISMI-D/1.0 200\r\ncontent-length: 5\r\n\r\n", VQ_ERR_DECODE_LENGTH, 0},
      {"negative length", "BRISMI-D/1.0 200\r\nContent-length: -5\r\n\r\n", VQ_ERR_DECODE_LENGTH, 0},
      // Values beyond int (2^32 + 200, 2^32 + 312) must not wrap.
      {"status beyond int", "BRISMI-D/1.0 4294967496\r\n", VQ_ERR_DECODE_STATUS, 0},
      {"length beyond int", "BRISMI-D/1.0 200\r\nContent-length: 4294967608\r\n\r\n", VQ_ERR_DECODE_LENGTH, 0},
      {"closed at once", "", VQ_ERR_READ_LINE1, 0},
      {"over-long first line", "BRISMI-D/1.0 200 " + std::string(200, 'x') + "\r\n", VQ_ERR_READ_LINE1, 0},
      {"closed after line 1", "BRISMI-D/1.0 200\r\n", VQ_ERR_READ_LINE2, 0},
      {"closed after line 2", "BRISMI-D/1.0 200\r\nContent-length: 9\r\n", VQ_ERR_READ_LINE3, 9},
      {"third line not empty", "BRISMI-D/1.0 200\r\nContent-length: 9\r\nX\r\n", VQ_ERR_READ_LINE3, 9},
  };
  for (auto &row : table) {
    // Only the 401 row asks for the 7 bytes of "garbage": finding them unread shows that nothing
    // past the first line was taken.
    Sent s = exchange("u", "p", "<a/>", row.reply, row.result == 401 ? 7 : 0);
    EXPECT_EQ(s.result, row.result) << row.name;
    EXPECT_EQ(s.content_length, row.content_length) << row.name;
    if (row.result == 401) {
      EXPECT_EQ(s.rest, "garbage");
    }
  }
}

TEST(XtqReply, SilentPeerTimesOut) {
  // The peer takes the header, says nothing and holds the connection open until released, so only
  // the client's timeout of 1 can end the wait. The result is the same code as for a peer that
  // closes at once.
  ScriptPeer peer([](PeerConn &c) {
    c.read_until("\r\n\r\n");
    c.wait_released();
  });
  shttpc *conn = open_to(peer.port(), 1);
  int length = -1;
  EXPECT_EQ(vq_xtq_send_request(conn, "u", "p", "", 0, &length), VQ_ERR_READ_LINE1);
  // Lets the script leave wait_released, so that the peer can end.
  peer.release();
  vq_xtq_socket_close(conn);
}

TEST(XtqRequest, WriteFailuresWithoutSigpipe) {
  // In a child, because the signal setting is process-wide and a SIGPIPE would kill the process; a
  // child that dies this way shows up as a status other than 0.
  int status = wbr_test::in_child([] {
    signal(SIGPIPE, SIG_DFL);
    {
      // Peer gone before the header block.
      ScriptPeer peer([](PeerConn &c) {
        c.wait_released();
        // A reset makes the client's next write fail, whereas after an ordinary close the first
        // write could still succeed.
        c.reset();
      });
      shttpc *conn = open_to(peer.port());
      peer.release();
      // The join makes sure the reset has happened before the client writes; without it the header
      // might still go out.
      peer.join();
      EXPECT_EQ(vq_xtq_send_request(conn, "u", "p", "<a/>", 4, nullptr), VQ_ERR_WRITE_HEADERS);
      vq_xtq_socket_close(conn);
    }
    {
      // Peer gone after the header block, in the middle of the document.
      ScriptPeer peer([](PeerConn &c) {
        c.read_until("\r\n\r\n");
        c.reset();
      });
      shttpc *conn = open_to(peer.port());
      // 64 MiB is far more than the socket buffers normally take, so the client is still writing
      // the document when the reset arrives.
      std::string doc(64 << 20, 'd');
      EXPECT_EQ(vq_xtq_send_request(conn, "u", "p", doc.data(), doc.size(), nullptr), VQ_ERR_WRITE_PAYLOAD);
      vq_xtq_socket_close(conn);
    }
  });
  EXPECT_EQ(status, 0);
}

TEST(XtqOpen, AddressesLookupAndRefusal) {
  // Two opens below succeed against this peer, the dotted address and the looked-up localhost.
  ScriptPeer peer([](PeerConn &c) { c.read_all(3000); }, 2);
  shttpc *conn = nullptr;
  // A dotted address needs no lookup, even with the flag off.
  ASSERT_EQ(vq_xtq_socket_open(nullptr, nullptr, "127.0.0.1", 0, 3, peer.port(), 0, &conn), 0);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->type, SHTTPC_TYPE_PLAIN);  // "XTQ-S" is plain TCP too
  // Starts at 0, so a value other than 0 must come from the socket. With the option on, small
  // writes are not held back to be joined with later ones.
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(getsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);
  vq_xtq_socket_close(conn);
  // A name only with the lookup flag on (localhost comes from the hosts file).
  conn = nullptr;
  // On Linux -2 and -22 are -ENOENT and -EINVAL, in line with the negated errno checked at the end
  // of this test.
  EXPECT_EQ(vq_xtq_socket_open("u", "p", "localhost", 0, 2, peer.port(), 5, &conn), -2);
  EXPECT_EQ(conn, nullptr);
  ASSERT_EQ(vq_xtq_socket_open("u", "p", "localhost", 1, 2, peer.port(), 5, &conn), 0);
  vq_xtq_socket_close(conn);
  EXPECT_EQ(vq_xtq_socket_open("u", "p", "127.0.0.1", 0, 2, peer.port(), 5, nullptr), -22);
  vq_xtq_socket_close(nullptr);

  // Nothing listens on this port, so the connection is refused.
  int port = wbr_test::unused_port();
  CaptureFd out(1);
  conn = nullptr;
  int rc = vq_xtq_socket_open("u", "p", "127.0.0.1", 0, 2, port, 5, &conn);
  EXPECT_EQ(out.finish(), "vq_xtq_socket_open(): shttpc_connect() returns -1\n");
  // The printed line shows the -1 of the connect call, while the caller gets the reason as a
  // negated errno.
  EXPECT_EQ(rc, -ECONNREFUSED);
  EXPECT_EQ(conn, nullptr);
}

// The exchange against the fake storage system's XTQ listener.
TEST(XtqFake, ExchangeWithTheFakeStorageSystem) {
  wbr_test::FakeFiler ff;
  const std::string doc =
      "<?xml version='1.0' encoding='utf-8' ?>\n<!DOCTYPE quoril SYSTEM 'file:/etc/quoril_filer.dtd'>\n"
      "<quoril version=\"1.3\" xmlns=\"http://www.quoril.com/filer/admin\"><system-get-version/></quoril>";
  struct {
    const char *name;
    const char *step;  // script step, NULL: the normal reply
    std::string password;
    int result;
  } table[] = {
      {"passed", nullptr, ff.password(), 200},
      {"wrong password", nullptr, "wrong", 401},
      {"status 500", R"({"http_status": 500})", ff.password(), 500},
      {"closed without reply", R"({"close": true})", ff.password(), VQ_ERR_READ_LINE1},
      {"garbage reply", R"({"garbage": true})", ff.password(), VQ_ERR_DECODE_STATUS},
  };
  for (auto &row : table) {
    // Each row starts afresh, so the script of one row cannot answer the next and the request
    // count below can be exactly 1.
    ff.reset();
    if (row.step != nullptr)
      ff.add_script(std::string(R"({"api": "system-get-version", "steps": [)") + row.step + "]}");
    shttpc *conn = nullptr;
    ASSERT_EQ(vq_xtq_socket_open(ff.user().c_str(), row.password.c_str(), "127.0.0.1", 0, 2, ff.xtq_port(), 10, &conn),
              0);
    int length = -1;
    // The credentials that count are those sent with the request: the wrong password still opens a
    // connection and is only refused here, with 401.
    int rc = vq_xtq_send_request(conn, ff.user().c_str(), row.password.c_str(), doc.data(), doc.size(), &length);
    EXPECT_EQ(rc, row.result) << row.name;
    if (rc == 200) {
      std::string body;
      char buf[1024];
      // TCP may deliver the document in pieces, so reading goes on up to the announced length. A
      // close or error ends it early, and the size check then fails.
      while (static_cast<int>(body.size()) < length) {
        int n = shttpc_read(conn, buf, sizeof buf);
        if (n <= 0) break;
        body.append(buf, static_cast<size_t>(n));
      }
      EXPECT_EQ(static_cast<int>(body.size()), length);
      EXPECT_NE(body.find("<results status=\"passed\""), std::string::npos) << body;
      auto reqs = ff.requests("system-get-version");
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].transport, "xtq");
      EXPECT_EQ(reqs[0].auth, "ok");
      EXPECT_EQ(reqs[0].user, ff.user());
      // The fake must have received the document unchanged, with its declaration and DOCTYPE.
      EXPECT_EQ(reqs[0].body, doc);
    }
    vq_xtq_socket_close(conn);
  }
}

// The client transport codes read as their texts and API error numbers.
TEST(XtqCodes, TextsAndErrorNumbers) {
  // The numbers fall into groups: 13922 for failed allocations, 13055 for no connection, 13057 for
  // a reply that could not be read or was consumed, and 13011 for the remaining encode, decode,
  // write and dropped cases.
  struct {
    int code;
    const char *text;
    int api_errno;
  } table[] = {
      {VQ_ERR_DEBUG_BUFFER, "Call succeeded, but can't allocate debugging parsing bypass buffer", 13922},
      {VQ_ERR_REPLY_BUFFER, "Call succeeded, but can't allocate reply XML buffer", 13922},
      {VQ_ERR_REQUEST_BUFFER, "Can't allocate request XML buffer", 13922},
      {VQ_ERR_CONNECT, "Can't connect to host", 13055},
      {VQ_ERR_HOSTEQUIV, "Can't connect using 'hostequiv' (no permission, must be root)", 13055},
      {VQ_ERR_DECODE_LENGTH, "Can't decode the embedded 'Content-length' value from the reply", 13011},
      {VQ_ERR_DECODE_STATUS, "Can't decode the embedded status/outcome value from the reply", 13011},
      {VQ_ERR_ENCODE, "Can't encode request", 13011},
      {VQ_ERR_READ_LINE1, "Can't read reply header (line 1)", 13057},
      {VQ_ERR_READ_LINE2, "Can't read reply header (line 2)", 13057},
      {VQ_ERR_READ_LINE3, "Can't read reply header (line 3)", 13057},
      {VQ_ERR_WRITE_HEADERS, "Can't write request headers", 13011},
      {VQ_ERR_WRITE_PAYLOAD, "Can't write request payload", 13011},
      {VQ_ERR_DEBUG_CONSUMED, "Call succeeded, but reply was consumed by debugging code", 13057},
      {VQ_ERR_DROPPED, "Server unexpectedly dropped the connection for this request", 13011},
  };
  for (auto &row : table) {
    char buf[256];
    // Type 2 gives the prefix "XTQ", and a system error of 0 adds no suffix.
    vq_error_string(row.code, 2, 0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string("XTQ - ") + row.text) << row.code;
    EXPECT_EQ(vq_transport_errcode_to_api_errcode(row.code), row.api_errno) << row.code;
  }
  char buf[256];
  // Type 3 changes the prefix to "XTQ-S", and a system error other than 0 is added in brackets.
  vq_error_string(VQ_ERR_CONNECT, 3, 111, buf, sizeof buf);
  EXPECT_STREQ(buf, "XTQ-S - Can't connect to host (111)");
}

}  // namespace
