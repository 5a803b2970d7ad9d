// Identity and release of a storage system: the release parser, the
// readers against the fake storage system, the first fact steps of a
// caching run and the cached getters.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "devicecacher_internal.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "support/message_capture.h"
#include "sysinfo_kapi_internal.h"
#include "time_seam_internal.h"
#include "wbembrismi/sysinfo.h"

namespace {

using wbr_test::FakeFiler;
using wbr_test::FakeFilerOptions;
using wbr_test::NewFiler;
namespace seam = wbr::core::time_seam;

// One fixture directory is named and the defaults are turned off. Expected values that no test
// scripts, such as the name sim7 and release 7.3.6, depend on that directory.
FakeFilerOptions Mode(const char* dir) {
  FakeFilerOptions o;
  o.fixture_dirs = {std::string(WBR_SOURCE_DIR) + "/tests/data/cache/" + dir};
  o.default_fixtures = false;
  return o;
}

// Frees the record when the scope ends, also when an ASSERT leaves the test early. Some failure
// rows put null in p, which the destructor passes on as it is. An owner must not be copied, since
// both copies would free the same record.
struct SysInfoOwner {
  BRISMSysInfo* p;
  ~SysInfoOwner() { freeBRISMSysInfo(p); }
};

// Reading starts at the first digit, wherever it stands in the text, and a missing part is set to
// 0. "8.2P3" stops at the P, so micro is 0. A part that is too large is held at INT_MAX and the
// next part is still read, which is why the long first number is followed by minor 3.
TEST(ReleaseParser, Table) {
  const struct {
    const char* text;
    int32_t major, minor, micro;
  } rows[] = {
      {"7.3.6", 7, 3, 6},
      {"8.2P3", 8, 2, 0},
      {"8.1RC2", 8, 1, 0},
      {"10.0.1", 10, 0, 1},
      {"BRISM Release 8.1.2: Mon Jan 07 00:00:00 UTC 2013", 8, 1, 2},
      {"7.3", 7, 3, 0},
      {"8", 8, 0, 0},
      {"no digits", 0, 0, 0},
      {"", 0, 0, 0},
      {"8. 5.1", 8, 5, 0},  // the minor read skips blanks, the position does not
      {"99999999999999999999.3", INT_MAX, 3, 0},
      {"8.99999999999999999999", 8, INT_MAX, 0},
  };
  for (const auto& r : rows) {
    // No row expects -1, so a part that the parser leaves unwritten shows up.
    int32_t major = -1, minor = -1, micro = -1;
    getBRISMVersion(r.text, &major, &minor, &micro);
    EXPECT_EQ(major, r.major) << r.text;
    EXPECT_EQ(minor, r.minor) << r.text;
    EXPECT_EQ(micro, r.micro) << r.text;
  }
  int32_t untouched = 42;
  // A null text writes nothing, unlike an empty one, which sets the three parts to 0.
  getBRISMVersion(nullptr, &untouched, &untouched, &untouched);
  EXPECT_EQ(untouched, 42);
  // Outputs can be left out one by one: here just the middle number of 8.1.2 is asked for.
  getBRISMVersion("8.1.2", nullptr, &untouched, nullptr);
  EXPECT_EQ(untouched, 1);
}

// One fake system serves the whole suite, so SetUp resets it before a test scripts its own
// replies. The clock seam is put in for a test and must come out again in TearDown, or it would
// outlast the fixture. The status is cleared in the destructor, which runs after TearDown.
class Readers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff = new FakeFiler(Mode("7mode")); }
  static void TearDownTestSuite() {
    delete ff;
    ff = nullptr;
  }
  void SetUp() override {
    ff->reset();
    seam::install(0);  // the retries' pauses
  }
  void TearDown() override { seam::uninstall(); }
  ~Readers() override { clearBRISMStatus(&status_); }
  static FakeFiler* ff;
  BRISMStatus status_ = BRISM_STATUS_INIT;
};
FakeFiler* Readers::ff = nullptr;

// A text missing from the reply becomes the word Empty, not null, and the record still counts as
// valid. Blanks, tabs and line ends around a value are cut, so the revision reads r2. The reply
// holds no host; that comes from the Filer.
TEST_F(Readers, IdentityWithAbsentTexts) {
  ff->set_reply("system-get-info",
                "<results status=\"passed\"><system-info><system-name>n1</system-name>"
                "<system-revision>\t r2\n</system-revision></system-info></results>");
  auto f = NewFiler("sys", ff->http_port());
  SysInfoOwner info{getBRISMSysInfoKAPI(f.get(), &status_)};
  ASSERT_NE(info.p, nullptr);
  EXPECT_FALSE(checkStatus(&status_));
  EXPECT_EQ(info.p->valid, 1u);
  EXPECT_STREQ(info.p->name, "n1");
  EXPECT_STREQ(info.p->revision, "r2");
  EXPECT_STREQ(info.p->serialNumber, "Empty");
  EXPECT_STREQ(info.p->model, "Empty");
  EXPECT_STREQ(info.p->prodType, "Empty");
  EXPECT_STREQ(info.p->systemId, "Empty");
  EXPECT_STREQ(info.p->host, "127.0.0.1");
}

