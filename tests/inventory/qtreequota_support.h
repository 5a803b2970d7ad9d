// Shared pieces of the qtree, local-file-system and quota tests: the names
// of the initiator-group and share helpers they use, and list frees.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "igroupshare_support.h"
#include "time_seam_internal.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/quotainfo.h"

namespace qq_test {

using igs_test::items;
using igs_test::passed;
using igs_test::Status;
using igs_test::str;
using wbr_test::FakeFiler;
using wbr_test::Json;
namespace time_seam = wbr::core::time_seam;

// A fixture whose suite shares one fake storage system, started with
// Suite::options() before its first test (the client started, waits on the
// test clock) and stopped after its last. Each test starts with the fake
// reset, no waits recorded and a cluster-mode Filer record of its own.
template <class Suite>
class FakeSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    ff_->reset();
    time_seam::clear_waits();
    filer_ = std::make_unique<igs_test::FakeFilerRecord>(*ff_, 1);
  }
  static void SetUpTestSuite() {
    igs_test::start_client();
    ff_ = new FakeFiler(Suite::options());
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  static inline FakeFiler* ff_ = nullptr;
  std::unique_ptr<igs_test::FakeFilerRecord> filer_;
};

// The API names of the requests, in order.
inline std::vector<std::string> apis(const std::vector<wbr_test::FakeRequest>& sent) {
  std::vector<std::string> out;
  for (const auto& r : sent) out.push_back(r.api);
  return out;
}

inline void free_fs_list(WSIList* list) {
  WSIList_free(list, [](void* p) { freeLocalFSInfo(static_cast<LocalFSInfo*>(p)); });
}
inline void free_quotas(WSIList* list) {
  WSIList_free(list, [](void* p) { freeQuotaInfo(static_cast<QuotaInfo*>(p)); });
}

}  // namespace qq_test
