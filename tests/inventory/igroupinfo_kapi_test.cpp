// The direct reads of initiator-group state against the fake storage
// system: iSCSI node name, node state and the LUN id of one mapping.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "igroupshare_support.h"
#include "support/message_capture.h"
#include "wbembrismi/igroupinfo.h"

namespace {

using igs_test::passed;
using igs_test::Status;
using igs_test::str;
using wbr_test::FakeFiler;

class IGroupKapi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    ff_ = new FakeFiler(wbr_test::model_options("7"));
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, 0);
    ASSERT_NE(filer_->connection(), nullptr);
  }
  static FakeFiler* ff_;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
};

FakeFiler* IGroupKapi::ff_ = nullptr;

TEST_F(IGroupKapi, NodeNameFromTheSystem) {
  Status st;
  wbr_test::Json model = ff_->model();
  char* name = getISCSINodeNameKAPI(&st, filer_->connection());
  EXPECT_TRUE(st.ok()) << st.text();
  EXPECT_EQ(str(name), model["system"]["iscsi-node-name"].as_string());
  wsifree(name);
}

TEST_F(IGroupKapi, NodeNameFailures) {
  struct Row {
    const char* name;
    int err;          // 0: the reply passes with body
    const char* body;
    bool ok;          // status afterwards
    bool debug;       // the failure posted as debug text
  };
  const Row rows[] = {
      {"no service", 13008, nullptr, true, true},
      {"not licensed", 15661, nullptr, true, true},
      {"other error", 13040, nullptr, false, false},
      {"no node-name", 0, "", true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ff_->reset();
    if (r.err != 0)
      ff_->fail_times("iscsi-node-get-name", r.err, "node trouble %s%n", 1);
    else
      ff_->set_reply("iscsi-node-get-name", passed(r.body));
    wbr_test::MessageCapture cap;
    Status st;
    char* name = getISCSINodeNameKAPI(&st, filer_->connection());
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(st.ok(), r.ok) << st.text();
    if (!r.ok) {
      EXPECT_EQ(st.text().rfind("Filer return: node trouble %s%n", 0), 0u) << st.text();
    }
    std::vector<std::string> debug = cap.debug("wbembrismi");
    bool posted = false;
    for (const std::string& d : debug) posted = posted || d.rfind("node trouble %s%n - With storage system 127.0.0.1", 0) == 0;
    EXPECT_EQ(posted, r.debug);
  }
}

}  // namespace
