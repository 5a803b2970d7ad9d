// Reading shares, access lists and exports from the fake storage system:
// both modes against the model field by field, the iterators' requests,
// the quiet error numbers, the command-line fallback and bad replies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "igroupshare_support.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/shareinfo.h"

namespace {

using igs_test::free_share;
using igs_test::items;
using igs_test::passed;
using igs_test::Status;
using igs_test::str;
using wbr_test::FakeFiler;
using wbr_test::Json;

// "TYPE NAME PATH [DOMAIN\USER=RIGHT ...]" per share, in list order.
std::vector<std::string> describe(WSIList* shares) {
  // An absent text is written as "(null)", so a missing path or domain shows in the comparison
  // instead of vanishing. A share with one reader ends in " EXAMPLE\alice=1"; one without entries
  // ends after its path.
  std::vector<std::string> out;
  for (ShareInfo* s : items<ShareInfo>(shares)) {
    std::string line = std::to_string(s->type) + " " + str(s->name) + " " + str(s->path);
    for (ACLInfo* a : items<ACLInfo>(s->aclList))
      line += " " + str(a->domain) + "\\" + str(a->userName) + "=" + std::to_string(a->accessRight);
    out.push_back(line);
  }
  return out;
}

// The access right of a model permission word, -1 for none.
int right_of(const std::string& word) {
  // The words are compared with their case, and both spellings of a right are listed. The table
  // stands apart from the library's own mapping, so a wrong entry there shows as a difference from
  // the model.
  static const std::vector<std::pair<std::string, int>> kWords = {
      {"No Access", 0}, {"no_access", 0}, {"Read", 1}, {"read", 1}, {"Change", 2},
      {"change", 2},    {"Full Control", 3}, {"full_control", 3}};
  for (const auto& [w, r] : kWords)
    if (w == word) return r;
  return -1;
}

// The model's CIFS shares as describe() writes them; a share whose
// `skip_without` field is missing is left out.
std::vector<std::string> model_cifs(const Json& model, const std::string& path_field,
                                    const std::string& skip_without = "") {
  // Walks the model in its own order, which the reader must keep, since the tests compare whole
  // vectors. The path field is a parameter because the two modes take it from different fields:
  // "mount-point" for 7-mode and "path" for cluster mode.
  std::vector<std::string> out;
  for (const Json& s : model["cifs-shares"].items) {
    if (!skip_without.empty() && s[skip_without].is_null()) continue;
    std::string line = "1 " + s["share-name"].as_string() + " " + s[path_field].as_string();
    for (const Json& a : s["acl"].items) {
      const int right = right_of(a["permission"].as_string());
      // A word without a right leaves no entry, just as the reader drops it, so the share itself
      // stays in the expected list.
      if (right < 0) continue;
      // The first backslash splits domain and user: "EXAMPLE\alice" gives EXAMPLE and alice.
      // Without a backslash the whole text is the user and the domain reads "(null)", which is how
      // describe() writes a null one.
      std::string who = a["user-or-group"].as_string();
      const size_t slash = who.find('\\');
      std::string domain = slash == std::string::npos ? "(null)" : who.substr(0, slash);
      std::string user = slash == std::string::npos ? who : who.substr(slash + 1);
      line += " " + domain + "\\" + user + "=" + std::to_string(right);
    }
    out.push_back(line);
  }
  return out;
}

class SharesKapi : public ::testing::Test {
 protected:
  // Must run first in a test, because read() and sent() use what it creates. The fake comes before
  // the filer record, which is built on a reference to it. The keys alter the model, for example
  // the number of shares.
  void start(const char* mode, std::map<std::string, std::string> keys = {}) {
    ff_ = std::make_unique<FakeFiler>(wbr_test::model_options(mode, keys));
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, std::string(mode) == "cluster" ? 1 : 0);
    ASSERT_NE(filer_->connection(), nullptr);
    // Points into the fixture's own array, so this text must not be freed through devices_.
    // Cluster mode fails without a root volume name.
    devices_.rootVolumeName = root_;
  }
  static void SetUpTestSuite() { igs_test::start_client(); }
  WSIList* read(const ShareInfoFilter* filter, Status& st) {
    return getShareInfosKAPI(filer_->get(), filter, &devices_, &st);
  }
  size_t sent(const std::string& api) { return ff_->requests(api).size(); }

