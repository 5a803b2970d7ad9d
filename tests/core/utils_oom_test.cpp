// Out of memory in file matching and identifiers: the warning or the
// out-of-memory result, never a partial list, nothing leaked.
#include <gtest/gtest.h>

#include "support/alloc_seam.h"
#include "support/message_capture.h"
#include "support/test_env.h"
#include "wbembrismi/brism_utils.h"

namespace {

// The two flags outlive the runs and show that both outcomes really occurred; without them, a test
// in which no allocation failed would pass too.
TEST(UtilsOom, MatchingFilesGivesAllOrWarns) {
  wbr_test::TempDir dir;
  for (const char* n : {"a", "b", "c"}) wbr_test::write_file(dir.file(n), "x");
  std::string pattern = dir.path() + "/*";
  bool warned = false, listed = false;
  wbr_test::alloc_each([&](bool) {
    // A fresh capture for each run keeps an earlier run's warning out of the exact comparison
    // below.
    wbr_test::MessageCapture cap;
    WSIList* l = getMatchingFiles(pattern.c_str());
    if (l == nullptr) {
      EXPECT_EQ(cap.warnings("wbembrismi"), std::vector<std::string>{"Insufficient memory: get matching files"});
      warned = true;
      return;
    }
    EXPECT_EQ(WSIList_getLength(l), 3u);
    listed = true;
    WSIList_free(l, wsifree);
  });
  EXPECT_TRUE(warned);
  EXPECT_TRUE(listed);
}

TEST(UtilsOom, SystemNameReportsInsufficientMemory) {
  char id[] = "S1";
  Filer f{};
  f.systemId = id;
  wbr_test::alloc_each([&](bool) {
    BRISMStatus s = BRISM_STATUS_INIT;
    char* name = encodeSystemNameBRISM(&f, &s);
    if (name == nullptr) {
      EXPECT_EQ(s.ok, 0);
      // The copy of the message may itself have failed, so a missing text is accepted; the flag
      // alone has to report the failure.
      EXPECT_STREQ(s.message ? s.message : "Insufficient memory", "Insufficient memory");
    } else {
      EXPECT_STREQ(name, "BRISM:S1");
    }
    // After a failed run this passes null to wsifree.
    wsifree(name);
    clearBRISMStatus(&s);
  });
}

}  // namespace