// A failed 7-mode read gives no record, while a failed cluster-mode read gives one with valid 0
// and null texts. A non-null record is therefore no sign of success, and its texts need a null
// check.
TEST_F(Readers, IdentityFailures) {
  auto f = NewFiler("sys", ff->http_port());
  // The last argument makes this a cluster-mode Filer, whose identity is read with vserver-get
  // instead of system-get-info.
  auto c = NewFiler("sys", ff->http_port(), 1);
  // For errno 13005 the status carries this text in place of the reason in the reply, which is
  // just "node".
  const std::string long13005 =
      "Data BRISM SMI-S Agent does not manage Administration VServer management LIFs and credentials (i.e., an "
      "interface whose login username is  usually admin), nor Node Vserver management LIFs and credentials "
      "(i.e., an interface whose login username is usually root). Please provide a Cluster VServer management "
      "LIF and credentials instead (i.e., an interface whose login username is usually vsadmin).";
  const struct {
    const char* what;
    Filer* filer;
    const char* api;
    std::string reply;
    std::string message;
    bool record;  // the cluster-mode reader returns its empty record
  } rows[] = {
      {"no system-info", f.get(), "system-get-info", "<results status=\"passed\"/>", "No 'system-info' property\n",
       false},
      {"failed 7-mode", f.get(), "system-get-info",
       "<results status=\"failed\" reason=\"quoril busy\" errno=\"13001\"/>",
       "Filer return: BRISM busy - With storage system 127.0.0.1.", false},
      {"13005", c.get(), "vserver-get", "<results status=\"failed\" reason=\"node\" errno=\"13005\"/>", long13005,
       true},
      {"no attributes", c.get(), "vserver-get", "<results status=\"passed\"/>",
       "Failed to retrieve attributes from vserver-get API", true},
      {"no vserver-info", c.get(), "vserver-get", "<results status=\"passed\"><attributes/></results>",
       "Failed to retrieve vserver-info from vserver-get API", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ff->clear_scripts();
    ff->set_reply(r.api, r.reply);
    SysInfoOwner info{getBRISMSysInfoKAPI(r.filer, &status_)};
    EXPECT_STREQ(status_.message, r.message.c_str());
    ASSERT_EQ(info.p != nullptr, r.record);
    if (info.p != nullptr) {
      EXPECT_EQ(info.p->valid, 0u);
      EXPECT_EQ(info.p->name, nullptr);
      EXPECT_EQ(info.p->systemId, nullptr);
    }
    // The rows share one status, so a message left here would still be set when the next row
    // reads.
    clearBRISMStatus(&status_);
  }
  // A vserver that is not running is read, but not valid.
  ff->clear_scripts();
  ff->set_reply("vserver-get",
                "<results status=\"passed\"><attributes><vserver-info><uuid>u1</uuid><state>Stopped</state>"
                "</vserver-info></attributes></results>");
  // Unlike the empty record of a failed read, this one has its texts filled, with the uuid as
  // systemId. So valid 0 alone does not say whether the texts are null.
  SysInfoOwner info{getBRISMSysInfoKAPI(c.get(), &status_)};
  ASSERT_NE(info.p, nullptr);
  EXPECT_FALSE(checkStatus(&status_));
  EXPECT_EQ(info.p->valid, 0u);
  EXPECT_STREQ(info.p->systemId, "u1");
  EXPECT_STREQ(info.p->name, "Empty");
  EXPECT_STREQ(info.p->model, "Empty");
}

// The clustered answer is compared exactly: "true" gives 1, "True" gives 0. It is kept even when
// the version is missing, so the last row has clustered at 1 beside a failed status, a null text
// and a major still at -1.
TEST_F(Readers, VersionAndTheClusteredAnswer) {
  auto f = NewFiler("sys", ff->http_port());
  const struct {
    const char* reply;
    int32_t clustered;
    const char* text;
    int32_t major;
    const char* message;
  } rows[] = {
      {"<results status=\"passed\"><is-clustered>true</is-clustered><version>8.3.1</version></results>", 1, "8.3.1",
       8, nullptr},
      {"<results status=\"passed\"><is-clustered>True</is-clustered><version>8.3.1</version></results>", 0, "8.3.1",
       8, nullptr},
      {"<results status=\"passed\"><is-clustered>true</is-clustered></results>", 1, nullptr, -1,
       "system-get-version: Failed to get version element"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reply);
    ff->clear_scripts();
    ff->set_reply("system-get-version", r.reply);
    char* text = nullptr;
    int32_t major = -1, clustered = 0;
    getSystemVersionKAPI(f.get(), &text, &major, nullptr, nullptr, &clustered, &status_);
    EXPECT_EQ(clustered, r.clustered);
    EXPECT_EQ(major, r.major);
    if (r.text != nullptr) {
      EXPECT_STREQ(text, r.text);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    if (r.message != nullptr) {
      EXPECT_STREQ(status_.message, r.message);
    } else {
      EXPECT_FALSE(checkStatus(&status_));
    }
    // The text is the caller's to free. The row without a version gets here with null.
    wsifree(text);
    clearBRISMStatus(&status_);
  }
}

TEST_F(Readers, FactStepsFollowTheFilerAndTheSystemsAnswer) {
  // A 7-mode Filer record for a system that calls itself clustered: the
  // identity step follows the record ("system-get-info"), the stored flag
  // the system.
  ff->set_reply("system-get-version",
                "<results status=\"passed\"><is-clustered>true</is-clustered><version>8.3.0</version></results>");
  auto f = NewFiler("sys", ff->http_port());
  FilerSpecificData facts{};
  // Defaults are set once, before the first run. The second run gets the same facts without a
  // reset, which is what lets the test see old values replaced.
  setFilerSpecificDataToDefaults(f.get(), &facts, &status_);
  cacheFilerOnlyData(f.get(), f->connection, &facts, &status_);
  EXPECT_FALSE(checkStatus(&status_)) << "a run's facts never fail it";
  EXPECT_EQ(facts.isClustered, 1);
  EXPECT_EQ(facts.majorVersion, 8);
  ASSERT_NE(facts.sysInfo, nullptr);
  EXPECT_STREQ(facts.sysInfo->name, "sim7");

  // The next run replaces everything; a failed identity read leaves none.
  ff->clear_scripts();
  // With the scripts cleared, the version call answers 7.3.6 again and isClustered drops back to
  // 0, while the identity call is made to fail.
  ff->fail_times("system-get-info", 13001, "gone", 3);
  cacheFilerOnlyData(f.get(), f->connection, &facts, &status_);
  EXPECT_FALSE(checkStatus(&status_));
  // The sim7 record of the first run must not survive, or an old identity would stand beside the
  // new version.
  EXPECT_EQ(facts.sysInfo, nullptr);
  EXPECT_EQ(facts.isClustered, 0);
  EXPECT_STREQ(facts.versionText, "BRISM Release 7.3.6: Mon Jan 07 00:00:00 UTC 2013");
  EXPECT_EQ(facts.maxVolumes, 0) << "not the defaults";
  clearFilerSpecificData(&facts);
}

// Before a run the getters still answer: release 7.3.0 without a text, and a placeholder record
// with valid 0 and the Filer's name as systemId. After a run that could not read the identity the
// record is null instead, with an ok status, so callers must expect both.
TEST_F(Readers, CachedGettersBeforeAndAfterARun) {
  wbr_test::HeldCache cache;
  auto f = NewFiler("sys", ff->http_port());
  int32_t major = 0, minor = 0, micro = -1;
  // A pointer that is neither null nor usable, so the null expected below proves that the getter
  // wrote it.
  char* text = reinterpret_cast<char*>(1);
  getSystemVersion(f.get(), &status_, &major, &minor, &micro, &text);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 3);
  EXPECT_EQ(micro, 0);
  EXPECT_EQ(text, nullptr);
  SysInfoOwner placeholder{getBRISMSysInfo(&status_, f.get())};
  ASSERT_NE(placeholder.p, nullptr);
  EXPECT_EQ(placeholder.p->valid, 0u);
  EXPECT_STREQ(placeholder.p->revision, "unknown");
  EXPECT_STREQ(placeholder.p->systemId, "sys");

  // After a run whose identity read failed: none, with the status untouched.
  ff->fail_times("system-get-info", 13001, "gone", 3);
  // The facts are written while the entry is locked, and the entry is released before the getters
  // run. The pointer e is not used after the release.
  CachedFiler* e = FilerCache_lockEntry(f.get(), &status_);
  cacheFilerOnlyData(f.get(), f->connection, &e->filerData, &status_);
  FilerCache_releaseEntry(f.get());
  EXPECT_EQ(getBRISMSysInfo(&status_, f.get()), nullptr);
  EXPECT_FALSE(checkStatus(&status_));
  // The version was read although the identity failed, so a text is there now, and it is the
  // caller's to free.
  getSystemVersion(f.get(), &status_, &major, nullptr, nullptr, &text);
  EXPECT_STREQ(text, "BRISM Release 7.3.6: Mon Jan 07 00:00:00 UTC 2013");
  wsifree(text);
}

}  // namespace
