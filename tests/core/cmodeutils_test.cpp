// Cluster-mode request builders and paging, against the fake storage
// system: pages through "next-tag"/"tag", pages without records, failed
// pages, and a peer that hands back the tag it was sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "support/test_env.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/cmodeutils.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"

namespace {

using wbr_test::FakeFiler;
namespace seam = wbr::core::time_seam;

// Renders a tree without layout so a whole request can be compared as one string. The text is
// copied into `out` before the buffer goes back through vq_free, and a null buffer reads as "". A
// failed rendering is only recorded by EXPECT_EQ, so the caller still gets a string to compare.
std::string compact(vq_elem* e) {
  char* buf = nullptr;
  size_t used = 0;
  EXPECT_EQ(vq_elem_sprintf_compact(&buf, &used, e), 1);
  std::string out = buf != nullptr ? buf : "";
  vq_free(buf);
  return out;
}

// Lets a unique_ptr own the root of a tree. Elements that hang inside such a tree, like the query
// body below, are kept as plain pointers and must not get an Elem of their own, or they would be
// freed twice.
struct ElemFree {
  void operator()(vq_elem* e) const { freeElement(e); }
};
using Elem = std::unique_ptr<vq_elem, ElemFree>;

TEST(CModeBuilders, ExactTrees) {
  BRISMStatus status = BRISM_STATUS_INIT;
  char* tag = wsistrdup("T");
  // The tag goes in by address because the builder takes it over: it copies the text into the
  // request, frees the string and leaves NULL in the caller's variable.
  Elem req(createCModeGetIterElement("lun-get-iter", &tag, 5, &status));
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(tag, nullptr);  // freed and emptied (ASan sees the free)
  const char* const lun_fields[] = {"path", "size", nullptr};
  addDesiredAttributes(req.get(), "lun-info", lun_fields, &status);
  // The returned element is already linked into the request, so the string added to it shows up
  // inside <query> when the request is rendered.
  vq_elem* body = addAndReturnQueryBody(req.get(), "lun-info", &status);
  ASSERT_NE(body, nullptr);
  addStringElement(body, "volume", "vol0");
  EXPECT_EQ(compact(req.get()),
            "<lun-get-iter><tag>T</tag><max-records>5</max-records>"
            "<desired-attributes><lun-info><path/><size/></lun-info></desired-attributes>"
            "<query><lun-info><volume>vol0</volume></lun-info></query></lun-get-iter>");

  // The child marker, spelled either way, as the two readers list it.
  const char* const igroup_fields[] = {"initiator-group-name", "initiators", "_haschild", "initiator-info", nullptr};
  const char* const ip_fields[] = {"data-protocols", "_hasChild", "role", nullptr};
  Elem ig(createElement("igroup-get-iter"));
  // A marker in the list becomes a child of the name before it, and the name after it is a sibling
  // again: "initiators", "_haschild", "initiator-info" gives
  // <initiators><_haschild/></initiators><initiator-info/>. The spelling in the list is the
  // spelling in the request.
  addDesiredAttributes(ig.get(), "initiator-group-info", igroup_fields, &status);
  EXPECT_EQ(compact(ig.get()),
            "<igroup-get-iter><desired-attributes><initiator-group-info><initiator-group-name/>"
            "<initiators><_haschild/></initiators><initiator-info/></initiator-group-info>"
            "</desired-attributes></igroup-get-iter>");
  Elem ip(createElement("net-interface-get-iter"));
  addDesiredAttributes(ip.get(), "net-interface-info", ip_fields, &status);
  EXPECT_EQ(compact(ip.get()),
            "<net-interface-get-iter><desired-attributes><net-interface-info>"
            "<data-protocols><_hasChild/></data-protocols><role/></net-interface-info>"
            "</desired-attributes></net-interface-get-iter>");

  // Volume attribute groups chain on one parent.
  Elem va(createElement("volume-attributes"));
  const char* const id_fields[] = {"name", "uuid", nullptr};
  const char* const space_fields[] = {"size-total", nullptr};
  // Each call returns the parent it was given, which is what makes nesting the calls possible. The
  // inner call runs first, so the id group stands before the space group.
  EXPECT_EQ(addVolumeAttributes(addVolumeAttributes(va.get(), "volume-id-attributes", id_fields, &status),
                                "volume-space-attributes", space_fields, &status),
            va.get());
  EXPECT_EQ(compact(va.get()),
            "<volume-attributes><volume-id-attributes><name/><uuid/></volume-id-attributes>"
            "<volume-space-attributes><size-total/></volume-space-attributes></volume-attributes>");
  EXPECT_EQ(status.ok, 1);
}

// Two different reasons to do nothing. A missing argument leaves the status good, and a status
// that has already failed turns each builder into a no-op that keeps the earlier message. The tag
// is consumed in both cases, so a caller has nothing to free after either.
TEST(CModeBuilders, MissingArgumentsAndAFailedStatus) {
  BRISMStatus status = BRISM_STATUS_INIT;
  const char* const fields[] = {"name", nullptr};
  char* tag = wsistrdup("T");
  EXPECT_EQ(createCModeGetIterElement(nullptr, &tag, 5, &status), nullptr);
  EXPECT_EQ(tag, nullptr);
  // No tag and a count of 0 each leave their element out, so the request is the bare API name.
  Elem req(createCModeGetIterElement("volume-get-iter", nullptr, 0, &status));
  EXPECT_EQ(compact(req.get()), "<volume-get-iter/>");
  EXPECT_EQ(addAndReturnQueryBody(req.get(), nullptr, &status), nullptr);
  addDesiredAttributes(req.get(), "volume-attributes", nullptr, &status);
  EXPECT_EQ(addVolumeAttributes(req.get(), nullptr, fields, &status), req.get());
  EXPECT_EQ(newCModeKAPIIter(nullptr, nullptr, 10, &status), nullptr);
  // A page size of 0 gives no iterator, and the request is left without a max-records element.
  EXPECT_EQ(newCModeKAPIIter(nullptr, req.get(), 0, &status), nullptr);
  EXPECT_EQ(status.ok, 1);  // none of these is a failure
  EXPECT_EQ(compact(req.get()), "<volume-get-iter/>");

  // From here the status has failed. The arguments below are complete, so the refusals can only
  // come from the status.
  setBRISMStatus(&status, 0, "earlier");
  tag = wsistrdup("T");
  EXPECT_EQ(createCModeGetIterElement("volume-get-iter", &tag, 5, &status), nullptr);
  EXPECT_EQ(tag, nullptr);
  EXPECT_EQ(addAndReturnQueryBody(req.get(), "volume-attributes", &status), nullptr);
  addDesiredAttributes(req.get(), "volume-attributes", fields, &status);
  // The parent is still returned when nothing was added, so a chain of calls carries on with a
  // usable pointer.
  EXPECT_EQ(addVolumeAttributes(req.get(), "volume-id-attributes", fields, &status), req.get());
  EXPECT_EQ(newCModeKAPIIter(nullptr, req.get(), 10, &status), nullptr);
  EXPECT_EQ(compact(req.get()), "<volume-get-iter/>");
  EXPECT_STREQ(status.message, "earlier");
  clearBRISMStatus(&status);
}

TEST(CModeBuilders, TheIteratorReplacesMaxRecords) {
  BRISMStatus status = BRISM_STATUS_INIT;
  Elem req(createCModeGetIterElement("lun-get-iter", nullptr, 1, &status));
  // Creating the iterator sends nothing, so it works without a connection. The 1 in the request is
  // replaced by 1000; a second max-records element would show in the comparison below.
  CModeKAPIIter* it = newCModeKAPIIter(nullptr, req.get(), 1000, &status);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(compact(req.get()), "<lun-get-iter><max-records>1000</max-records></lun-get-iter>");
  // The iterator points at the caller's request and does not own it: `req` still frees the tree
  // after the iterator is gone. The request therefore has to outlive the iterator.
  EXPECT_EQ(it->request, req.get());
  EXPECT_EQ(it->started, 0);
  EXPECT_EQ(it->nextTag, nullptr);
  freeCModeKAPIIter(it);
  freeCModeKAPIIter(nullptr);
  EXPECT_EQ(getNextCModeKAPIIter(nullptr, &status), nullptr);
}

// A fixture of n LUN records, served in pages by the fake.
std::string lun_fixture(int n) {
  // The records carry only a path, numbered from 0, so a reader can check both the count and the
  // order.
  std::string xml = "<results status=\"passed\"><attributes-list>";
  for (int i = 0; i < n; ++i) xml += "<lun-info><path>/vol/v0/lun" + std::to_string(i) + "</path></lun-info>";
  return xml + "</attributes-list></results>";
}

// A whole reply document sent as it is (no paging by the fake).
std::string page(const std::vector<std::string>& paths, const char* next_tag) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8' ?>\n<quoril version=\"1.3\"><results status=\"passed\">";
  // An empty page has no attributes-list at all, not an empty one. A null `next_tag` leaves out
  // the next-tag element, which marks the last page.
  if (!paths.empty()) {
    xml += "<attributes-list>";
    for (const auto& p : paths) xml += "<lun-info><path>" + p + "</path></lun-info>";
    xml += "</attributes-list>";
  }
  if (next_tag != nullptr) xml += std::string("<next-tag>") + next_tag + "</next-tag>";
  return xml + "</results></quoril>";
}

