// Out of memory in the bulk fetch and the worker pool: a named fetch and a
// one-item fan-out through the fake storage system, the input holders, a
// fan-out without items, the request builders. Each run returns its result
// with an ok status or nothing with a failed one, and leaks nothing.
#include "bg_thread_internal.h"
#include "kapi_internal.h"
#include "kapi_test_util.h"
#include "kapiblaster_internal.h"
#include "spaceinfo_reserve_internal.h"
#include "support/alloc_seam.h"
#include "time_seam_internal.h"
#include "wbembrismi/kapi.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/spaceinfo.h"

namespace {

using namespace kapi_test;
using InfoPtr = wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo>;

// Runs make() with each allocation failing in turn; a result comes with an
// ok status, no result with a failed one.
template <class T, auto Free>
long EachFailure(const std::function<T*(BRISMStatus*)>& make) {
  return wbr_test::alloc_each([&](bool) {
    BRISMStatus st = BRISM_STATUS_INIT;
    wbr::Owner<T, Free> out(make(&st));
    bool failed = checkStatus(&st) != 0;
    wbr_test::alloc_disarm();
    EXPECT_EQ(out == nullptr, failed) << (st.message ? st.message : "");
    clearBRISMStatus(&st);
  });
}

// Retries and polls take no time here.
class FetchOom : public ::testing::Test {
 protected:
  void SetUp() override { wbr::core::time_seam::install(0.0005); }
  void TearDown() override {
    wbr::core::time_seam::uninstall();
    EXPECT_TRUE(wbr::core::bg::wait_for_all(60000));
  }
  wbr_test::FakeFiler ff{SevenMode()};
  FilerPtr filer = MakeFiler(ff);
};

TEST_F(FetchOom, NamedFetch) {
  long runs = EachFailure<FilerKAPIInfo, freeFilerKAPIInfo>(
      [&](BRISMStatus* st) { return newFilerKAPIDiskInfo(filer.get(), filer->connection, "0a.17", st); });
  EXPECT_GT(runs, 10);
}

TEST_F(FetchOom, OneItemFanOut) {
  ElemPtr reply = ListReply("luns", "lun-info", "path", {"/vol/vol1/lun0"});
  long runs = EachFailure<WSIList, KAPIBlast_free>([&](BRISMStatus* st) {
    return KAPIBlast_LUNData(filer.get(), reply.get(), 1, &continueAlwaysFn, st);
  });
  EXPECT_GT(runs, 100) << "the worker's three requests were in the runs";
}

TEST(BulkFetchOom, HoldersAndEmptyFanOut) {
  ElemPtr reply = ListReply("luns", "lun-info", "path", LunPaths(3));
  ElemPtr empty = ListReply("luns", "lun-info", "path", {});
  EachFailure<WSIList, KAPIBlast_free>(
      [&](BRISMStatus* st) { return generateKAPIResultList(reply.get(), "path", "luns", st); });
  EachFailure<WSIList, KAPIBlast_free>([&](BRISMStatus* st) {
    return KAPIBlast_LUNData(nullptr, empty.get(), 20, &continueAlwaysFn, st);
  });
}

TEST(BulkFetchOom, Requests) {
  EachFailure<vq_elem, freeElement>(
      [&](BRISMStatus* st) { return prepareRAWVolumeReserveInfoAPI(nullptr, "vol1", st); });
  EachFailure<char, wsifree>([&](BRISMStatus* st) { return getVolumeNameFromLUNPath("/vol/vol1/lun0", st); });
}

}  // namespace
