// Quotas: report lines from fixture XML and from the fake storage system
// (equal to the model's), the switch-on and resize sequences with their
// polls and job resends on the test clock, and the space figures.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "inventory/qtreequota_support.h"
#include "quotainfo_internal.h"
#include "support/message_capture.h"
#include "wbembrismi/devicecontext.h"

namespace {

using namespace qq_test;

// Tests quotas from single report records up to whole request sequences. The first tests need no
// storage system: they feed XML records to the report parser and limit and usage texts to the
// space functions. The fixture then runs reports, switch-on and resize against a cluster-mode
// fake, judging them by the API names sent, the waits recorded on the test clock, the captured
// debug texts and the final status. Scripts and model settings must be in place before the call,
// and the log and waits cleared, so that what is read afterwards belongs to that call alone.
constexpr const char* kQuota = "QuotaInfo:";

// Gives the waits of a poll loop whose nth wait lasts n: count_up(5) is 1, 2, 3, 4, 5. With 0 it
// is empty, which is what a loop ended by its first poll should record.
std::vector<int> count_up(int n) {
  std::vector<int> out(n);
  std::iota(out.begin(), out.end(), 1);
  return out;
}

// A "quota" record with the ten fields; a field named in `without` is left out.
std::string quota_record(const std::string& target, const std::string& without = "") {
  // FromRecords repeats these values as its expected results, so a change here has to be made
  // there as well. An empty `without` matches no field name and leaves the record complete.
  const std::pair<const char*, std::string> fields[] = {
      {"quota-target", target}, {"volume", "v1"},          {"tree", "q1"},       {"disk-limit", "100"},
      {"disk-used", "40"},      {"file-limit", "-"},       {"files-used", "7"},  {"quota-type", "tree"},
      {"soft-disk-limit", "-"}, {"soft-file-limit", "-"},
  };
  std::string xml = "<quota>";
  for (const auto& [name, value] : fields)
    if (without != name) xml += std::string("<") + name + ">" + value + "</" + name + ">";
  return xml + "</quota>";
}

TEST(QuotaLines, FromRecords) {
  // Longer than the 511 characters that are kept, with the bracketed part lying beyond the cut, so
  // the expected target is simply the first 511 letters.
  const std::string long_target(600, 't');
  // A target loses the part from its opening bracket to the next closing one: "a(b)c)d" becomes
  // "ac)d", the second closing bracket staying. An empty part also drops what follows it, so
  // "a()b" gives "a". A record yields no line when nothing precedes the bracket, when the bracket
  // is never closed, or when one of the two fields tested here is absent.
  const struct {
    const char* name;
    std::string target;
    const char* without;
    std::string line;  // "": passed over
  } cases[] = {
      {"plain", "/vol/v1/q1", "", "/vol/v1/q1"},
      {"part in the middle", "/vol/v1(x)/q1", "", "/vol/v1/q1"},
      {"part at the end", "/vol/v1/q1(tree)", "", "/vol/v1/q1"},
      {"two closing", "a(b)c)d", "", "ac)d"},
      {"leading part", "(x)", "", ""},
      {"never closed", "/vol/v1(", "", ""},
      {"empty part", "a()b", "", "a"},
      {"cut to 511", long_target + "(x)", "", long_target.substr(0, 511)},
      {"no soft file limit", "/vol/v1/q1", "soft-file-limit", ""},
      {"no quota target", "/vol/v1/q1", "quota-target", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = igs_test::parse(quota_record(c.target, c.without));
    Status st;
    WSIList* list = WSIList_new();
    getQuotasCModeResults(record.get(), list, &st);
    // A record that is passed over is no error, so the status is expected to be ok in these cases
    // too.
    EXPECT_TRUE(st.ok()) << st.text();
    std::vector<QuotaInfo*> got = items<QuotaInfo>(list);
    if (c.line.empty()) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(str(got[0]->quotaTarget), c.line);
      EXPECT_EQ(str(got[0]->volume), "v1");
      EXPECT_EQ(str(got[0]->tree), "q1");
      EXPECT_EQ(str(got[0]->diskLimit), "100");
      EXPECT_EQ(str(got[0]->diskUsed), "40");
      EXPECT_EQ(str(got[0]->fileLimit), "-");
      EXPECT_EQ(str(got[0]->filesUsed), "7");
      EXPECT_EQ(str(got[0]->quotaType), "tree");
      EXPECT_EQ(str(got[0]->softDiskLimit), "-");
      EXPECT_EQ(str(got[0]->softFileLimit), "-");
    }
    free_quotas(list);
  }
}

TEST(QuotaLines, SpaceFigures) {
  // Limits and usage are texts in units of 1024 bytes: "100" gives 100 * 1024 = 102400, and with
  // "40" used 60 * 1024 = 61440 remain. Usage at or above the limit gives 0 and a warning, never a
  // wrapped unsigned difference; "0" of "0" counts as reached. A "-" limit gives 0 for both
  // figures without a warning. An unreadable usage fails the status but leaves the maximum intact.
  const struct {
    const char* limit;
    const char* used;
    uint64_t max;
    uint64_t available;
    bool warned;
    const char* failure;  // NULL: status ok
  } cases[] = {
      {"100", "40", 102400, 61440, false, nullptr},
      {"100", "100", 102400, 0, true, nullptr},
      {"100", "150", 102400, 0, true, nullptr},
      {"-", "40", 0, 0, false, nullptr},
      {"0", "0", 0, 0, true, nullptr},
      {"100", "lots", 102400, 0, false, " Failed to format string to UINT64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " / " + c.used);
    QuotaInfo* q = newQuotaInfo("/vol/v1/q1", "v1", "q1", c.limit, c.used, "-", "0", "tree", "-", "-");
    ASSERT_NE(q, nullptr);
    wbr_test::MessageCapture cap;
    Status st;
    EXPECT_EQ(getMaxQuotaSpace(q, &st), c.max);
    // Shares its status with the call before. In the "lots" row the maximum still comes out right,
    // so the failure text stems from reading the usage.
    EXPECT_EQ(getAvailableQuotaSpace(q, &st), c.available);
    EXPECT_EQ(st.ok(), c.failure == nullptr) << st.text();
    if (c.failure != nullptr) {
      EXPECT_EQ(st.text(), c.failure);
    }
    // Compares the whole list of warnings, so a warning given by both calls would fail the row as
    // surely as a missing one.
    EXPECT_EQ(cap.warnings("Filer Cache: "),
              c.warned ? std::vector<std::string>{"Qtree /vol/v1/q1 is exceeding allocated space."}
                       : std::vector<std::string>{});
    freeQuotaInfo(q);
  }
  Status st;
  // A null record counts as no space and is not treated as a failure.
  EXPECT_EQ(getMaxQuotaSpace(nullptr, &st), 0u);
  EXPECT_EQ(getAvailableQuotaSpace(nullptr, &st), 0u);
  EXPECT_TRUE(st.ok());
}

// Passes itself to FakeSuite, whose suite set-up calls options() from outside this class; that
// function therefore has to be public and static.
class Quotas : public FakeSuite<Quotas> {
 public:
  static wbr_test::FakeFilerOptions options() { return wbr_test::model_options("cluster"); }

 protected:
  void SetUp() override {
    // The override hides the base version, so it must be called explicitly; without it there would
    // be neither a reset fake nor a filer record.
    FakeSuite::SetUp();
    // Points into the fixture's own array, so the name lives as long as the test and must not be
    // freed through devices_.
    devices_.rootVolumeName = root_;
  }
  // The switch-on or resize of one volume: the status, and the debug texts
  // of "QuotaInfo:".
  std::vector<std::string> turn(const char* volume, Status& st, const std::string& settings = "{}") {
    // The settings go in before the log and waits are cleared, and the capture starts last, so the
    // results hold only this call's traffic. A script added beforehand stays in force.
    ff_->set_model_settings(settings);
    ff_->clear_log();
    time_seam::clear_waits();
    wbr_test::MessageCapture cap;
    turnQuotaOnAndResize(filer_->get(), volume, &st);
    return cap.debug(kQuota);
  }
  void expect_line(const QuotaInfo* got, const Json& q) {
    SCOPED_TRACE(q["quota-target"].as_string());
    EXPECT_EQ(str(got->quotaTarget), q["quota-target"].as_string());
    EXPECT_EQ(str(got->volume), q["volume"].as_string());
    EXPECT_EQ(str(got->tree), q["tree"].as_string());
    EXPECT_EQ(str(got->diskLimit), q["disk-limit"].as_string());
    EXPECT_EQ(str(got->diskUsed), q["disk-used"].as_string());
    EXPECT_EQ(str(got->fileLimit), q["file-limit"].as_string());
    EXPECT_EQ(str(got->filesUsed), q["files-used"].as_string());
    EXPECT_EQ(str(got->quotaType), q["quota-type"].as_string());
    EXPECT_EQ(str(got->softDiskLimit), q["soft-disk-limit"].as_string());
    EXPECT_EQ(str(got->softFileLimit), q["soft-file-limit"].as_string());
  }
  char root_[16] = "filer1_root";
  FilerDevices devices_{};
};

TEST_F(Quotas, SevenModeAndNoFiler) {
  igs_test::FakeFilerRecord seven(*ff_, 0);
  Status st;
  // The two cases differ: a 7-mode filer gives an empty list that the caller frees, a null filer
  // gives no list at all. Both leave the status ok and send no request.
  WSIList* list = getQuotaInfosKAPI(seven.get(), nullptr, &devices_, &st);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(WSIList_getLength(list), 0u);
  free_quotas(list);
  EXPECT_EQ(getQuotaInfosKAPI(nullptr, nullptr, &devices_, &st), nullptr);
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(ff_->requests().empty());
}

// The report holds the lines of the volumes whose quotas are on.
TEST_F(Quotas, ReportEqualsTheModel) {
  Json model = ff_->model();
  std::vector<const Json*> on;
  // Keeps pointers into `model`, which must therefore stay alive and unchanged until the last
  // comparison.
  for (const Json& q : model["quotas"].items)
    if (model["quota-status"][q["volume"].as_string()].as_string() == "on") on.push_back(&q);
  // The path query below uses the second line, so that returning merely the first line of the
  // report would be noticed.
  ASSERT_GE(on.size(), 2u);

  Status st;
  WSIList* list = getQuotaInfosKAPI(filer_->get(), (*on[1])["quota-target"].as_string().c_str(), &devices_, &st);
  ASSERT_TRUE(st.ok()) << st.text();
  ASSERT_EQ(WSIList_getLength(list), 1u);
  expect_line(items<QuotaInfo>(list)[0], *on[1]);
  free_quotas(list);
  auto sent = ff_->requests();
  ASSERT_EQ(apis(sent), std::vector<std::string>{"quota-report-iter"}) << "no switch-on for one path";
  EXPECT_EQ(sent[0].arg("path"), (*on[1])["quota-target"].as_string());
  EXPECT_EQ(sent[0].arg("max-records"), "1000");

  // Without a path the quota rules are listed first; with no volume in the
  // tree nothing is switched on.
  ff_->clear_log();
  list = getQuotaInfosKAPI(filer_->get(), nullptr, &devices_, &st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<QuotaInfo*> got = items<QuotaInfo>(list);
  ASSERT_EQ(got.size(), on.size());
  // Compares by position, so the report must also keep the model's order.
  for (size_t i = 0; i < got.size(); ++i) expect_line(got[i], *on[i]);
  free_quotas(list);
  EXPECT_EQ(apis(ff_->requests()), (std::vector<std::string>{"quota-list-entries-iter", "quota-report-iter"}));
  // Checks that the rule listing asks for the volume field alone rather than for whole rules.
  EXPECT_NE(ff_->requests()[0].body.find("<desired-attributes><quota-entry><volume/></quota-entry>"),
            std::string::npos);
}

TEST_F(Quotas, ReportFailures) {
  Status st;
  FilerDevices no_root{};
  // A missing root volume name fails the call even though a path is given.
  EXPECT_EQ(getQuotaInfosKAPI(filer_->get(), "/vol/vol2/q1", &no_root, &st), nullptr);
  EXPECT_EQ(st.text(), "Unable to retrieve root volume");

  // The order of the two names matters. The fake is reset at the start of each pass, so the check
  // after the loop sees only the requests of the last one, the failed rule listing.
  for (const char* api : {"quota-report-iter", "quota-list-entries-iter"}) {
    SCOPED_TRACE(api);
    ff_->reset();
    ff_->fail_times(api, 13115, "no report");
    Status failed;
    EXPECT_EQ(getQuotaInfosKAPI(filer_->get(), nullptr, &devices_, &failed), nullptr);
    EXPECT_EQ(failed.text(), "Filer return: no report - With storage system 127.0.0.1.");
  }
  EXPECT_EQ(ff_->requests("quota-report-iter").size(), 0u) << "no report after a failed rule listing";
}

TEST_F(Quotas, SwitchedOnAfterPolls) {
  Status st;
  // vol1 starts with its quotas off and vol2 with them on, so the volume's name decides whether a
  // test goes through switch-on or resize.
  EXPECT_TRUE(turn("vol1", st, R"({"quota_on_polls": 3})").empty());
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(apis(ff_->requests()),
            (std::vector<std::string>{"quota-status", "quota-on", "quota-status", "quota-status", "quota-status"}));
  for (const auto& r : ff_->requests()) EXPECT_EQ(r.arg("volume"), "vol1");
  // The first quota-status finds the quotas off; the three after quota-on are the polls. Waits of
  // 1 and 2 follow the first two polls, and the third sees "on" and ends without a wait.
  EXPECT_EQ(time_seam::waits(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ff_->model()["quota-status"]["vol1"].as_string(), "on");
}

TEST_F(Quotas, ResizedAfterPolls) {
  Status st;
  EXPECT_TRUE(turn("vol2", st, R"({"job_polls": 6})").empty());
  EXPECT_TRUE(st.ok()) << st.text();
  auto sent = ff_->requests();
  std::vector<std::string> want{"quota-status", "quota-resize"};
  // Pads the two requests already named to eight, which makes six job-get polls. The last one ends
  // the loop, hence five waits.
  want.resize(8, "job-get");
  EXPECT_EQ(apis(sent), want);
  EXPECT_EQ(time_seam::waits(), count_up(5));
  Json jobs = ff_->model()["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  // The polls must ask for the job that the resize reply named, not just for some job.
  EXPECT_EQ(sent[2].arg("job-id"), jobs[0]["job-id"].as_string());
  EXPECT_NE(sent[2].body.find("<desired-attributes><job-info><job-state/><job-completion/></job-info>"),
            std::string::npos)
      << sent[2].body;
}

// Jobs that end otherwise than well, and polls that never see an end: only
// debug texts, the status stays ok.
TEST_F(Quotas, JobsThatDoNotSucceed) {
  // `polls` counts the polls after the switch-on or resize request. A job in a failed or dormant
  // state stops the loop at once, whereas one that never ends is given up after 20 polls. Each row
  // expects exactly one debug text.
  const struct {
    const char* volume;
    const char* settings;
    size_t polls;
    std::string posted;
  } cases[] = {
      {"vol2", R"({"job_state": "failure"})", 1,
       "quota-resize job for volume vol2 went in one of these states, 'quit', 'failure', 'error', 'dead'"},
      {"vol2", R"({"job_state": "quit", "job_polls": 2})", 2,
       "quota-resize job for volume vol2 went in one of these states, 'quit', 'failure', 'error', 'dead'"},
      {"vol2", R"({"job_state": "dead"})", 1,
       "quota-resize job for volume vol2 went in one of these states, 'quit', 'failure', 'error', 'dead'"},
      {"vol2", R"({"job_state": "error"})", 1,
       "quota-resize job for volume vol2 went in one of these states, 'quit', 'failure', 'error', 'dead'"},
      {"vol2", R"({"job_state": "dormant"})", 1, "quota-resize job for volume vol2 is in dormant state"},
      {"vol2", R"({"job_polls": 100})", 20, "Quota rules were not resized for volume vol2"},
      {"vol1", R"({"quota_on_polls": 100})", 20, "Quota was not turned on for volume vol1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ff_->reset();
    Status st;
    EXPECT_EQ(turn(c.volume, st, c.settings), std::vector<std::string>{c.posted});
    EXPECT_TRUE(st.ok()) << st.text();
    const char* poll = std::string(c.volume) == "vol2" ? "job-get" : "quota-status";
    // Switch-on polls with the same API that reads the status at the start, so its count is one
    // higher: 21 quota-status requests for 20 polls.
    EXPECT_EQ(ff_->requests(poll).size(), c.polls + (std::string(poll) == "quota-status" ? 1 : 0));
    std::vector<int> waits = count_up(static_cast<int>(c.polls) - 1);
    // A loop that gives up also waits after its last poll, so the waits run from 1 to 20; one that
    // sees an end skips the wait after the poll that saw it.
    if (c.polls == 20) waits.push_back(20);
    EXPECT_EQ(time_seam::waits(), waits);
  }
  const std::vector<int> longest = count_up(20);
  // The waits of a loop that gives up add up to 210, the longest a single poll loop holds its
  // caller.
  EXPECT_EQ(std::accumulate(longest.begin(), longest.end(), 0), 210);
}

// Replies that lack what the polls read, and requests that fail.
TEST_F(Quotas, OddRepliesAndFailures) {
  // The first reply has a job without a state, the second a finished job without its completion
  // text. In both rows the lack is posted as a debug text and polling goes on, so a second job-get
  // follows.
  const std::string no_fields = passed("<attributes><job-info/></attributes>");
  const std::string no_completion = passed("<attributes><job-info><job-state>success</job-state></job-info></attributes>");
  // An empty step {} uses up one request, so that the next step reaches the first poll instead of
  // the opening status query. The "On" row shows that the status is compared without regard to
  // case; its resize runs on a volume whose quotas are off in the model, and only the number of
  // texts is checked. The row with percent signs expects the reason word for word, so it must
  // never serve as a format string.
  const struct {
    const char* name;
    const char* volume;
    std::string script;  // JSON script or list of them, "" none
    std::vector<std::string> sent;
    std::vector<std::string> posted;  // "*" matches any text
    // Set only for the failed job-get poll. A failed quota-status or quota-on is posted as a debug
    // text and leaves the status ok.
    const char* failure;              // NULL: status ok
  } cases[] = {
      {"quota-status fails", "vol1", R"({"api": "quota-status", "steps": [{"errno": 13040, "reason": "gone"}]})",
       {"quota-status"}, {"gone - With storage system 127.0.0.1."}, nullptr},
      {"a reason that looks like a format", "vol1",
       R"({"api": "quota-status", "steps": [{"errno": 13040, "reason": "gone %s%n%d"}]})", {"quota-status"},
       {"gone %s%n%d - With storage system 127.0.0.1."}, nullptr},
      {"initializing is switched on", "vol1",
       R"({"api": "quota-status", "steps": [{"body": )"
       R"("<results status='passed'><status>initializing</status></results>"}]})",
       {"quota-status", "quota-on", "quota-status"}, {}, nullptr},
      {"no status is switched on", "vol1",
       R"({"api": "quota-status", "steps": [{"body": "<results status='passed'/>"}]})",
       {"quota-status", "quota-on", "quota-status"}, {}, nullptr},
      {"On with a capital O", "vol1",
       R"({"api": "quota-status", "steps": [{"body": "<results status='passed'><status>On</status></results>"}]})",
       {"quota-status", "quota-resize"}, {"*"}, nullptr},
      {"resize without a job id", "vol2", R"({"api": "quota-resize", "steps": [{"body": "<results status='passed'/>"}]})",
       {"quota-status", "quota-resize"}, {"quota-resize for volume vol2 returned no job id"}, nullptr},
      {"quota-on refused, polled all the same", "vol1",
       R"([{"api": "quota-on", "steps": [{"errno": 13115, "reason": "refused"}]},)"
       R"( {"api": "quota-status", "steps": [{}, {"body": "<results status='passed'><status>on</status></results>"}]}])",
       {"quota-status", "quota-on", "quota-status"}, {"refused - With storage system 127.0.0.1."}, nullptr},
      {"poll without status", "vol1",
       R"({"api": "quota-status", "steps": [{}, {"body": "<results status='passed'/>"}]})",
       {"quota-status", "quota-on", "quota-status", "quota-status"},
       {"Cannot retrieve status for quota-on job on volume vol1"}, nullptr},
      {"job without state", "vol2",
       R"({"api": "job-get", "steps": [{"body": )" + wbr_test::json_quote(no_fields) + "}]}",
       {"quota-status", "quota-resize", "job-get", "job-get"},
       {"Cannot retrieve status for quota-resize job on volume vol2"}, nullptr},
      {"success without completion", "vol2",
       R"({"api": "job-get", "steps": [{"body": )" + wbr_test::json_quote(no_completion) + "}]}",
       {"quota-status", "quota-resize", "job-get", "job-get"},
       {"Cannot retrieve Job completion for quota-resize job on volume vol2"}, nullptr},
      {"failed poll", "vol2", R"({"api": "job-get", "steps": [{"errno": 13040, "reason": "no job"}]})",
       {"quota-status", "quota-resize", "job-get"}, {}, "Filer return: no job - With storage system 127.0.0.1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ff_->reset();
    if (!c.script.empty()) ff_->add_script(c.script);
    Status st;
    // Runs with the default "{}" settings, so the script alone shapes the case.
    std::vector<std::string> posted = turn(c.volume, st);
    EXPECT_EQ(apis(ff_->requests()), c.sent);
    // Fatal, because the loop reads both lists by the same index; the first posted text is shown
    // to help find the cause.
    ASSERT_EQ(posted.size(), c.posted.size()) << (posted.empty() ? "" : posted[0]);
    for (size_t i = 0; i < posted.size(); ++i) {
      if (c.posted[i] != "*") {
        EXPECT_EQ(posted[i], c.posted[i]);
      }
    }
    EXPECT_EQ(st.ok(), c.failure == nullptr) << st.text();
    if (c.failure != nullptr) {
      EXPECT_EQ(st.text(), c.failure);
    }
  }
}

// A job the storage system cannot load yet is asked for again, a second
// apart, 10 sends at most; other failures, and 7-mode, are not.
TEST_F(Quotas, JobResends) {
  const char* kBoth = "Failed to load job: Job exists for this volume";
  // A resend needs both phrases in the reason, as the two rows with only one of them show. Two
  // failures mean success at the third send, while 12 outlast the limit of 10 sends.
  const struct {
    const char* name;
    const char* reason;
    int failures;
    int cluster;
    size_t sends;
    bool resized;
  } cases[] = {
      {"loaded at the third send", kBoth, 2, 1, 3, true},
      {"never loaded", kBoth, 12, 1, 10, false},
      {"only Job exists", "Job exists", 1, 1, 1, false},
      {"only Failed to load job", "Failed to load job", 1, 1, 1, false},
      {"7-mode", kBoth, 2, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ff_->reset();
    ff_->fail_times("quota-resize", 13115, c.reason, c.failures);
    igs_test::FakeFilerRecord filer(*ff_, c.cluster);
    // One request element serves for the resends too and stays owned here, so callQuotaKAPI must
    // not free it.
    igs_test::Elem request(createElement("quota-resize"));
    addStringElement(request.get(), "volume", "vol2");
    // This test calls callQuotaKAPI directly instead of through turn(), so it has to clear the
    // waits itself or they would add up from row to row.
    time_seam::clear_waits();
    igs_test::Elem reply(callQuotaKAPI(filer.get(), request.get()));
    EXPECT_EQ(checkResultStatus(reply.get()), c.resized ? 1 : 0);
    EXPECT_EQ(ff_->requests("quota-resize").size(), c.sends);
    // The parentheses matter: this is sends - 1 copies of the value 1, so three sends expect {1,
    // 1} and a single send expects no wait.
    EXPECT_EQ(time_seam::waits(), std::vector<int>(c.sends - 1, 1));
  }
}

}  // namespace