// The fake and its fixture directory are shared by the whole suite, while the connection, request,
// iterator and status are new for each test. SetUp resets the fake so that scripts and recorded
// requests of one test do not reach the next.
class CModePaging : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new wbr_test::TempDir();
    // The file is named after the API whose requests it answers.
    wbr_test::write_file(fixtures_->file("lun-get-iter.xml"), lun_fixture(2500));
    wbr_test::FakeFilerOptions options;
    options.fixture_dirs = {fixtures_->path()};
    ff_ = new FakeFiler(options);
  }
  static void TearDownTestSuite() {
    // The fake goes first, because it was given the directory that the next line deletes.
    delete ff_;
    delete fixtures_;
  }
  void SetUp() override {
    ff_->reset();
    seam::install(0);
    conn = createServerInfo("127.0.0.1", ff_->user().c_str(), ff_->password().c_str(), 0, 0, ff_->http_port());
    ASSERT_NE(conn, nullptr);
    fresh_request();
  }
  void fresh_request() {
    // The iterator points into the request, so it is freed before request.reset() frees the old
    // tree. On the call from SetUp it is still NULL, which the free function accepts.
    freeCModeKAPIIter(it);
    it = nullptr;
    const char* const fields[] = {"path", "size", nullptr};
    request.reset(createCModeGetIterElement("lun-get-iter", nullptr, 0, &status));
    addDesiredAttributes(request.get(), "lun-info", fields, &status);
  }
  void TearDown() override {
    // Same order as in fresh_request: the iterator before the request it points to.
    freeCModeKAPIIter(it);
    request.reset();
    destroyServerInfo(conn);
    seam::uninstall();
    clearBRISMStatus(&status);
  }
  // Paths of the records until the end, a failed reply (its reason is
  // added as "failed: REASON") or a failure in the status.
  std::vector<std::string> read_all(int per_page) {
    // An existing iterator is kept, so a second call goes on where the first one stopped.
    // `per_page` counts only when the iterator is made.
    if (it == nullptr) it = newCModeKAPIIter(conn, request.get(), per_page, &status);
    std::vector<std::string> out;
    while (vq_elem* e = getNextCModeKAPIIter(it, &status)) {
      // A failed page is handed out as the reply itself, not as a record, so the last reply has to
      // be checked before a path is read from the element. The loop also ends on NULL for a failed
      // status, which the callers check on their own.
      if (!checkResultStatus(it->lastReply)) {
        EXPECT_EQ(e, it->lastReply);
        out.push_back(std::string("failed: ") + getResultErrorString(e));
        break;
      }
      out.push_back(getStringElement(e, "path"));
    }
    return out;
  }
  void script(const std::string& json) { ff_->add_script(json); }

  static wbr_test::TempDir* fixtures_;
  static FakeFiler* ff_;
  wbr_test::MessageCapture cap;  // the invocation's debug lines go here
  BRISMStatus status = BRISM_STATUS_INIT;
  VqServerInfo* conn = nullptr;
  Elem request;
  CModeKAPIIter* it = nullptr;
};
wbr_test::TempDir* CModePaging::fixtures_ = nullptr;
FakeFiler* CModePaging::ff_ = nullptr;

