// Shared pieces of the qtree, local-file-system and quota tests: the names
// of the initiator-group and share helpers they use, and list frees.
#pragma once

#include <gtest/gtest.h>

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
// test clock) and stopped after its last.
template <class Suite>
class FakeSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    ff_ = new FakeFiler(Suite::options());
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  static inline FakeFiler* ff_ = nullptr;
};

inline void free_fs_list(WSIList* list) {
  WSIList_free(list, [](void* p) { freeLocalFSInfo(static_cast<LocalFSInfo*>(p)); });
}
inline void free_quotas(WSIList* list) {
  WSIList_free(list, [](void* p) { freeQuotaInfo(static_cast<QuotaInfo*>(p)); });
}

}  // namespace qq_test
