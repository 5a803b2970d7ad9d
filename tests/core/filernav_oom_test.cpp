// Out of memory in the navigation calls: failing each allocation in turn, a
// call either answers in full or stops with "Insufficient memory", keeping
// the names appended before; the cache lock is released on every path and
// nothing leaks (AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/filernav_support.h"
#include "support/alloc_seam.h"
#include "wbembrismi/filernav.h"

namespace {

using igs_test::Status;
using Names = std::vector<std::string>;

void free_names(WSIList* names) { WSIList_free(names, wsifree); }

// Runs a call (allocations failing as armed) into a list made before, or
// hands back the list it made itself (NULL: none could be made).
using Call = std::function<WSIList*(BRISMStatus*, WSIList*)>;

TEST(FilerNavOOM, EveryCallStopsWithItsOutOfMemoryText) {
  da_test::CachedSystem sys;
  sys.fill([](da_test::TreeBuilder& b, CachedFiler&) { nav_test::build_hierarchy(b); });
  Filer* f = sys.filer();
  const struct {
    const char* name;
    Call call;
  } rows[] = {
      {"getAllDiskNames",
       [f](BRISMStatus* s, WSIList* l) {
         free_names(l);
         return getAllDiskNames(s, f, "U0", nullptr, nullptr);
       }},
      {"getAllRAIDNames", [f](BRISMStatus* s, WSIList* l) { return getAllRAIDNames(s, f, nullptr, nullptr, l), l; }},
      {"getAllPlexNames", [f](BRISMStatus* s, WSIList* l) { return getAllPlexNames(s, f, nullptr, nullptr, "rg0", l), l; }},
      {"getAllRAIDNamesInPlex", [f](BRISMStatus* s, WSIList* l) { return getAllRAIDNamesInPlex(s, f, "plex0", l), l; }},
      {"getAggregateUUIDFromDiskName",
       [f](BRISMStatus* s, WSIList* l) {
         char* uuid = getAggregateUUIDFromDiskName(s, f, "d3");
         wbr_test::alloc_disarm();  // the test's own append must not fail
         if (uuid != nullptr) WSIList_append(l, uuid);
         return l;
       }},
  };
  auto run = [](const Call& call, BRISMStatus* s, bool armed, long n, bool* made) {
    WSIList* out = WSIList_new();
    if (armed) wbr_test::alloc_fail_after(n);
    WSIList* got = call(s, out);
    if (armed) wbr_test::alloc_disarm();
    *made = got != nullptr;
    Names names = igs_test::texts(got);
    free_names(got);
    return names;
  };
  for (const auto& row : rows) {
    Status first;
    bool made = false;
    const Names all = run(row.call, &first, false, 0, &made);
    ASSERT_TRUE(first.ok()) << row.name << ": " << first.text();
    ASSERT_FALSE(all.empty()) << row.name;
    for (long n = 0;; ++n) {
      Status st;
      const Names got = run(row.call, &st, true, n, &made);
      const bool fired = wbr_test::alloc_failed();
      if (st.ok()) {
        EXPECT_EQ(got, all) << row.name << " run " << n << ": a failure went unreported";
      } else {
        EXPECT_EQ(st.text(), "Insufficient memory") << row.name << " run " << n;
        ASSERT_LE(got.size(), all.size()) << row.name << " run " << n;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << row.name << " run " << n;
      }
      // The entry is free again whatever happened.
      ASSERT_NE(sys.lock(), nullptr) << row.name << " run " << n;
      sys.release();
      if (!fired) break;
    }
  }
}

}  // namespace