TEST_F(CModePaging, TwoThousandFiveHundredRecordsInPagesOfAThousand) {
  std::vector<std::string> paths = read_all(1000);
  ASSERT_EQ(status.ok, 1) << status.message;
  ASSERT_EQ(paths.size(), 2500u);
  for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(paths[i], "/vol/v0/lun" + std::to_string(i));
  // Asking again after the end must not start over; the count of three requests below also covers
  // this call.
  EXPECT_EQ(getNextCModeKAPIIter(it, &status), nullptr);  // the end stays the end
  EXPECT_EQ(it->nextTag, nullptr);

  auto reqs = ff_->requests("lun-get-iter");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body.find("<tag>"), std::string::npos);
  std::vector<int64_t> records;
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].arg("max-records"), "1000");
    if (i > 0) {
      EXPECT_EQ(reqs[i].arg("tag"), reqs[i - 1].next_tag);  // markup in the tag survives the round trip
    }
    records.push_back(reqs[i].records);
  }
  // 2500 records at 1000 a page make two full pages and a rest of 500, and the short page carries
  // no tag to go on with.
  EXPECT_EQ(records, (std::vector<int64_t>{1000, 1000, 500}));
  EXPECT_EQ(reqs[2].next_tag, "");
}

TEST_F(CModePaging, PagesWithoutRecordsArePassedOver) {
  // This script has no "match", so it would answer the tagged requests too. The scripts for T1 and
  // T2 are therefore put in front of it with "prepend".
  script(R"({"api": "lun-get-iter", "steps": [{"raw": )" + wbr_test::json_quote(page({"a", "b"}, "T1")) + "}]}");
  script(R"({"api": "lun-get-iter", "match": {"tag": "T1"}, "prepend": true, "steps": [{"raw": )" +
         wbr_test::json_quote(page({}, "T2")) + "}]}");
  script(R"({"api": "lun-get-iter", "match": {"tag": "T2"}, "prepend": true, "steps": [{"raw": )" +
         wbr_test::json_quote(page({"c"}, nullptr)) + "}]}");
  // The T1 page holds no records but names T2. The iterator must go on to T2 inside the same call,
  // since a NULL there would end the loop after "b".
  EXPECT_EQ(read_all(1000), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(status.ok, 1) << status.message;
  auto reqs = ff_->requests("lun-get-iter");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].arg("tag"), "T1");
  EXPECT_EQ(reqs[2].arg("tag"), "T2");
}