  // The order of these members matters: filer_ refers to the fake, and members are destroyed in
  // reverse, so the record goes before the fake it talks to.
  std::unique_ptr<FakeFiler> ff_;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
  char root_[16] = "filer1_root";
  FilerDevices devices_{};
};

// The filter borrows the name, so the text must outlive the read; the callers pass literals. Words
// that are not set stay null and do not narrow the list.
ShareInfoFilter filter_of(int32_t type, const char* name = nullptr) {
  ShareInfoFilter f{};
  f.type = type;
  f.shareName = name;
  return f;
}

TEST_F(SharesKapi, SevenModeEqualsTheModel) {
  // The expected list has the CIFS shares first and the exports after them, because the reader
  // appends in that order. An export has no name of its own, so its pathname stands for both name
  // and path.
  start("7");
  Json model = ff_->model();
  std::vector<std::string> want = model_cifs(model, "mount-point");
  for (const Json& e : model["nfs-exports"].items)
    want.push_back("2 " + e["pathname"].as_string() + " " + e["pathname"].as_string());
  // Guards against an empty model, with which the comparison below would pass without showing
  // anything.
  ASSERT_GT(model["cifs-shares"].size(), 3u);
  ASSERT_GT(model["nfs-exports"].size(), 0u);
  Status st;
  WSIList* shares = read(nullptr, st);
  ASSERT_NE(shares, nullptr) << st.text();
  EXPECT_EQ(describe(shares), want);
  WSIList_free(shares, free_share);

  // Both iterators run to records 0 and are closed with their own tags.
  for (const char* kind : {"cifs-share-list", "cifs-share-acl-list"}) {
    SCOPED_TRACE(kind);
    auto starts = ff_->requests(std::string(kind) + "-iter-start");
    auto nexts = ff_->requests(std::string(kind) + "-iter-next");
    auto ends = ff_->requests(std::string(kind) + "-iter-end");
    ASSERT_EQ(starts.size(), 1u);
    // The model fits in one page, so the first request brings the records and the second reports
    // 0. That second request is what ends the loop; the reader does not stop because a page is
    // short.
    ASSERT_EQ(nexts.size(), 2u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(nexts[0].arg("maximum"), "1000");
    EXPECT_EQ(nexts[1].records, 0);
    EXPECT_EQ(ends[0].result, "passed");
  }
  EXPECT_EQ(sent("system-cli"), 0u);
}

TEST_F(SharesKapi, SevenModeManyPages) {
  // 2100 shares need more than two pages of 1000, so this covers the joining of pages: order and
  // number must match the model across the page borders.
  start("7", {{"shares", "2100"}});
  Json model = ff_->model();
  Status st;
  ShareInfoFilter f = filter_of(BRISM_SHARE_CIFS);
  WSIList* shares = read(&f, st);
  ASSERT_NE(shares, nullptr) << st.text();
  EXPECT_EQ(describe(shares), model_cifs(model, "mount-point"));
  EXPECT_EQ(WSIList_getLength(shares), model["cifs-shares"].size());
  WSIList_free(shares, free_share);
  EXPECT_EQ(sent("cifs-share-list-iter-next"), 4u);  // 1000, 1000, 100, then 0
  EXPECT_EQ(sent("nfs-exportfs-list-rules"), 0u);
}

TEST_F(SharesKapi, SevenModeTypesAndOneShare) {
  start("7");
  Json model = ff_->model();
  struct Row {
    const char* name;
    int32_t type;
    const char* share;
    size_t cifs_starts, nfs_lists;
  };
  // The type decides which services are asked, and a share name narrows the requests without
  // changing their number. With no type given, HOME is looked up as a share and as an export, so
  // both kinds of request go out.
  const Row rows[] = {{"cifs only", BRISM_SHARE_CIFS, nullptr, 1, 0},
                      {"nfs only", BRISM_SHARE_NFS, nullptr, 0, 1},
                      {"one share", BRISM_SHARE_ANY, "HOME", 1, 1},
                      {"one export", BRISM_SHARE_NFS, "/vol/vol0", 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    ShareInfoFilter f = filter_of(r.type, r.share);
    Status st;
    WSIList* shares = read(&f, st);
    ASSERT_NE(shares, nullptr) << st.text();
    for (ShareInfo* s : items<ShareInfo>(shares)) {
      if (r.type != BRISM_SHARE_ANY) {
        EXPECT_EQ(s->type, r.type);
      }
      if (r.share != nullptr) {
        EXPECT_EQ(str(s->name), r.share);
      }
    }
    EXPECT_EQ(sent("cifs-share-list-iter-start"), r.cifs_starts);
    EXPECT_EQ(sent("cifs-share-acl-list-iter-start"), r.cifs_starts);
    EXPECT_EQ(sent("nfs-exportfs-list-rules"), r.nfs_lists);
    if (r.share != nullptr) {
      // The same filter word travels under two argument names: "share-name" for CIFS and
      // "pathname" for the exports.
      for (const auto& q : ff_->requests("cifs-share-list-iter-start")) EXPECT_EQ(q.arg("share-name"), r.share);
      for (const auto& q : ff_->requests("nfs-exportfs-list-rules")) EXPECT_EQ(q.arg("pathname"), r.share);
    }
    WSIList_free(shares, free_share);
  }
}

TEST_F(SharesKapi, SevenModeQuietServiceErrors) {
  start("7");
  Json model = ff_->model();
  struct Row {
    const char* api;
    int err;
    bool cifs, nfs;  // what is still listed
  };
  // These numbers count as a service with nothing to list: the read passes and the other kind is
  // still returned in full. 13008 is quiet for both services, while 13200 and 13201 are tried for
  // CIFS alone.
  const Row rows[] = {{"cifs-share-list-iter-start", 13200, false, true},
                      {"cifs-share-list-iter-start", 13201, false, true},
                      {"cifs-share-list-iter-start", 13008, false, true},
                      {"nfs-exportfs-list-rules", 13008, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.api) + " " + std::to_string(r.err));
    ff_->reset();
    ff_->fail_times(r.api, r.err, "service off", 1);
    Status st;
    WSIList* shares = read(nullptr, st);
    ASSERT_NE(shares, nullptr) << st.text();
    EXPECT_TRUE(st.ok());
    size_t cifs = 0, nfs = 0;
    // The conditional picks one of the two counters and the increment applies to the one picked.
    for (ShareInfo* s : items<ShareInfo>(shares)) (s->type == BRISM_SHARE_CIFS ? cifs : nfs)++;
    EXPECT_EQ(cifs, r.cifs ? model["cifs-shares"].size() : 0u);
    EXPECT_EQ(nfs, r.nfs ? model["nfs-exports"].size() : 0u);
    WSIList_free(shares, free_share);
  }
}

TEST_F(SharesKapi, SevenModeFailuresGiveNoListAndCloseTheIterator) {
  start("7");
  struct Row {
    const char* name;
    const char* api;     // fails once with 13040
    const char* failure;
    size_t share_ends;   // "cifs-share-list-iter-end" sent
    size_t acl_ends;
  };
  // The counts follow the order of the read: shares, access lists, exports. A failed start opens
  // no iterator, so there is none to close. A failed share page closes the share iterator before
  // an access iterator exists; a failed access page must leave both closed, and by the time the
  // exports are asked for both have ended.
  const Row rows[] = {
      {"share start", "cifs-share-list-iter-start", "Filer return: broken", 0, 0},
      {"share page", "cifs-share-list-iter-next", "Filer return: broken", 1, 0},
      {"acl page", "cifs-share-acl-list-iter-next", "Filer return: broken", 1, 1},
      {"nfs listing", "nfs-exportfs-list-rules", "Filer return: broken", 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    ff_->fail_times(r.api, 13040, "broken", 1);
    Status st;
    WSIList* shares = read(nullptr, st);
    EXPECT_EQ(shares, nullptr);
    // Compares just the beginning, because the status text may go on after the words given in the
    // row.
    EXPECT_EQ(st.text().substr(0, std::string(r.failure).size()), r.failure);
    EXPECT_EQ(sent("cifs-share-list-iter-end"), r.share_ends);
    EXPECT_EQ(sent("cifs-share-acl-list-iter-end"), r.acl_ends);
    for (const auto& q : ff_->requests("cifs-share-acl-list-iter-end")) EXPECT_EQ(q.result, "passed");
  }
}

// Two access-list pages from a script: the entries given, then records 0.
void script_acl_pages(FakeFiler& ff, const std::string& entries) {
  // The count stays 1 however many entries are given. The row with the unlisted share sends two
  // and still expects the second, so the reader must go by the entries and treat the number as
  // "more to come" or, at 0, as the end.
  const std::string page = passed("<records>1</records><cifs-share-acls>" + entries + "</cifs-share-acls>");
  ff.add_script("{\"api\":\"cifs-share-acl-list-iter-next\",\"steps\":[{\"body\":" + wbr_test::json_quote(page) +
                "},{\"body\":" + wbr_test::json_quote(passed("<records>0</records>")) + "}]}");
}

TEST_F(SharesKapi, SevenModeAccessEntryShapes) {
  start("7");
  const std::string home_user =
      "<access-rights-info><user-name>EXAMPLE\\alice</user-name><access-rights>Read</access-rights>"
      "</access-rights-info>";
  struct Row {
    const char* name;
    std::string entries;
    const char* failure;  // NULL: the read passes
    std::string home;     // HOME's entries as describe() writes them
  };
  // Two outcomes are told apart. An unlisted share, a missing user list, a user without a name and
  // an unknown word are passed over, and the read goes on. A missing share name, missing access
  // rights or a colon in the user name fail the whole read, so no partial list comes back.
  const Row rows[] = {
      {"share name on the entry",
       "<cifs-share-acl-info><share-name>HOME</share-name><user-acl-info>" + home_user +
           "</user-acl-info></cifs-share-acl-info>",
       nullptr, " EXAMPLE\\alice=1"},
      {"share name inside the user list",
       "<cifs-share-acl-info><user-acl-info><share-name>HOME</share-name>" + home_user +
           "</user-acl-info></cifs-share-acl-info>",
       nullptr, " EXAMPLE\\alice=1"},
      {"unlisted share passed over",
       "<cifs-share-acl-info><share-name>ghost</share-name><user-acl-info>" + home_user +
           "</user-acl-info></cifs-share-acl-info>"
           "<cifs-share-acl-info><share-name>HOME</share-name><user-acl-info>" + home_user +
           "</user-acl-info></cifs-share-acl-info>",
       nullptr, " EXAMPLE\\alice=1"},
      {"share name in other case is another share",
       "<cifs-share-acl-info><share-name>home</share-name><user-acl-info>" + home_user +
           "</user-acl-info></cifs-share-acl-info>",
       nullptr, ""},
      {"entry without a user list",
       "<cifs-share-acl-info><share-name>HOME</share-name></cifs-share-acl-info>", nullptr, ""},
      {"user without name, word without right",
       "<cifs-share-acl-info><share-name>HOME</share-name><user-acl-info>"
       "<access-rights-info><access-rights>Read</access-rights></access-rights-info>"
       "<access-rights-info><user-name>bob</user-name><access-rights>write</access-rights></access-rights-info>"
       "</user-acl-info></cifs-share-acl-info>",
       nullptr, ""},
      {"no share name", "<cifs-share-acl-info><user-acl-info>" + home_user + "</user-acl-info></cifs-share-acl-info>",
       "Failed to retrieve share-name", ""},
      {"no access rights",
       "<cifs-share-acl-info><share-name>HOME</share-name><user-acl-info>"
       "<access-rights-info><user-name>bob</user-name></access-rights-info></user-acl-info></cifs-share-acl-info>",
       "Unable to retrieve access-rights field", ""},
      {"user with a colon",
       "<cifs-share-acl-info><share-name>HOME</share-name><user-acl-info>"
       "<access-rights-info><user-name>a:b</user-name><access-rights>Read</access-rights></access-rights-info>"
       "</user-acl-info></cifs-share-acl-info>",
       "Invalid username", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    script_acl_pages(*ff_, r.entries);
    ShareInfoFilter f = filter_of(BRISM_SHARE_CIFS);
    Status st;
    WSIList* shares = read(&f, st);
    // For a row that passes, both sides read "(null)": that is the text of a status without an
    // error and of a null failure.
    EXPECT_EQ(st.text(), str(r.failure));
    ASSERT_EQ(shares == nullptr, r.failure != nullptr);
    if (shares != nullptr) {
      // The result points into the list, so it is not freed by itself and must not be used after
      // the list is gone.
      ShareInfo* home = findShareInfoInList(shares, "HOME");
      ASSERT_NE(home, nullptr);
      std::string line;
      for (ACLInfo* a : items<ACLInfo>(home->aclList))
        line += " " + str(a->domain) + "\\" + str(a->userName) + "=" + std::to_string(a->accessRight);
      EXPECT_EQ(line, r.home);
      WSIList_free(shares, free_share);
    }
    // Holds for the failing rows too: an entry that stops the read must not leave the iterator
    // open on the storage system.
    EXPECT_EQ(sent("cifs-share-acl-list-iter-end"), 1u);
  }
}

TEST_F(SharesKapi, SevenModeAccessListsFromTheCommandLine) {
  start("7");
  Json model = ff_->model();
  struct Row {
    const char* name;
    int err;           // the start fails with it; 0: passes without a tag
  };
  // The same number, 13040, fails the read when it comes from an access page, but here it comes
  // from the start, before any entry has been read, so the reader can still change to the command
  // line. A start that passes without a tag is treated alike, since no further request could name
  // the iterator.
  const Row rows[] = {{"start fails", 13040}, {"start without tag", 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    if (r.err != 0)
      ff_->fail_times("cifs-share-acl-list-iter-start", r.err, "no iterator", 1);
    else
      ff_->set_reply("cifs-share-acl-list-iter-start", passed("<records>3</records>"));
    ShareInfoFilter f = filter_of(BRISM_SHARE_CIFS);
    Status st;
    WSIList* shares = read(&f, st);
    ASSERT_NE(shares, nullptr) << st.text();
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(describe(shares), model_cifs(model, "mount-point"));
    WSIList_free(shares, free_share);
    // One command serves the whole list of shares, and no iterator request follows, because there
    // is no tag to continue or close with.
    EXPECT_EQ(sent("system-cli"), 1u);
    EXPECT_EQ(sent("cifs-share-acl-list-iter-next"), 0u);
    EXPECT_EQ(sent("cifs-share-acl-list-iter-end"), 0u);
  }
}

TEST_F(SharesKapi, SevenModeBadListings) {
  start("7");
  struct Row {
    const char* name;
    const char* api;
    std::string body;
    const char* failure;
    std::vector<std::string> want;
  };
  // A page's shares are taken before its count is looked at: with 0 records the share s is still
  // listed. A missing count ends the loop like 0. A missing mount point leaves the path null,
  // whereas a missing name fails the read, and a rule without a pathname becomes the export "/".
  const Row rows[] = {
      {"share without name", "cifs-share-list-iter-next",
       "<records>1</records><cifs-shares><cifs-share-info><mount-point>/x</mount-point></cifs-share-info>"
       "</cifs-shares>",
       "Insufficient memory", {}},
      {"share without mount point", "cifs-share-list-iter-next",
       "<records>0</records><cifs-shares><cifs-share-info><share-name>s</share-name></cifs-share-info>"
       "</cifs-shares>",
       nullptr, {"1 s (null)"}},
      {"page without records ends", "cifs-share-list-iter-next",
       "<cifs-shares><cifs-share-info><share-name>s</share-name><mount-point>/m</mount-point></cifs-share-info>"
       "</cifs-shares>",
       nullptr, {"1 s /m"}},
      {"rule without pathname", "nfs-exportfs-list-rules",
       "<rules><exports-rule-info/><exports-rule-info><pathname>/vol/v</pathname></exports-rule-info></rules>",
       nullptr, {"2 / /", "2 /vol/v /vol/v"}},
      {"no rules", "nfs-exportfs-list-rules", "", nullptr, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    ff_->set_reply(r.api, passed(r.body));
    const bool nfs = std::string(r.api) == "nfs-exportfs-list-rules";
    // Asks for the kind under test alone, so shares or exports from the model do not mix into the
    // expected list.
    ShareInfoFilter f = filter_of(nfs ? BRISM_SHARE_NFS : BRISM_SHARE_CIFS);
    Status st;
    WSIList* shares = read(&f, st);
    EXPECT_EQ(st.text(), str(r.failure));
    if (shares != nullptr) {
      std::vector<std::string> got = describe(shares);
      EXPECT_EQ(got, r.want);
    }
    EXPECT_EQ(shares == nullptr, r.failure != nullptr);
    WSIList_free(shares, free_share);
    if (!nfs) {
      EXPECT_EQ(sent("cifs-share-list-iter-end"), 1u);
    }
  }
}

TEST_F(SharesKapi, ClusterModeEqualsTheModel) {
  start("cluster");
  Json model = ff_->model();
  Status st;
  WSIList* shares = read(nullptr, st);
  ASSERT_NE(shares, nullptr) << st.text();
  // Shares without a volume ("ipc$") are not listed.
  EXPECT_EQ(describe(shares), model_cifs(model, "path", "volume"));
  // Shows that the model does hold a share without a volume; otherwise the comparison above would
  // not test the skipping.
  EXPECT_LT(WSIList_getLength(shares), model["cifs-shares"].size());
  WSIList_free(shares, free_share);
  EXPECT_EQ(sent("nfs-exportfs-list-rules"), 0u);
  EXPECT_EQ(ff_->requests("cifs-share-get-iter")[0].arg("max-records"), "1000");

  // One share: the query goes to both listings.
  ff_->reset();
  ShareInfoFilter one = filter_of(BRISM_SHARE_CIFS, "vol_thin");
  Status st1;
  shares = read(&one, st1);
  ASSERT_NE(shares, nullptr) << st1.text();
  ASSERT_EQ(WSIList_getLength(shares), 1u);
  EXPECT_EQ(str(items<ShareInfo>(shares)[0]->name), "vol_thin");
  WSIList_free(shares, free_share);
  // The two listings call the share by different names: the query uses share-name for the shares
  // and share for the access entries.
  EXPECT_NE(ff_->requests("cifs-share-get-iter")[0].body.find("<query><cifs-share><share-name>vol_thin<"),
            std::string::npos);
  EXPECT_NE(ff_->requests("cifs-share-access-control-get-iter")[0].body.find(
                "<query><cifs-share-access-control><share>vol_thin<"),
            std::string::npos);

  // NFS exports only: nothing, and nothing sent.
  ff_->reset();
  ShareInfoFilter nfs = filter_of(BRISM_SHARE_NFS);
  Status st2;
  shares = read(&nfs, st2);
  ASSERT_NE(shares, nullptr) << st2.text();
  // An empty list and not null: null is kept for a failed read.
  EXPECT_EQ(WSIList_getLength(shares), 0u);
  WSIList_free(shares, free_share);
  EXPECT_TRUE(ff_->requests().empty());
}

TEST_F(SharesKapi, ClusterModeRecordShapesAndFailures) {
  start("cluster");
  struct Row {
    const char* name;
    const char* acl_records;  // access-control listing; NULL: the model's
    int fail_api;             // 1: the share listing fails, 2: the access listing
    bool root;
    const char* failure;
    std::vector<std::string> want;
  };
  // Just share a can be listed. The second has no volume and the third no path, and cluster mode
  // drops both, while 7-mode keeps a share without a path.
  const char* kShares =
      "<attributes-list>"
      "<cifs-share><share-name>a</share-name><path>/vol/v/a</path><volume>v</volume></cifs-share>"
      "<cifs-share><share-name>novol</share-name><path>/</path></cifs-share>"
      "<cifs-share><share-name>nopath</share-name><volume>v</volume></cifs-share>"
      "</attributes-list>";
  // An entry without a permission is passed over here, unlike in 7-mode, where missing access
  // rights fail the read. Unknown shares and the word "write" are dropped as well, which leaves
  // one entry from four. A colon in the user name fails both modes.
  const Row rows[] = {
      {"access entry shapes",
       "<cifs-share-access-control><share>a</share><permission>read</permission><user-or-group>D\\u</user-or-group>"
       "</cifs-share-access-control>"
       "<cifs-share-access-control><share>a</share><user-or-group>x</user-or-group></cifs-share-access-control>"
       "<cifs-share-access-control><share>ghost</share><permission>read</permission>"
       "<user-or-group>g</user-or-group></cifs-share-access-control>"
       "<cifs-share-access-control><share>a</share><permission>write</permission>"
       "<user-or-group>w</user-or-group></cifs-share-access-control>",
       0, true, nullptr, {"1 a /vol/v/a D\\u=1"}},
      {"user with a colon",
       "<cifs-share-access-control><share>a</share><permission>read</permission><user-or-group>a:b</user-or-group>"
       "</cifs-share-access-control>",
       0, true, "Invalid username", {}},
      {"share listing fails", "", 1, true, "Filer return: broken", {}},
      {"access listing fails", "", 2, true, "Filer return: broken", {}},
      {"no root volume", "", 0, false, "Unable to retrieve root volume", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    ff_->set_reply("cifs-share-get-iter", passed(kShares));
    ff_->set_reply("cifs-share-access-control-get-iter",
                   passed(std::string("<attributes-list>") + r.acl_records + "</attributes-list>"));
    if (r.fail_api != 0)
      ff_->fail_nth(r.fail_api == 1 ? "cifs-share-get-iter" : "cifs-share-access-control-get-iter", 1, 13040,
                    "broken");
    // A fresh record per row, so that the row alone decides whether a root volume name is there.
    // Without it the read fails even though both listings would answer.
    FilerDevices devices{};
    if (r.root) devices.rootVolumeName = root_;
    Status st;
    WSIList* shares = getShareInfosKAPI(filer_->get(), nullptr, &devices, &st);
    // Cuts the status text to the length of the expected one, which allows for more words after
    // it; a passing row compares "(null)" with "(null)".
    EXPECT_EQ(st.text().substr(0, std::string(str(r.failure)).size()), str(r.failure));
    EXPECT_EQ(shares == nullptr, r.failure != nullptr);
    if (shares != nullptr) {
      EXPECT_EQ(describe(shares), r.want);
    }
    WSIList_free(shares, free_share);
  }
}

}  // namespace
