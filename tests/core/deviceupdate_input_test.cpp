// The update calls given what a provider should not pass: no Filer record,
// no name, no status record, a cache that is not running. None may crash
// or change the entry; each reports as its row says.
#include <functional>

#include "core/deviceupdate_support.h"
#include "support/message_capture.h"
#include "wbembrismi/shareinfo.h"

namespace {

using namespace update_test;

using Call = std::function<int(Filer*, const char*, BRISMStatus*)>;

// Every update call with one name (the second name, where there is one,
// the same).
const std::vector<std::pair<const char*, Call>>& AllCalls() {
  static const std::vector<std::pair<const char*, Call>> calls = {
      {"deleteLUN", FilerCache_deleteLUN},
      {"addLUN", FilerCache_addLUN},
      {"modifyLUN", FilerCache_modifyLUN},
      {"updateLUNMappingState", FilerCache_updateLUNMappingState},
      {"onlineLUN", [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_onlineLUN(f, n, 1, s); }},
      {"deleteVolume", FilerCache_deleteVolume},
      {"modifyVolume", FilerCache_modifyVolume},
      {"addVolume", FilerCache_addVolume},
      {"onlineVolume", [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_onlineVolume(f, n, 1, s); }},
      {"deleteAggregate", FilerCache_deleteAggregate},
      {"modifyAggregate", FilerCache_modifyAggregate},
      {"addAggregate", FilerCache_addAggregate},
      {"onlineAggregate",
       [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_onlineAggregate(f, n, 1, s); }},
      {"renameAggregate", [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_renameAggregate(f, n, n, s); }},
      {"changeDiskState", [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_changeDiskState(f, n, n, s); }},
      {"addShare",
       [](Filer* f, const char* n, BRISMStatus* s) {
         ShareInfoFilter filter{};
         return FilerCache_addShare(f, n, &filter, s);
       }},
      {"updateShare",
       [](Filer* f, const char* n, BRISMStatus* s) {
         ShareInfoFilter filter{};
         return FilerCache_updateShare(f, n, &filter, s);
       }},
      {"deleteShare", [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_deleteShare(f, n, nullptr, s); }},
      {"addDir",
       [](Filer* f, const char* n, BRISMStatus* s) {
         FilerCache_addDir(f, n, n, s);
         return s != nullptr && checkStatus(s) ? 1 : 0;
       }},
      {"deleteDir", FilerCache_deleteDir},
      {"addQuota", FilerCache_addQuota},
      {"modifyQuota", FilerCache_modifyQuota},
      {"deleteQuota", FilerCache_deleteQuota},
      {"addIGroup", FilerCache_addIGroup},
      {"deleteIGroup", FilerCache_deleteIGroup},
      {"addMappedLUNToIGroup",
       [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_addMappedLUNToIGroup(f, n, n, s); }},
      {"removeMappedLUNFromIGroup",
       [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_removeMappedLUNFromIGroup(f, n, n, s); }},
      {"addInitiatorToIGroup",
       [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_addInitiatorToIGroup(f, n, n, s); }},
      {"removeInitiatorFromIGroup",
       [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_removeInitiatorFromIGroup(f, n, n, s); }},
      {"renameIGroup", [](Filer* f, const char* n, BRISMStatus* s) { return FilerCache_renameIGroup(f, n, n, s); }},
  };
  return calls;
}

class UpdateInput : public HeldCacheTest {
 protected:
  static void SetUpTestSuite() { ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7")); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    HeldCacheTest::SetUp();
    ff_->reset();
    filer_ = wbr_test::NewFiler("sys7", ff_->http_port());
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  wbr_test::FilerPtr filer_;
};

// Without a Filer record nothing is done and nothing is sent.
TEST_F(UpdateInput, NoFilerDoesNothing) {
  for (const auto& [name, call] : AllCalls()) {
    SCOPED_TRACE(name);
    Status st;
    wbr_test::MessageCapture posted;
    EXPECT_EQ(call(nullptr, "vol1", st), 0);
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(posted.warnings().empty());
  }
  EXPECT_TRUE(ff_->requests().empty());
}

// A call whose status has already failed does nothing, keeps the failure
// and leaves the entry alone.
TEST_F(UpdateInput, FailedStatusDoesNothing) {
  Status st;
  FilerCache_addAggregate(filer_.get(), "aggr1", st);
  SetLastUpdate(filer_.get(), 1000);
  ff_->clear_log();
  for (const auto& [name, call] : AllCalls()) {
    SCOPED_TRACE(name);
    Status failed;
    setBRISMStatus(failed, 0, "earlier");
    EXPECT_EQ(call(filer_.get(), "aggr1", failed), 1);
    EXPECT_EQ(failed.message(), "earlier");
  }
  EXPECT_TRUE(ff_->requests().empty());
  EXPECT_EQ(Ids(filer_.get(), DEVICE_KIND_AGGREGATE), std::vector<std::string>{"aggr1"});
  EXPECT_EQ(wbr_test::ReadEntry("sys7").lastUpdate, 1000);
}

// No name, or no status record: no crash, the entry keeps its nodes, and a
// failure is reported by the result alone.
TEST_F(UpdateInput, NoNameAndNoStatus) {
  Status st;
  FilerCache_addAggregate(filer_.get(), "aggr1", st);
  FilerCache_addVolume(filer_.get(), "vol3", st);
  ASSERT_TRUE(st.ok()) << st.message();
  const std::vector<std::string> volumes = Ids(filer_.get(), DEVICE_KIND_VOLUME);
  for (const auto& [name, call] : AllCalls()) {
    SCOPED_TRACE(name);
    Status s;
    int unnamed = call(filer_.get(), nullptr, s);
    EXPECT_EQ(unnamed, s.ok() ? 0 : 1) << s.message();
    Status named;
    int result = call(filer_.get(), "no_such_object", named);
    EXPECT_EQ(result, named.ok() ? 0 : 1);
    EXPECT_EQ(call(filer_.get(), "no_such_object", nullptr), result) << "the same outcome on a status of its own";
    EXPECT_EQ(Ids(filer_.get(), DEVICE_KIND_VOLUME), volumes);
  }
}

// Without a running cache the lock's failure is the outcome; a 7-mode
// fetch has been made before.
TEST(UpdateWithoutCache, TheLockFails) {
  wbr_test::FakeFiler ff(wbr_test::model_options("7"));
  wbr_test::FilerPtr filer = wbr_test::NewFiler("sys7", ff.http_port());
  for (const char* name : {"deleteVolume", "addVolume", "onlineLUN", "renameIGroup", "changeDiskState"}) {
    SCOPED_TRACE(name);
    Call call;
    for (const auto& [n, c] : AllCalls())
      if (std::string(n) == name) call = c;
    Status st;
    EXPECT_EQ(call(filer.get(), "vol1", st), 1);
    EXPECT_EQ(st.message(), "Filer Cache: Filer cache is not running");
  }
  EXPECT_EQ(ff.requests("volume-list-info").size(), 1u) << "the volume was read before the lock was asked for";
}

}  // namespace