TEST_F(CModePaging, APeerThatHandsBackTheTagOfAnEmptyPageEndsTheRead) {
  script(R"({"api": "lun-get-iter", "steps": [{"raw": )" + wbr_test::json_quote(page({"a"}, "T1")) + "}]}");
  script(R"({"api": "lun-get-iter", "match": {"tag": "T1"}, "prepend": true, "hold": true, "steps": [{"raw": )" +
         wbr_test::json_quote(page({}, "T1")) + "}]}");
  // The first page gives "a" and T1, and the request with T1 gets an empty page naming T1 again.
  // The script is held, so asking on would bring the same answer without end; the iterator fails
  // the status after two requests instead.
  EXPECT_EQ(read_all(1000), std::vector<std::string>{"a"});
  EXPECT_EQ(status.ok, 0);
  EXPECT_STREQ(status.message, "Empty page returned the tag it was sent");
  EXPECT_EQ(ff_->requests("lun-get-iter").size(), 2u);
}

TEST_F(CModePaging, AFailedPageIsHandedOutAndCanBeSentAgain) {
  ff_->fail_times("lun-get-iter", 13005, "no such thing", 1);
  EXPECT_EQ(read_all(1000), std::vector<std::string>{"failed: no such thing"});
  EXPECT_EQ(checkResultStatus(it->lastReply), 0);
  EXPECT_EQ(status.ok, 1);  // a failed page is no failure of the iterator
  EXPECT_EQ(it->started, 0);  // so the next call sends the first page again
  // The same iterator is used again. Its first page was the one that failed, so this read starts
  // at the beginning and returns all 2500 records.
  EXPECT_EQ(read_all(1000).size(), 2500u);
  EXPECT_EQ(status.ok, 1);

  // A failed later page keeps the tag: nothing more until the caller asks
  // for the page again.
  fresh_request();
  ff_->reset();
  ff_->fail_nth("lun-get-iter", 2, 13005, "gone", {});
  std::vector<std::string> first = read_all(1000);
  // The 1000 records of the first page plus the one "failed: gone" entry.
  EXPECT_EQ(first.size(), 1001u);
  EXPECT_EQ(first.back(), "failed: gone");
  EXPECT_EQ(getNextCModeKAPIIter(it, &status), nullptr);  // the failed page has no records to walk
  EXPECT_EQ(ff_->requests("lun-get-iter").size(), 2u);
  // Clearing `started` makes the next call send a request again. The tag is still that of the
  // failed page, so the read resumes at record 1000 and returns 1000 + 500 records.
  it->started = 0;
  EXPECT_EQ(read_all(1000).size(), 1500u);
  EXPECT_EQ(status.ok, 1);
  auto reqs = ff_->requests("lun-get-iter");
  ASSERT_EQ(reqs.size(), 4u);
  // The four requests are page one, page two failed, page two again and page three. The repeat
  // must carry the tag of the failed one.
  EXPECT_EQ(reqs[2].arg("tag"), reqs[1].arg("tag"));
}

TEST_F(CModePaging, ABusyPageIsResentBelowTheIterator) {
  ff_->fail_times("lun-get-iter", 13114, "busy", 1);
  EXPECT_EQ(read_all(1000).size(), 2500u);
  EXPECT_EQ(status.ok, 1);
  // One refused request and three pages. The iterator sees no failed page here, as read_all would
  // have stopped at it; the resend leaves its mark only in the request count and in the one
  // recorded wait.
  EXPECT_EQ(ff_->requests("lun-get-iter").size(), 4u);
  EXPECT_EQ(seam::waits(), std::vector<int>{1});
}

}  // namespace
